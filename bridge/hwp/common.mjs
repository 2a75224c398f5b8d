// Small helpers shared by the HWP reader and the OWPML writers: XML text,
// units and colours, and the numbers the HWP writer takes from attributes.
// Plain functions only; no state.
import { wellFormed } from '../base.mjs';
import { LINE_TYPES } from './codes.mjs';

// XML 1.0 refuses most control characters; an HWP text may still hold them.
// eslint-disable-next-line no-control-regex
const XML_INVALID = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/g;

// Most values are plain: one test spares them the replacing. UTF-16
// halves are looked at too: the word processor sometimes stores one alone,
// which no UTF-8 text can hold; it stands as U+FFFD (a whole pair stays).
// eslint-disable-next-line no-control-regex
const TEXT_SPECIAL = /[&<>\u0000-\u0008\u000b\u000c\u000e-\u001f\ud800-\udfff\ufffe\uffff]/;
// eslint-disable-next-line no-control-regex
const ATTR_SPECIAL = /[&<>"\u0000-\u001f\ud800-\udfff\ufffe\uffff]/;

// Escape text for element content.
export function escText(s) {
  const t = String(s);
  if (!TEXT_SPECIAL.test(t)) return t;
  return wellFormed(t).replace(XML_INVALID, '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Escape text for a double-quoted attribute value.
export function escAttr(s) {
  const t = String(s);
  if (!ATTR_SPECIAL.test(t)) return t;
  return wellFormed(t)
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
// A number's text never needs escaping. Plain loops: the reader writes
// every attribute of a large document through here.
const attrText = (v) => (typeof v === 'number' ? String(v) : escAttr(v));

export function attrs(list) {
  let out = '';
  if (Array.isArray(list)) {
    for (let i = 0; i < list.length; i++) {
      const v = list[i][1];
      if (v !== null && v !== undefined) out += ` ${list[i][0]}="${attrText(v)}"`;
    }
  } else if (list) {
    const keys = Object.keys(list);
    for (let i = 0; i < keys.length; i++) {
      const v = list[keys[i]];
      if (v !== null && v !== undefined) out += ` ${keys[i]}="${attrText(v)}"`;
    }
  }
  return out;
}

// A text built piece by piece is a tree of its pieces until first read.
// Reading one character makes it one flat string: the pieces of a part
// kept whole until the end (a section's paragraphs) then die young instead
// of being carried by every collection (measured: a third of the
// collector's time on an 80-page document).
export function flat(s) {
  s.charCodeAt(0);
  return s;
}

// [name, value] pairs of the names given, in their order.
export const pairsOf = (values, names) => names.map((n) => [n, values[n]]);

// One element: <name a="1"/> when inner is empty, else <name a="1">inner</name>.
// `inner` is already XML (use escText for text).
export function elem(name, list, inner = '') {
  const a = attrs(list);
  return inner === '' || inner === null || inner === undefined ? `<${name}${a}/>` : `<${name}${a}>${inner}</${name}>`;
}

// The word processor marks a text that begins or ends in white space
// xml:space="preserve" (as an attribute list for `elem`).
export const spaceAttr = (text) => (/^\s|\s$/.test(text) ? [['xml:space', 'preserve']] : []);

// A whole number from an attribute, or `d`.
export function num(v, d = 0) {
  if (v === undefined || v === null || v === '') return d;
  const n = Number(v);
  return Number.isFinite(n) ? Math.trunc(n) : d;
}

// "1" / "true" as 1, else 0.
export const flag = (v) => (v === '1' || v === 'true' ? 1 : 0);

// The index of `v` in `list`, or `d` (a list's gaps are no names).
export function pick(list, v, d = 0) {
  const i = v === null || v === undefined ? -1 : list.indexOf(v);
  return i < 0 ? d : i;
}

// A COLORREF (0x00BBGGRR) as "#RRGGBB".
export function color(v) {
  const n = v >>> 0;
  const hex = (x) => x.toString(16).toUpperCase().padStart(2, '0');
  return `#${hex(n & 0xff)}${hex((n >>> 8) & 0xff)}${hex((n >>> 16) & 0xff)}`;
}

// The same, or "none" for no colour (0xFFFFFFFF), or "#FFFFFFFF" where the
// package spelled it so (`white`: our record says); another high byte is
// the package's own "#AARRGGBB", as our writer keeps it.
export function colorOrNone(v, white = false) {
  const n = v >>> 0;
  if (n === 0xffffffff) return white ? '#FFFFFFFF' : 'none';
  const a = n >>> 24;
  return a ? `#${a.toString(16).toUpperCase().padStart(2, '0')}${color(n).slice(1)}` : color(n);
}


// Line widths and number formats, by their HWP codes.
export const LINE_WIDTHS = ['0.1 mm', '0.12 mm', '0.15 mm', '0.2 mm', '0.25 mm', '0.3 mm', '0.4 mm', '0.5 mm', '0.6 mm',
  '0.7 mm', '1.0 mm', '1.5 mm', '2.0 mm', '3.0 mm', '4.0 mm', '5.0 mm'];
export const NUMBER_FORMATS = ['DIGIT', 'CIRCLED_DIGIT', 'ROMAN_CAPITAL', 'ROMAN_SMALL', 'LATIN_CAPITAL', 'LATIN_SMALL',
  'CIRCLED_LATIN_CAPITAL', 'CIRCLED_LATIN_SMALL', 'HANGUL_SYLLABLE', 'CIRCLED_HANGUL_SYLLABLE', 'HANGUL_JAMO',
  'CIRCLED_HANGUL_JAMO', 'HANGUL_PHONETIC', 'IDEOGRAPH', 'CIRCLED_IDEOGRAPH', 'DECAGON_CIRCLE', 'DECAGON_CIRCLE_HANJA'];

export const lineType = (n) => LINE_TYPES[n] || 'SOLID';
export const lineWidth = (n) => LINE_WIDTHS[n] || '0.1 mm';
// 0x80 and 0x81 are the note formats "four symbols in turn" and "the user's symbol".
export const numFormat = (n) => (n === 0x80 ? 'SYMBOL' : n === 0x81 ? 'USER_CHAR' : NUMBER_FORMATS[n] || 'DIGIT');

// The namespace declarations the word processor puts on the root of header
// and section parts, in its order.
export const OWPML_NAMESPACES =
  'xmlns:ha="http://www.hancom.co.kr/hwpml/2011/app" xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph" ' +
  'xmlns:hp10="http://www.hancom.co.kr/hwpml/2016/paragraph" xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section" ' +
  'xmlns:hc="http://www.hancom.co.kr/hwpml/2011/core" xmlns:hh="http://www.hancom.co.kr/hwpml/2011/head" ' +
  'xmlns:hhs="http://www.hancom.co.kr/hwpml/2011/history" xmlns:hm="http://www.hancom.co.kr/hwpml/2011/master-page" ' +
  'xmlns:hpf="http://www.hancom.co.kr/schema/2011/hpf" xmlns:dc="http://purl.org/dc/elements/1.1/" ' +
  'xmlns:opf="http://www.idpf.org/2007/opf/" xmlns:ooxmlchart="http://www.hancom.co.kr/hwpml/2016/ooxmlchart" ' +
  'xmlns:hwpunitchar="http://www.hancom.co.kr/hwpml/2016/HwpUnitChar" xmlns:epub="http://www.idpf.org/2007/ops" ' +
  'xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0"';

// The HWP codes of OWPML names, for writing HWP: the inverses of lineType,
// lineWidth and numFormat (`d` for a name not in the list).
export const lineTypeCode = (name, d = 0) => (LINE_TYPES.includes(name) ? LINE_TYPES.indexOf(name) : d);
export const lineWidthCode = (name, d = 0) => (LINE_WIDTHS.includes(name) ? LINE_WIDTHS.indexOf(name) : d);
export const numFormatCode = (name) =>
  name === 'SYMBOL' ? 0x80 : name === 'USER_CHAR' ? 0x81 : Math.max(0, NUMBER_FORMATS.indexOf(name));

// The loss list a conversion reports: counts by Korean name (Maps), merged,
// as one entry per lost element, sorted by name. The server counts the
// entries, so a name stands as often as elements of its kind were lost.
export function lossEntries(maps) {
  const all = new Map();
  for (const m of maps) for (const [k, v] of m || []) all.set(k, (all.get(k) || 0) + v);
  const out = [];
  for (const k of [...all.keys()].sort()) for (let i = 0; i < all.get(k); i++) out.push(k);
  return out;
}
