// What of a package goes into our own DocInfo record (../extras.mjs): the
// details HWP has no field for, each only where our reader would not give
// it back from the HWP fields alone.
import { child, kids, find, findAll } from '../../package/xml.mjs';
import { cellKey, FORBIDDEN_WORD, HASHKEY, HEAD_VERSION_13X, MAX_FIELD_TEXT, WHITE_LINES, isElement, keptElement } from '../extras.mjs';
import { num, flag } from './bytes.mjs';

// The items of one of the header's lists (refList's `listName`), [] where
// the header has none.
function refItems(head, listName, itemName) {
  const list = child(child(head, 'refList') || { children: [] }, listName);
  return list ? kids(list, itemName) : [];
}

function charStyleParaPr(head) {
  const out = {};
  for (const s of refItems(head, 'styles', 'style')) {
    const v = num(s.attrs.paraPrIDRef);
    if (s.attrs.type === 'CHAR' && v > 0 && v <= 0xffffffff) out[num(s.attrs.id)] = v;
  }
  return Object.keys(out).length ? out : undefined;
}

// Our reader lists the spine with linear="yes" throughout.
function spine(hpf) {
  const refs = kids(child(hpf, 'spine') || { children: [] }, 'itemref');
  const linear = refs.map((r) => (r.attrs.linear === 'yes' || r.attrs.linear === 'no' ? r.attrs.linear : null));
  return linear.every((v) => v === 'yes') ? undefined : linear;
}

// Our reader lists the header, the binary items, the sections (each after
// its master pages) and the settings, in that order.
function manifest(hpf, binIds) {
  const ids = kids(child(hpf, 'manifest') || { children: [] }, 'item').map((it) => String(it.attrs.id ?? ''));
  const bins = new Set(binIds);
  const rest = ids.filter((id) => id !== 'header' && id !== 'settings' && !bins.has(id));
  const usual = [...(ids.includes('header') ? ['header'] : []), ...binIds.filter((id) => ids.includes(id)), ...rest, ...(ids.includes('settings') ? ['settings'] : [])];
  return usual.every((id, i) => id === ids[i]) ? undefined : ids;
}

// The manifest items' hashkeys (HWP keeps none).
function hashkeys(hpf) {
  const out = {};
  for (const it of kids(child(hpf, 'manifest') || { children: [] }, 'item')) {
    const v = it.attrs.hashkey;
    if (typeof v === 'string' && HASHKEY.test(v) && /^[A-Za-z0-9_.-]{1,64}$/.test(it.attrs.id ?? '')) out[it.attrs.id] = v;
  }
  return Object.keys(out).length ? out : undefined;
}

// The ids of objects for which `on(el)` holds, among those for which
// `has(el)` holds, where the id names one such object alone.
function objectsWhere(sections, has, on) {
  const seen = new Map();
  const walk = (el) => {
    for (const c of el.children) {
      if (typeof c === 'string') continue;
      if (has(c) && c.attrs.id !== undefined) {
        const id = num(c.attrs.id) >>> 0;
        const had = seen.get(id);
        seen.set(id, had === undefined ? on(c) : null);
      }
      walk(c);
    }
  };
  for (const s of sections) walk(s);
  const out = [...seen].filter(([, v]) => v === true).map(([id]) => id);
  return out.length ? out : undefined;
}

// Objects with lock="1".
const locked = (sections) => objectsWhere(sections, (c) => c.attrs.lock !== undefined, (c) => flag(c.attrs.lock) === 1);

// Objects kept on their anchor's page (holdAnchorAndSO="1"): the format
// names no bit for it.
const anchorPage = (sections) => objectsWhere(sections, (c) => child(c, 'pos') !== null, (c) => flag(child(c, 'pos').attrs.holdAnchorAndSO) === 1);

