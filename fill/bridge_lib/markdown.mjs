// A document's text as Markdown: paragraphs in reading order, tables as
// Markdown tables. A merged cell's text stands in its first (top-left)
// position; the other positions it covers are left empty. A table inside a
// cell is flattened into that cell: its rows joined by "<br>", the cells of
// a row by " / ".
import { child, kids, find } from './xml.mjs';
import { paragraphAtoms, subParagraphs, sectionParagraphs, FORM_CONTROLS, controlText } from './doc.mjs';

function clean(s) {
  return s.replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, '');
}

// Text of one paragraph; objects are handed to `onObj`, which may return
// text to put in their place.
function paraText(p, onObj) {
  let s = '';
  for (const a of paragraphAtoms(p)) {
    if (a.t === 'text') s += a.s;
    else if (a.t === 'tab') s += '\t';
    else if (a.t === 'br') s += '\n';
    else if (a.t === 'obj') s += FORM_CONTROLS.has(a.kind) ? controlText(a.kind, a.el) : onObj(a) ?? '';
  }
  return clean(s);
}

function drawTextParas(el) {
  const dt = find(el, 'drawText');
  return dt ? subParagraphs(dt) : [];
}

// A table as a grid of cell texts, each merged area's text at its anchor.
function tableGrid(tbl, cellText) {
  const rows = kids(tbl, 'tr');
  const cells = [];
  let nrows = Number(tbl.attrs.rowCnt) || 0;
  let ncols = Number(tbl.attrs.colCnt) || 0;
  rows.forEach((tr, ri) => {
    let guessCol = 0;
    for (const tc of kids(tr, 'tc')) {
      const addr = child(tc, 'cellAddr')?.attrs || {};
      const span = child(tc, 'cellSpan')?.attrs || {};
      const r = addr.rowAddr !== undefined ? Number(addr.rowAddr) : ri;
      const c = addr.colAddr !== undefined ? Number(addr.colAddr) : guessCol;
      const rs = Math.max(1, Number(span.rowSpan) || 1);
      const cs = Math.max(1, Number(span.colSpan) || 1);
      guessCol = c + cs;
      cells.push({ r, c, rs, cs, tc });
      nrows = Math.max(nrows, r + rs);
      ncols = Math.max(ncols, c + cs);
    }
  });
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

export function toMarkdown(doc) {
  // Inside a cell: paragraphs joined by line breaks; nested tables flattened.
  function flatObj(a) {
    if (a.kind === 'tbl') {
      const grid = tableGrid(a.el, (tc) => cellPlain(tc).replace(/\n+/g, ' ').trim());
      return '\n' + grid.map((row) => row.filter((x) => x !== '').join(' / ')).filter((x) => x).join('\n') + '\n';
    }
    const paras = drawTextParas(a.el);
    if (paras.length) return '\n' + paras.map((p) => paraText(p, flatObj)).join('\n') + '\n';
    return '';
  }
  function cellPlain(tc) {
    return subParagraphs(tc)
      .map((p) => paraText(p, flatObj))
      .join('\n')
      .replace(/\n{2,}/g, '\n')
      .trim();
  }

  const blocks = [];
  function table(tbl) {
    const grid = tableGrid(tbl, (tc) => escapeCell(cellPlain(tc)));
    if (!grid.length || !grid[0].length) return;
    const ncols = grid[0].length;
    const line = (row) => '| ' + row.map((x) => x || ' ').join(' | ') + ' |';
    const out = [line(grid[0]), '|' + ' --- |'.repeat(ncols)];
    for (const row of grid.slice(1)) out.push(line(row));
    blocks.push(out.join('\n'));
  }
  function paragraphs(ps) {
    for (const p of ps) {
      const pending = [];
      const text = paraText(p, (a) => {
        pending.push(a);
        return '';
      });
      const t = text.replace(/\t/g, ' ').replace(/[ \u00a0]+$/gm, '');
      if (t.trim()) blocks.push(t.replace(/^\s+$/gm, '').replace(/\n/g, '  \n'));
      for (const a of pending) {
        if (a.kind === 'tbl') table(a.el);
        else {
          const inner = drawTextParas(a.el);
          if (inner.length) paragraphs(inner);
        }
      }
    }
  }
  for (const sec of doc.sections) paragraphs(sectionParagraphs(sec));
  return blocks.join('\n\n') + (blocks.length ? '\n' : '');
}
