// Our own page layout for HWPX, in HWP units (7200 per inch).
//
// A paragraph that keeps the line layout the word processor stored
// (hp:linesegarray, an HWP file's line segments) is laid out on it, where
// it reads true against the paragraph's text: its lines start, stand and
// are as tall as stored. Any other paragraph (written by a fill, made by
// the composer or by another program), and every paragraph with `own:
// true`, is broken into lines here, with character widths taken from the
// header's character shapes (height, relative size, width ratio and letter
// spacing per script) and spaced by the paragraph shape's line spacing.
// Tables are laid out on their column widths; a row is as tall as its
// tallest cell's content plus margins, never less than the declared cell
// height. The body flows through the section's columns and pages; tables
// split between rows, and a row that cannot fit is split between lines.
//
// With `stored: true` only the stored line metrics are taken, with no text
// on the lines: the heights the saved document itself implies, against
// which the computed layout can be checked.
import { child, kids, find } from '../package/xml.mjs';
import { paragraphAtoms, subParagraphs, sint, captionOf, tableCells, FORM_CONTROLS, A4_PAGE, CONTROL_UNITS } from '../package/doc.mjs';

// Drawing pixels a millimetre (96 an inch, rounded). The server turns page
// measures back into millimetres with the same figure
// (fill/integrity/overflow.cpp).
export const PX_PER_MM = 3.78;
export const HWP_PER_MM = 7200 / 25.4;
export const hwpToPx = (v) => (v / HWP_PER_MM) * PX_PER_MM;

// ---------------------------------------------------------------------------
// Characters

// Advance widths (thousandths of an em) of printable ASCII in a common sans
// face; Latin text in Korean fonts is proportional and close to these.
const ASCII_W = [
  // 0x20 - 0x2f:  ! " # $ % & ' ( ) * + , - . /
  300, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
  // 0-9 : ; < = > ? @
  556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015,
  // A-Z
  667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611,
  // [ \ ] ^ _ `
  278, 278, 278, 469, 556, 333,
  // a-z
  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500,
  // { | } ~
  334, 260, 334, 584,
];

export function script(cp) {
  if (cp < 0x0250) return 'latin';
  if (cp >= 0xac00 && cp <= 0xd7a3) return 'hangul';
  if ((cp >= 0x1100 && cp <= 0x11ff) || (cp >= 0x3130 && cp <= 0x318f) || (cp >= 0xa960 && cp <= 0xa97f) || (cp >= 0xd7b0 && cp <= 0xd7ff)) return 'hangul';
  if ((cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0x20000 && cp < 0xf0000)) return 'hanja';
  if (cp >= 0x3040 && cp <= 0x30ff) return 'japanese';
  if (cp >= 0x0370 && cp <= 0x052f) return 'other';
  return 'symbol';
}

// Width of one character in ems.
function emWidth(cp, sc) {
  if (sc === 'latin') {
    if (cp >= 0x20 && cp <= 0x7e) return ASCII_W[cp - 0x20] / 1000;
    if (cp === 0xa0) return 0.3;
    if (cp === 0xb7) return 0.333;
    return 0.56;
  }
  if (sc === 'hangul' || sc === 'hanja' || sc === 'japanese') return 1;
  if (sc === 'other') return 0.6;
  // symbols
  if (cp >= 0xff61 && cp <= 0xffdc) return 0.5; // half-width forms
  // The word processor's own symbols (private use planes), such as the
  // rule pieces forms draw lines with, are half as wide as they are high.
  if (cp >= 0xf0000) return 0.5;
  if (cp >= 0x2000 && cp <= 0x200a) return 0.25;
  if (cp === 0x200b || cp === 0x200c || cp === 0x200d || cp === 0xfeff) return 0;
  if (cp >= 0x2018 && cp <= 0x201f) return 0.5;
  // The one-dot leader and the hyphenation point, which forms write
  // between words as a middle dot, are as narrow as the Latin one.
  if (cp === 0x2024 || cp === 0x2027) return 0.333;
  return 1;
}

const codes = (chars) => new Set([...chars].map((ch) => ch.codePointAt(0)));
const NO_BREAK_BEFORE = codes('.,!?:;)]}\'"\u2019\u201d\u3001\u3002\u300d\u300f\u3009\u300b\u3011\uff09\uff0c\uff0e\u00b7%');
const NO_BREAK_AFTER = codes('([{\u2018\u201c\u300c\u300e\u3008\u300a\u3010\uff08');

// Faces whose spaces and Latin letters the word processor sets wider or
// narrower than the common sans figures above, read from the line breaks
// it stored: the space in ems, Latin letters as a share of those figures.
// A face not listed takes the common figures, which the fixtures held back
// from fitting bear out best (bridge_real prints both halves' figures).
const FACES = {
  함초롬돋움: { space: 0.375, latin: 1.2 },
  함초롬바탕: { space: 0.385, latin: 1.1 },
  '맑은 고딕': { space: 0.5, latin: 1.1 },
  '신명 태명조': { space: 0.5, latin: 1.2 },
  돋움: { space: 0.5, latin: 1.2 },
  휴먼고딕: { space: 0.5, latin: 1.2 },
  한양중고딕: { space: 0.5, latin: 0.9 },
  굴림체: { space: 0.25, latin: 1 },
};
const PLAIN_FACE = { space: 0.5, latin: 1 };

// The advance width and text height of every character one character
// shape draws, each worked out once. `face(sc)` names the face of a script.
class ShapeMetrics {
  constructor(c, face = () => '') {
    this.c = c;
    this.face = face;
    this.scripts = new Map();
    this.chars = new Map();
  }

