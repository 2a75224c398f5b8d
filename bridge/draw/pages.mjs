// Pages: the body of each section flows through its columns and pages.
// Every page knows its place in the document (`index`, from 0) and collects
// what is drawn on it (in HWP units from the paper's top-left corner) and
// the lowest point of its content.
//
// The model: a cursor (page, column, x, y, the frame's top and foot, and
// whether the frame holds anything yet) walks down the frames. Everything a
// frame takes is a piece: a line, a table row, a nested table's row (inside
// a split row), a picture, an object. A piece has a height and one rule,
// `split(piece, room, fresh)`: what of it fits in `room` and what is left
// for the next frame. A frame that holds nothing yet (`fresh`) takes
// something of every piece, so a layout always ends. Placing anything that
// belongs elsewhere (a table in front of the text, an anchor's objects)
// saves the cursor and restores it explicitly.
import { child, find } from '../package/xml.mjs';
import { sint, controlText, sectionParagraphs, subParagraphs, A4_PAGE, readBrush } from '../package/doc.mjs';
import { Layout, hwpToPx, HWP_PER_MM } from './layout.mjs';
import { pageControls, pageHeads, sectionStart } from './heads.mjs';

const MAX_PAGES = 2000;
// Less room than this at a frame's foot starts no part of a split row
// there: a sliver of a row would show nothing of it.
const MIN_ROW_PART = 600;
// How often the wrap-around of a page's objects is looked for again.
const MAX_WRAP_PASSES = 50;
// Slack for rounding when a piece is held against the room left.
const FIT_SLACK = 1;

// The paper, margins and columns of a section, in HWP units; `top` and
// `bottom` are the body's.
export function sectionGeometry(sec) {
  const secPr = find(sec, 'secPr');
  const pagePr = secPr && child(secPr, 'pagePr');
  const mg = pagePr && child(pagePr, 'margin');
  const d = A4_PAGE;
  let width = sint(pagePr?.attrs.width, d.width) || d.width;
  let height = sint(pagePr?.attrs.height, d.height) || d.height;
  if (pagePr?.attrs.landscape === 'NARROWLY' && width < height) [width, height] = [height, width];
  const m = mg?.attrs || {};
  const left = sint(m.left, d.left) + sint(m.gutter, d.gutter);
  const right = sint(m.right, d.right);
  const top = sint(m.top, d.top) + sint(m.header, d.header);
  const bottom = sint(m.bottom, d.bottom) + sint(m.footer, d.footer);
  const colPr = find(sec, 'colPr');
  const cols = Math.max(1, Math.min(16, sint(colPr?.attrs.colCount, 1) || 1));
  const gap = sint(colPr?.attrs.sameGap, 0);
  const bodyW = Math.max(1000, width - left - right);
  const colW = cols > 1 ? (bodyW - gap * (cols - 1)) / cols : bodyW;
  // The footnotes' area: the space above its separator line, below it,
  // and between two notes.
  const fn = find(sec, 'footNotePr') || { children: [] };
  const ns = child(fn, 'noteSpacing')?.attrs || {};
  const nl = child(fn, 'noteLine')?.attrs || {};
  const notes = { above: sint(ns.aboveLine, 850), below: sint(ns.belowLine, 567), between: sint(ns.betweenNotes, 283) };
  // Its separator: length, colour and width (written in millimetres).
  notes.line = { length: sint(nl.length, -1), shown: nl.type !== 'NONE', color: nl.color || '#000000', width: (parseFloat(nl.width) || 0.12) * HWP_PER_MM };
  // The header's area stands below the paper's top margin, the footer's
  // above its bottom one.
  const head = { y: sint(m.top, d.top), h: sint(m.header, d.header) };
  const foot = { y: height - bottom, h: sint(m.footer, d.footer) };
  return { width, height, left, right, top, bottom: height - bottom, cols, gap, colW, bodyW, notes, head, foot };
}