// `out` without the keys `seen` counted more than once (they name no one
// element), or undefined when nothing is left.
function namingOne(out, seen) {
  for (const [k, n] of seen) if (n > 1) delete out[k];
  return Object.keys(out).length ? out : undefined;
}

// { "tbl:col:row": value } of the cells for which `pick(tc)` gives a
// value, by table id and address, where those name one cell alone.
function byCell(sections, pick) {
  const out = {};
  const seen = new Map();
  for (const tbl of sections.flatMap((s) => findAll(s, 'tbl'))) {
    for (const tc of kids(tbl, 'tr').flatMap((tr) => kids(tr, 'tc'))) {
      const addr = child(tc, 'cellAddr')?.attrs || {};
      const key = cellKey(num(tbl.attrs.id) >>> 0, num(addr.colAddr), num(addr.rowAddr));
      seen.set(key, (seen.get(key) || 0) + 1);
      const v = pick(tc);
      if (v !== undefined) out[key] = v;
    }
  }
  return namingOne(out, seen);
}

// Cells whose margins do not fit HWP's 16-bit fields (some packages write
// -1): their flag and margins.
const SIDES = ['left', 'right', 'top', 'bottom'];
function wideMargins(sections) {
  return byCell(sections, (tc) => {
    const mg = child(tc, 'cellMargin')?.attrs || {};
    const mine = SIDES.map((k) => num(mg[k]));
    return mine.some((m) => m > 0xffff) && mine.every((m) => m >= 0 && m <= 0xffffffff) ? [flag(tc.attrs.hasMargin), ...mine] : undefined;
  });
}

// Cells' meta tags (their subList's metatag).
function cellMetaTags(sections) {
  return byCell(sections, (tc) => {
    const tag = child(tc, 'subList')?.attrs.metatag;
    return typeof tag === 'string' && tag.length <= MAX_FIELD_TEXT ? tag : undefined;
  });
}

// Character shapes whose strikeout is spelled "3D": HWP holds shape 15,
// which our reader gives as no line.
function strike3d(head) {
  const out = refItems(head, 'charProperties', 'charPr').filter((cp) => child(cp, 'strikeout')?.attrs.shape === '3D').map((cp) => num(cp.attrs.id));
  return out.length ? out : undefined;
}

// A colour spelled "#FFFFFFFF": HWP keeps it as its "no colour".
const spelledWhite = (v) => /^#FFFFFFFF$/i.test(v ?? '');

// Border fills whose pattern colour is spelled "#FFFFFFFF": HWP keeps it
// as its "no colour", which our reader gives as "none".
function whiteHatch(head) {
  const out = refItems(head, 'borderFills', 'borderFill')
    .filter((bf) => spelledWhite(child(child(bf, 'fillBrush') || { children: [] }, 'winBrush')?.attrs.hatchColor))
    .map((bf) => num(bf.attrs.id));
  return out.length ? out : undefined;
}

// Character shapes whose underline or strikeout colour is spelled
// "#FFFFFFFF": HWP keeps it as its "no colour", which our reader gives as
// "none". { charPrId: [line names] }.
function whiteLines(head) {
  const out = {};
  for (const cp of refItems(head, 'charProperties', 'charPr')) {
    const names = WHITE_LINES.filter((n) => spelledWhite(child(cp, n)?.attrs.color));
    if (names.length) out[num(cp.attrs.id)] = names;
  }
  return Object.keys(out).length ? out : undefined;
}

// The header's version where the Linux word processor marks its form 1.3x;
// our reader marks its own 1.4 or 1.5 by the HWP version.
function headVersion(head) {
  return HEAD_VERSION_13X.test(head.attrs.version || '') ? head.attrs.version : undefined;
}

// That word processor leaves a character shape's underline, outline and
// shadow out where there is none. Kept where a header does so throughout.
const NO_LINE_PARTS = ['underline', 'outline', 'shadow'];
function noLineLeftOut(head) {
  const parts = refItems(head, 'charProperties', 'charPr').flatMap((cp) => NO_LINE_PARTS.map((n) => child(cp, n)));
  return parts.some((el) => !el) && parts.every((el) => !el || el.attrs.type !== 'NONE') ? true : undefined;
}

