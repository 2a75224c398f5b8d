// Two pairs (club_application, table_captions) were saved by the word
// processor of 2018 (version.xml xmlVersion="1.2"), which writes an older
// form of OWPML than the one we write. Before comparing, our part is put in
// that form; what the older form says differently, not what it means:
//   - colours as #BBGGRR, and "no colour" as #FFFFFFFF;
//   - margins and tab positions without the HwpUnitChar switch, in the
//     older unit (our hp:default branch);
//   - an object in the text flow with textWrap="SQUARE" whatever the HWP
//     holds (the later word processor writes the stored wrap: 43 in-text
//     tables of the HWPX fixtures say TOP_AND_BOTTOM, as we do);
//   - no tabStopVal/tabStopUnit on secPr, no rotation centre on
//     rotationInfo;
//   - a character shape's underline, strikeout, outline and shadow, and a
//     border fill's diagonal, left out when they draw nothing;
//   - matrix elements printed from single precision (the last of six
//     decimals may differ: both sides are compared to five).
import { child } from '../package/xml.mjs';

export const olderForm = (zip) => zip.has('version.xml') && /xmlVersion="1\.2"/.test(zip.read('version.xml').toString('utf8'));

const NO_COLOUR = new Set(['shadeColor', 'faceColor']);
const DROPPED = { secPr: ['tabStopVal', 'tabStopUnit'], rotationInfo: ['centerX', 'centerY', 'rotateimage'] };
const MATRICES = new Set(['transMatrix', 'scaMatrix', 'rotMatrix']);
const NOTHING = { underline: 'type', strikeout: 'shape', outline: 'type', shadow: 'type', diagonal: 'type' };
const drawsNothing = (c) => typeof c !== 'string' && c.local in NOTHING && c.attrs[NOTHING[c.local]] === 'NONE';

function swapped(v) {
  const m = /^#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})$/.exec(v);
  return m ? `#${m[3]}${m[2]}${m[1]}` : v;
}

// Our tree (header or section), changed in place into the older form.
export function asOlderForm(el) {
  const attrs = { ...el.attrs };
  for (const [k, v] of Object.entries(attrs)) {
    if (!/color$/i.test(k)) continue;
    attrs[k] = v === 'none' && NO_COLOUR.has(k) ? '#FFFFFFFF' : swapped(v);
  }
  for (const k of DROPPED[el.local] || []) delete attrs[k];
  if (attrs.textWrap && child(el, 'pos')?.attrs.treatAsChar === '1') attrs.textWrap = 'SQUARE';
  el.attrs = attrs;
  const kids = [];
  for (const c of el.children) {
    if (typeof c !== 'string' && c.local === 'switch') kids.push(...(child(c, 'default')?.children || []));
    else kids.push(c);
  }
  el.children = el.local === 'charPr' || el.local === 'borderFill' ? kids.filter((c) => !drawsNothing(c)) : kids;
  for (const c of el.children) if (typeof c !== 'string') asOlderForm(c);
  return el;
}

// Either side: matrix elements to five decimals.
export function roundMatrices(el) {
  if (MATRICES.has(el.local)) el.attrs = Object.fromEntries(Object.entries(el.attrs).map(([k, v]) => [k, /^e\d$/.test(k) ? String(Number(Number(v).toFixed(5))) : v]));
  for (const c of el.children) if (typeof c !== 'string') roundMatrices(c);
  return el;
}
