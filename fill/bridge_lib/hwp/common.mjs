// Small helpers shared by the HWP reader and the OWPML writers: XML text,
// units and colours. Plain functions only; no state.

// XML 1.0 refuses most control characters; an HWP text may still hold them.
// eslint-disable-next-line no-control-regex
const XML_INVALID = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/g;

// Escape text for element content.
export function escText(s) {
  return String(s).replace(XML_INVALID, '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Escape text for a double-quoted attribute value.
export function escAttr(s) {
  return String(s)
    .replace(XML_INVALID, '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/\t/g, '&#9;')
    .replace(/\n/g, '&#10;')
    .replace(/\r/g, '&#13;');
}

// Attributes in the order given: an object (insertion order) or a list of
// [name, value] pairs. Values that are null or undefined are left out.
export function attrs(list) {
  const pairs = Array.isArray(list) ? list : Object.entries(list || {});
  let out = '';
  for (const [k, v] of pairs) if (v !== null && v !== undefined) out += ` ${k}="${escAttr(v)}"`;
  return out;
}

// One element: <name a="1"/> when inner is empty, else <name a="1">inner</name>.
// `inner` is already XML (use escText for text).
export function elem(name, list, inner = '') {
  const a = attrs(list);
  return inner === '' || inner === null || inner === undefined ? `<${name}${a}/>` : `<${name}${a}>${inner}</${name}>`;
}

// HWPUNIT is 1/7200 inch.
export const HWPUNIT_PER_INCH = 7200;
export const HWPUNIT_PER_MM = 7200 / 25.4;
export const hwpToMm = (v) => v / HWPUNIT_PER_MM;
export const mmToHwp = (mm) => Math.round(mm * HWPUNIT_PER_MM);
export const hwpToPt = (v) => v / 100;
export const ptToHwp = (pt) => Math.round(pt * 100);

// A COLORREF (0x00BBGGRR) as "#RRGGBB".
export function color(v) {
  const n = v >>> 0;
  const hex = (x) => x.toString(16).toUpperCase().padStart(2, '0');
  return `#${hex(n & 0xff)}${hex((n >>> 8) & 0xff)}${hex((n >>> 16) & 0xff)}`;
}

// The same, or "none" where the high byte marks no colour (0xFFFFFFFF).
export function colorOrNone(v) {
  return (v >>> 24) !== 0 ? 'none' : color(v);
}

// A 32-bit value read unsigned, as a signed number.
export const signed32 = (v) => (v > 0x7fffffff ? v - 0x100000000 : v);
