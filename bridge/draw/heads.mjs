// Headers and footers: which of them each page shows. One is set by a
// control in a paragraph and applies from the page that paragraph starts
// on to every later page of its kind (both, even or odd), until another
// of the same kind and pages replaces it; the page's number tells even
// from odd. It counts from 1 on, and starts again where a section says or
// a new-number control sets it. A page-hiding control hides them on the
// page its paragraph starts on.
import { sint } from '../package/doc.mjs';
import { child, find, kids } from '../package/xml.mjs';

const KINDS = new Set(['header', 'footer']);

// The controls of a paragraph that shape its pages' headers and footers:
// { kind: 'header' | 'footer', el }, { kind: 'hide', header, footer } and
// { kind: 'number', num }.
export function pageControls(p) {
  const out = [];
  for (const c of kids(p, 'run').flatMap((r) => kids(r, 'ctrl'))) {
    for (const k of c.children) {
      if (typeof k === 'string') continue;
      if (KINDS.has(k.local)) out.push({ kind: k.local, el: k });
      else if (k.local === 'pageHiding') out.push({ kind: 'hide', header: k.attrs.hideHeader === '1', footer: k.attrs.hideFooter === '1' });
      else if (k.local === 'newNum' && (k.attrs.numType || 'PAGE') === 'PAGE') out.push({ kind: 'number', num: sint(k.attrs.num, 1) });
    }
  }
  return out;
}

// The number a section's first page takes, or none (it goes on counting).
export function sectionStart(sec) {
  const num = sint(child(find(sec, 'secPr') || { children: [] }, 'startNum')?.attrs.page, 0);
  return num > 0 ? [{ kind: 'number', num }] : [];
}

// For `count` pages, given the controls (pageControls, sectionStart), each
// with `from`, the index of the page it is set on: what each page shows,
// [{ header, footer, number }] (elements, or undefined, and the page's
// number).
export function pageHeads(controls, count) {
  const order = [...controls].sort((a, b) => a.from - b.from);
  const now = { header: {}, footer: {} };
  const out = [];
  let number = 0;
  let k = 0;
  for (let i = 0; i < count; i++) {
    number++;
    const hide = { header: false, footer: false };
    for (; k < order.length && order[k].from <= i; k++) {
      const c = order[k];
      if (c.kind === 'number') number = c.num;
      else if (c.kind === 'hide') {
        hide.header ||= c.from === i && c.header;
        hide.footer ||= c.from === i && c.footer;
      } else {
        const type = c.el.attrs.applyPageType || 'BOTH';
        if (type !== 'EVEN') now[c.kind].odd = c.el;
        if (type !== 'ODD') now[c.kind].even = c.el;
      }
    }
    const side = number % 2 === 1 ? 'odd' : 'even';
    out.push({ header: hide.header ? undefined : now.header[side], footer: hide.footer ? undefined : now.footer[side], number });
  }
  return out;
}
