// Contents/header.xml -> the DocInfo records of an HWP 5.0.5.0 or 5.1 document.
// Ids stay one to one: OWPML item n is record n of its kind (border fills,
// numberings and bullets count from 1 in both). Record sizes are those the
// word processor writes for this version: FACE_NAME as long as its names,
// CHAR_SHAPE 74 bytes, PARA_SHAPE 54 (58 from 5.1 on), ID_MAPPINGS 72.
import { TAG } from '../records.mjs';
import { child, kids } from '../../package/xml.mjs';
import { lineTypeCode, lineWidthCode, numFormatCode } from '../common.mjs';
import { Bytes, colorRef, num, flag, pick, nameSet } from './bytes.mjs';
import { forbiddenWords } from './extras.mjs';
import { LINE_SPACINGS } from '../codes.mjs';
import {
  BIN_DATA, BORDER_FILL, CHAR_SHAPE, COMPATIBLE_DOCUMENT, FACE, FAMILY, FILL_KINDS, GRADATION, HATCH, IMAGE_EFFECT, IMAGE_MODE, MEMO_SHAPE, PARA_HEAD,
  PARA_SHAPE, PARA_SHAPE2, PARA_SHAPE3, STYLE, STYLE_LOCK, SUBST_FACE, TAB_DEF, TAB_ITEM, pack,
} from '../layouts.mjs';
import { LANGS } from '../../base.mjs';


// The children of `el` with every hp:switch replaced by its hp:default
// branch (the HWPUNIT values; hp:case holds the same in other units).
export function plain(el) {
  const out = [];
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    if (c.local === 'switch') {
      const d = child(c, 'default');
      if (d) out.push(...plain(d));
    } else out.push(c);
  }
  return out;
}

// A binaryItemIDRef ("image3") as its number.
export const binId = (ref) => num(/(\d+)$/.exec(String(ref ?? ''))?.[1], 0);

function record(tag, level, b) {
  return { tag, level, data: b instanceof Bytes ? b.done() : b };
}

function faceName(font) {
  const b = new Bytes();
  const subst = child(font, 'substFont');
  const info = child(font, 'typeInfo');
  b.u8(pack(FACE, { type: font.attrs.type, hasSubst: !!subst, hasTypeInfo: !!info }));
  b.str(font.attrs.face ?? '');
  if (subst) {
    b.u8(pack(SUBST_FACE, subst.attrs));
    b.str(subst.attrs.face ?? '');
  }
  if (info) {
    const a = info.attrs;
    b.u8(pack(FAMILY, a)).u8(num(a.serifStyle)).u8(num(a.weight)).u8(num(a.proportion));
    b.u8(num(a.contrast)).u8(num(a.strokeVariation)).u8(num(a.armStyle)).u8(num(a.letterform));
    b.u8(num(a.midline)).u8(num(a.xHeight));
  }
  return b;
}

// Fill information of a border fill (also used by drawing objects).
export function fillInfo(b, brush, binIndex) {
  const win = brush && child(brush, 'winBrush');
  const grad = brush && child(brush, 'gradation');
  const img = brush && child(brush, 'imgBrush');
  b.u32(pack(FILL_KINDS, { win: !!win, img: !!img, grad: !!grad }));
  if (win) {
    const a = win.attrs;
    b.u32(colorRef(a.faceColor)).u32(colorRef(a.hatchColor, 0));
    b.i32(pack(HATCH, a));
  }
  if (grad) {
    // Real files hold the kind in one byte and the rest in 32-bit numbers,
    // not the 16-bit fields the format document gives.
    const a = grad.attrs;
    const colors = kids(grad, 'color');
    b.u8(pack(GRADATION, a)).i32(num(a.angle)).i32(num(a.centerX)).i32(num(a.centerY));
    b.i32(num(a.step, 50)).i32(colors.length);
    if (colors.length > 2) for (const c of colors) b.i32(num(c.attrs.pos));
    for (const c of colors) b.u32(colorRef(c.attrs.value, 0));
  }
  if (img) {
    const i = child(img, 'img');
    b.u8(pack(IMAGE_MODE, img.attrs));
    b.i8(num(i?.attrs.bright)).i8(num(i?.attrs.contrast)).u8(pack(IMAGE_EFFECT, i?.attrs || {}));
    b.u16(binIndex(i?.attrs.binaryItemIDRef));
  }
  b.u32(grad ? 1 : 0);
  if (grad) b.u8(num(grad.attrs.stepCenter, 50));
  // Transparency of each fill present.
  if (win) b.u8(num(win.attrs.alpha));
  if (grad) b.u8(num(grad.attrs.alpha));
  if (img) b.u8(num(child(img, 'img')?.attrs.alpha));
}

