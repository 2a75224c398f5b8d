// Pages: the body of each section flows through its columns and pages.
// Every page collects what is drawn on it (in HWP units from the paper's
// top-left corner) and the lowest point of its content.
import { child, kids, find } from '../package/xml.mjs';
import { sint, controlText, sectionParagraphs, readBrush } from '../package/doc.mjs';
import { Layout, hwpToPx } from './layout.mjs';

const MAX_PAGES = 2000;

function sectionGeometry(sec) {
  const secPr = find(sec, 'secPr');
  const pagePr = secPr && child(secPr, 'pagePr');
  const mg = pagePr && child(pagePr, 'margin');
  let width = sint(pagePr?.attrs.width, 59528) || 59528;
  let height = sint(pagePr?.attrs.height, 84188) || 84188;
  if (pagePr?.attrs.landscape === 'NARROWLY' && width < height) [width, height] = [height, width];
  const m = mg?.attrs || {};
  const left = sint(m.left, 8504) + sint(m.gutter, 0);
  const right = sint(m.right, 8504);
  const top = sint(m.top, 5668) + sint(m.header, 4252);
  const bottom = sint(m.bottom, 4252) + sint(m.footer, 4252);
  const colPr = find(sec, 'colPr');
  const cols = Math.max(1, Math.min(16, sint(colPr?.attrs.colCount, 1) || 1));
  const gap = sint(colPr?.attrs.sameGap, 0);
  const bodyW = Math.max(1000, width - left - right);
  const colW = cols > 1 ? (bodyW - gap * (cols - 1)) / cols : bodyW;
  return { width, height, left, right, top, bottom: height - bottom, cols, gap, colW, bodyW };
}

export class Paginator {
  constructor(doc, { stored = false, draw = true } = {}) {
    this.doc = doc;
    this.L = new Layout(doc, { stored });
    this.draw = draw;
    this.pages = [];
  }

  run() {
    for (const sec of this.doc.sections) {
      this.geo = sectionGeometry(sec);
      // A section starts after every page made so far.
      this.page = this.pages.at(-1);
      this.newPage();
      const blocks = this.L.blocks(sectionParagraphs(sec), this.geo.colW, true);
      // A section starts on a page of its own: a page break before its
      // first paragraph adds no empty page.
      const from = blocks[0]?.t === 'break' && blocks[0].page ? 1 : 0;
      this.blankTail = blankTails(blocks);
      for (let k = from; k < blocks.length; k++) {
        this.k = k;
        this.place(blocks[k]);
      }
    }
    return this.pages;
  }

  // --- frames -------------------------------------------------------------------

  // The next page: one a table placed in front of the text already ran
  // into, else a new one.
  newPage() {
    const next = this.page ? this.pages.indexOf(this.page) + 1 : this.pages.length;
    if (next < this.pages.length) {
      this.page = this.pages[next];
      this.col = 0;
      this.startFrame();
      return;
    }
    if (this.pages.length >= MAX_PAGES) throw new Error('쪽이 너무 많습니다');
    const g = this.geo;
    this.page = { width: g.width, height: g.height, items: [], bottom: 0, obstacles: [] };
    this.pages.push(this.page);
    this.col = 0;
    this.startFrame();
  }

  startFrame() {
    const g = this.geo;
    this.x = g.left + this.col * (g.colW + g.gap);
    this.top = g.top;
    this.limit = g.bottom;
    this.y = this.avoid(g.top, 1);
  }

  nextFrame() {
    if (this.col + 1 < this.geo.cols) {
      this.col++;
      this.startFrame();
    } else this.newPage();
  }

  // The first y at or below `y` where something `h` high is clear of the
  // page's wrapping objects within this frame's width.
  avoid(y, h) {
    let moved = true;
    let guard = 0;
    while (moved && guard++ < 50) {
      moved = false;
      for (const o of this.page.obstacles) {
        if (o.x1 <= this.x || o.x0 >= this.x + this.geo.colW) continue;
        if (y < o.bottom && y + h > o.top) {
          y = o.bottom;
          moved = true;
        }
      }
    }
    return y;
  }

  mark(bottom) {
    if (bottom > this.page.bottom) this.page.bottom = bottom;
  }

  emit(item) {
    if (this.draw) this.page.items.push(item);
  }

  // --- blocks -------------------------------------------------------------------