  // Font size, width ratio and the letter spacing added to each character.
  script(sc) {
    let m = this.scripts.get(sc);
    if (!m) {
      const c = this.c;
      const size = (c.height * c.relSz[sc]) / 100;
      m = { size, ratio: c.ratio[sc] / 100, spacing: (size * c.spacing[sc]) / 100, face: FACES[this.face(sc)] || PLAIN_FACE };
      this.scripts.set(sc, m);
    }
    return m;
  }

  // { w, size } of one character. The space's width is its face's; width
  // ratios scale the glyph; letter spacing is a share of the font size.
  char(cp) {
    let e = this.chars.get(cp);
    if (!e) {
      const sc = script(cp);
      const m = this.script(sc);
      const em = cp === 0x20 ? m.face.space : sc === 'latin' ? emWidth(cp, sc) * m.face.latin : emWidth(cp, sc);
      const w = em * m.size * m.ratio + m.spacing;
      e = { w: w < 0 ? 0 : w, size: m.size };
      this.chars.set(cp, e);
    }
    return e;
  }
}

// Pieces of inline content that are not characters (a character piece's
// code is its code point).
const TAB = -1;
const BR = -2;
const OBJ = -3;

const ROUNDING = 1e-6;
const isSpace = (cp) => cp === 0x20 || cp === 0x3000;
const isLetter = (cp) => (cp >= 0x41 && cp <= 0x5a) || (cp >= 0x61 && cp <= 0x7a) || (cp >= 0xc0 && cp < 0x250 && cp !== 0xd7 && cp !== 0xf7);

// The inline content of a paragraph for line breaking: one piece per
// character, tab, line break or inline object, in parallel arrays (a long
// paragraph makes no object per character). `code` holds a character's code
// point or TAB, BR or OBJ; `w` the advance width; `size` the text height;
// `cpId` the character shape; `pos` where it starts in the paragraph's
// text as the stored line layout counts it. `text` is the characters one after another
// and `objs` the inline objects by piece index. Objects that float are kept
// apart in `floats`.
class Inline {
  constructor() {
    this.n = 0;
    this.code = [];
    this.w = [];
    this.size = [];
    this.cpId = [];
    this.pos = [];
    this.text = '';
    this.objs = new Map();
    this.floats = [];
    this.hasText = false; // anything but white space
  }

  // One piece; returns its index.
  add(code, w, size, cpId, pos = 0) {
    const j = this.n++;
    this.code[j] = code;
    this.w[j] = w;
    this.size[j] = size;
    this.cpId[j] = cpId;
    this.pos[j] = pos;
    return j;
  }

  // One piece for each character of `s`, drawn in shape `cpId` measured by
  // `sm`, the first at text position `pos0`.
  addText(s, cpId, sm, pos0 = 0) {
    const { code, w, size, pos } = this;
    const ids = this.cpId;
    let n = this.n;
    let ink = this.hasText;
    for (let k = 0; k < s.length; k++) {
      let cp = s.charCodeAt(k);
      if (cp >= 0xd800 && cp <= 0xdbff && k + 1 < s.length && (s.charCodeAt(k + 1) & 0xfc00) === 0xdc00) {
        cp = s.codePointAt(k);
        k++;
      }
      const e = sm.chars.get(cp) ?? sm.char(cp);
      pos[n] = pos0 + (cp > 0xffff ? k - 1 : k);
      code[n] = cp;
      w[n] = e.w;
      size[n] = e.size;
      ids[n] = cpId;
      n++;
      if (!ink && cp !== 0x20 && cp !== 0x3000 && cp !== 0xa0) ink = true;
    }
    this.n = n;
    this.hasText = ink;
    this.text += s;
  }
}

// ---------------------------------------------------------------------------
// Objects

// The shapes a group (container) may hold.
const SHAPES = new Set(['rect', 'ellipse', 'line', 'arc', 'polygon', 'curve', 'connectLine', 'container', 'pic', 'textart']);

function objSize(el) {
  const sz = child(el, 'sz');
  const om = child(el, 'outMargin');
  const w = sint(sz?.attrs.width);
  const h = sint(sz?.attrs.height);
  const m = {
    l: sint(om?.attrs.left), r: sint(om?.attrs.right), t: sint(om?.attrs.top), b: sint(om?.attrs.bottom),
  };
  return { w, h, m };
}

function objPos(el) {
  const p = child(el, 'pos')?.attrs || {};
  return {
    tac: p.treatAsChar === '1',
    vRel: p.vertRelTo || 'PARA',
    hRel: p.horzRelTo || 'PARA',
    vAlign: p.vertAlign || 'TOP',
    hAlign: p.horzAlign || 'LEFT',
    vOff: sint(p.vertOffset),
    hOff: sint(p.horzOffset),
    wrap: el.attrs.textWrap || 'TOP_AND_BOTTOM',
  };
}

// The drawn shapes of a group, at any depth, each with its place in the
// outermost group's box: { el, at: { x, y, w, h } }.
function groupMembers(group, out = [], origin = { x: 0, y: 0 }) {
  for (const c of group.children) {
    if (typeof c === 'string' || !SHAPES.has(c.local)) continue;
    const at = memberPlace(c, origin);
    if (c.local === 'container') groupMembers(c, out, at.matrix ? { x: 0, y: 0 } : at);
    else out.push({ el: c, at });
  }
  return out;
}

// Where a group member stands: its original size taken through its
// translation and each scale and rotation pair the word processor stored
// (the pairs run from the outermost group in); the box around the corners
// is its place. A member stored without matrices stands at its offset
// from its own group, at its current size.
function memberPlace(el, origin) {
  const cur = child(el, 'curSz')?.attrs || {};
  const org = child(el, 'orgSz')?.attrs || {};
  const ow = sint(org.width);
  const oh = sint(org.height);
  const mats = matrices(el);
  if (mats.length) {
    let m = mats[0];
    for (let k = 1; k < mats.length; k++) m = multiply(m, mats[k]);
    const xs = [];
    const ys = [];
    for (const [px, py] of [[0, 0], [ow, 0], [0, oh], [ow, oh]]) {
      xs.push(m[0] * px + m[1] * py + m[2]);
      ys.push(m[3] * px + m[4] * py + m[5]);
    }
    const x = Math.min(...xs);
    const y = Math.min(...ys);
    return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y, matrix: true };
  }
  const off = child(el, 'offset')?.attrs || {};
  return { x: origin.x + sint(off.x), y: origin.y + sint(off.y), w: sint(cur.width) || ow, h: sint(cur.height) || oh };
}

