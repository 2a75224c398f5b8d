// Contents/header.xml -> the DocInfo records of an HWP 5.0.5.0 or 5.1 document.
// Ids stay one to one: OWPML item n is record n of its kind (border fills,
// numberings and bullets count from 1 in both). Record sizes are those the
// word processor writes for this version: FACE_NAME as long as its names,
// CHAR_SHAPE 74 bytes, PARA_SHAPE 54 (58 from 5.1 on), ID_MAPPINGS 72.
import { TAG } from '../records.mjs';
import { child, kids } from '../../package/xml.mjs';
import { lineTypeCode, lineWidthCode, numFormatCode } from '../common.mjs';
import { Bytes, colorRef, num, numbersOf, flag, pick, nameSet } from './bytes.mjs';
import {
  BIN_DATA_RECORD, BORDER_FILL_RECORD, BULLET_RECORD, CHAR_SHAPE_RECORD, COMPATIBLE_DOCUMENT_RECORD, DOCUMENT_PROPERTIES, FACE_NAME, FILL, ID_MAPPINGS,
  MEMO_SHAPE_RECORD, NUMBERING_LEVEL, NUMBERING_RECORD, NUMBERING_STARTS, PARA_SHAPE_LEVEL, PARA_SHAPE_RECORD, STYLE_RECORD, TAB_DEF_RECORD, writeFields,
} from '../fields.mjs';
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
  const subst = child(font, 'substFont');
  const info = child(font, 'typeInfo');
  const props = pack(FACE, { type: font.attrs.type, hasSubst: !!subst, hasTypeInfo: !!info });
  const b = writeFields(FACE_NAME.head, new Bytes(), { props, name: font.attrs.face ?? '' });
  if (subst) writeFields(FACE_NAME.subst, b, { type: pack(SUBST_FACE, subst.attrs), name: subst.attrs.face ?? '' });
  if (info) writeFields(FACE_NAME.typeInfo, b, { ...numbersOf(FACE_NAME.typeInfo, info.attrs), familyType: pack(FAMILY, info.attrs) });
  return b;
}

// Fill information of a border fill (also used by drawing objects).
export function fillInfo(b, brush, binIndex) {
  const win = brush && child(brush, 'winBrush');
  const grad = brush && child(brush, 'gradation');
  const img = brush && child(brush, 'imgBrush');
  writeFields(FILL.kinds, b, { kind: pack(FILL_KINDS, { win: !!win, img: !!img, grad: !!grad }) });
  if (win) {
    const a = win.attrs;
    writeFields(FILL.win, b, { face: colorRef(a.faceColor), hatch: colorRef(a.hatchColor, 0), style: pack(HATCH, a) });
  }
  if (grad) {
    // Real files hold the kind in one byte and the rest in 32-bit numbers,
    // not the 16-bit fields the format document gives.
    const a = grad.attrs;
    const colors = kids(grad, 'color');
    const g = { type: pack(GRADATION, a), angle: num(a.angle), cx: num(a.centerX), cy: num(a.centerY), step: num(a.step, 50), num: colors.length };
    writeFields(FILL.grad, b, g);
    if (colors.length > 2) for (const c of colors) b.i32(num(c.attrs.pos));
    for (const c of colors) b.u32(colorRef(c.attrs.value, 0));
  }
  if (img) {
    const i = child(img, 'img')?.attrs || {};
    writeFields(FILL.img, b, { ...imageOf(i), mode: pack(IMAGE_MODE, img.attrs), bin: binIndex(i.binaryItemIDRef) });
  }
  writeFields(FILL.extra, b, { size: grad ? 1 : 0 });
  if (grad) b.u8(num(grad.attrs.stepCenter, 50));
  // Transparency of each fill present.
  if (win) b.u8(num(win.attrs.alpha));
  if (grad) b.u8(num(grad.attrs.alpha));
  if (img) b.u8(num(child(img, 'img')?.attrs.alpha));
}

// An image's settings in a fill or a bullet (its storage apart).
const imageOf = (a) => ({ bright: num(a.bright), contrast: num(a.contrast), effect: pack(IMAGE_EFFECT, a) });

// Border line kind, width and colour of an element such as hh:leftBorder.
const lineType = (el) => lineTypeCode(el?.attrs.type);
const lineWidth = (el) => lineWidthCode(el?.attrs.width);