export class Paginator {
  constructor(doc, { stored = false, own = false, draw = true } = {}) {
    this.doc = doc;
    this.L = new Layout(doc, { stored, own });
    this.draw = draw;
    this.pages = [];
    this.cur = null;
    // The page (index) each top-level paragraph's first line is drawn on.
    this.paraPage = new Map();
    // Each page's geometry, and the footnotes each frame holds, drawn at
    // its foot once the frame is full.
    this.pageGeo = new Map();
    this.frameNotes = new Map();
  }

  run() {
    // What sets each page's header and footer, and the paragraph whose
    // page it is set on (the section's first page without one).
    const controls = [];
    for (const sec of this.doc.sections) {
      this.geo = sectionGeometry(sec);
      // A section starts after every page made so far.
      this.newPage(this.pages.at(-1));
      const first = this.cur.page.index;
      for (const c of sectionStart(sec)) controls.push({ ...c, first });
      const blocks = [];
      for (const p of sectionParagraphs(sec)) {
        for (const c of pageControls(p)) controls.push({ ...c, p, first });
        const own = this.L.blocks([p], this.geo.colW, true).map((b) => (b.t === 'line' || b.t === 'anchor' ? { ...b, para: p } : b));
        blocks.push(...spaceWithLine(textAboveTables(own)));
      }
      markBlankTails(blocks);
      // A section starts on a page of its own: a page break before its
      // first paragraph adds no empty page.
      const from = blocks[0]?.t === 'break' && blocks[0].page ? 1 : 0;
      for (let k = from; k < blocks.length; k++) this.place(blocks[k]);
    }
    if (this.draw) {
      this.drawNotes();
      const set = controls.map((c) => ({ ...c, from: this.paraPage.get(c.p) ?? c.first }));
      pageHeads(set, this.pages.length).forEach((on, i) => this.drawHeads(this.pages[i], on));
    }
    return this.pages;
  }

  // --- the cursor and its frames ------------------------------------------------

  cursor() {
    return { ...this.cur };
  }

  restore(saved) {
    this.cur = { ...saved };
  }

  // The page after `after` (the current one by default): one a table placed
  // in front of the text already ran into, else a new one.
  newPage(after = this.cur?.page) {
    const next = after ? after.index + 1 : this.pages.length;
    let page = this.pages[next];
    if (!page) {
      if (this.pages.length >= MAX_PAGES) throw new Error('쪽이 너무 많습니다');
      const g = this.geo;
      page = { index: this.pages.length, width: g.width, height: g.height, items: [], bottom: 0, obstacles: [] };
      this.pages.push(page);
      this.pageGeo.set(page, g);
    }
    this.startFrame(page, 0);
  }

  startFrame(page, col) {
    const g = this.geo;
    this.cur = { page, col, x: g.left + col * (g.colW + g.gap), y: g.top, top: g.top, limit: g.bottom, fresh: true };
    this.cur.y = this.avoid(g.top, 1);
  }

  nextFrame() {
    if (this.cur.col + 1 < this.geo.cols) this.startFrame(this.cur.page, this.cur.col + 1);
    else this.newPage();
  }

  // The first y at or below `y` where something `h` high is clear of the
  // page's wrapping objects within this frame's width.
  avoid(y, h) {
    const { page, x } = this.cur;
    let moved = true;
    for (let pass = 0; moved && pass < MAX_WRAP_PASSES; pass++) {
      moved = false;
      for (const o of page.obstacles) {
        if (o.x1 <= x || o.x0 >= x + this.geo.colW) continue;
        if (y < o.bottom && y + h > o.top) {
          y = o.bottom;
          moved = true;
        }
      }
    }
    return y;
  }

  // One piece from the cursor over as many frames as it needs: what fits
  // here is put, the rest goes on in the next frame (`turn` moves there).
  fill(piece, split, put, turn = () => this.nextFrame()) {
    for (let guard = 0; piece && guard < MAX_PAGES; guard++) {
      const room = this.cur.limit - this.cur.y;
      const [fit, rest] = piece.h <= room + FIT_SLACK ? [piece, null] : split(piece, room, this.cur.fresh);
      if (fit) put(fit);
      piece = rest;
      if (piece) turn();
    }
  }