  place(b) {
    switch (b.t) {
      case 'break':
        if (b.page) this.newPage();
        else this.nextFrame();
        return;
      case 'space':
        this.y += b.h;
        return;
      case 'line':
        this.placeLine(b);
        return;
      case 'table':
        this.placeFloat(b);
        return;
      case 'anchor': {
        const y0 = this.y;
        const frame0 = [this.page, this.col];
        let y = y0;
        for (const l of b.lines) {
          this.drawLine(this.x, y, l);
          y += l.h + l.spacing;
        }
        this.y = y0;
        for (const ft of b.objs) this.placeFloat(ft);
        if (this.page === frame0[0] && this.col === frame0[1]) this.y = Math.max(this.y, y);
        return;
      }
      case 'abs':
        this.placeAbs(b);
        return;
      default:
    }
  }

  placeLine(b) {
    let y = this.avoid(this.y, b.h);
    if (y + b.h > this.limit && y > this.top + 1) {
      // Empty lines that run past the foot, with nothing but more of them
      // before the next break or the end, stay at the foot (the word
      // processor's stored lines keep them there): a frame of their own
      // would be an empty page.
      if (this.blankTail[this.k]) {
        this.y = y;
        return;
      }
      this.nextFrame();
      y = this.avoid(this.y, b.h);
    }
    this.drawLine(this.x, y, b.line);
    if (b.line.visible) this.mark(y + b.h);
    this.y = y + b.h + b.after;
  }

  placeAbs(b) {
    const g = this.geo;
    const { pos, size, box } = b;
    const w = box.w;
    const h = box.h;
    let y;
    if (pos.vRel === 'PAPER') y = pos.vAlign === 'BOTTOM' ? g.height - h - pos.vOff : pos.vAlign === 'CENTER' ? (g.height - h) / 2 + pos.vOff : pos.vOff;
    else if (pos.vRel === 'PAGE') y = pos.vAlign === 'BOTTOM' ? g.bottom - h - pos.vOff : pos.vAlign === 'CENTER' ? (g.top + g.bottom - h) / 2 + pos.vOff : g.top + pos.vOff;
    else y = this.y + pos.vOff;
    let x;
    const [x0, ww] = pos.hRel === 'PAPER' ? [0, g.width] : pos.hRel === 'PAGE' ? [g.left, g.bodyW] : [this.x, g.colW];
    if (pos.hAlign === 'CENTER') x = x0 + (ww - w) / 2 + pos.hOff;
    else if (pos.hAlign === 'RIGHT') x = x0 + ww - w - pos.hOff;
    else x = x0 + pos.hOff;
    if (box.table && !box.cap && pos.vRel === 'PARA' && y + h > this.limit + 1 && y < this.limit) {
      // A table anchored in a paragraph, in front of or behind the text,
      // goes on over the next pages as the word processor splits it (its
      // stored size is then the part on this page); the text flows on
      // where it was.
      const flow = { page: this.page, col: this.col, x: this.x, y: this.y, top: this.top, limit: this.limit };
      this.y = y;
      this.placeTable(box.table, x - this.x);
      Object.assign(this, flow);
      return;
    }
    this.drawObject(b.a, box, x, y);
    if (pos.wrap === 'TOP_AND_BOTTOM' || pos.wrap === 'SQUARE') {
      this.page.obstacles.push({ top: y - size.m.t, bottom: y + h + size.m.b, x0: pos.wrap === 'TOP_AND_BOTTOM' ? -1e9 : x - size.m.l, x1: pos.wrap === 'TOP_AND_BOTTOM' ? 1e9 : x + w + size.m.r });
      if (this.y >= y - size.m.t && this.y < y + h + size.m.b) this.y = this.avoid(this.y, 1);
    }
    // The bottom is where a fill's growth shows: a shape fixed to the page
    // or the paper never moves, and one at the page's foot would hide the
    // text above it being pushed down; a table there may grow itself.
    if ((b.a.kind !== 'line' || h > 0) && (pos.vRel === 'PARA' || box.table)) this.mark(Math.min(y + h, g.height));
  }

