// Headers and footers: which of them each page shows. One is set by a
// control in a paragraph and applies from the page that paragraph starts
// on to every later page of its kind (both, even or odd), until another
// of the same kind and pages replaces it; the page's number (from 1)
// tells even from odd. A page-hiding control hides them on the page its
// paragraph starts on.
import { paragraphAtoms } from '../package/doc.mjs';
import { kids } from '../package/xml.mjs';

const KINDS = new Set(['header', 'footer']);

// The header and footer controls of a paragraph: [{ kind, el }].
export function headsOf(p) {
  return paragraphAtoms(p).filter((a) => a.t === 'sub' && KINDS.has(a.kind)).map((a) => ({ kind: a.kind, el: a.el }));
}

// What a paragraph's page-hiding controls hide: { header, footer }, or
// null without one.
export function hidingOf(p) {
  const hide = kids(p, 'run').flatMap((r) => kids(r, 'ctrl')).flatMap((c) => kids(c, 'pageHiding'));
  if (!hide.length) return null;
  return { header: hide.some((h) => h.attrs.hideHeader === '1'), footer: hide.some((h) => h.attrs.hideFooter === '1') };
}

// For `count` pages, given the controls `sets` ([{ kind, el, from }] with
// `from` the index of the page they are set on) and the pages' hidings
// `hides` ([{ header, footer, from }]), what each page shows:
// [{ header, footer }] (elements, or undefined).
export function pageHeads(sets, count, hides = []) {
  const order = [...sets].sort((a, b) => a.from - b.from);
  const now = { header: {}, footer: {} };
  const out = [];
  let k = 0;
  for (let i = 0; i < count; i++) {
    for (; k < order.length && order[k].from <= i; k++) {
      const { kind, el } = order[k];
      const type = el.attrs.applyPageType || 'BOTH';
      if (type !== 'EVEN') now[kind].odd = el;
      if (type !== 'ODD') now[kind].even = el;
    }
    const side = i % 2 === 0 ? 'odd' : 'even';
    out.push({ header: now.header[side], footer: now.footer[side] });
  }
  for (const h of hides) {
    const on = out[h.from];
    if (!on) continue;
    if (h.header) on.header = undefined;
    if (h.footer) on.footer = undefined;
  }
  return out;
}