// The matrices of a shape's rendering information in the stored order:
// the translation, then scale and rotation pairs. Each is [a b c d e f]
// for x' = a x + b y + c, y' = d x + e y + f.
function matrices(el) {
  const ri = child(el, 'renderingInfo');
  if (!ri) return [];
  const out = [];
  for (const c of ri.children) {
    if (typeof c === 'string' || !/^(trans|sca|rot)Matrix$/.test(c.local)) continue;
    const v = ['e1', 'e2', 'e3', 'e4', 'e5', 'e6'].map((k) => Number(c.attrs[k]));
    if (v.some((x) => !Number.isFinite(x))) return [];
    out.push(v);
  }
  return out[0] ? out : [];
}

function multiply(p, q) {
  return [
    p[0] * q[0] + p[1] * q[3], p[0] * q[1] + p[1] * q[4], p[0] * q[2] + p[1] * q[5] + p[2],
    p[3] * q[0] + p[4] * q[3], p[3] * q[1] + p[4] * q[4], p[3] * q[2] + p[4] * q[5] + p[5],
  ];
}

// ---------------------------------------------------------------------------

// Fills one line from piece `i`: where each piece stands (xs) and how wide
// it is there (ws). Returns the index after the line's last piece (after
// the line break that ends it, if one does). The paragraph's "condense"
// share lets the spaces of a line shrink by that much to hold one more
// word; the line's spaces are then drawn that much narrower. A line whose
// end is known (`stop`, from the stored line layout) is only measured.
function fitLine(pp, inl, tab, i, x0, avail, xs, ws, stop = -1) {
  const { code } = inl;
  const fixed = stop >= 0;
  const n = fixed ? stop : inl.n;
  let x = 0;
  let spaces = 0;
  let aligned = -1; // the last piece of text set against a right or centred stop
  const squeeze = (pp.condense || 0) / 100;
  for (let j = i; j < n; j++) {
    const cp = code[j];
    if (cp === BR) {
      if (!fixed) return j + 1;
      xs[j] = x;
      ws[j] = 0;
      continue;
    }
    let w = inl.w[j];
    if (cp === TAB) {
      const abs = x0 + x;
      // Past the last stop, a paragraph whose tabs end in an automatic
      // right tab sets the text after its last tab against the line's end.
      let stop = tab.items.find((t) => t.pos > abs - pp.left + 1);
      if (!stop && tab.autoRight && lastTab(inl, j)) stop = { pos: x0 + avail - pp.left, type: 'RIGHT' };
      let target = stop ? pp.left + stop.pos : (Math.floor(abs / 4000) + 1) * 4000;
      // Text after a right or centred stop ends (or centres) at it; a stop
      // past the line's end stands at the end (tables of contents set the
      // page numbers' stop so).
      if (stop && (stop.type === 'RIGHT' || stop.type === 'CENTER')) {
        target = Math.min(target, x0 + avail);
        let seg = 0;
        let k = j + 1;
        for (; k < n && code[k] !== TAB && code[k] !== BR; k++) seg += inl.w[k];
        target -= stop.type === 'RIGHT' ? seg : seg / 2;
        // A page number whose title runs past the stop still stands on the
        // title's line, as the word processor sets it, past the line's end
        // if need be; running text after the stop breaks as any text.
        if (seg <= avail / 4) aligned = k - 1;
      }
      w = Math.max(0, target - abs);
      if (x + w > avail) w = Math.max(0, avail - x);
    }
    // Trailing spaces may hang past the edge. Widths are sums of fractions:
    // text set to end at a right tab's stop must not overflow by a rounding.
    if (!fixed && x + w - spaces * squeeze > avail + ROUNDING && !isSpace(cp) && j > i && j > aligned) {
      // Break after the last piece that allows it, or here.
      for (let k = j - 1; k >= i; k--) if (breakAfter(pp, inl, k)) return k + 1;
      return j;
    }
    xs[j] = x;
    ws[j] = w;
    x += w;
    if (cp === 0x20) spaces += w;
  }
  return n;
}

// Whether the tab at piece j is the last of its line of text.
function lastTab(inl, j) {
  for (let k = j + 1; k < inl.n && inl.code[k] !== BR; k++) if (inl.code[k] === TAB) return false;
  return true;
}

// Narrows the spaces of the line of pieces i..end-1 so that its text ends
// within `avail` (trailing spaces still hang). A line the word processor
// stored holds its text within `avail` as it measured it: what the spaces
// cannot take up, all of the line's pieces do (`all`).
function squeezeSpaces(inl, i, end, xs, ws, avail, all = false) {
  let last = end - 1;
  while (last >= i && (isSpace(inl.code[last]) || inl.code[last] === BR)) last--;
  if (last < i || xs[last] + ws[last] <= avail) return;
  let spaces = 0;
  for (let k = i; k < last; k++) if (inl.code[k] === 0x20) spaces += ws[k];
  const over = xs[last] + ws[last] - avail;
  const f = spaces ? Math.max(0, 1 - over / spaces) : 1;
  const g = all && over > spaces ? avail / (xs[last] + ws[last] - xs[i] - spaces) : 1;
  if (f === 1 && g === 1) return;
  let x = xs[i];
  for (let k = i; k < end; k++) {
    if (k < last && inl.code[k] === 0x20) ws[k] *= f;
    else ws[k] *= g;
    xs[k] = x;
    x += ws[k];
  }
}