// Border line kind, width and colour of an element such as hh:leftBorder.
const lineType = (el) => lineTypeCode(el?.attrs.type);
const lineWidth = (el) => lineWidthCode(el?.attrs.width);

function borderFill(bf, binIndex) {
  const b = new Bytes();
  const a = bf.attrs;
  const slash = child(bf, 'slash'), back = child(bf, 'backSlash');
  const s = slash?.attrs || {}, k = back?.attrs || {};
  b.u16(pack(BORDER_FILL, {
    ...a, slash: s.type, backSlash: k.type, slashCrooked: s.Crooked, backSlashCrooked: k.Crooked, slashCounter: s.isCounter,
    backSlashCounter: k.isCounter, centerLine: a.centerLine && a.centerLine !== 'NONE' ? 'VERTICAL' : 'NONE',
  }));
  const sides = ['leftBorder', 'rightBorder', 'topBorder', 'bottomBorder'].map((n) => child(bf, n));
  // Left, right, top, bottom: kind, width and colour of each in turn.
  for (const s of sides) b.u8(lineType(s)).u8(lineWidth(s)).u32(colorRef(s?.attrs.color, 0));
  // No diagonal element: a diagonal of no kind and no colour.
  const d = child(bf, 'diagonal');
  b.u8(lineType(d)).u8(lineWidth(d)).u32(d ? colorRef(d.attrs.color, 0) : 0xffffffff);
  fillInfo(b, child(bf, 'fillBrush'), binIndex);
  return b;
}

function langValues(el, read) {
  return LANGS.map((k) => read(el?.attrs[k]));
}

function charShape(cp) {
  const b = new Bytes(80);
  const a = cp.attrs;
  for (const v of langValues(child(cp, 'fontRef'), (v) => num(v))) b.u16(v);
  for (const v of langValues(child(cp, 'ratio'), (v) => num(v, 100))) b.u8(v);
  for (const v of langValues(child(cp, 'spacing'), (v) => num(v))) b.i8(v);
  for (const v of langValues(child(cp, 'relSz'), (v) => num(v, 100))) b.u8(v);
  for (const v of langValues(child(cp, 'offset'), (v) => num(v))) b.i8(v);
  b.i32(num(a.height, 1000));
  const ul = child(cp, 'underline'), so = child(cp, 'strikeout'), ol = child(cp, 'outline'), sh = child(cp, 'shadow');
  const strike = so && so.attrs.shape && so.attrs.shape !== 'NONE';
  const has = Object.fromEntries(['italic', 'bold', 'emboss', 'engrave', 'supscript', 'subscript'].map((n) => [n, !!child(cp, n)]));
  b.u32(pack(CHAR_SHAPE, {
    ...a, ...has, underline: ul?.attrs.type, underlineShape: Math.max(0, lineTypeCode(ul?.attrs.shape, 1) - 1), outline: ol?.attrs.type,
    shadow: sh?.attrs.type, strikeout: strike ? 1 : 0, strikeoutShape: strike ? lineTypeCode(so.attrs.shape, 1) - 1 : 0,
  }));
  b.i8(num(sh?.attrs.offsetX, 10)).i8(num(sh?.attrs.offsetY, 10));
  b.u32(colorRef(a.textColor, 0)).u32(colorRef(ul?.attrs.color, 0)).u32(colorRef(a.shadeColor));
  b.u32(colorRef(sh?.attrs.color, 0xb2b2b2));
  b.u16(num(a.borderFillIDRef));
  b.u32(colorRef(so?.attrs.color, 0));
  return b;
}