  // What a piece that moves whole gives: all of it in a fresh frame (a piece
  // taller than any frame stands there as far as it goes), else none.
  static whole(piece, room, fresh) {
    return fresh ? [piece, null] : [null, piece];
  }

  mark(bottom) {
    if (bottom > this.cur.page.bottom) this.cur.page.bottom = bottom;
  }

  // The cursor moves below something put in this frame.
  advance(y) {
    this.cur.y = y;
    this.cur.fresh = false;
  }

  seen(p) {
    if (p && !this.paraPage.has(p)) this.paraPage.set(p, this.cur.page.index);
  }

  emit(item) {
    if (this.draw) this.cur.page.items.push(item);
  }

  // --- blocks -------------------------------------------------------------------

  place(b) {
    switch (b.t) {
      case 'break':
        if (b.page) this.newPage();
        else this.nextFrame();
        return;
      case 'space':
        this.cur.y += b.h;
        return;
      case 'line':
        this.placeLine(b);
        return;
      case 'table':
        this.placeFloat(b);
        return;
      case 'anchor':
        this.placeAnchor(b);
        return;
      case 'abs':
        this.placeAbs(b);
        return;
      default:
    }
  }

  placeLine(b) {
    // A line holding a table taller than any frame starts where it stands
    // and splits between the table's rows; the rest of the line stands on
    // the line of the table's first part.
    const tables = b.line.items.filter((it) => it.pc?.box?.table);
    const frameH = this.cur.limit - this.cur.top;
    if (tables.length === 1 && b.h > frameH && (b.line.items.length === 1 || tables[0].pc.h > frameH)) {
      this.seen(b.para);
      const { x, pc } = tables[0];
      this.cur.y += (b.before || 0) + (pc.m?.t || 0);
      const [first] = this.placeTable(pc.box.table, lineStart(0, b.line) + x + (pc.m?.l || 0));
      const others = b.line.items.filter((it) => it !== tables[0]);
      if (first && others.length) this.drawBeside(b.line, others, first, pc.m || {});
      // Below a table split over frames the next line goes on after it,
      // wherever its stored place was.
      this.cur.y += (pc.m?.b || 0) + Math.max(0, b.after);
      return;
    }
    // The space above a paragraph goes with its first line: a line moved to
    // the next frame keeps it there.
    const before = b.before || 0;
    // The line's footnotes take room at the frame's foot: the notes, and
    // the separator in a frame that holds none yet.
    const notes = this.notesHeight(b.line.notes);
    const noteRoom = () => (notes ? notes + (this.cur.notes ? this.geo.notes.between : this.geo.notes.above + this.geo.notes.below) : 0);
    const clear = () => {
      this.cur.y = this.avoid(this.cur.y + before, b.h) - before;
    };
    clear();
    const split = (piece, room, fresh) => {
      // Empty lines that run past the foot, with nothing but more of them
      // before the next break or the end, stay at the foot (the word
      // processor's stored lines keep them there), so nothing of them is
      // put and nothing goes on: a frame of their own would be an empty page.
      if (piece.blankTail && !fresh) {
        this.seen(piece.para);
        return [null, null];
      }
      return Paginator.whole(piece, room, fresh);
    };
    const put = (piece) => {
      const y = this.cur.y + before;
      this.drawLine(this.cur.x, y, piece.line);
      this.seen(piece.para);
      if (piece.line.visible) this.mark(y + b.h);
      this.advance(y + b.h + piece.after);
      this.cur.limit -= noteRoom();
      if (notes) {
        this.cur.notes = true;
        this.notesIn(piece.line.notes);
      }
    };
    this.fill({ ...b, h: before + b.h + noteRoom() }, split, put, () => {
      this.nextFrame();
      clear();
    });
  }