  // A table (or other object) standing in the flow, split over frames when
  // it does not fit.
  placeFloat(b) {
    let y = this.avoid(this.y + b.before, 1);
    const box = b.box;
    if (!box.table) {
      if (y + box.h > this.limit && y > this.top + 1) {
        this.nextFrame();
        y = this.avoid(this.y + b.before, 1);
      }
      this.drawObject(b.a, box, this.x + b.x, y);
      this.mark(y + box.h);
      this.y = y + box.h + b.after;
      return;
    }
    // A table's caption above, beside or below the rows it may split.
    const cap = box.cap;
    if (cap && cap.side === 'TOP') {
      this.drawFlow(cap.flow, this.x + b.x + cap.dx, y, cap.w);
      this.mark(y + cap.h);
      y += cap.h + cap.gap;
    } else if (cap && cap.side !== 'BOTTOM') {
      this.drawFlow(cap.flow, this.x + b.x + cap.dx, y + cap.dy, cap.w);
      this.mark(y + cap.dy + cap.h);
    }
    this.y = y;
    this.placeTable(box.table, b.x + (box.ox || 0));
    if (cap && cap.side === 'BOTTOM') {
      let cy = this.y + cap.gap;
      if (cy + cap.h > this.limit && cy > this.top + 1) {
        this.nextFrame();
        cy = this.avoid(this.y, 1);
      }
      this.drawFlow(cap.flow, this.x + b.x + cap.dx, cy, cap.w);
      this.mark(cy + cap.h);
      this.y = cy + cap.h;
    }
    this.y += b.after;
  }

  placeTable(t, dx) {
    const headerRows = [];
    if (t.repeatHeader) {
      for (let r = 0; r < t.nrows; r++) {
        const cs = t.cells.filter((c) => c.r === r);
        if (cs.length && cs.every((c) => c.header)) headerRows.push(r);
        else break;
      }
    }
    const headerH = headerRows.reduce((a, r) => a + t.rowH[r], 0);
    let y = this.y;
    let segStart = y;
    let segRows = [];
    const flushSeg = () => {
      if (segRows.length) {
        this.drawTableRows(t, this.x + dx, segStart, segRows);
        this.mark(y);
      }
      segRows = [];
    };
    const newFrame = () => {
      flushSeg();
      this.nextFrame();
      y = this.avoid(this.y, 1);
      segStart = y;
      if (headerRows.length && headerH < (this.limit - this.top) / 2) {
        for (const r of headerRows) {
          segRows.push({ r, h: t.rowH[r], whole: true });
          y += t.rowH[r];
        }
      }
    };
    // Nothing but repeated header rows stands in this frame yet.
    const frameFresh = () => segRows.every((s) => headerRows.includes(s.r));
    for (let r = 0; r < t.nrows; r++) {
      const h = t.rowH[r];
      if (y + h <= this.limit + 1) {
        segRows.push({ r, h, whole: true });
        y += h;
        continue;
      }
      const atTop = frameFresh();
      const fresh = this.limit - this.top - (headerRows.length ? headerH : 0);
      // Only a table that may split inside its cells fills the page with
      // part of a row; otherwise the row moves whole when it can.
      if (!atTop && (t.pageBreak !== 'CELL' || this.limit - y < 600) && h <= fresh) {
        newFrame();
        segRows.push({ r, h, whole: true });
        y += h;
        continue;
      }
      // Split the row between lines.
      let parts = t.cells
        .filter((c) => c.r === r && c.rs === 1)
        .map((c) => ({ c, items: c.content.items.flatMap(byRows), shift: 0 }));
      const hasLines = parts.some((p) => p.items.length);
      let mayMove = !atTop;
      let left = h;
      let first = true;
      for (let guard = 0; guard < MAX_PAGES; guard++) {
        const avail = this.limit - y;
        if (left <= avail + 1) {
          segRows.push({ r, h: left, parts: parts.map((p) => ({ c: p.c, items: p.items, shift: p.shift })), cont: !first });
          y += left;
          break;
        }
        if (avail < 600 && !first && !frameFresh()) {
          newFrame();
          continue;
        }
        const cut = parts.map((p) => {
          const inside = [];
          const rest = [];
          for (const it of p.items) {
            const bottom = p.c.m.t + it.y - p.shift + (it.b.h ?? 0);
            if (rest.length || bottom > avail) rest.push(it);
            else inside.push(it);
          }
          return { p, inside, rest };
        });
        // A row none of whose lines fit here is not split: it starts on
        // the next page rather than leaving an empty strip of itself.
        if (mayMove && hasLines && cut.every((x) => !x.inside.length)) {
          mayMove = false;
          newFrame();
          continue;
        }
        // Here nothing can wait for a later frame: a piece taller than the
        // frame (a picture, a nested table) stands in it as far as it goes,
        // so that every frame takes something of the row.
        if (cut.every((x) => !x.inside.length)) for (const x of cut) if (x.rest.length) x.inside.push(x.rest.shift());
        const keep = [];
        let restH = 0;
        for (const { p, inside, rest } of cut) {
          keep.push({ c: p.c, items: inside, shift: p.shift });
          if (rest.length) {
            const off = rest[0].y;
            p.shift = off;
            const end = Math.max(...rest.map((it) => it.y + (it.b.h ?? 0)));
            restH = Math.max(restH, end - off + p.c.m.t + p.c.m.b);
          }
          p.items = rest;
        }
        if (avail > 0) {
          segRows.push({ r, h: avail, parts: keep, cont: !first, split: true });
          y += avail;
        }
        left = Math.max(left - Math.max(avail, 0), restH);
        first = false;
        mayMove = false;
        newFrame();
      }
    }
    flushSeg();
    this.y = y;
  }

