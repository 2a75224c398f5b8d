// The pages the word processor broke a document into, read from the line
// layout it stored: the vertical positions of a section's lines start again
// at the top of each page (for documents of one column whose tables do not
// split over pages). A page is blank when none of its paragraphs shows
// anything: no text but white space, no object.
const { sectionParagraphs, paragraphAtoms } = await import('../package/doc.mjs');
const { child, kids } = await import('../package/xml.mjs');

const shows = (p) => paragraphAtoms(p).some((a) => a.t !== 'text' || a.s.trim() !== '');

// [{ blank }] per page, or null when a paragraph has no stored lines.
export function storedPages(doc) {
  const pages = [];
  for (const sec of doc.sections) {
    let page = null;
    let last = -1;
    for (const p of sectionParagraphs(sec)) {
      const segs = kids(child(p, 'linesegarray') || { children: [] }, 'lineseg');
      if (!segs.length) return null;
      for (const s of segs) {
        const v = Number(s.attrs.vertpos);
        if (!page || v < last) pages.push((page = { blank: true }));
        last = v;
      }
      if (shows(p)) page.blank = false;
    }
  }
  return pages;
}

// Where our layout breaks the lines of the body's and the cells'
// paragraphs against where the word processor broke them: each line
// after a paragraph's first starts at a text position (textpos); a break
// agrees when both layouts start a line there. { agree, breaks, worst }
// with `breaks` the breaks either layout makes and `worst` the paragraph
// with the most breaks that disagree (its stored and our starts).
export async function lineBreaks(doc) {
  const { Paginator } = await import('../draw/pages.mjs');
  const { findAll } = await import('../package/xml.mjs');
  const { tableCells, subParagraphs } = await import('../package/doc.mjs');
  const judged = new Set();
  for (const sec of doc.sections) {
    for (const p of sectionParagraphs(sec)) judged.add(p);
    for (const tbl of findAll(sec, 'tbl')) for (const { tc } of tableCells(tbl)) for (const p of subParagraphs(tc)) judged.add(p);
  }
  const ours = new Map();
  const pg = new Paginator(doc, { draw: false });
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