  // The items of `line` beside a table split over frames (`items`), on the
  // line its first part (`part`) and the table's margins `m` make: as tall
  // as that part, its baseline as far above the part's foot as the whole
  // line's was above the table's.
  drawBeside(line, items, part, m) {
    const h = (m.t || 0) + part.bottom - part.y + (m.b || 0);
    const base = (line.baseline ?? line.h - line.textH * 0.15) - (line.h - h);
    this.onPage(part.page, () => this.drawLine(part.x, part.y - (m.t || 0), { ...line, items, h, baseline: base }));
  }

  // Footnotes `els` kept for the foot of the current frame.
  notesIn(els) {
    const key = `${this.cur.page.index}:${this.cur.col}`;
    if (!this.frameNotes.has(key)) this.frameNotes.set(key, { page: this.cur.page, x: this.cur.x, els: [] });
    this.frameNotes.get(key).els.push(...els);
  }

  // How tall the footnotes `els` stand, one below the other.
  notesHeight(els) {
    if (!els) return 0;
    const flows = els.map((el) => this.L.flow(subParagraphs(el), this.geo.colW).height);
    return flows.reduce((a, h) => a + h, 0) + this.geo.notes.between * (els.length - 1);
  }

  // A paragraph that only anchors objects: the objects start where the
  // paragraph starts; its empty lines lie under them.
  placeAnchor(b) {
    const start = this.cursor();
    this.seen(b.para);
    let y = start.y;
    for (const l of b.lines) {
      this.drawLine(start.x, y, l);
      y += l.h + l.spacing;
    }
    for (const ft of b.objs) this.placeFloat(ft);
    // Objects that went on over frames end where the next paragraph starts:
    // the word processor lays the paragraph's own lines under their start.
    if (this.cur.page === start.page && this.cur.col === start.col) this.cur.y = Math.max(this.cur.y, y);
  }

  placeAbs(b) {
    const g = this.geo;
    const { pos, size, box } = b;
    const w = box.w;
    const h = box.h;
    let y;
    if (pos.vRel === 'PAPER') y = pos.vAlign === 'BOTTOM' ? g.height - h - pos.vOff : pos.vAlign === 'CENTER' ? (g.height - h) / 2 + pos.vOff : pos.vOff;
    else if (pos.vRel === 'PAGE') y = pos.vAlign === 'BOTTOM' ? g.bottom - h - pos.vOff : pos.vAlign === 'CENTER' ? (g.top + g.bottom - h) / 2 + pos.vOff : g.top + pos.vOff;
    else y = this.cur.y + pos.vOff;
    let x;
    const [x0, ww] = pos.hRel === 'PAPER' ? [0, g.width] : pos.hRel === 'PAGE' ? [g.left, g.bodyW] : [this.cur.x, g.colW];
    if (pos.hAlign === 'CENTER') x = x0 + (ww - w) / 2 + pos.hOff;
    else if (pos.hAlign === 'RIGHT') x = x0 + ww - w - pos.hOff;
    else x = x0 + pos.hOff;
    if (box.table && !box.cap && pos.vRel === 'PARA' && y + h > this.cur.limit + FIT_SLACK && y < this.cur.limit) {
      // A table anchored in a paragraph, in front of or behind the text,
      // goes on over the next pages as the word processor splits it (its
      // stored size is then the part on this page); the text flows on
      // where it was.
      const flow = this.cursor();
      this.cur.y = y;
      this.placeTable(box.table, x - this.cur.x);
      this.restore(flow);
      return;
    }
    this.drawObject(b.a, box, x, y);
    if (pos.wrap === 'TOP_AND_BOTTOM' || pos.wrap === 'SQUARE') {
      const across = pos.wrap === 'TOP_AND_BOTTOM';
      this.cur.page.obstacles.push({ top: y - size.m.t, bottom: y + h + size.m.b, x0: across ? -Infinity : x - size.m.l, x1: across ? Infinity : x + w + size.m.r });
      if (this.cur.y >= y - size.m.t && this.cur.y < y + h + size.m.b) this.cur.y = this.avoid(this.cur.y, 1);
    }
    // The bottom is where a fill's growth shows: a shape fixed to the page
    // or the paper never moves, and one at the page's foot would hide the
    // text above it being pushed down; a table there may grow itself.
    if ((b.a.kind !== 'line' || h > 0) && (pos.vRel === 'PARA' || box.table)) this.mark(Math.min(y + h, g.height));
  }