// The items of the line of pieces i..end-1: runs of text in one shape (their
// text sliced from `inl.text`, where piece i's starts at `at`) and objects;
// with the line's text height, tallest object and width.
function lineItems(inl, i, end, xs, ws, at) {
  const { code, size, cpId, text } = inl;
  const items = [];
  let textH = 0;
  let objH = 0;
  let lineW = 0;
  let last = null; // the text item being extended, from `from` in `text`
  let from = 0;
  for (let k = i; k < end; k++) {
    const cp = code[k];
    if (cp === BR) continue;
    if (cp === TAB && last) {
      // Text on either side of a tab is drawn apart, not stretched over it.
      last.s = text.slice(from, at);
      last = null;
    }
    const px = xs[k];
    const pw = ws[k];
    lineW = px + pw;
    if (size[k] > textH) textH = size[k];
    if (cp === OBJ) {
      const pc = inl.objs.get(k);
      objH = Math.max(objH, pc.h);
      if (last) last.s = text.slice(from, at);
      items.push({ k: 'obj', x: px, w: pw, pc });
      last = null;
    } else if (cp >= 0) {
      if (last && last.cpId === cpId[k]) {
        last.w = px + pw - last.x;
      } else {
        if (last) last.s = text.slice(from, at);
        last = { k: 'text', x: px, w: pw, s: '', cpId: cpId[k], size: size[k] };
        from = at;
        items.push(last);
      }
      at += cp > 0xffff ? 2 : 1;
    }
  }
  if (last) last.s = text.slice(from, at);
  return { items, textH, objH, w: lineW, at };
}

// Whether a line may end after piece j.
function breakAfter(pp, inl, j) {
  if (j + 1 >= inl.n) return true;
  const a = inl.code[j];
  const b = inl.code[j + 1];
  if (b >= 0 && NO_BREAK_BEFORE.has(b)) return false;
  if (a >= 0 && NO_BREAK_AFTER.has(a)) return false;
  if (a < 0 || b < 0) return true;
  if (isSpace(a)) return !isSpace(b);
  if (isSpace(b)) return false;
  const sa = script(a);
  const sb = script(b);
  const la = sa === 'latin';
  const lb = sb === 'latin';
  const latinWords = pp.breakLatin !== 'BREAK_WORD' && pp.breakLatin !== 'HYPHENATION';
  if (la && lb) return !latinWords;
  if (!la && !lb) {
    if (sa === 'symbol' || sb === 'symbol') return true;
    return pp.nonLatinByChar;
  }
  // A Latin word kept whole keeps the Korean ending written onto it
  // ("Tool을"); a number may end a line before its unit ("제2" | "호").
  if (la && latinWords && isLetter(a)) return false;
  return pp.nonLatinByChar;
}

// The character shape of a paragraph's last run (the shape of its end).
function lastRunShape(p) {
  let run = null;
  for (const e of p.children) if (typeof e !== 'string' && e.local === 'run') run = e;
  return run?.attrs.charPrIDRef ?? '0';
}

// A line item that shows something: an object or text other than white space.
function inked(it) {
  return it.k === 'obj' || (it.k === 'text' && it.s.trim() !== '');
}

// The word processor's line records of a paragraph (hp:lineseg).
const storedSegs = (p) => kids(child(p, 'linesegarray') || { children: [] }, 'lineseg');

// The line layout a paragraph stores (its records `lineSegs`), where it
// reads true against the paragraph's text: { starts, metrics } with the
// piece each line starts at and the line's height, spacing, text height,
// baseline and horizontal band (from the column's edge, the paragraph's
// margins inside it) as stored; null where it has none or it does not
// fit the text (lines starting outside it or out of order, heights no page
// has), so that the lines are broken here.
// A line's spacing is what takes the next line to where it is stored
// (a paragraph holding a table as a character may store its next line less
// than the table's height below it); where the next line starts a frame
// again (a row split over pages stores the lines of its next part from 0,
// even where that is the place of the line before), the spacing is the
// stored one.
const MAX_LINE = 400000;
function storedLayout(lineSegs, atoms, inl) {
  if (!lineSegs.length) return null;
  const segs = lineSegs.map((s) => s.attrs);
  // A line starts at a character, at a control or at the paragraph's end.
  let length = 0;
  const controls = new Set();
  for (const a of atoms) {
    if (a.t !== 'text') controls.add(a.pos);
    length = Math.max(length, a.pos + (a.t === 'text' ? a.s.length : a.t === 'br' ? 1 : CONTROL_UNITS));
  }
  // Starts come in order: the text atoms are walked once.
  let t = 0;
  const inText = (tp) => {
    while (t < atoms.length && (atoms[t].t !== 'text' || atoms[t].pos + atoms[t].s.length <= tp)) t++;
    const a = atoms[t];
    return !!a && tp >= a.pos && (a.s.charCodeAt(tp - a.pos) & 0xfc00) !== 0xdc00;
  };
  const startsLine = (tp) => tp === 0 || tp === length || controls.has(tp) || inText(tp);
  const starts = [];
  const metrics = [];
  let j = 0;
  for (let k = 0; k < segs.length; k++) {
    const s = segs[k];
    const tp = Number(s.textpos);
    const h = Number(s.vertsize);
    const spacing = sint(s.spacing);
    if (!Number.isInteger(tp) || (k ? tp <= Number(segs[k - 1].textpos) : tp !== 0) || !startsLine(tp)) return null;
    if (!(h > 0 && h <= MAX_LINE) || !(Math.abs(spacing) <= MAX_LINE) || !Number.isFinite(Number(s.vertpos))) return null;
    while (j < inl.n && inl.pos[j] < tp) j++;
    starts.push(j);
    // Positions may be stored as unsigned numbers when negative.
    const next = segs[k + 1] && sint(segs[k + 1].vertpos) - sint(s.vertpos);
    const textH = Number(s.textheight);
    const x = sint(s.horzpos);
    const band = Number(s.horzsize) > 0 && x >= 0 ? { x, w: Number(s.horzsize) } : null;
    metrics.push({ h, spacing: next > 0 ? next - h : spacing, textH: textH > 0 && textH <= h ? textH : h, baseline: Number(s.baseline) || undefined, textpos: tp, band });
  }
  return { starts, metrics };
}