function tabDef(tp) {
  const b = new Bytes();
  b.u32(pack(TAB_DEF, tp.attrs));
  const items = plain(tp).filter((c) => c.local === 'tabItem');
  b.i32(items.length);
  for (const t of items) {
    b.i32(num(t.attrs.pos)).u8(pack(TAB_ITEM, t.attrs)).u8(lineTypeCode(t.attrs.leader)).u16(0);
  }
  return b;
}

function paraHeadInfo(b, h) {
  const a = h?.attrs || {};
  b.u32(pack(PARA_HEAD, { ...a, numFormat: numFormatCode(a.numFormat) })).i16(num(a.widthAdjust)).i16(num(a.textOffset)).u32(num(a.charPrIDRef, 0xffffffff));
}

const headText = (h) => (h ? h.children.filter((c) => typeof c === 'string').join('') : '');

function numbering(nb) {
  const b = new Bytes(200);
  const heads = kids(nb, 'paraHead');
  const byLevel = (lv) => heads.find((h) => num(h.attrs.level) === lv);
  for (let lv = 1; lv <= 7; lv++) {
    const h = byLevel(lv);
    paraHeadInfo(b, h);
    b.str(headText(h));
  }
  b.u16(num(nb.attrs.start));
  for (let lv = 1; lv <= 7; lv++) b.u32(num(byLevel(lv)?.attrs.start, 1));
  // Levels 8 to 10 (the newer word processor's) follow, then their starts.
  if (heads.some((h) => num(h.attrs.level) > 7)) {
    for (let lv = 8; lv <= 10; lv++) {
      const h = byLevel(lv);
      paraHeadInfo(b, h);
      b.str(headText(h));
    }
    for (let lv = 8; lv <= 10; lv++) b.u32(num(byLevel(lv)?.attrs.start, 1));
  }
  return b;
}

function bullet(bl, binIndex) {
  const b = new Bytes(24);
  const a = bl.attrs;
  paraHeadInfo(b, child(bl, 'paraHead'));
  const code = (v) => (v ? String(v).charCodeAt(0) : 0);
  b.u16(code(a.char));
  const img = child(bl, 'img');
  const bin = flag(a.useImage) ? binIndex(img?.attrs.binaryItemIDRef) : 0;
  b.i32(bin);
  b.i8(num(img?.attrs.bright)).i8(num(img?.attrs.contrast)).u8(pack(IMAGE_EFFECT, img?.attrs || {})).u16(bin);
  b.u16(code(a.checkedChar));
  return b;
}

// A heading of the eighth level or deeper stands in an hp:case (the older
// reader's default says none).
function outlineHeading(pp) {
  for (const c of pp.children) {
    if (typeof c === 'string' || c.local !== 'switch') continue;
    const h = child(c, 'case') && child(child(c, 'case'), 'heading');
    if (h) return h;
  }
  return null;
}

function paraShape(pp, version) {
  const b = new Bytes(60);
  const a = pp.attrs;
  const parts = plain(pp);
  const get = (n) => parts.find((c) => c.local === n);
  const align = get('align'), heading = outlineHeading(pp) || get('heading');
  const brk = get('breakSetting'), auto = get('autoSpacing');
  const margin = get('margin'), ls = get('lineSpacing'), border = get('border');
  const lsType = pick(LINE_SPACINGS, ls?.attrs.type, 0);
  b.u32(pack(PARA_SHAPE, {
    ...a, ...brk?.attrs, ...align?.attrs, ...border?.attrs, heading: heading?.attrs.type, level: heading?.attrs.level,
    lineSpacingType: Math.min(lsType, 2),
  }));
  const m = (n) => num(margin && child(margin, n)?.attrs.value);
  b.i32(m('left')).i32(m('right')).i32(m('intent')).i32(m('prev')).i32(m('next'));
  const lsValue = num(ls?.attrs.value, 160);
  b.i32(lsValue);
  b.u16(num(a.tabPrIDRef)).u16(num(heading?.attrs.idRef)).u16(num(border?.attrs.borderFillIDRef));
  b.i16(num(border?.attrs.offsetLeft)).i16(num(border?.attrs.offsetRight));
  b.i16(num(border?.attrs.offsetTop)).i16(num(border?.attrs.offsetBottom));
  b.u32(pack(PARA_SHAPE2, { ...brk?.attrs, ...auto?.attrs }));
  b.u32(pack(PARA_SHAPE3, { lineSpacingType: ls?.attrs.type }));
  b.u32(lsValue);
  // From 5.1 on the outline level has a field of its own.
  if (version >= 0x05010000) b.u32(num(heading?.attrs.level));
  return b;
}