  // Something `h` high that moves whole, `before` below the cursor (after
  // the page's wrapping objects); `put(y)` draws it there.
  placeWhole(h, before, put) {
    const clear = () => {
      this.cur.y = this.avoid(this.cur.y + before, 1);
    };
    clear();
    this.fill({ h }, Paginator.whole, () => {
      put(this.cur.y);
      this.advance(this.cur.y + h);
    }, () => {
      this.nextFrame();
      clear();
    });
  }

  // A table (or other object) standing in the flow, split over frames when
  // it does not fit.
  placeFloat(b) {
    const box = b.box;
    if (!box.table) {
      this.placeWhole(box.h, b.before, (y) => {
        this.drawObject(b.a, box, this.cur.x + b.x, y);
        this.mark(y + box.h);
      });
      this.cur.y += b.after;
      return;
    }
    // A table's caption above, beside or below the rows it may split.
    let y = this.avoid(this.cur.y + b.before, 1);
    const cap = box.cap;
    const capX = () => this.cur.x + b.x + cap.dx;
    if (cap && cap.side === 'TOP') {
      this.drawFlow(cap.flow, capX(), y, cap.w);
      this.mark(y + cap.h);
      y += cap.h + cap.gap;
    } else if (cap && cap.side !== 'BOTTOM') {
      this.drawFlow(cap.flow, capX(), y + cap.dy, cap.w);
      this.mark(y + cap.dy + cap.h);
    }
    this.cur.y = y;
    this.placeTable(box.table, b.x + (box.ox || 0), b.top, b.after);
    if (cap && cap.side === 'BOTTOM') {
      this.placeWhole(cap.h, cap.gap, (cy) => {
        this.drawFlow(cap.flow, capX(), cy, cap.w);
        this.mark(cy + cap.h);
      });
    }
    this.cur.y += b.after;
  }

  // A table's rows from the cursor on. Rows are pieces: a row that does not
  // fit moves whole to the next frame when it fits there and the table keeps
  // its rows whole (or too little room is left to start a part); otherwise
  // it splits between its cells' lines (`splitRow`). Header rows repeat at
  // the top of every frame the table goes on in, below its outer margin
  // `top`, which stands above each part of it; its outer margin `foot` is
  // kept free at the foot of each frame it goes on from. Gives where each
  // part of it stands.
  placeTable(t, dx, top = 0, foot = 0) {
    const heads = headerRows(t);
    const headH = heads.reduce((a, r) => a + t.rowH[r], 0);
    let seg = { y: this.cur.y, rows: [] };
    // How far down its content each merged cell cut by a frame's foot is drawn.
    const drawnTo = new Map();
    // Where each part of it stands: its page, frame and extent.
    const parts = [];
    const flush = () => {
      if (!seg.rows.length) return;
      this.drawTableRows(t, this.cur.x + dx, seg.y, seg.rows, drawnTo);
      this.mark(this.cur.y);
      parts.push({ page: this.cur.page, x: this.cur.x, y: seg.y, bottom: this.cur.y });
    };
    const turn = () => {
      flush();
      this.nextFrame();
      this.cur.limit -= foot;
      this.cur.y = this.avoid(this.cur.y + top, 1);
      seg = { y: this.cur.y, rows: [] };
      if (heads.length && headH < (this.cur.limit - this.cur.top) / 2) {
        for (const r of heads) seg.rows.push({ r, h: t.rowH[r] });
        this.cur.y += headH;
      }
    };
    const put = (row) => {
      seg.rows.push(row);
      this.advance(this.cur.y + row.h);
    };
    const split = (row, room, fresh) => splitRow(t, row, room, fresh, this.cur.limit - this.cur.top - headH);
    this.cur.limit -= foot;
    for (let r = 0; r < t.nrows; r++) this.fill({ r, h: t.rowH[r] }, split, put, turn);
    this.cur.limit += foot;
    flush();
    return parts;
  }