export class Layout {
  // `own`: every paragraph's lines broken here, its stored line layout
  // left aside; `stored`: lines only as stored, for judging the layout.
  constructor(doc, { stored = false, own = false } = {}) {
    this.doc = doc;
    this.stored = stored;
    this.own = own;
    // The number a page number shows while a header or footer is laid out
    // for one page (null: the number stored).
    this.pageNumber = null;
    this.tableCache = new Map();
    this.counters = new Map();
    this.metrics = new Map();
  }

  // --- paragraphs -----------------------------------------------------------

  shapeMetrics(cpId) {
    const c = this.doc.charPr(cpId);
    let m = this.metrics.get(c);
    if (!m) {
      m = new ShapeMetrics(c, (sc) => this.doc.font(sc, c.fontRef[sc]));
      this.metrics.set(c, m);
    }
    return m;
  }

  // The inline content of a paragraph's atoms for line breaking.
  pieces(atoms, availW) {
    const out = new Inline();
    for (const a of atoms) {
      if (a.t === 'text') {
        out.addText(a.s, a.cp, this.shapeMetrics(a.cp), a.pos);
        continue;
      }
      const c = this.doc.charPr(a.cp);
      if (a.t === 'tab') {
        out.add(TAB, 0, c.height, a.cp, a.pos);
      } else if (a.t === 'br') {
        out.add(BR, 0, c.height, a.cp, a.pos);
      } else if (a.t === 'obj') {
        const pos = objPos(a.el);
        let pc;
        if (FORM_CONTROLS.has(a.kind)) {
          const { w, h, m } = objSize(a.el);
          pc = { k: 'obj', w: w + m.l + m.r, h: h + m.t + m.b, m, a, size: c.height, cpId: a.cp, control: true };
        } else if (pos.tac) {
          const box = this.objectBox(a, availW);
          pc = { k: 'obj', w: box.w + box.m.l + box.m.r, h: box.h + box.m.t + box.m.b, m: box.m, a, box, size: c.height, cpId: a.cp };
        } else {
          out.floats.push(a);
          continue;
        }
        out.objs.set(out.add(OBJ, pc.w, pc.size, a.cp, a.pos), pc);
        out.hasText = true;
      }
    }
    return out;
  }

  // Size (and for tables the laid-out table) of an object, with its
  // caption when it has one.
  objectBox(a, availW) {
    return this.withCaption(a.el, this.bareBox(a, availW));
  }

  bareBox(a, availW) {
    if (a.kind === 'tbl') {
      const t = this.table(a.el, availW);
      const { m } = objSize(a.el);
      return { w: t.width, h: t.height, m, table: t };
    }
    const { w, h, m } = objSize(a.el);
    return this.shapeBox(a, { w, h, m });
  }

  // A drawing object's text box, and a group's shapes where the group
  // places them. A member's rendering matrices take its own original size
  // straight into the box of the outermost group (through every group
  // between), so members of nested groups are placed as one flat list.
  shapeBox(a, box) {
    if (a.kind === 'container') {
      box.parts = [];
      for (const { el, at } of groupMembers(a.el)) {
        const part = { w: at.w, h: at.h, m: { l: 0, r: 0, t: 0, b: 0 } };
        box.parts.push({ a: { kind: el.local, el }, box: this.shapeBox({ kind: el.local, el }, part), dx: at.x, dy: at.y });
      }
      return box;
    }
    const dt = child(a.el, 'drawText');
    if (dt && !this.stored) {
      const tm = child(dt, 'textMargin')?.attrs || {};
      const inner = Math.max(0, box.w - sint(tm.left) - sint(tm.right));
      box.text = this.flow(subParagraphs(dt), inner);
      const room = box.h - sint(tm.top) - sint(tm.bottom);
      const align = child(dt, 'subList')?.attrs.vertAlign;
      const slack = Math.max(0, room - box.text.height);
      box.textMargin = { l: sint(tm.left), t: sint(tm.top) + (align === 'CENTER' ? slack / 2 : align === 'BOTTOM' ? slack : 0) };
    }
    return box;
  }

  // The box of an object and its caption together: the object (`inner`)
  // at (ox, oy) in it, the caption's lines at (cap.dx, cap.dy). Captions
  // above and below are as wide as the object (with its outer margins when
  // "full size"); side captions have their own width.
  withCaption(el, box) {
    const cap = captionOf(el);
    if (!cap) return box;
    const side = cap.side;
    const across = side === 'TOP' || side === 'BOTTOM';
    const w = across ? (cap.full ? box.w + box.m.l + box.m.r : box.w) : cap.width;
    const flow = this.flow(cap.paras, Math.max(1, w));
    const ch = flow.height;
    const out = { m: box.m, inner: box, table: box.table, cap: { flow, side, gap: cap.gap, h: ch, w, dx: 0, dy: 0 }, ox: 0, oy: 0 };
    if (across) {
      out.w = box.w;
      out.h = box.h + cap.gap + ch;
      out.cap.dx = cap.full ? -box.m.l : 0;
      if (side === 'TOP') out.oy = ch + cap.gap;
      else out.cap.dy = box.h + cap.gap;
    } else {
      out.w = box.w + cap.gap + w;
      out.h = Math.max(box.h, ch);
      const va = child(child(el, 'caption'), 'subList')?.attrs.vertAlign;
      out.cap.dy = va === 'BOTTOM' ? Math.max(0, box.h - ch) : va === 'CENTER' ? Math.max(0, (box.h - ch) / 2) : 0;
      if (side === 'LEFT') out.ox = w + cap.gap;
      else out.cap.dx = box.w + cap.gap;
    }
    return out;
  }

