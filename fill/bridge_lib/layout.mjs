// Our own page layout for HWPX, in HWP units (7200 per inch).
//
// Paragraphs are broken into lines with character widths taken from the
// header's character shapes (height, relative size, width ratio and letter
// spacing per script) and spaced by the paragraph shape's line spacing.
// Tables are laid out on their column widths; a row is as tall as its
// tallest cell's content plus margins, never less than the declared cell
// height. The body flows through the section's columns and pages; tables
// split between rows, and a row that cannot fit is split between lines.
//
// With `stored: true` the line breaking and line metrics are not computed
// but taken from the word processor's own line records (hp:linesegarray):
// that is the layout the saved document itself implies, against which the
// computed layout can be checked.
import { local, child, kids, elements, find } from './xml.mjs';
import { paragraphAtoms, subParagraphs, sint, FORM_CONTROLS, controlText } from './doc.mjs';

// Width model: the space is a quarter em; width ratios scale the glyph;
// letter spacing is a share of the font size.
export const CAL = { space: 0.25, latin: 1, ratio: true, spMode: 0, hang: false };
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
  if ((cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0xf900 && cp <= 0xfaff) || cp >= 0x20000) return 'hanja';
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
  if (cp >= 0x2000 && cp <= 0x200a) return 0.25;
  if (cp === 0x200b || cp === 0x200c || cp === 0x200d || cp === 0xfeff) return 0;
  if (cp >= 0x2018 && cp <= 0x201f) return 0.5;
  return 1;
}

const NO_BREAK_BEFORE = new Set([...'.,!?:;)]}\'"\u2019\u201d\u3001\u3002\u300d\u300f\u3009\u300b\u3011\uff09\uff0c\uff0e\u00b7%']);
const NO_BREAK_AFTER = new Set([...'([{\u2018\u201c\u300c\u300e\u3008\u300a\u3010\uff08']);

// ---------------------------------------------------------------------------
// Objects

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

// ---------------------------------------------------------------------------

export class Layout {
  constructor(doc, { stored = false } = {}) {
    this.doc = doc;
    this.stored = stored;
    this.tableCache = new Map();
    this.counters = new Map();
  }

  // --- paragraphs -----------------------------------------------------------

  charMetrics(cpId) {
    const c = this.doc.charPr(cpId);
    return c;
  }

  // Pieces of a paragraph for line breaking.
  pieces(atoms, availW) {
    const out = [];
    for (const a of atoms) {
      const c = this.doc.charPr(a.cp);
      if (a.t === 'text') {
        for (const ch of a.s) {
          const cp = ch.codePointAt(0);
          const sc = script(cp);
          const size = (c.height * c.relSz[sc]) / 100;
          let em = emWidth(cp, sc);
          if (cp === 0x20) em = CAL.space;
          else if (sc === 'latin') em *= CAL.latin;
          const base = em * size;
          const r = CAL.ratio ? c.ratio[sc] / 100 : 1;
          let w = base * r;
          w += CAL.spMode === 0 ? (size * c.spacing[sc]) / 100 : CAL.spMode === 1 ? (w * c.spacing[sc]) / 100 : (base * c.spacing[sc]) / 100;
          if (w < 0) w = 0;
          out.push({ k: 'ch', ch, cp, sc, w, size, cpId: a.cp, space: cp === 0x20 || cp === 0x3000 });
        }
      } else if (a.t === 'tab') {
        out.push({ k: 'tab', w: 0, size: c.height, cpId: a.cp });
      } else if (a.t === 'br') {
        out.push({ k: 'br', w: 0, size: c.height, cpId: a.cp });
      } else if (a.t === 'obj') {
        const pos = objPos(a.el);
        if (FORM_CONTROLS.has(a.kind)) {
          const { w, h, m } = objSize(a.el);
          out.push({ k: 'obj', w: w + m.l + m.r, h: h + m.t + m.b, m, a, size: c.height, cpId: a.cp, control: true });
        } else if (pos.tac) {
          const box = this.objectBox(a, availW);
          out.push({ k: 'obj', w: box.w + box.m.l + box.m.r, h: box.h + box.m.t + box.m.b, m: box.m, a, box, size: c.height, cpId: a.cp });
        } else {
          out.push({ k: 'float', a, cpId: a.cp, w: 0, size: 0 });
        }
      }
    }
    return out;
  }

  // Size (and for tables the laid-out table) of an object.
  objectBox(a, availW) {
    if (a.kind === 'tbl') {
      const t = this.table(a.el);
      const { m } = objSize(a.el);
      return { w: t.width, h: t.height, m, table: t };
    }
    const { w, h, m } = objSize(a.el);
    const box = { w, h, m };
    const dt = find(a.el, 'drawText');
    if (dt && !this.stored) {
      const tm = child(dt, 'textMargin')?.attrs || {};
      const inner = Math.max(0, w - sint(tm.left) - sint(tm.right));
      box.text = this.flow(subParagraphs(dt), inner);
      box.textMargin = { l: sint(tm.left), t: sint(tm.top) };
    }
    return box;
  }