  // --- drawing --------------------------------------------------------------------

  // Draws on `page` whatever `draw` emits, the cursor left as it was.
  onPage(page, draw) {
    const saved = this.cur;
    this.cur = { ...saved, page };
    draw();
    this.cur = saved;
  }

  // Each frame's footnotes at its foot, in the room the lines holding them
  // took there: the separator line, then the notes one below the other,
  // the last ending at the body's foot. A separator of no stated length is
  // a third of the column.
  drawNotes() {
    for (const { page, x, els } of this.frameNotes.values()) {
      const g = this.pageGeo.get(page);
      const flows = els.map((el) => this.L.flow(subParagraphs(el), g.colW));
      const h = flows.reduce((a, f) => a + f.height, 0) + g.notes.between * (flows.length - 1);
      let y = g.bottom - h - g.notes.below;
      this.onPage(page, () => {
        const ln = g.notes.line;
        if (ln.shown) this.emit({ k: 'hline', x1: x, y1: y, x2: x + (ln.length > 0 ? ln.length : g.colW / 3), y2: y, color: ln.color, width: ln.width });
        y += g.notes.below;
        for (const f of flows) {
          this.drawFlow(f, x, y, g.colW);
          y += f.height + g.notes.between;
        }
      });
    }
  }

  // A page's header and footer (`on`: their elements and the page's
  // number) in their areas, set at the top, middle or foot of it as their
  // text's alignment says. A page number in them shows this page's: the
  // number the document stores is the one of the page it was saved on.
  drawHeads(page, on) {
    const g = this.pageGeo.get(page);
    for (const [el, area] of [[on.header, g.head], [on.footer, g.foot]]) {
      if (!el) continue;
      const f = this.L.pageFlow(subParagraphs(el), g.bodyW, on.number);
      const align = child(el, 'subList')?.attrs.vertAlign || 'TOP';
      const dy = align === 'BOTTOM' ? area.h - f.height : align === 'CENTER' ? (area.h - f.height) / 2 : 0;
      this.onPage(page, () => this.drawFlow(f, g.left, area.y + Math.max(0, dy), g.bodyW));
    }
  }

  drawLine(x, y, line) {
    if (!this.draw) return;
    const dx = lineStart(x, line);
    const base = y + (line.baseline ?? line.h - line.textH * 0.15);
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
        run.rows.push(b.piece || { r: b.r, h: b.h, whole: true });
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
  // or a part of a split row with the cell content that falls in it. A
  // merged cell the frame's foot cuts shows the lines that fit in its part
  // here and goes on in its part in the next frame (`drawnTo`, by cell).
  drawTableRows(t, x, y, rows, drawnTo = null) {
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
      const lastRow = rowY.get(Math.min(cl.r + cl.rs, t.nrows) - 1);
      const cut = drawnTo && cl.rs > 1 && (cl.r !== rw0.r || rw0.cont || !lastRow || lastRow.rw.split);
      if (part) {
        this.drawFlow({ items: part.items }, cx + cl.m.l, top + cl.m.t, cl.w - cl.m.l - cl.m.r, -Infinity, Infinity, part.shift);
      } else if (cut && (drawnTo.has(cl) || cl.content.height > h - cl.m.t - cl.m.b)) {
        this.drawCellPart(cl, cx, top, h, drawnTo, !lastRow || lastRow.rw.split);
      } else if (cl.r === rw0.r && !rw0.cont) {
        // A merged cell that shows whole in its part here is drawn there alone.
        if (cut) drawnTo.set(cl, Infinity);
        const inner = h - cl.m.t - cl.m.b;
        let off = 0;
        if (cl.vAlign === 'CENTER') off = Math.max(0, (inner - cl.content.height) / 2);
        else if (cl.vAlign === 'BOTTOM') off = Math.max(0, inner - cl.content.height);
        this.drawFlow(cl.content, cx + cl.m.l, top + cl.m.t + off, cl.w - cl.m.l - cl.m.r);
      }
    }
  }