  paraShape(p) {
    return this.doc.paraPr(p.attrs.paraPrIDRef ?? '0');
  }

  // Lines of one paragraph: [{ h, spacing, textH, items, visible, x0, w }]
  // and the floating objects anchored in it.
  lines(p, width) {
    const pp = this.paraShape(p);
    const atoms = paragraphAtoms(p, this.pageNumber);
    const avail = Math.max(1, width - pp.left - pp.right);
    const inl = this.pieces(atoms, avail);
    const endCp = inl.n ? inl.cpId[inl.n - 1] : lastRunShape(p);
    const segs = storedSegs(p);
    let lines;
    if (this.stored) lines = this.storedLines(segs, pp, inl, endCp, width);
    else {
      const stored = this.own ? null : storedLayout(segs, atoms, inl);
      lines = this.breakLines(pp, inl, endCp, width, this.paraHead(pp, inl.n ? inl.cpId[0] : endCp), this.doc.charPr(lastRunShape(p)).height, stored);
    }
    for (let i = 0; i < lines.length; i++) {
      const l = lines[i];
      l.visible = inl.hasText && (this.stored || l.items.some(inked));
      l.align = pp.align;
      l.last = i === lines.length - 1;
    }
    // The footnotes each line holds: they take room at the foot of the
    // frame the line stands in.
    for (const a of atoms) {
      if (a.t !== 'sub' || a.kind !== 'footNote' || !lines.length) continue;
      const l = lines.findLast((x, i) => i === 0 || x.textpos <= a.pos);
      (l.notes ||= []).push(a.el);
    }
    // Where the word processor stored the paragraph's first and last lines
    // (the page layout reads its page starts from them).
    if (segs.length && lines.length) {
      lines[0].storedAt = sint(segs[0].attrs.vertpos);
      lines[lines.length - 1].storedEnd = sint(segs[segs.length - 1].attrs.vertpos);
    }
    return { lines, floats: inl.floats, pp };
  }

  // The number or bullet a paragraph shape puts before the first line, as
  // pieces, and how far later lines are indented to match.
  paraHead(pp, cpId) {
    const hd = pp.heading;
    if (!hd || (hd.type !== 'NUMBER' && hd.type !== 'BULLET')) return null;
    let text;
    let ph;
    if (hd.type === 'BULLET') {
      ph = this.doc.bullet(hd.id);
      if (!ph) return null;
      text = ph.char || '\u2022';
    } else {
      const levels = this.doc.numbering(hd.id);
      ph = levels && (levels.find((x) => x.level === hd.level + 1) || levels[hd.level]);
      if (!ph) return null;
      const key = `${hd.id}:${hd.level}`;
      const n = (this.counters.get(key) ?? (ph.start || 1) - 1) + 1;
      this.counters.set(key, n);
      text = ph.text.replace(/\^\d|\^N/g, String(n));
    }
    const cp = ph.cp && ph.cp !== '4294967295' ? ph.cp : cpId;
    const inl = this.pieces([{ t: 'text', s: text, cp }], 1e9);
    const size = this.doc.charPr(cp).height;
    const gap = ph.offType === 'PERCENT' ? (size * ph.offset) / 100 : ph.offset;
    let w = 0;
    for (let j = 0; j < inl.n; j++) w += inl.w[j];
    return { inl, w: w + gap, autoIndent: ph.autoIndent, size };
  }

  lineSpacing(pp, textH, objH) {
    const h = Math.max(textH, objH);
    let spacing;
    switch (pp.lsType) {
      case 'FIXED':
        spacing = pp.lsValue - h;
        break;
      case 'BETWEEN_LINES':
        spacing = pp.lsValue;
        break;
      case 'AT_LEAST':
        spacing = Math.max(0, pp.lsValue - h);
        break;
      default:
        spacing = Math.round((textH * (pp.lsValue - 100)) / 100);
    }
    return { h, spacing };
  }

