// A document's text as Markdown: paragraphs in reading order, tables as
// Markdown tables. A merged cell's text stands in its first (top-left)
// position; the other positions it covers are left empty. A table inside a
// cell is flattened into that cell: its rows joined by "<br>", the cells of
// a row by " / ". Captions stand above or below their object as the
// word processor places them; text boxes follow the paragraph that holds
// them; a header's text comes where it is set and a footer's at the end of
// its section; footnotes and endnotes are Markdown footnotes ("[^1]",
// "[^미주1]") defined after the block that refers to them.
import { paragraphAtoms, subParagraphs, sectionParagraphs, tableCells, drawTextParagraphs, captionOf, FORM_CONTROLS, controlText } from '../package/doc.mjs';

function clean(s) {
  return s.replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, '');
}

// A table as a grid of cell texts, each merged area's text at its anchor.
function tableGrid(tbl, cellText) {
  const cells = tableCells(tbl);
  let nrows = Number(tbl.attrs.rowCnt) || 0;
  let ncols = Number(tbl.attrs.colCnt) || 0;
  for (const x of cells) {
    nrows = Math.max(nrows, x.r + x.rs);
    ncols = Math.max(ncols, x.c + x.cs);
  }
  nrows = Math.min(nrows, 10000);
  ncols = Math.min(ncols, 1000);
  // Columns where no cell begins only split merged areas: leave them out.
  const starts = new Set(cells.map((x) => x.c));
  const keep = [];
  for (let c = 0; c < ncols; c++) if (starts.has(c)) keep.push(c);
  const at = new Map(keep.map((c, i) => [c, i]));
  const grid = Array.from({ length: nrows }, () => Array(keep.length).fill(''));
  for (const { r, c, tc } of cells) {
    if (r < nrows && at.has(c)) grid[r][at.get(c)] = cellText(tc);
  }
  return grid;
}

function escapeCell(s) {
  return s
    .replace(/\|/g, '\\|')
    .replace(/\t/g, ' ')
    .replace(/\n+/g, '<br>')
    .replace(/[ \u00a0]{2,}/g, ' ')
    .trim();
}

// Whether a caption stands before its object in reading order.
const captionFirst = (cap) => cap.side === 'TOP' || cap.side === 'LEFT';

export function toMarkdown(doc) {
  const notes = []; // footnote definitions waiting for the end of a block
  const heads = []; // header paragraphs met in the block being written
  const footers = []; // a section's footer paragraphs
  let endNoteNo = 0;
  let footNoteNo = 0;

  // Text of one paragraph. Objects are handed to `onObj`, which may return
  // text to put in their place; notes leave their mark and wait in `notes`;
  // headers and footers wait in `heads` and `footers`.
  function paraText(p, onObj, atoms = paragraphAtoms(p)) {
    let s = '';
    for (const a of atoms) {
      if (a.t === 'text') s += a.s;
      else if (a.t === 'tab') s += '\t';
      else if (a.t === 'br') s += '\n';
      else if (a.t === 'obj') s += FORM_CONTROLS.has(a.kind) ? controlText(a.kind, a.el) : onObj(a) ?? '';
      else if (a.kind === 'footNote' || a.kind === 'endNote') s += note(a);
      else (a.kind === 'footer' ? footers : heads).push(...subParagraphs(a.el));
    }
    return clean(s);
  }

  // A note's mark; its text (without its own leading number) waits in `notes`.
  function note(a) {
    const foot = a.kind === 'footNote';
    const n = foot ? ++footNoteNo : ++endNoteNo;
    const label = foot ? `${n}` : `미주${n}`;
    const body = subParagraphs(a.el)
      .map((p, i) => {
        const atoms = paragraphAtoms(p);
        const lead = i === 0 ? atoms.find((x) => x.t === 'text') : null;
        const t = paraText(p, flatObj, atoms);
        // The note's own number is the label.
        return lead && lead.numType && t.startsWith(lead.s) ? t.slice(lead.s.length) : t;
      })
      .map((t) => t.replace(/\s+/g, ' ').trim())
      .filter((t) => t)
      .join(' ');
    notes.push(`[^${label}]: ${body}`);
    return `[^${label}]`;
  }

  // Inside a cell: paragraphs joined by line breaks; nested tables flattened.
  function flatObj(a) {
    const cap = captionOf(a.el);
    const capText = cap ? cap.paras.map((p) => paraText(p, flatObj)).join('\n') : '';
    let body = '';
    if (a.kind === 'tbl') {
      const grid = tableGrid(a.el, (tc) => cellPlain(tc).replace(/\n+/g, ' ').trim());
      body = grid.map((row) => row.filter((x) => x !== '').join(' / ')).filter((x) => x).join('\n');
    } else if (a.kind === 'textart') {
      body = a.el.attrs.text || '';
    } else {
      body = drawTextParagraphs(a.el).map((p) => paraText(p, flatObj)).join('\n');
    }
    const parts = cap && capText.trim() ? (captionFirst(cap) ? [capText, body] : [body, capText]) : [body];
    const s = parts.filter((x) => x.trim()).join('\n');
    return s ? '\n' + s + '\n' : '';
  }
  function cellPlain(tc) {
    return subParagraphs(tc)
      .map((p) => paraText(p, flatObj))
      .join('\n')
      .replace(/\n{2,}/g, '\n')
      .trim();
  }

  const blocks = [];
  // What waited for the end of a block: headers met in it, then notes.
  function flush() {
    if (heads.length) paragraphs(heads.splice(0));
    if (notes.length) blocks.push(notes.splice(0).join('\n'));
  }
  function table(tbl) {
    const grid = tableGrid(tbl, (tc) => escapeCell(cellPlain(tc)));
    if (!grid.length || !grid[0].length) return;
    const ncols = grid[0].length;
    const line = (row) => '| ' + row.map((x) => x || ' ').join(' | ') + ' |';
    const out = [line(grid[0]), '|' + ' --- |'.repeat(ncols)];
    for (const row of grid.slice(1)) out.push(line(row));
    blocks.push(out.join('\n'));
  }
  function object(a) {
    const cap = captionOf(a.el);
    if (cap && captionFirst(cap)) paragraphs(cap.paras);
    if (a.kind === 'tbl') table(a.el);
    else if (a.kind === 'textart') {
      const t = clean(a.el.attrs.text || '').trim();
      if (t) blocks.push(t);
    } else paragraphs(drawTextParagraphs(a.el));
    if (cap && !captionFirst(cap)) paragraphs(cap.paras);
  }
  function paragraphs(ps) {
    for (const p of ps) {
      const pending = [];
      const text = paraText(p, (a) => {
        pending.push(a);
        return '';
      });
      // A header set in this paragraph comes before its text.
      if (heads.length) paragraphs(heads.splice(0));
      const t = text.replace(/\t/g, ' ').replace(/[ \u00a0]+$/gm, '');
      if (t.trim()) blocks.push(t.replace(/^\s+$/gm, '').replace(/\n/g, '  \n'));
      flush();
      for (const a of pending) {
        object(a);
        flush();
      }
    }
  }
  for (const sec of doc.sections) {
    paragraphs(sectionParagraphs(sec));
    paragraphs(footers.splice(0));
  }
  return blocks.join('\n\n') + (blocks.length ? '\n' : '');
}