  // The part of a merged cell in one frame, `h` high from `top`: its lines
  // (and a nested table's rows) from where the last part stopped, as many
  // as fit; all that are left in its last part.
  drawCellPart(cl, x, top, h, drawnTo, more) {
    const from = drawnTo.get(cl) ?? 0;
    const room = h - cl.m.t - cl.m.b;
    const items = [];
    let next = null;
    for (const it of cl.content.items.flatMap(byRows)) {
      if (it.y < from) continue;
      if (next === null && (!more || it.y - from + (it.b.h ?? 0) <= room + FIT_SLACK)) items.push(it);
      else next ??= it.y;
    }
    drawnTo.set(cl, next ?? Infinity);
    this.drawFlow({ items }, x + cl.m.l, top + cl.m.t, cl.w - cl.m.l - cl.m.r, -Infinity, Infinity, from);
  }
}

// Marks each line block that, with every block after it up to the next
// break (or the end), shows nothing: empty lines and spacing, none of which
// the word processor's stored lines start a page with (a page of empty
// lines it made is kept).
function markBlankTails(blocks) {
  const storedStart = new Array(blocks.length).fill(false);
  let last = -1;
  blocks.forEach((b, k) => {
    if (b.t !== 'line') return;
    if (b.line.storedAt !== undefined && b.line.storedAt < last) storedStart[k] = true;
    if (b.line.storedEnd !== undefined) last = b.line.storedEnd;
  });
  let blank = true;
  for (let k = blocks.length - 1; k >= 0; k--) {
    const b = blocks[k];
    if (b.t === 'break') blank = true;
    else if (b.t !== 'space') {
      blank = blank && b.t === 'line' && !b.line.visible && !storedStart[k];
      if (blank) b.blankTail = true;
    }
  }
}

// A paragraph's blocks with the space above it carried by its first line
// (as `before`) where the paragraph starts with one.
function spaceWithLine(blocks) {
  const k = blocks.findIndex((b) => b.t !== 'break');
  if (blocks[k]?.t !== 'space' || blocks[k + 1]?.t !== 'line') return blocks;
  return [...blocks.slice(0, k), { ...blocks[k + 1], before: blocks[k].h }, ...blocks.slice(k + 2)];
}

// A paragraph's blocks with the lines that stand above its first table in
// the flow (the table set that far below the paragraph's top) ahead of the
// table: the word processor writes that text above it, the rest below.
function textAboveTables(blocks) {
  const first = blocks.findIndex((b) => b.t === 'table');
  if (first < 0) return blocks;
  let last = first;
  while (blocks[last + 1]?.t === 'table') last++;
  const table = blocks[first];
  const above = [];
  let room = table.before;
  for (let k = last + 1; blocks[k]?.t === 'line' && blocks[k].h <= room; k++) {
    above.push(blocks[k]);
    room -= blocks[k].h + blocks[k].after;
  }
  if (!above.length) return blocks;
  const moved = { ...table, before: Math.max(0, room) };
  return [...blocks.slice(0, first), ...above, moved, ...blocks.slice(first + 1, last + 1), ...blocks.slice(last + 1 + above.length)];
}

// Where a line's items start: its indent, and its slack for centred and
// right-aligned lines.
function lineStart(x, line) {
  const slack = line.avail - line.w;
  if (line.align === 'CENTER') return x + line.x0 + slack / 2;
  if (line.align === 'RIGHT') return x + line.x0 + slack;
  return x + line.x0;
}