  // Lines broken where they fit, or where the stored line layout `stored`
  // (storedLayout) starts them, with its heights, spacing and positions.
  breakLines(pp, inl, endCp, width, head = null, markSize = 0, stored = null) {
    const tab = this.doc.tabPr(pp.tabPr);
    const lines = [];
    const firstIndent = (pp.indent > 0 ? pp.indent : 0) + (head ? head.w : 0);
    const restIndent = (pp.indent < 0 && pp.align !== 'CENTER' ? -pp.indent : 0) + (head && head.autoIndent ? head.w : 0);
    let i = 0;
    const n = inl.n;
    const endSize = this.doc.charPr(endCp).height;
    if (n === 0 && !stored) {
      const { h, spacing } = this.lineSpacing(pp, endSize, 0);
      return [{ h, spacing, textH: endSize, items: [], x0: pp.left + firstIndent, w: 0, avail: width - pp.left - pp.right - firstIndent, textpos: 0 }];
    }
    // Where each piece stands in its line and how wide it is there (a tab
    // is as wide as the way to its stop).
    const xs = new Float64Array(n);
    const ws = new Float64Array(n);
    let at = 0; // where the next character piece starts in `inl.text`
    let first = true;
    for (let k = 0; stored ? k < stored.starts.length : i < n; k++) {
      let x0 = pp.left + (first ? firstIndent : restIndent);
      let avail = Math.max(1, width - x0 - pp.right);
      // A stored line's band (within the paragraph's margins, narrower
      // beside an object the text goes round) holds its indent and text.
      const band = stored?.metrics[k].band;
      if (band) {
        x0 += band.x - pp.left;
        avail = Math.max(1, band.w - (first ? firstIndent : restIndent));
      }
      let end;
      if (stored) {
        i = stored.starts[k];
        end = stored.starts[k + 1] ?? n;
        fitLine(pp, inl, tab, i, x0, avail, xs, ws, end);
      } else end = fitLine(pp, inl, tab, i, x0, avail, xs, ws);
      if (pp.condense || stored) squeezeSpaces(inl, i, end, xs, ws, avail, !!stored);
      const forced = end > i && inl.code[end - 1] === BR;
      const line = lineItems(inl, i, end, xs, ws, at);
      at = line.at;
      const items = line.items;
      let textH = line.textH || endSize;
      // The paragraph's end mark, in its last run's shape, stands in its last line.
      if (end >= n) textH = Math.max(textH, markSize);
      if (first && head) {
        textH = Math.max(textH, head.size);
        const h = head.inl;
        let hx = -head.w;
        let hat = 0;
        for (let q = 0; q < h.n; q++) {
          const len = h.code[q] > 0xffff ? 2 : 1;
          items.unshift({ k: 'text', x: hx, w: h.w[q], s: h.text.slice(hat, hat + len), cpId: h.cpId[q], size: h.size[q], head: true });
          hx += h.w[q];
          hat += len;
        }
      }
      const { h, spacing } = this.lineSpacing(pp, textH, line.objH);
      const l = { h, spacing, textH, items, x0, w: line.w, avail, textpos: i < n ? inl.pos[i] : 0 };
      if (stored) Object.assign(l, stored.metrics[k]);
      lines.push(l);
      first = false;
      if (stored) continue;
      if (end === i && !forced) {
        // never loop
        if (inl.code[i] >= 0) at += inl.code[i] > 0xffff ? 2 : 1;
        i++;
      } else i = end;
      if (forced && i >= n) {
        const { h: h2, spacing: s2 } = this.lineSpacing(pp, endSize, 0);
        lines.push({ h: h2, spacing: s2, textH: endSize, items: [], x0: pp.left + restIndent, w: 0, avail, textpos: inl.pos[n - 1] + 1 });
      }
    }
    return lines;
  }

  // Lines as the word processor recorded them; inline objects go to the
  // first line tall enough to hold them.
  storedLines(segs, pp, inl, endCp, width) {
    if (!segs.length) return this.breakLines(pp, inl, endCp, width);
    const objs = [...inl.objs.values()];
    const lines = segs.map((s) => ({
      h: sint(s.attrs.vertsize),
      spacing: sint(s.attrs.spacing),
      textH: sint(s.attrs.textheight) || sint(s.attrs.vertsize),
      items: [],
      x0: sint(s.attrs.horzpos),
      w: sint(s.attrs.horzsize),
      avail: sint(s.attrs.horzsize),
    }));
    for (const o of objs) {
      const l = lines.find((x) => x.h >= o.h - 2) || lines[0];
      l.items.push({ k: 'obj', x: 0, w: o.w, pc: o });
    }
    return lines;
  }

  // --- blocks -----------------------------------------------------------------
  //
  // A flow of paragraphs becomes a list of blocks laid one below the other:
  //   { t: 'space', h }                       paragraph spacing
  //   { t: 'line', h, after, line, x }        one line of text
  //   { t: 'table', h, before, after, top, x, box }   a table standing in the
  //                                           flow (`top` its outer margin above)
  //   { t: 'abs', a, pos, size }              an object placed on the page
  //   { t: 'break', page: bool }              page or column break
  blocks(paras, width, topLevel) {
    const out = [];
    for (const p of paras) {
      if (topLevel && (p.attrs.pageBreak === '1' || this.paraShape(p).pageBreakBefore)) out.push({ t: 'break', page: true });
      else if (topLevel && p.attrs.columnBreak === '1') out.push({ t: 'break', page: false });
      const { lines, floats, pp } = this.lines(p, width);
      if (pp.prev) out.push({ t: 'space', h: pp.prev });
      const flowTables = [];
      for (const a of floats) {
        const pos = objPos(a.el);
        const size = objSize(a.el);
        if (pos.vRel === 'PARA' && (pos.wrap === 'TOP_AND_BOTTOM' || pos.wrap === 'SQUARE')) {
          const box = this.objectBox(a, width);
          const x = this.floatX(pos, box.w, size.m, width, pp);
          flowTables.push({ t: 'table', h: box.h, before: pos.vOff + size.m.t, after: size.m.b, top: size.m.t, x, box, a });
        } else {
          out.push({ t: 'abs', a, pos, size, box: this.objectBox(a, width), inFlowWidth: width });
        }
      }
      const empty = !lines.some((l) => l.visible);
      if (flowTables.length && empty) {
        // A paragraph that only anchors objects: the objects start where
        // the paragraph starts; its empty line lies under them.
        out.push({ t: 'anchor', lines, objs: flowTables });
      } else {
        for (const ft of flowTables) out.push(ft);
        for (const l of lines) out.push({ t: 'line', h: l.h, after: l.spacing, line: l });
      }
      if (pp.next) out.push({ t: 'space', h: pp.next });
    }
    return out;
  }

  floatX(pos, w, m, width, pp) {
    let x = pos.hOff;
    if (pos.hRel === 'PARA') x += pp.left;
    if (pos.hAlign === 'CENTER') x = (width - w) / 2 + pos.hOff;
    else if (pos.hAlign === 'RIGHT') x = width - w - m.r - pos.hOff;
    else x += m.l;
    return x;
  }

