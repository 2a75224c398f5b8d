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