// The leading rows of a table that repeat on every page it goes on to.
function headerRows(t) {
  const out = [];
  if (!t.repeatHeader) return out;
  for (let r = 0; r < t.nrows; r++) {
    const cs = t.cells.filter((c) => c.r === r);
    if (!cs.length || !cs.every((c) => c.header)) break;
    out.push(r);
  }
  return out;
}

// A row's split at `room` (see placeTable): [the part here, the rest].
// A row piece is { r, h } whole, or { r, h, parts, cont } where parts hold
// each cell's pieces still to draw (lines, nested tables' rows, objects)
// and `shift` the height of those already drawn; `freshRoom` is the room a
// fresh frame gives below the repeated header rows.
function splitRow(t, row, room, fresh, freshRoom) {
  if (!fresh && !row.cont && row.h <= freshRoom && (t.pageBreak !== 'CELL' || room < MIN_ROW_PART)) return [null, row];
  if (!fresh && row.cont && room < MIN_ROW_PART) return [null, row];
  const parts = row.parts || t.cells.filter((c) => c.r === row.r && c.rs === 1).map((c) => ({ c, items: c.content.items.flatMap(byRows), shift: 0 }));
  const cut = parts.map((p) => {
    const inside = [];
    const rest = [];
    // How much higher what follows a nested row split here stands.
    let lift = 0;
    for (const it of p.items) {
      const top = p.c.m.t + it.y - p.shift;
      const bottom = top + (it.b.h ?? 0);
      if (rest.length) rest.push(lift ? { y: it.y - lift, b: it.b } : it);
      else if (bottom <= room) inside.push(it);
      else {
        // A nested table's row taller than a frame splits between its own
        // cells' lines, as a row of the table itself does.
        const [fit, left] = it.b.t === 'row' && top < room && (it.b.h > freshRoom || (fresh && !inside.length))
          ? splitRow(it.b.table, it.b.piece || { r: it.b.r, h: it.b.h }, room - top, true, Infinity) : [null, null];
        if (fit && left) {
          inside.push({ y: it.y, b: { ...it.b, h: fit.h, piece: fit } });
          rest.push({ y: it.y, b: { ...it.b, h: left.h, piece: left } });
          lift = it.b.h - left.h;
        } else rest.push(it);
      }
    }
    return { p, inside, rest };
  });
  if (cut.every((x) => !x.inside.length)) {
    // A row none of whose lines fit here is not split: it starts in the
    // next frame rather than leaving an empty strip of itself.
    if (!fresh && !row.cont && parts.some((p) => p.items.length)) return [null, row];
    // Here nothing can wait for a later frame: a piece taller than the
    // frame (a picture, a nested table) stands in it as far as it goes.
    if (fresh) for (const x of cut) if (x.rest.length) x.inside.push(x.rest.shift());
  }
  let restH = 0;
  const rest = [];
  const here = [];
  for (const { p, inside, rest: left } of cut) {
    here.push({ c: p.c, items: inside, shift: p.shift });
    let shift = p.shift;
    if (left.length) {
      shift = left[0].y;
      const end = Math.max(...left.map((it) => it.y + (it.b.h ?? 0)));
      restH = Math.max(restH, end - shift + p.c.m.t + p.c.m.b);
    }
    rest.push({ c: p.c, items: left, shift });
  }
  const fit = room > 0 ? { r: row.r, h: room, parts: here, cont: !!row.cont, split: true } : null;
  return [fit, { r: row.r, h: Math.max(row.h - Math.max(room, 0), restH), parts: rest, cont: true }];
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
// Every paragraph's lines are broken here, its stored lines left aside: the
// page-push check holds a form against its filled result, whose written
// paragraphs have lost theirs, and the two must be laid out alike.
export function measurePages(doc, opts = {}) {
  const pages = new Paginator(doc, { own: true, ...opts, draw: false }).run();
  return pages.map((p) => ({ bottom: round1(hwpToPx(p.bottom)), height: round1(hwpToPx(p.height)) }));
}

function round1(v) {
  return Math.round(v * 10) / 10;
}