  paraShape(p) {
    return this.doc.paraPr(p.attrs.paraPrIDRef ?? '0');
  }

  // Lines of one paragraph: [{ h, spacing, textH, items, visible, x0, w }]
  // and the floating objects anchored in it.
  lines(p, width) {
    const pp = this.paraShape(p);
    const atoms = paragraphAtoms(p);
    const avail = Math.max(1, width - pp.left - pp.right);
    const pcs = this.pieces(atoms, avail);
    const floats = pcs.filter((x) => x.k === 'float').map((x) => x.a);
    const inline = pcs.filter((x) => x.k !== 'float');
    const lastRun = [...elements(p)].filter((e) => local(e.name) === 'run').pop();
    const endCp = inline.length ? inline[inline.length - 1].cpId : lastRun?.attrs.charPrIDRef ?? '0';
    const hasText = inline.some((x) => (x.k === 'ch' && !x.space && x.cp !== 0xa0) || x.k === 'obj');
    let lines;
    if (this.stored) lines = this.storedLines(p, pp, inline, endCp, width);
    else lines = this.breakLines(pp, inline, endCp, width, this.paraHead(pp, inline[0]?.cpId ?? endCp));
    lines.forEach((l, i) => {
      l.visible = hasText && (this.stored || l.items.some((it) => it.k === 'obj' || (it.k === 'text' && it.s.trim())));
      l.align = pp.align;
      l.last = i === lines.length - 1;
    });
    return { lines, floats, pp };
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
    const pcs = this.pieces([{ t: 'text', s: text, cp }], 1e9);
    const size = this.doc.charPr(cp).height;
    const gap = ph.offType === 'PERCENT' ? (size * ph.offset) / 100 : ph.offset;
    const w = pcs.reduce((a, x) => a + x.w, 0) + gap;
    return { pcs, w, autoIndent: ph.autoIndent, size };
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

  breakLines(pp, pcs, endCp, width, head = null) {
    const tab = this.doc.tabPr(pp.tabPr);
    const lines = [];
    const firstIndent = (pp.indent > 0 ? pp.indent : 0) + (head ? head.w : 0);
    const restIndent = (pp.indent < 0 && (CAL.hang || pp.align !== 'CENTER') ? -pp.indent : 0) + (head && head.autoIndent ? head.w : 0);
    let i = 0;
    const n = pcs.length;
    const endSize = this.doc.charPr(endCp).height;
    if (n === 0) {
      const { h, spacing } = this.lineSpacing(pp, endSize, 0);
      return [{ h, spacing, textH: endSize, items: [], x0: pp.left + firstIndent, w: 0, avail: width - pp.left - pp.right - firstIndent }];
    }
    let first = true;
    while (i < n) {
      const x0 = pp.left + (first ? firstIndent : restIndent);
      const avail = Math.max(1, width - x0 - pp.right);
      let x = 0;
      let lastBreak = -1; // index after which a break is allowed
      let j = i;
      const placed = [];
      let forced = false;
      for (; j < n; j++) {
        const pc = pcs[j];
        if (pc.k === 'br') {
          forced = true;
          j++;
          break;
        }
        let w = pc.w;
        if (pc.k === 'tab') {
          const abs = x0 + x;
          let stop = tab.items.find((t) => t.pos > abs - pp.left + 1);
          const target = stop ? pp.left + stop.pos : (Math.floor(abs / 4000) + 1) * 4000;
          w = Math.max(0, target - abs);
          if (x + w > avail) w = Math.max(0, avail - x);
        }
        // Trailing spaces may hang past the edge.
        if (x + w > avail && !(pc.k === 'ch' && pc.space) && j > i) {
          // break
          let cut = lastBreak >= i ? lastBreak + 1 : j;
          if (cut <= i) cut = j;
          j = cut;
          break;
        }
        placed.push({ pc, x, w, j });
        x += w;
        if (this.breakAfter(pp, pcs, j)) lastBreak = j;
      }
      const end = j;
      const items = [];
      let textH = 0;
      let objH = 0;
      let lineW = 0;
      for (const pl of placed) {
        if (pl.j >= end) break;
        lineW = pl.x + pl.w;
        if (pl.pc.k === 'obj') {
          objH = Math.max(objH, pl.pc.h);
          textH = Math.max(textH, pl.pc.size);
          items.push({ k: 'obj', x: pl.x, w: pl.w, pc: pl.pc });
        } else if (pl.pc.k === 'ch') {
          textH = Math.max(textH, pl.pc.size);
          const last = items[items.length - 1];
          if (last && last.k === 'text' && last.cpId === pl.pc.cpId) {
            last.s += pl.pc.ch;
            last.w = pl.x + pl.w - last.x;
          } else items.push({ k: 'text', x: pl.x, w: pl.w, s: pl.pc.ch, cpId: pl.pc.cpId, size: pl.pc.size });
        } else {
          textH = Math.max(textH, pl.pc.size);
        }
      }
      if (!textH) textH = endSize;
      if (first && head) {
        textH = Math.max(textH, head.size);
        let hx = -head.w;
        for (const pc of head.pcs) {
          items.unshift({ k: 'text', x: hx, w: pc.w, s: pc.ch, cpId: pc.cpId, size: pc.size, head: true });
          hx += pc.w;
        }
      }
      const { h, spacing } = this.lineSpacing(pp, textH, objH);
      lines.push({ h, spacing, textH, items, x0, w: lineW, avail });
      first = false;
      if (end === i && !forced) i++; // never loop
      else i = end;
      if (forced && i >= n) {
        const { h: h2, spacing: s2 } = this.lineSpacing(pp, endSize, 0);
        lines.push({ h: h2, spacing: s2, textH: endSize, items: [], x0: pp.left + restIndent, w: 0, avail });
      }
    }
    return lines;
  }

  breakAfter(pp, pcs, j) {
    const a = pcs[j];
    const b = pcs[j + 1];
    if (!b) return true;
    if (b.k === 'ch' && NO_BREAK_BEFORE.has(b.ch)) return false;
    if (a.k === 'ch' && NO_BREAK_AFTER.has(a.ch)) return false;
    if (a.k !== 'ch' || b.k !== 'ch') return true;
    if (a.space) return !b.space;
    if (b.space) return false;
    const la = a.sc === 'latin';
    const lb = b.sc === 'latin';
    if (la && lb) return pp.breakLatin === 'BREAK_WORD' || pp.breakLatin === 'HYPHENATION';
    if (!la && !lb) {
      if (a.sc === 'symbol' || b.sc === 'symbol') return true;
      return pp.breakNonLatin === 'BREAK_WORD';
    }
    return pp.breakNonLatin === 'BREAK_WORD';
  }

  // Lines as the word processor recorded them; inline objects go to the
  // first line tall enough to hold them.
  storedLines(p, pp, pcs, endCp, width) {
    const segs = kids(child(p, 'linesegarray') || { children: [] }, 'lineseg');
    if (!segs.length) return this.breakLines(pp, pcs, endCp, width);
    const objs = pcs.filter((x) => x.k === 'obj');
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
  //   { t: 'table', h, before, after, x, table }   a table standing in the flow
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
          flowTables.push({ t: 'table', h: box.h, before: pos.vOff + size.m.t, after: size.m.b, x, box, a });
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

  table(el) {
    let t = this.tableCache.get(el);
    if (t) return t;
    const inMargin = child(el, 'inMargin')?.attrs || {};
    const tm = { l: sint(inMargin.left), r: sint(inMargin.right), t: sint(inMargin.top), b: sint(inMargin.bottom) };
    const cells = [];
    let nrows = 0;
    let ncols = 0;
    kids(el, 'tr').forEach((tr, ri) => {
      let gc = 0;
      for (const tc of kids(tr, 'tc')) {
        const addr = child(tc, 'cellAddr')?.attrs || {};
        const span = child(tc, 'cellSpan')?.attrs || {};
        const sz = child(tc, 'cellSz')?.attrs || {};
        const cm = child(tc, 'cellMargin')?.attrs;
        const own = tc.attrs.hasMargin === '1' && cm;
        const m = own ? { l: sint(cm.left), r: sint(cm.right), t: sint(cm.top), b: sint(cm.bottom) } : tm;
        const r = addr.rowAddr !== undefined ? sint(addr.rowAddr) : ri;
        const c = addr.colAddr !== undefined ? sint(addr.colAddr) : gc;
        const rs = Math.max(1, sint(span.rowSpan, 1));
        const cs = Math.max(1, sint(span.colSpan, 1));
        gc = c + cs;
        const sl = child(tc, 'subList');
        cells.push({
          tc, r, c, rs, cs, m,
          w: sint(sz.width), hDecl: sint(sz.height),
          bf: tc.attrs.borderFillIDRef, vAlign: sl?.attrs.vertAlign || 'TOP', header: tc.attrs.header === '1',
        });
        nrows = Math.max(nrows, r + rs);
        ncols = Math.max(ncols, c + cs);
      }
    });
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