function style(st) {
  const b = new Bytes();
  const a = st.attrs;
  b.str(a.name ?? '').str(a.engName ?? '');
  b.u8(pack(STYLE, a)).u8(num(a.nextStyleIDRef)).i16(num(a.langID, 1042));
  // A character style has no paragraph shape: the word processor writes 0
  // whatever stray number its OWPML form shows.
  b.u16(a.type === 'CHAR' ? 0 : num(a.paraPrIDRef)).u16(num(a.charPrIDRef)).u16(pack(STYLE_LOCK, a));
  return b;
}

// Binary items of the manifest, in the order of their numbers: [{ id, ext, href }].
export function binaryItems(hpf) {
  const manifest = hpf && child(hpf, 'manifest');
  const out = [];
  for (const it of manifest ? kids(manifest, 'item') : []) {
    const href = it.attrs.href ?? '';
    if (!href.startsWith('BinData/')) continue;
    const id = binId(it.attrs.id);
    if (!id) continue;
    // The extension as the package names it: the word processor keeps its case.
    const ext = /\.([^./]+)$/.exec(href)?.[1] ?? '';
    out.push({ id, ext, href, ref: it.attrs.id });
  }
  // Pictures and OLE storages share one numbering.
  return out.sort((x, y) => x.id - y.id || (x.ref < y.ref ? -1 : 1));
}

function binData(item, n) {
  const b = new Bytes();
  // Embedded, compressed by the storage's default, not yet accessed.
  // An OLE object is a storage, its extension written in capitals as the
  // word processor writes it.
  const ole = item.ext.toLowerCase() === 'ole';
  b.u16(pack(BIN_DATA, { type: ole ? 'STORAGE' : 'EMBEDDING' })).u16(n).str(ole ? 'OLE' : item.ext);
  return b;
}

// A memo shape (22 bytes): width, line kind and width, line, fill and
// active colours, memo kind. The line width is the number OWPML names.
function memoShape(el) {
  const a = el.attrs;
  const w = num(a.lineWidth);
  const b = new Bytes(22);
  b.u32(num(a.width) >>> 0).u8(lineTypeCode(a.lineType, 1)).u8(w >= 0 && w <= 0xff ? w : 0);
  b.u32(colorRef(a.lineColor, 0)).u32(colorRef(a.fillColor, 0)).u32(colorRef(a.activeColor, 0)).u32(pack(MEMO_SHAPE, a));
  return b;
}

// The counters ID_MAPPINGS carries: [bin data, 7 font lists, border fills,
// char shapes, tab defs, numberings, bullets, para shapes, styles, memo
// shapes, change tracks, change-track authors].
function idMappings(counts) {
  const b = new Bytes(72);
  for (const c of counts) b.i32(c);
  return b;
}

// The word processor's own records for what OWPML does not carry.
const FORBIDDEN_CHAR = Buffer.alloc(16);

