// The pages the word processor broke a document into, read from the line
// layout it stored. The vertical positions of a section's lines start again
// at the top of each column and page; a page break starts a page even where
// its paragraph stands as high as the line before it. A table that runs
// past the foot of its frame goes on in the next frames (the next column,
// then the next page): the word processor stores each row's height and,
// for the table, the part in its first frame, so the frames it takes are
// read from its rows (kept whole unless the table splits inside them,
// header rows repeated in every frame; a row taller than a frame splits).
// A page is blank when none of its paragraphs shows text or a picture, of
// its own or in its objects (a shape with nothing written in it does not
// count), and neither its header, its footer nor a footnote referred to on
// it does (an endnote is not its page's). Numbers are read as the word
// processor writes them, a negative one also as its unsigned 32-bit form.
const { sectionParagraphs, subParagraphs, paragraphAtoms, tableCells, sint } = await import('../package/doc.mjs');
const { Paginator, sectionGeometry } = await import('../draw/pages.mjs');
const { pageControls, pageHeads, sectionStart } = await import('../draw/heads.mjs');
const { child, kids, findAll } = await import('../package/xml.mjs');

const written = (el) => findAll(el, 't').some((t) => t.children.some((c) => typeof c === 'string' && c.trim()));
const inked = (el) => el.local === 'pic' || findAll(el, 'pic').length > 0 || written(el);
const shown = (a) => (a.t === 'text' && a.s.trim() !== '') || (a.t === 'obj' && inked(a.el));
const shows = (p) => paragraphAtoms(p).some(shown);
const showsIn = (el) => !!el && subParagraphs(el).some(shows);

// [{ blank, paras }] per page (paras: the top-level paragraphs whose first
// line stands on it), or null when a paragraph has no stored lines.
export function storedPages(doc) {
  const pages = [];
  const controls = [];
  for (const sec of doc.sections) {
    const g = sectionGeometry(sec);
    const body = g.bottom - g.top;
    const { cols } = g;
    const base = pages.length;
    let frame = -1;
    let last = -1;
    // Where a table that went on over pages ends, as its rows give it: the
    // line after it stands there on the table's last page, a little higher
    // or lower than rows read without their drawn heights put it; only a
    // line well above that end starts a page.
    let tableEnd = -1;
    const page = (f = frame) => {
      const k = base + Math.floor(f / cols);
      while (pages.length <= k) pages.push({ blank: true, paras: [] });
      return pages[k];
    };
    const paras = sectionParagraphs(sec);
    for (const p of paras) {
      const segs = kids(child(p, 'linesegarray') || { children: [] }, 'lineseg').map((s) => s.attrs);
      if (!segs.length) return null;
      const segPage = [];
      segs.forEach((s, i) => {
        const v = sint(s.vertpos);
        if (frame < 0) frame = 0;
        else if (i === 0 && p.attrs.pageBreak === '1') frame = (Math.floor(frame / cols) + 1) * cols;
        else if (v < (tableEnd >= 0 ? tableEnd - body / 2 : last)) frame++;
        last = v;
        tableEnd = -1;
        if (i === 0) page().paras.push(p);
        segPage.push(page());
      });
      const atoms = paragraphAtoms(p);
      if (atoms.some(shown)) page().blank = false;
      for (const c of [...(p === paras[0] ? sectionStart(sec) : []), ...pageControls(p)]) controls.push({ ...c, from: pages.indexOf(segPage[0]) });
      // A footnote shows on the page of the line that refers to it.
      for (const a of atoms) {
        if (a.t !== 'sub' || a.kind !== 'footNote' || !showsIn(a.el)) continue;
        const at = segs.findLastIndex((s, i) => i === 0 || sint(s.textpos) <= a.pos);
        segPage[at].blank = false;
      }
      // The paragraph's tables that go on past this page's foot.
      for (const a of atoms) {
        if (a.t !== 'obj' || a.kind !== 'tbl') continue;
        const pos = child(a.el, 'pos')?.attrs || {};
        const tac = pos.treatAsChar === '1';
        if (!tac && (pos.vertRelTo || 'PARA') !== 'PARA') continue;
        const om = sint(child(a.el, 'outMargin')?.attrs.top);
        const line = tac ? segs.find((s) => sint(s.vertsize) >= sint(child(a.el, 'sz')?.attrs.height)) || segs[0] : segs[0];
        const run = tableRun(a.el, sint(line.vertpos) + om + (tac ? 0 : sint(pos.vertOffset)), body);
        if (!run.pages) continue;
        const flows = tac || ['TOP_AND_BOTTOM', 'SQUARE'].includes(a.el.attrs.textWrap || 'TOP_AND_BOTTOM');
        // Each part after the first stands in the next frame: the next
        // column, or the next page's first.
        const end = frame + run.pages;
        if (inked(a.el)) for (let f = frame + 1; f <= end; f++) page(f).blank = false;
        if (flows) {
          frame = end;
          last = run.end;
          tableEnd = run.end;
        }
      }
    }
  }
  pageHeads(controls, pages.length).forEach((on, i) => {
    if (showsIn(on.header) || showsIn(on.footer)) pages[i].blank = false;
  });
  return pages;
}