  // A flow laid out for one page alone (a header or footer), its page
  // numbers showing `number`: its tables are not kept for other pages.
  pageFlow(paras, width, number) {
    const tables = this.tableCache;
    this.tableCache = new Map();
    this.pageNumber = number;
    const f = this.flow(paras, width);
    this.pageNumber = null;
    this.tableCache = tables;
    return f;
  }

  // Lays blocks out one below the other without pages (cell content, text
  // boxes). Returns { items, height } with y relative to the top.
  flow(paras, width) {
    const bl = this.blocks(paras, width, false);
    const placed = [];
    let y = 0;
    let bottom = 0;
    for (const b of bl) {
      if (b.t === 'space') y += b.h;
      else if (b.t === 'line') {
        placed.push({ y, b });
        bottom = Math.max(bottom, y + b.h);
        y += b.h + b.after;
      } else if (b.t === 'table') {
        placed.push({ y: y + b.before, b });
        y += b.before + b.h + b.after;
        bottom = Math.max(bottom, y - b.after);
      } else if (b.t === 'anchor') {
        let ly = y;
        for (const l of b.lines) {
          placed.push({ y: ly, b: { t: 'line', h: l.h, after: l.spacing, line: l } });
          ly += l.h + l.spacing;
        }
        let ty = y;
        for (const ft of b.objs) {
          placed.push({ y: ty + ft.before, b: ft });
          ty += ft.before + ft.h + ft.after;
        }
        bottom = Math.max(bottom, ly - (b.lines.at(-1)?.spacing || 0), ty - (b.objs.at(-1)?.after || 0));
        y = Math.max(ly, ty);
      } else if (b.t === 'abs') {
        placed.push({ y, b });
      }
    }
    return { items: placed, height: bottom };
  }

  // --- tables -----------------------------------------------------------------

  table(el, availW = 0) {
    let t = this.tableCache.get(el);
    if (t) return t;
    const inMargin = child(el, 'inMargin')?.attrs || {};
    const tm = { l: sint(inMargin.left), r: sint(inMargin.right), t: sint(inMargin.top), b: sint(inMargin.bottom) };
    const cells = [];
    let nrows = 0;
    let ncols = 0;
    for (const { tc, r, c, rs, cs } of tableCells(el)) {
      const sz = child(tc, 'cellSz')?.attrs || {};
      const cm = child(tc, 'cellMargin')?.attrs;
      const own = tc.attrs.hasMargin === '1' && cm;
      // A side written as 65535 (-1 in the format's 16 bits) is not set:
      // the table's margin holds there.
      const side = (v, d) => (v === undefined || sint(v) >= 0xffff || sint(v) < 0 ? d : sint(v));
      const m = own ? { l: side(cm.left, tm.l), r: side(cm.right, tm.r), t: side(cm.top, tm.t), b: side(cm.bottom, tm.b) } : tm;
      const sl = child(tc, 'subList');
      cells.push({
        tc, r, c, rs, cs, m,
        w: sint(sz.width), hDecl: sint(sz.height),
        bf: tc.attrs.borderFillIDRef ?? el.attrs.borderFillIDRef, vAlign: sl?.attrs.vertAlign || 'TOP', header: tc.attrs.header === '1',
      });
      nrows = Math.max(nrows, r + rs);
      ncols = Math.max(ncols, c + cs);
    }
    // Cells written without a width (packages from other programs) share
    // the table's width, or the width it stands in, by the columns they
    // cover.
    if (cells.some((cl) => cl.w <= 0) && ncols) {
      const total = sint(child(el, 'sz')?.attrs.width) || availW || A4_PAGE.width - A4_PAGE.left - A4_PAGE.right;
      for (const cl of cells) if (cl.w <= 0) cl.w = (total * cl.cs) / ncols;
    }
    // Column edges from the cell widths.
    const colX = new Array(ncols + 1).fill(null);
    colX[0] = 0;
    for (let pass = 0; pass < ncols + 2; pass++) {
      let changed = false;
      for (const cl of cells) {
        const a = colX[cl.c];
        const b = colX[cl.c + cl.cs];
        if (a !== null && b === null) {
          colX[cl.c + cl.cs] = a + cl.w;
          changed = true;
        } else if (b !== null && a === null) {
          colX[cl.c] = b - cl.w;
          changed = true;
        }
      }
      if (!changed) break;
    }
    for (let i = 1; i <= ncols; i++) if (colX[i] === null) colX[i] = colX[i - 1];
    for (const cl of cells) {
      cl.x = colX[cl.c];
      const inner = Math.max(1, cl.w - cl.m.l - cl.m.r);
      cl.content = this.flow(subParagraphs(cl.tc), inner);
      cl.need = Math.max(cl.hDecl, cl.content.height + cl.m.t + cl.m.b);
    }
    // Row heights: single-row cells first, then spanning cells top up the
    // last row they cover.
    const rowH = new Array(nrows).fill(0);
    for (const cl of cells) if (cl.rs === 1) rowH[cl.r] = Math.max(rowH[cl.r], cl.need);
    const spanning = cells.filter((c) => c.rs > 1).sort((a, b) => a.rs - b.rs);
    for (const cl of spanning) {
      let s = 0;
      for (let r = cl.r; r < cl.r + cl.rs && r < nrows; r++) s += rowH[r];
      if (s < cl.need) rowH[Math.min(nrows - 1, cl.r + cl.rs - 1)] += cl.need - s;
    }
    const width = colX[ncols] || sint(child(el, 'sz')?.attrs.width);
    const height = rowH.reduce((a, b) => a + b, 0);
    t = {
      el, cells, rowH, width, height, nrows, ncols,
      pageBreak: el.attrs.pageBreak || 'CELL',
      repeatHeader: el.attrs.repeatHeader === '1',
      bf: el.attrs.borderFillIDRef,
    };
    this.tableCache.set(el, t);
    return t;
  }
}