function borderFill(bf, binIndex) {
  const a = bf.attrs;
  const slash = child(bf, 'slash'), back = child(bf, 'backSlash');
  const s = slash?.attrs || {}, k = back?.attrs || {};
  const props = pack(BORDER_FILL, {
    ...a, slash: s.type, backSlash: k.type, slashCrooked: s.Crooked, backSlashCrooked: k.Crooked, slashCounter: s.isCounter,
    backSlashCounter: k.isCounter, centerLine: a.centerLine && a.centerLine !== 'NONE' ? 'VERTICAL' : 'NONE',
  });
  // Each side's kind, width and colour.
  const side = (el) => ({ type: lineType(el), width: lineWidth(el), color: colorRef(el?.attrs.color, 0) });
  // No diagonal element: a diagonal of no kind and no colour.
  const d = child(bf, 'diagonal');
  const b = writeFields(BORDER_FILL_RECORD, new Bytes(), {
    props, left: side(child(bf, 'leftBorder')), right: side(child(bf, 'rightBorder')), top: side(child(bf, 'topBorder')),
    bottom: side(child(bf, 'bottomBorder')), diagonal: { ...side(d), color: d ? colorRef(d.attrs.color, 0) : 0xffffffff },
  });
  fillInfo(b, child(bf, 'fillBrush'), binIndex);
  return b;
}

function charShape(cp) {
  const a = cp.attrs;
  const ul = child(cp, 'underline'), so = child(cp, 'strikeout'), ol = child(cp, 'outline'), sh = child(cp, 'shadow');
  const strike = so && so.attrs.shape && so.attrs.shape !== 'NONE';
  const has = Object.fromEntries(['italic', 'bold', 'emboss', 'engrave', 'supscript', 'subscript'].map((n) => [n, !!child(cp, n)]));
  const props = pack(CHAR_SHAPE, {
    ...a, ...has, underline: ul?.attrs.type, underlineShape: Math.max(0, lineTypeCode(ul?.attrs.shape, 1) - 1), outline: ol?.attrs.type,
    shadow: sh?.attrs.type, strikeout: strike ? 1 : 0, strikeoutShape: strike ? lineTypeCode(so.attrs.shape, 1) - 1 : 0,
  });
  const perLang = (name, d = 0) => LANGS.map((k) => num(child(cp, name)?.attrs[k], d));
  return writeFields(CHAR_SHAPE_RECORD, new Bytes(80), {
    fontRef: perLang('fontRef'), ratio: perLang('ratio', 100), spacing: perLang('spacing'), relSz: perLang('relSz', 100), offset: perLang('offset'),
    height: num(a.height, 1000), props, shadowX: num(sh?.attrs.offsetX, 10), shadowY: num(sh?.attrs.offsetY, 10), textColor: colorRef(a.textColor, 0),
    underlineColor: colorRef(ul?.attrs.color, 0), shadeColor: colorRef(a.shadeColor), shadowColor: colorRef(sh?.attrs.color, 0xb2b2b2),
    borderFill: num(a.borderFillIDRef), strikeColor: colorRef(so?.attrs.color, 0),
  });
}

function tabDef(tp) {
  const items = plain(tp).filter((c) => c.local === 'tabItem');
  return writeFields(TAB_DEF_RECORD, new Bytes(), {
    props: pack(TAB_DEF, tp.attrs), items: items.map((t) => ({ pos: num(t.attrs.pos), type: pack(TAB_ITEM, t.attrs), leader: lineTypeCode(t.attrs.leader) })),
  });
}

// A numbering level's or bullet's head, and a level's format text.
function headOf(h) {
  const a = h?.attrs || {};
  const props = pack(PARA_HEAD, { ...a, numFormat: numFormatCode(a.numFormat) });
  return { props, widthAdjust: num(a.widthAdjust), textOffset: num(a.textOffset), charShape: num(a.charPrIDRef, 0xffffffff), format: headText(h) };
}

const headText = (h) => (h ? h.children.filter((c) => typeof c === 'string').join('') : '');

function numbering(nb) {
  const heads = kids(nb, 'paraHead');
  const byLevel = (lv) => heads.find((h) => num(h.attrs.level) === lv);
  const levels = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => byLevel(from + i));
  const starts = (list) => list.map((h) => num(h?.attrs.start, 1));
  const first = levels(1, 7);
  const b = writeFields(NUMBERING_RECORD, new Bytes(200), { levels: first.map(headOf), start: num(nb.attrs.start) });
  writeFields(NUMBERING_STARTS, b, { starts: starts(first) });
  // Levels 8 to 10 (the newer word processor's) follow, then their starts.
  if (heads.some((h) => num(h.attrs.level) > 7)) {
    const more = levels(8, 10);
    for (const h of more) writeFields(NUMBERING_LEVEL, b, headOf(h));
    for (const n of starts(more)) b.u32(n);
  }
  return b;
}