// The frames (columns or pages) after its first that a table starting
// `top` below the frame's top takes, and where it ends in the last of them.
function tableRun(tbl, top, body) {
  const rows = [];
  const spans = [];
  for (const { tc, r, rs } of tableCells(tbl)) {
    const h = sint(child(tc, 'cellSz')?.attrs.height);
    if (rs === 1) rows[r] = Math.max(rows[r] || 0, h);
    else spans.push({ r, rs, h });
  }
  for (let r = 0; r < rows.length; r++) rows[r] = rows[r] || 0;
  for (const { r, rs, h } of spans.sort((a, b) => a.rs - b.rs)) {
    const covered = rows.slice(r, r + rs).reduce((x, y) => x + y, 0);
    if (covered < h) rows[Math.min(rows.length - 1, r + rs - 1)] += h - covered;
  }
  let headH = 0;
  if (tbl.attrs.repeatHeader === '1') {
    const trs = kids(tbl, 'tr');
    for (let r = 0; r < trs.length; r++) {
      const tcs = kids(trs[r], 'tc');
      if (!tcs.length || !tcs.every((tc) => tc.attrs.header === '1')) break;
      headH += rows[r] || 0;
    }
  }
  const inside = (tbl.attrs.pageBreak || 'CELL') === 'CELL';
  let y = top;
  let pages = 0;
  for (const h of rows) {
    if (y + h <= body + 1) {
      y += h;
      continue;
    }
    if (!inside && h <= body - headH) {
      pages++;
      y = headH + h;
      continue;
    }
    let left = h;
    while (y + left > body + 1) {
      left -= Math.max(0, body - y);
      pages++;
      y = headH;
    }
    y += left;
  }
  return { pages, end: y };
}

// Where our own line breaking (stored lines left aside) breaks the lines
// of the body's and the cells' paragraphs against where the word
// processor broke them: each line
// after a paragraph's first starts at a text position (textpos); a break
// agrees when both layouts start a line there. { agree, breaks, worst }
// with `breaks` the breaks either layout makes and `worst` the paragraph
// with the most breaks that disagree (its stored and our starts).
export function lineBreaks(doc) {
  const judged = new Set();
  for (const sec of doc.sections) {
    for (const p of sectionParagraphs(sec)) judged.add(p);
    for (const tbl of findAll(sec, 'tbl')) for (const { tc } of tableCells(tbl)) for (const p of subParagraphs(tc)) judged.add(p);
  }
  const ours = new Map();
  const pg = new Paginator(doc, { draw: false, own: true });
  const lines = pg.L.lines;
  pg.L.lines = function (p, width) {
    const r = lines.call(this, p, width);
    if (judged.has(p)) ours.set(p, r.lines.map((l) => l.textpos));
    return r;
  };
  pg.run();
  let agree = 0;
  let breaks = 0;
  let worst = { off: 0 };
  for (const [p, starts] of ours) {
    const segs = kids(child(p, 'linesegarray') || { children: [] }, 'lineseg');
    if (!segs.length) continue;
    const stored = new Set(segs.slice(1).map((s) => Number(s.attrs.textpos)));
    const mine = new Set(starts.slice(1));
    let both = 0;
    for (const s of mine) if (stored.has(s)) both++;
    const union = stored.size + mine.size - both;
    agree += both;
    breaks += union;
    if (union - both > worst.off) worst = { off: union - both, stored: [...stored], ours: [...mine], p };
  }
  return { agree, breaks, worst };
}