  // --- drawing --------------------------------------------------------------------

  drawLine(x, y, line) {
    if (!this.draw) return;
    const pp = line;
    let dx = x + line.x0;
    const slack = line.avail - line.w;
    const align = line.align;
    if (align === 'CENTER') dx += slack / 2;
    else if (align === 'RIGHT') dx += slack;
    const base = y + line.h - line.textH * 0.15;
    for (const it of line.items) {
      if (it.k === 'text') {
        this.emit({ k: 'text', x: dx + it.x, y: base, w: it.w, s: it.s, cpId: it.cpId, size: it.size });
      } else if (it.k === 'obj') {
        const pc = it.pc;
        const oy = y + line.h - pc.h + (pc.m?.t || 0);
        const ox = dx + it.x + (pc.m?.l || 0);
        if (pc.control) this.emit({ k: 'control', x: ox, y: oy, w: pc.w, h: pc.h, s: controlText(pc.a.kind, pc.a.el), cpId: pc.cpId, size: pc.size });
        else if (pc.box) this.drawObject(pc.a, pc.box, ox, oy);
      }
    }
    void pp;
  }

  drawObject(a, box, x, y) {
    if (!this.draw) return;
    if (box.cap) {
      this.drawFlow(box.cap.flow, x + box.cap.dx, y + box.cap.dy, box.cap.w);
      this.drawObject(a, box.inner, x + box.ox, y + box.oy);
      return;
    }
    if (box.table) {
      this.drawTableRows(box.table, x, y, box.table.rowH.map((h, r) => ({ r, h, whole: true })));
      return;
    }
    if (box.parts) {
      for (const p of box.parts) this.drawObject(p.a, p.box, x + p.dx, y + p.dy);
      return;
    }
    if (a.kind === 'pic') {
      const img = find(a.el, 'img');
      this.emit({ k: 'image', x, y, w: box.w, h: box.h, ref: img?.attrs.binaryItemIDRef });
      return;
    }
    if (a.kind === 'line') {
      const ls = child(a.el, 'lineShape')?.attrs || {};
      this.emit({ k: 'hline', x1: x, y1: y, x2: x + box.w, y2: y + box.h, color: ls.color || '#000000', width: sint(ls.width, 33) });
      return;
    }
    if (a.kind === 'rect' || a.kind === 'ellipse') {
      const ls = child(a.el, 'lineShape')?.attrs || {};
      const { fill, grad } = readBrush(child(a.el, 'fillBrush'));
      const stroke = ls.style && ls.style !== 'NONE' ? ls.color || '#000000' : null;
      this.emit({ k: a.kind === 'ellipse' ? 'ellipse' : 'box', x, y, w: box.w, h: box.h, fill, grad, stroke, sw: sint(ls.width, 33) });
    }
    // Any shape's text box (polygons and arcs hold them too).
    if (box.text) this.drawFlow(box.text, x + box.textMargin.l, y + box.textMargin.t, box.w);
  }