// Paragraph margins the package gives in characters (unit="CHAR" in the
// HwpUnitChar branch; HWP keeps the value only): { paraPrId: [names] }.
function charMargins(head) {
  const out = {};
  for (const pp of refItems(head, 'paraProperties', 'paraPr')) {
    const margin = kids(pp, 'switch').map((sw) => child(child(sw, 'case') || { children: [] }, 'margin')).find(Boolean);
    const names = margin ? margin.children.filter((m) => typeof m !== 'string' && m.attrs.unit === 'CHAR').map((m) => m.local) : [];
    if (names.length) out[num(pp.attrs.id)] = names;
  }
  return Object.keys(out).length ? out : undefined;
}

// Every element of the sections, told whether it stands outside any group
// (`top`) and whether it is a group's member.
function eachElement(sections, visit) {
  const walk = (el, top, member) => {
    for (const c of el.children) {
      if (typeof c === 'string') continue;
      visit(c, top, member);
      walk(c, top && c.local !== 'container', c.local === 'container');
    }
  };
  for (const s of sections) walk(s, true, false);
}

const positiveU32 = (v) => v > 0 && v <= 0xffffffff;

// { instid: text } of the drawn objects for which `pick(el)` gives a text
// (undefined: the object has none of that kind, '': none to keep), where
// the instance id names one such object alone.
function byInstid(sections, pick) {
  const out = {};
  const seen = new Map();
  eachElement(sections, (c) => {
    const id = num(c.attrs.instid);
    const v = pick(c);
    if (v === undefined || !positiveU32(id)) return;
    seen.set(id, (seen.get(id) || 0) + 1);
    if (v !== '' && String(v).length <= MAX_FIELD_TEXT) out[id] = String(v);
  });
  return namingOne(out, seen);
}

// Drawn objects' hyperlinks (href).
const hrefs = (sections) => byInstid(sections, (c) => c.attrs.href);

// Text boxes' names (drawText's name): the format names no field for it.
const textBoxNames = (sections) => byInstid(sections, (c) => child(c, 'drawText')?.attrs.name);

// OLE objects at the top (a group's members have no id of their own).
function oleInstid(sections) {
  const out = {};
  eachElement(sections, (c, top) => {
    if (c.local === 'ole' && top && positiveU32(num(c.attrs.instid))) out[num(c.attrs.id) >>> 0] = num(c.attrs.instid);
  });
  return Object.keys(out).length ? out : undefined;
}

// Group members with an id of their own, by instance id.
function memberIds(sections) {
  const out = {};
  eachElement(sections, (c, top, member) => {
    if (member && positiveU32(num(c.attrs.id)) && positiveU32(num(c.attrs.instid))) out[num(c.attrs.instid)] = num(c.attrs.id);
  });
  return Object.keys(out).length ? out : undefined;
}

// The header's forbidden words, kept whole where each reads as the
// package writes them (else they are named lost).
export function forbiddenWords(head) {
  const list = child(head, 'forbiddenWordList');
  if (!list) return undefined;
  const words = kids(list, 'forbiddenWord').map((w) => w.children.filter((c) => typeof c === 'string').join(''));
  return words.length <= 1000 && words.every((w) => FORBIDDEN_WORD.test(w)) ? words : undefined;
}

// The change-tracking password's algorithm name, the one setting the word
// processor writes under trackchageConfig.
function trackChangeAlgorithm(head) {
  const set = child(child(head, 'trackchageConfig') || { children: [] }, 'config-item-set');
  const item = set?.attrs.name === 'TrackChangePasswordInfo' ? child(set, 'config-item') : null;
  const v = item?.attrs.name === 'algorithm-name' ? item.children.filter((c) => typeof c === 'string').join('') : '';
  return /^[A-Za-z0-9-]{1,32}$/.test(v) ? v : undefined;
}