// head: the parsed hh:head element; items: binaryItems(); caret: settings
// caret { list, para, pos }; trackChange: the fixed change-tracking
// record. Returns { records, losses: Map }.
export function docInfoRecords(head, items, caret, trackChange, sectionCount, binIndex, version = 0x05000500) {
  const losses = new Map();
  const lose = (name, n = 1) => losses.set(name, (losses.get(name) || 0) + n);
  const refList = child(head, 'refList');
  const list = (group, item) => (refList && child(refList, group) ? kids(child(refList, group), item) : []);
  const recs = [];

  const begin = child(head, 'beginNum')?.attrs || {};
  const props = new Bytes(26);
  props.u16(sectionCount);
  for (const k of ['page', 'footnote', 'endnote', 'pic', 'tbl', 'equation']) props.u16(num(begin[k], 1));
  props.u32(caret.list).u32(caret.para).u32(caret.pos);
  recs.push(record(TAG.DOCUMENT_PROPERTIES, 0, props));

  const fontfaces = list('fontfaces', 'fontface');
  const fontLists = LANGS.map((lang) => {
    const ff = fontfaces.find((f) => f.attrs.lang === lang.toUpperCase());
    return ff ? kids(ff, 'font') : [];
  });
  const borderFills = list('borderFills', 'borderFill');
  const charPrs = list('charProperties', 'charPr');
  const tabPrs = list('tabProperties', 'tabPr');
  const numberings = list('numberings', 'numbering');
  const bullets = list('bullets', 'bullet');
  const paraPrs = list('paraProperties', 'paraPr');
  const styles = list('styles', 'style');
  const memos = list('memoProperties', 'memoPr');
  const byId = (els, from = 0) => [...els].sort((x, y) => num(x.attrs.id, from) - num(y.attrs.id, from));

  recs.push(
    record(TAG.ID_MAPPINGS, 0, idMappings([
      items.length, ...fontLists.map((l) => l.length), borderFills.length, charPrs.length, tabPrs.length,
      numberings.length, bullets.length, paraPrs.length, styles.length, memos.length, 0, 0,
    ])),
  );
  items.forEach((it, i) => recs.push(record(TAG.BIN_DATA, 1, binData(it, i + 1))));
  for (const fonts of fontLists) for (const f of byId(fonts)) recs.push(record(TAG.FACE_NAME, 1, faceName(f)));
  for (const x of byId(borderFills, 1)) recs.push(record(TAG.BORDER_FILL, 1, borderFill(x, binIndex)));
  for (const x of byId(charPrs)) recs.push(record(TAG.CHAR_SHAPE, 1, charShape(x)));
  for (const x of byId(tabPrs)) recs.push(record(TAG.TAB_DEF, 1, tabDef(x)));
  for (const x of byId(numberings, 1)) recs.push(record(TAG.NUMBERING, 1, numbering(x)));
  for (const x of byId(bullets, 1)) recs.push(record(TAG.BULLET, 1, bullet(x, binIndex)));
  for (const x of byId(paraPrs)) recs.push(record(TAG.PARA_SHAPE, 1, paraShape(x, version)));
  // Only the 5.1.2 form names a text direction, and only left to right.
  const dirs = paraPrs.filter((p) => p.attrs.textDir && (version < 0x05010200 || p.attrs.textDir !== 'LTR')).length;
  if (dirs) lose('문단 방향', dirs);
  for (const x of byId(styles)) recs.push(record(TAG.STYLE, 1, style(x)));
  for (const x of byId(memos, 1)) recs.push(record(TAG.MEMO_SHAPE, 1, memoShape(x)));
  recs.push(record(TAG.FORBIDDEN_CHAR, 1, FORBIDDEN_CHAR));

  // The document's meta tag is the document's own data.
  const metaTag = child(head, 'metaTag');
  if (metaTag) recs.push(record(TAG.DOC_DATA, 0, nameSet(new Bytes(), metaTag.children.filter((c) => typeof c === 'string').join(''))));

  const compat = child(head, 'compatibleDocument');
  recs.push(record(TAG.COMPATIBLE_DOCUMENT, 0, new Bytes(4).u32(pack(COMPATIBLE_DOCUMENT, compat?.attrs || {}))));
  const layout = new Bytes(20);
  const lc = compat && child(compat, 'layoutCompatibility');
  // Each flag of the layout compatibility is a bit of its own level; the
  // word processor writes all zero for its own documents.
  if (lc && lc.children.some((c) => typeof c !== 'string')) lose('레이아웃 호환 설정');
  layout.zeros(20);
  recs.push(record(TAG.LAYOUT_COMPATIBILITY, 1, layout));
  const tc = child(head, 'trackchageConfig');
  const track = Buffer.from(trackChange);
  track.writeUInt32LE(num(tc?.attrs.flags, track.readUInt32LE(0)) >>> 0, 0);
  recs.push(record(TAG.TRACKCHANGE, 1, track));
  // Kept in our own record where they read as expected.
  if (child(head, 'forbiddenWordList') && !forbiddenWords(head)) lose('금칙 문자');
  return { records: recs, losses };
}