  drawFlow(flow, x, y, width, from = 0, to = Infinity, shift = 0) {
    let run = null; // rows of one nested table that follow each other
    const endRun = () => {
      if (run) this.drawTableRows(run.b.table, x + run.b.x, y + run.y - shift, run.rows);
      run = null;
    };
    for (const { y: fy, b } of flow.items) {
      if (fy < from || fy >= to) continue;
      const yy = y + fy - shift;
      if (b.t === 'row') {
        if (run?.b.table !== b.table) {
          endRun();
          run = { b, y: fy, rows: [] };
        }
        run.rows.push({ r: b.r, h: b.h, whole: true });
        continue;
      }
      endRun();
      if (b.t === 'line') this.drawLine(x, yy, b.line);
      else if (b.t === 'table') this.drawObject(b.a, b.box, x + b.x, yy);
      else if (b.t === 'abs') this.drawObject(b.a, b.box, x + (b.pos.hOff || 0), yy + (b.pos.vOff || 0));
    }
    endRun();
    void width;
  }

  // Draws rows of a table starting at (x, y). Each row entry is a whole row
  // or a part of a split row with the cell content that falls in it.
  drawTableRows(t, x, y, rows) {
    if (!this.draw || !rows.length) return;
    const rowY = new Map();
    let yy = y;
    for (const rw of rows) {
      rowY.set(rw.r, { y: yy, h: rw.h, rw });
      yy += rw.h;
    }
    const bottom = yy;
    const drawn = new Set();
    for (const cl of t.cells) {
      // Which of this cell's rows are on this page?
      let top = null;
      let end = null;
      let rw0 = null;
      for (let r = cl.r; r < cl.r + cl.rs; r++) {
        const e = rowY.get(r);
        if (!e) continue;
        if (top === null) {
          top = e.y;
          rw0 = e.rw;
        }
        end = e.y + e.h;
      }
      if (top === null || drawn.has(cl)) continue;
      drawn.add(cl);
      const cx = x + cl.x;
      const h = Math.min(end, bottom) - top;
      const bf = this.doc.borderFill(cl.bf);
      this.emit({ k: 'cell', x: cx, y: top, w: cl.w, h, bf });
      const part = rw0.parts?.find((p) => p.c === cl);
      if (part) {
        this.drawFlow({ items: part.items }, cx + cl.m.l, top + cl.m.t, cl.w - cl.m.l - cl.m.r, -Infinity, Infinity, part.shift);
      } else if (cl.r === rw0.r && !rw0.cont) {
        const inner = h - cl.m.t - cl.m.b;
        let off = 0;
        if (cl.vAlign === 'CENTER') off = Math.max(0, (inner - cl.content.height) / 2);
        else if (cl.vAlign === 'BOTTOM') off = Math.max(0, inner - cl.content.height);
        this.drawFlow(cl.content, cx + cl.m.l, top + cl.m.t + off, cl.w - cl.m.l - cl.m.r);
      }
    }
  }
}

// For each block, whether it and every block after it up to the next
// break (or the end) show nothing: empty lines and spacing, none of which
// the word processor's stored lines start a page with (a page of empty
// lines it made is kept).
function blankTails(blocks) {
  const storedStart = new Array(blocks.length).fill(false);
  let last = -1;
  blocks.forEach((b, k) => {
    if (b.t !== 'line') return;
    if (b.line.storedAt !== undefined && b.line.storedAt < last) storedStart[k] = true;
    if (b.line.storedEnd !== undefined) last = b.line.storedEnd;
  });
  const out = new Array(blocks.length).fill(false);
  let blank = true;
  for (let k = blocks.length - 1; k >= 0; k--) {
    const b = blocks[k];
    if (b.t === 'break') blank = true;
    else if (b.t === 'space') out[k] = blank;
    else {
      blank = blank && b.t === 'line' && !b.line.visible && !storedStart[k];
      out[k] = blank;
    }
  }
  return out;
}

// A nested table in a cell as one piece per row, so that a row split over
// pages splits the table inside it between its rows; other pieces as they are.
function byRows(it) {
  const box = it.b.t === 'table' && !it.b.box.cap ? it.b.box : null;
  if (!box?.table) return [it];
  const t = box.table;
  let ry = it.y;
  return t.rowH.map((h, r) => {
    const piece = { y: ry, b: { t: 'row', table: t, r, h, x: it.b.x } };
    ry += h;
    return piece;
  });
}

// Page measures in pixels: the lowest content and the height of each page.
export function measurePages(doc, opts = {}) {
  const pages = new Paginator(doc, { ...opts, draw: false }).run();
  return pages.map((p) => ({ bottom: round1(hwpToPx(p.bottom)), height: round1(hwpToPx(p.height)) }));
}

function round1(v) {
  return Math.round(v * 10) / 10;
}