// Each section's memo shape: HWP's section definition has no field for it.
function memoShape(sections) {
  const out = {};
  sections.forEach((s, i) => {
    const v = num(find(s, 'secPr')?.attrs.memoShapeIDRef);
    if (v > 0 && v <= 0xffffffff) out[i] = v;
  });
  return Object.keys(out).length ? out : undefined;
}

// Each section's slide show settings (hp:presentation): HWP keeps none.
// Settings that our reader could not give back (names of a namespace our
// parts do not declare, nested too deep) are left out (`presentationLost`).
const showOf = (s) => child(find(s, 'secPr') || { children: [] }, 'presentation');
function presentation(sections) {
  const out = {};
  sections.forEach((s, i) => {
    const el = showOf(s);
    const kept = el && keptElement(el);
    if (kept && isElement(kept)) out[i] = kept;
  });
  return Object.keys(out).length ? out : undefined;
}
export const presentationLost = (sections) => sections.map(showOf).filter((el) => el && !isElement(keptElement(el))).length;

// The word processor of 2022 writes a picture's image before its outline.
function imgFirst(sections) {
  const first = (pic) => {
    const names = pic.children.filter((k) => typeof k !== 'string').map((k) => k.local);
    const img = names.indexOf('img');
    return img >= 0 && img < names.indexOf('imgRect');
  };
  return sections.some((s) => findAll(s, 'pic').some(first)) || undefined;
}

// hwpxlib writes a paragraph shape's autoSpacing after its margins.
function autoSpacingLast(head) {
  const first = refItems(head, 'paraProperties', 'paraPr')[0];
  if (!first) return undefined;
  const names = first.children.filter((c) => typeof c !== 'string').map((c) => c.local);
  const sw = names.lastIndexOf('switch');
  return sw >= 0 && names.indexOf('autoSpacing') > sw ? true : undefined;
}

// pkg: { head, hpf, binIds, sections: [section trees], container: tree|null }.
export function packageExtras(pkg) {
  const rootfiles = pkg.container ? kids(child(pkg.container, 'rootfiles') || { children: [] }, 'rootfile') : [];
  return {
    charStyleParaPr: charStyleParaPr(pkg.head),
    spine: pkg.hpf ? spine(pkg.hpf) : undefined,
    manifest: pkg.hpf ? manifest(pkg.hpf, pkg.binIds) : undefined,
    hashkeys: pkg.hpf ? hashkeys(pkg.hpf) : undefined,
    cells: wideMargins(pkg.sections),
    locked: locked(pkg.sections),
    anchorPage: anchorPage(pkg.sections),
    textBoxNames: textBoxNames(pkg.sections),
    strike3d: strike3d(pkg.head),
    whiteHatch: whiteHatch(pkg.head),
    whiteLines: whiteLines(pkg.head),
    headVersion: headVersion(pkg.head),
    noLineLeftOut: noLineLeftOut(pkg.head),
    charMargins: charMargins(pkg.head),
    oleInstid: oleInstid(pkg.sections),
    memberIds: memberIds(pkg.sections),
    cellMetaTags: cellMetaTags(pkg.sections),
    hrefs: hrefs(pkg.sections),
    memoShape: memoShape(pkg.sections),
    presentation: presentation(pkg.sections),
    forbiddenWords: forbiddenWords(pkg.head),
    trackChangeAlgorithm: trackChangeAlgorithm(pkg.head),
    imgFirst: imgFirst(pkg.sections),
    autoSpacingLast: autoSpacingLast(pkg.head),
    noPreviewRoot: rootfiles.length && !rootfiles.some((r) => r.attrs['full-path'] === 'Preview/PrvText.txt') ? true : undefined,
  };
}