function bullet(bl, binIndex) {
  const a = bl.attrs;
  const code = (v) => (v ? String(v).charCodeAt(0) : 0);
  const img = child(bl, 'img')?.attrs || {};
  const bin = flag(a.useImage) ? binIndex(img.binaryItemIDRef) : 0;
  return writeFields(BULLET_RECORD, new Bytes(24), {
    head: headOf(child(bl, 'paraHead')), char: code(a.char), imageId: bin, image: { ...imageOf(img), bin }, checked: code(a.checkedChar),
  });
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
  const a = pp.attrs;
  const parts = plain(pp);
  const get = (n) => parts.find((c) => c.local === n);
  const align = get('align'), heading = outlineHeading(pp) || get('heading');
  const brk = get('breakSetting'), auto = get('autoSpacing');
  const margin = get('margin'), ls = get('lineSpacing'), border = get('border');
  const lsType = pick(LINE_SPACINGS, ls?.attrs.type, 0);
  const props1 = pack(PARA_SHAPE, {
    ...a, ...brk?.attrs, ...align?.attrs, ...border?.attrs, heading: heading?.attrs.type, level: heading?.attrs.level,
    lineSpacingType: Math.min(lsType, 2),
  });
  const m = (n) => num(margin && child(margin, n)?.attrs.value);
  const lsValue = num(ls?.attrs.value, 160);
  const bo = border?.attrs || {};
  const b = writeFields(PARA_SHAPE_RECORD, new Bytes(60), {
    props1, left: m('left'), right: m('right'), indent: m('intent'), prev: m('prev'), next: m('next'), oldLineSpacing: lsValue,
    tabDef: num(a.tabPrIDRef), numbering: num(heading?.attrs.idRef), borderFill: num(bo.borderFillIDRef),
    borderOffset: [num(bo.offsetLeft), num(bo.offsetRight), num(bo.offsetTop), num(bo.offsetBottom)], props2: pack(PARA_SHAPE2, { ...brk?.attrs, ...auto?.attrs }),
    props3: pack(PARA_SHAPE3, { lineSpacingType: ls?.attrs.type }), lineSpacing: lsValue,
  });
  // From 5.1 on the outline level has a field of its own.
  if (version >= 0x05010000) writeFields(PARA_SHAPE_LEVEL, b, { level: num(heading?.attrs.level) });
  return b;
}

function style(st) {
  const a = st.attrs;
  return writeFields(STYLE_RECORD, new Bytes(), {
    name: a.name ?? '', engName: a.engName ?? '', props: pack(STYLE, a), next: num(a.nextStyleIDRef), lang: num(a.langID, 1042),
    // A character style has no paragraph shape: the word processor writes
    // 0 whatever stray number its OWPML form shows.
    paraShape: a.type === 'CHAR' ? 0 : num(a.paraPrIDRef), charShape: num(a.charPrIDRef), lockForm: pack(STYLE_LOCK, a),
  });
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
  // Embedded, compressed by the storage's default, not yet accessed.
  // An OLE object is a storage, its extension written in capitals as the
  // word processor writes it.
  const ole = item.ext.toLowerCase() === 'ole';
  const b = writeFields(BIN_DATA_RECORD.head, new Bytes(), { props: pack(BIN_DATA, { type: ole ? 'STORAGE' : 'EMBEDDING' }) });
  return writeFields(BIN_DATA_RECORD.stored, b, { binId: n, ext: ole ? 'OLE' : item.ext });
}

// A memo shape (22 bytes): width, line kind and width, line, fill and
// active colours, memo kind. The line width is the number OWPML names.
function memoShape(el) {
  const a = el.attrs;
  const w = num(a.lineWidth);
  return writeFields(MEMO_SHAPE_RECORD, new Bytes(22), {
    width: num(a.width) >>> 0, lineType: lineTypeCode(a.lineType, 1), lineWidth: w >= 0 && w <= 0xff ? w : 0, lineColor: colorRef(a.lineColor, 0),
    fillColor: colorRef(a.fillColor, 0), activeColor: colorRef(a.activeColor, 0), memoType: pack(MEMO_SHAPE, a),
  });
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
  const beginNum = Object.fromEntries(['page', 'footnote', 'endnote', 'pic', 'tbl', 'equation'].map((k) => [k, num(begin[k], 1)]));
  recs.push(record(TAG.DOCUMENT_PROPERTIES, 0, writeFields(DOCUMENT_PROPERTIES, new Bytes(26), { secCnt: sectionCount, beginNum, caret })));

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
    record(TAG.ID_MAPPINGS, 0, writeFields(ID_MAPPINGS, new Bytes(72), {
      binData: items.length, fonts: fontLists.map((l) => l.length), borderFills: borderFills.length, charShapes: charPrs.length, tabDefs: tabPrs.length,
      numberings: numberings.length, bullets: bullets.length, paraShapes: paraPrs.length, styles: styles.length, memoShapes: memos.length,
    })),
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
  recs.push(record(TAG.COMPATIBLE_DOCUMENT, 0, writeFields(COMPATIBLE_DOCUMENT_RECORD, new Bytes(4), { props: pack(COMPATIBLE_DOCUMENT, compat?.attrs || {}) })));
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
