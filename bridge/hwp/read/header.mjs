// DocInfo -> Contents/header.xml, written the way the word processor writes
// it when it saves the same document as HWPX. Ids stay one to one: DocInfo
// item n of a kind is OWPML id n (fonts, character and paragraph shapes, tab
// definitions, styles from 0; border fills, numberings and bullets from 1).
//
// headerPart(hwp) -> { xml, ctx, losses }
//   hwp     what openHwp gives: { version, docInfo: [{ tag, level, data }], streams }
//   xml     the whole header.xml text
//   losses  Map<Korean name, count> of DocInfo content not written
//   ctx     what the sections and the package need from DocInfo:
//     version     the file's version { major, minor, build, revision, text }
//     secCnt      number of sections (those the file holds, else declared)
//     beginNum    { page, footnote, endnote, pic, tbl, equation }
//     caret       { list, para, pos }: where the caret was (settings.xml)
//     binItems    [{ n, id: "image<n>", type: "EMBEDDING"|"LINK"|"STORAGE",
//                    binId, ext, stream: "BinData/BIN000A.jpg"|null, path }]
//                 n counts BIN_DATA records from 1; binId is the storage id
//                 the record names (pictures refer to it); ext as the record
//                 spells it, as the word processor keeps it ("JPG" stays; an
//                 OLE storage's is "ole"; for a link, taken from its path)
//     binByStorageId  Map<binId, binItem> of the stored (not linked) items
//     counts      ID_MAPPINGS counts { binData, fonts: [7], borderFills,
//                 charShapes, tabDefs, numberings, bullets, paraShapes,
//                 styles, memoShapes, trackChanges, trackChangeAuthors }
//     charShapes  [{ height, ratio: [7], fontRef: [7] ... }] by id, as read
//     paraShapes  [{ ... }] by id, as read
import { LANGS } from '../../base.mjs';
import { TAG, Fields } from '../records.mjs';
import { color, colorOrNone, elem, escText, lineType, lineWidth, numFormat, pairsOf, OWPML_NAMESPACES } from '../common.mjs';
import { readFill, fillBrushXml, imageEffect } from './header_fill.mjs';
import {
  BIN_DATA_RECORD, BORDER_FILL_RECORD, BULLET_RECORD, CHAR_SHAPE_RECORD, COMPATIBLE_DOCUMENT_RECORD, DOCUMENT_PROPERTIES, FACE_NAME, ID_MAPPINGS, MEMO_SHAPE_RECORD,
  NUMBERING_LEVEL, NUMBERING_RECORD, NUMBERING_STARTS, PARA_SHAPE_LEVEL, PARA_SHAPE_RECORD, STYLE_RECORD, TAB_DEF_RECORD, TRACKCHANGE_RECORD, readFields, readRecord,
} from '../fields.mjs';
import { paramSetString } from './section_common.mjs';
import { readExtras } from '../extras.mjs';
import { fillRef } from './fills.mjs';
import { LINE_SPACINGS } from '../codes.mjs';
import {
  BIN_DATA, BORDER_FILL, CHAR_SHAPE, COMPATIBLE_DOCUMENT, FACE, FAMILY, LINK_DOC, MEMO_SHAPE, PARA_HEAD, PARA_SHAPE, PARA_SHAPE2, PARA_SHAPE3, STYLE, STYLE_LOCK,
  SUBST_FACE, TAB_DEF, TAB_ITEM, unpack,
} from '../layouts.mjs';

const UNITCHAR_NS = 'http://www.hancom.co.kr/hwpml/2016/HwpUnitChar';
const PARA2016_NS = 'http://www.hancom.co.kr/hwpml/2016/paragraph';

const FONT_LANGS = LANGS.map((l) => l.toUpperCase());

const pick = (list, i, d = list[0]) => list[i] ?? d;

// Version as one comparable number: 5.0.2.5 -> 0x05000205.
const vnum = (v) => ((v.major << 24) | (v.minor << 16) | (v.build << 8) | v.revision) >>> 0;

function count(losses, name, n = 1) {
  if (n > 0) losses.set(name, (losses.get(name) || 0) + n);
}

// The HwpUnitChar form: the current unit in the case branch (values halved),
// the older unit in the default branch.
function unitSwitch(caseXml, defaultXml) {
  return `<hp:switch><hp:case hp:required-namespace="${UNITCHAR_NS}">${caseXml}</hp:case><hp:default>${defaultXml}</hp:default></hp:switch>`;
}

// ---- reading -----------------------------------------------------------

function readBinData(data, n) {
  const f = new Fields(data);
  const { type } = unpack(BIN_DATA, readFields(BIN_DATA_RECORD.head, f).props);
  const item = { n, id: `image${n}`, type, binId: 0, ext: '', stream: null, path: '' };
  if (type === 'LINK') {
    Object.assign(item, readFields(BIN_DATA_RECORD.link, f));
    item.ext = /\.([A-Za-z0-9]+)$/.exec(item.path)?.[1] || '';
  } else {
    const stored = readFields(BIN_DATA_RECORD.stored, f);
    item.binId = stored.binId;
    // The stream keeps the extension as the record spells it.
    const ext = type === 'EMBEDDING' ? stored.ext : 'OLE';
    item.ext = type === 'EMBEDDING' ? ext : 'ole';
    const hex = item.binId.toString(16).toUpperCase().padStart(4, '0');
    item.stream = `BinData/BIN${hex}.${ext}`;
  }
  return item;
}

function readFace(data) {
  const f = new Fields(data);
  const head = readFields(FACE_NAME.head, f);
  const p = unpack(FACE, head.props);
  const face = { name: head.name, type: p.type };
  if (p.hasSubst) {
    const s = readFields(FACE_NAME.subst, f);
    face.subst = { type: unpack(SUBST_FACE, s.type).type, name: s.name };
  }
  if (p.hasTypeInfo) face.typeInfo = readFields(FACE_NAME.typeInfo, f);
  if (p.hasBase) face.base = readFields(FACE_NAME.base, f).name;
  return face;
}

function readBorderFill(data) {
  const f = new Fields(data);
  const bf = readFields(BORDER_FILL_RECORD, f);
  bf.fill = readFill(f);
  return bf;
}

function readCharShape(data) {
  const cs = readRecord(CHAR_SHAPE_RECORD, data);
  // Records before 5.0.2.1 have no border fill: no reference is written.
  if (data.length < 70) cs.borderFill = null;
  if (data.length < 74) cs.strikeColor = cs.textColor;
  return cs;
}

function readNumbering(data, ver) {
  const f = new Fields(data);
  const nb = readFields(NUMBERING_RECORD, f);
  const levels = nb.levels;
  if (vnum(ver) >= 0x05000205) readFields(NUMBERING_STARTS, f).starts.forEach((n, i) => (levels[i].start = n));
  else for (const l of levels) l.start = 1;
  // Levels 8 to 10 come after, from 5.1 on.
  if (f.left >= 12) {
    const ext = [];
    for (let i = 0; i < 3 && f.left >= 12; i++) ext.push(readFields(NUMBERING_LEVEL, f));
    for (const l of ext) l.start = f.left >= 4 ? f.u32() : 1;
    levels.push(...ext);
  }
  return nb;
}

function readParaShape(data, ver) {
  const f = new Fields(data);
  const ps = readFields(PARA_SHAPE_RECORD, f);
  // From 5.1 on the outline level (up to the tenth) has a field of its own.
  const p1 = unpack(PARA_SHAPE, ps.props1);
  ps.level = data.length >= 58 ? readFields(PARA_SHAPE_LEVEL, f).level : p1.level;
  // From 5.1.2 on (the word processor of 2024) every paragraph shape names
  // its text direction, left to right.
  ps.textDir = vnum(ver) >= 0x05010200;
  if (vnum(ver) < 0x05000205 || data.length < 54) {
    ps.lsType = pick(LINE_SPACINGS, p1.lineSpacingType);
    ps.lsValue = ps.oldLineSpacing;
  } else {
    ps.lsType = unpack(PARA_SHAPE3, ps.props3).lineSpacingType;
    ps.lsValue = ps.lineSpacing;
  }
  return ps;
}

// ---- writing -----------------------------------------------------------

function writeFontfaces(faces) {
  let out = '';
  FONT_LANGS.forEach((lang, li) => {
    const list = faces[li];
    let inner = '';
    list.forEach((fc, id) => {
      let kids = '';
      if (fc.subst) kids += elem('hh:substFont', { face: fc.subst.name, type: fc.subst.type, isEmbedded: '0', binaryItemIDRef: '' });
      if (fc.typeInfo) {
        const t = fc.typeInfo;
        kids += elem('hh:typeInfo', [
          ['familyType', unpack(FAMILY, t.familyType).familyType],
          ...pairsOf(t, ['weight', 'proportion', 'contrast', 'strokeVariation', 'armStyle', 'letterform', 'midline', 'xHeight']),
        ]);
      }
      inner += elem('hh:font', { id, face: fc.name, type: fc.type, isEmbedded: '0' }, kids);
    });
    out += elem('hh:fontface', { lang, fontCnt: list.length }, inner);
  });
  return elem('hh:fontfaces', { itemCnt: FONT_LANGS.length }, out);
}

// A line's colour keeps its alpha byte ("#AARRGGBB") where it has one;
// the format's "no colour" (0xFFFFFFFF) is "none", as packages write it.
function borderLine(name, l) {
  const a = l.color >>> 24;
  const c = l.color >>> 0 === 0xffffffff ? 'none' : a ? `#${a.toString(16).toUpperCase().padStart(2, '0')}${color(l.color).slice(1)}` : color(l.color);
  return elem(name, { type: lineType(l.type), width: lineWidth(l.width), color: c });
}

// The border fill the word processor adds for references to none: no
// lines, its usual solid diagonal, no fill.
const NO_LINE_REC = { type: 0, width: 0, color: 0 };
const EMPTY_FILL = { props: 0, left: NO_LINE_REC, right: NO_LINE_REC, top: NO_LINE_REC, bottom: NO_LINE_REC, diagonal: { type: 1, width: 0, color: 0 }, fill: { kind: 0 } };

// A diagonal of no kind and no colour is none at all.
const diagonalLine = (l) => (l.type === 0 && l.color >>> 0 === 0xffffffff ? '' : borderLine('hh:diagonal', l));

function writeBorderFill(bf, id, extras) {
  const p = unpack(BORDER_FILL, bf.props);
  let inner =
    elem('hh:slash', { type: p.slash, Crooked: p.slashCrooked, isCounter: p.slashCounter }) +
    elem('hh:backSlash', { type: p.backSlash, Crooked: p.backSlashCrooked, isCounter: p.backSlashCounter }) +
    borderLine('hh:leftBorder', bf.left) + borderLine('hh:rightBorder', bf.right) + borderLine('hh:topBorder', bf.top) +
    borderLine('hh:bottomBorder', bf.bottom) + diagonalLine(bf.diagonal);
  inner += fillBrushXml(bf.fill, extras.whiteHatch.has(id));
  return elem('hh:borderFill', {
    id, threeD: p.threeD, shadow: p.shadow, centerLine: p.centerLine, breakCellSeparateLine: p.breakCellSeparateLine,
  }, inner);
}

// Underline and strikeout shapes count from the solid line.
const shapeOf = (n) => lineType(n + 1);

// Real documents carry an underline of kind 2 (a kind the format does not
// name) with shape 15, and a strikeout of shape 15, on text the word
// processor shows plain; its HWPX writes them as no line. Shape 15 is "3D"
// by the format's table: a package that spells a strikeout so keeps that
// spelling through our record (`extras.strike3d`).
const NO_LINE = 15;

function underlineOf(p) {
  if (p.underline === 'CENTER' && p.underlineShape === NO_LINE) return { type: 'NONE', shape: 'SOLID' };
  return { type: p.underline, shape: shapeOf(p.underlineShape) };
}

function strikeoutOf(p, spelled3d) {
  const shape = p.strikeoutShape;
  if (!p.strikeout) return 'NONE';
  if (shape === NO_LINE) return spelled3d ? shapeOf(shape) : 'NONE';
  return shapeOf(shape);
}

const perLang = (name, values) => elem(name, Object.fromEntries(LANGS.map((l, i) => [l, values[i]])));

function writeCharShape(cs, id, extras, ref) {
  const p = unpack(CHAR_SHAPE, cs.props);
  let inner =
    perLang('hh:fontRef', cs.fontRef) + perLang('hh:ratio', cs.ratio) + perLang('hh:spacing', cs.spacing) +
    perLang('hh:relSz', cs.relSz) + perLang('hh:offset', cs.offset);
  if (p.italic) inner += '<hh:italic/>';
  if (p.bold) inner += '<hh:bold/>';
  // A package of the form that leaves out what is none gets that form back.
  const put = (xml, type) => (extras.noLineLeftOut && type === 'NONE' ? '' : xml);
  const underline = underlineOf(p);
  const { outline, shadow } = p;
  // A line's colour: HWP's no colour is "none", but where the package
  // spelled it "#FFFFFFFF" (our record).
  const white = extras.whiteLines.get(id);
  const lineColor = (v, name) => colorOrNone(v, !!white?.has(name));
  inner += put(elem('hh:underline', { ...underline, color: lineColor(cs.underlineColor, 'underline') }), underline.type);
  inner += elem('hh:strikeout', { shape: strikeoutOf(p, extras.strike3d.has(id)), color: lineColor(cs.strikeColor, 'strikeout') });
  inner += put(elem('hh:outline', { type: outline }), outline);
  inner += put(elem('hh:shadow', { type: shadow, color: colorOrNone(cs.shadowColor), offsetX: cs.shadowX, offsetY: cs.shadowY }), shadow);
  for (const name of ['emboss', 'engrave', 'supscript', 'subscript']) if (p[name]) inner += `<hh:${name}/>`;
  return elem('hh:charPr', {
    id, height: cs.height, textColor: color(cs.textColor), shadeColor: colorOrNone(cs.shadeColor),
    useFontSpace: p.useFontSpace, useKerning: p.useKerning, symMark: p.symMark,
    borderFillIDRef: ref(cs.borderFill ?? 0),
  }, inner);
}

function writeTabDef(td, id) {
  const inner = td.items.map((t) => {
    const a = { pos: t.pos, type: unpack(TAB_ITEM, t.type).type, leader: lineType(t.leader) };
    return unitSwitch(elem('hh:tabItem', { ...a, pos: Math.trunc(t.pos / 2), unit: 'HWPUNIT' }), elem('hh:tabItem', a));
  }).join('');
  const { autoTabLeft, autoTabRight } = unpack(TAB_DEF, td.props);
  return elem('hh:tabPr', { id, autoTabLeft, autoTabRight }, inner);
}

function headAttrs(h, level, start) {
  const p = unpack(PARA_HEAD, h.props);
  return {
    start, level, align: p.align, useInstWidth: p.useInstWidth, autoIndent: p.autoIndent,
    widthAdjust: h.widthAdjust, textOffsetType: p.textOffsetType, textOffset: h.textOffset,
    numFormat: numFormat(p.numFormat), charPrIDRef: h.charShape >>> 0,
    // The word processor writes the format's lowest bit here.
    checkable: p.numFormat & 1,
  };
}

function writeNumbering(nb, id) {
  const inner = nb.levels.map((l, i) => elem('hh:paraHead', headAttrs(l, i + 1, l.start), escText(l.format))).join('');
  return elem('hh:numbering', { id, start: nb.start }, inner);
}

function writeBullet(b, id) {
  const a = headAttrs(b.head, 0, null);
  delete a.start;
  let inner = '';
  if (b.imageId > 0) inner += elem('hc:img', { binaryItemIDRef: `image${b.imageId}`, bright: b.image.bright, contrast: b.image.contrast, effect: imageEffect(b.image.effect), alpha: 0 });
  inner += elem('hh:paraHead', a);
  return elem('hh:bullet', {
    id, char: b.char ? String.fromCharCode(b.char) : '', checkedChar: b.checked ? String.fromCharCode(b.checked) : null,
    useImage: b.imageId > 0 ? '1' : '0',
  }, inner);
}

// charUnits: the margins the package gave in characters (case branch only).
function marginXml(ps, half, charUnits) {
  const v = (x) => (half ? Math.trunc(x / 2) : x);
  const m = (n, x) => elem(`hc:${n}`, { value: v(x), unit: charUnits?.has(n) ? 'CHAR' : 'HWPUNIT' });
  const lsType = ps.lsType;
  const lsValue = lsType === 'PERCENT' ? ps.lsValue : v(ps.lsValue);
  return (
    elem('hh:margin', {}, m('intent', ps.indent) + m('left', ps.left) + m('right', ps.right) + m('prev', ps.prev) + m('next', ps.next)) +
    elem('hh:lineSpacing', { type: lsType, value: lsValue, unit: 'HWPUNIT' })
  );
}

function writeParaShape(ps, id, extras, ref) {
  const p = unpack(PARA_SHAPE, ps.props1);
  const p2 = unpack(PARA_SHAPE2, ps.props2);
  const hType = p.heading;
  const level = ps.level;
  const heading = elem('hh:heading', { type: hType, idRef: ps.numbering, level });
  // Levels past the seventh are newer than the default branch knows.
  const headingXml = level >= 7
    ? `<hp:switch><hp:case hp:required-namespace="${PARA2016_NS}">${heading}</hp:case><hp:default>${elem('hh:heading', { type: 'NONE', idRef: 0, level: 0 })}</hp:default></hp:switch>`
    : heading;
  const autoSpacing = elem('hh:autoSpacing', { eAsianEng: p2.eAsianEng, eAsianNum: p2.eAsianNum });
  const inner =
    elem('hh:align', { horizontal: p.horizontal, vertical: p.vertical }) +
    headingXml +
    elem('hh:breakSetting', {
      breakLatinWord: p.breakLatinWord, breakNonLatinWord: p.breakNonLatinWord,
      widowOrphan: p.widowOrphan, keepWithNext: p.keepWithNext, keepLines: p.keepLines, pageBreakBefore: p.pageBreakBefore,
      lineWrap: p2.lineWrap,
    }) +
    (extras.autoSpacingLast ? '' : autoSpacing) +
    unitSwitch(marginXml(ps, true, extras.charMargins.get(id)), marginXml(ps, false)) +
    (extras.autoSpacingLast ? autoSpacing : '') +
    elem('hh:border', {
      borderFillIDRef: ref(ps.borderFill), offsetLeft: ps.borderOffset[0], offsetRight: ps.borderOffset[1],
      offsetTop: ps.borderOffset[2], offsetBottom: ps.borderOffset[3], connect: p.connect, ignoreMargin: p.ignoreMargin,
    });
  return elem('hh:paraPr', {
    id, tabPrIDRef: ps.tabDef, condense: p.condense, fontLineHeight: p.fontLineHeight, snapToGrid: p.snapToGrid,
    suppressLineNumbers: '0', checked: '0', ...(ps.textDir ? { textDir: 'LTR' } : {}),
  }, inner);
}

// A character style's paraPrIDRef has no HWP field; the package's own
// comes from our record (`extras`).
function writeStyle(st, id, extras) {
  const { type } = unpack(STYLE, st.props);
  return elem('hh:style', {
    id, type, name: st.name, engName: st.engName,
    paraPrIDRef: (type === 'CHAR' && extras.charStyleParaPr.get(id)) || st.paraShape, charPrIDRef: st.charShape, nextStyleIDRef: st.next, langID: st.lang,
    lockForm: unpack(STYLE_LOCK, st.lockForm).lockForm,
  });
}

// A memo shape (ids from 1): width, line kind and width, colours, kind.
function writeMemoShape(data, i) {
  const m = readRecord(MEMO_SHAPE_RECORD, data);
  return elem('hh:memoPr', {
    id: i + 1, width: m.width, lineWidth: m.lineWidth, lineType: lineType(m.lineType), lineColor: color(m.lineColor), fillColor: color(m.fillColor),
    activeColor: color(m.activeColor), memoType: unpack(MEMO_SHAPE, m.memoType).memoType,
  });
}

// The change-tracking password's algorithm, as our record keeps it.
const trackPassword = (alg) =>
  alg
    ? '<config:config-item-set name="TrackChangePasswordInfo">' +
      `<config:config-item name="algorithm-name" type="string">${escText(alg)}</config:config-item></config:config-item-set>`
    : '';

function list(name, items, write) {
  return elem(name, { itemCnt: items.length }, items.map(write).join(''));
}

// ---- the part ----------------------------------------------------------

// The linked document: its path (260 UTF-16 units, NUL-ended), then what
// it passes on (bit 0 page numbers, bit 1 footnote numbers).
function linkInfo(data) {
  if (!data || data.length < 524) return { path: '', pageInherit: '0', footnoteInherit: '0' };
  const text = data.subarray(0, 520).toString('utf16le');
  const end = text.indexOf('\0');
  return { path: end < 0 ? text : text.slice(0, end), ...unpack(LINK_DOC, data.readUInt32LE(520)) };
}

export function headerPart(hwp) {
  const ver = hwp.version || { major: 5, minor: 0, build: 0, revision: 0, text: '5.0.0.0' };
  const losses = new Map();
  const by = new Map();
  for (const r of hwp.docInfo || []) {
    if (!by.has(r.tag)) by.set(r.tag, []);
    by.get(r.tag).push(r);
  }
  const recs = (tag) => by.get(tag) || [];
  const first = (tag) => recs(tag)[0]?.data || Buffer.alloc(0);

  const props = readRecord(DOCUMENT_PROPERTIES, first(TAG.DOCUMENT_PROPERTIES));
  // The sections the file holds, where the declared count disagrees.
  if (hwp.sections?.length) props.secCnt = hwp.sections.length;
  const counts = readRecord(ID_MAPPINGS, first(TAG.ID_MAPPINGS));
  const binItems = recs(TAG.BIN_DATA).map((r, i) => readBinData(r.data, i + 1));
  const binByStorageId = new Map(binItems.filter((b) => b.type !== 'LINK').map((b) => [b.binId, b]));

  // Fonts come as one run of FACE_NAME records, split per language by the
  // counts in ID_MAPPINGS.
  const allFaces = recs(TAG.FACE_NAME).map((r) => readFace(r.data));
  const faces = [];
  let at = 0;
  for (let i = 0; i < 7; i++) {
    const n = Math.max(0, counts.fonts[i] || 0);
    faces.push(allFaces.slice(at, at + n));
    at += n;
  }
  // Faces past the counts have no language to go under.
  count(losses, '글꼴', allFaces.length - at);
  const borderFills = recs(TAG.BORDER_FILL).map((r) => readBorderFill(r.data));
  const charShapes = recs(TAG.CHAR_SHAPE).map((r) => readCharShape(r.data));
  const tabDefs = recs(TAG.TAB_DEF).map((r) => readRecord(TAB_DEF_RECORD, r.data));
  const numberings = recs(TAG.NUMBERING).map((r) => readNumbering(r.data, ver));
  const bullets = recs(TAG.BULLET).map((r) => readRecord(BULLET_RECORD, r.data));
  const paraShapes = recs(TAG.PARA_SHAPE).map((r) => readParaShape(r.data, ver));
  const styles = recs(TAG.STYLE).map((r) => readRecord(STYLE_RECORD, r.data));

  const extras = readExtras(hwp.docInfo);
  const ctx = {
    extras,
    version: ver, secCnt: props.secCnt, beginNum: props.beginNum, caret: props.caret, binItems, binByStorageId,
    counts, charShapes, paraShapes,
  };

  // A document that refers to border fill 0 gets an empty one first.
  const ref = fillRef(hwp);
  const fills = ref(0) ? [EMPTY_FILL, ...borderFills] : borderFills;
  let refs =
    writeFontfaces(faces) +
    list('hh:borderFills', fills, (b, i) => writeBorderFill(b, i + 1, extras)) +
    list('hh:charProperties', charShapes, (c, i) => writeCharShape(c, i, extras, ref)) +
    list('hh:tabProperties', tabDefs, writeTabDef);
  if (numberings.length) refs += list('hh:numberings', numberings, (n, i) => writeNumbering(n, i + 1));
  if (bullets.length) refs += list('hh:bullets', bullets, (b, i) => writeBullet(b, i + 1));
  refs += list('hh:paraProperties', paraShapes, (p, i) => writeParaShape(p, i, extras, ref)) + list('hh:styles', styles, (st, i) => writeStyle(st, i, extras));

  const memos = recs(TAG.MEMO_SHAPE);
  if (memos.length) refs += list('hh:memoProperties', memos, (r, i) => writeMemoShape(r.data, i));
  count(losses, '변경 추적 기록', recs(TAG.TRACK_CHANGE).length);
  count(losses, '변경 추적 작성자', recs(TAG.TRACK_CHANGE_AUTHOR).length);

  const compat = unpack(COMPATIBLE_DOCUMENT, readRecord(COMPATIBLE_DOCUMENT_RECORD, first(TAG.COMPATIBLE_DOCUMENT)).props);
  const layout = first(TAG.LAYOUT_COMPATIBILITY);
  if (layout.some((b) => b !== 0)) count(losses, '레이아웃 호환성', 1);
  const track = recs(TAG.TRACKCHANGE);
  const trackFlags = track.length ? readRecord(TRACKCHANGE_RECORD, track[0].data).flags : 56;

  // The header is marked 1.5 from format 5.1.1 on (5.1.0 documents still say 1.4).
  const headVersion = extras.headVersion ?? (vnum(ver) >= 0x05010100 ? '1.5' : '1.4');
  const beginNum = elem('hh:beginNum', props.beginNum);
  // The document's own data holds its meta tag.
  const docData = recs(TAG.DOC_DATA)[0];
  const xml =
    '<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>' +
    `<hh:head ${OWPML_NAMESPACES} version="${headVersion}" secCnt="${props.secCnt}">` +
    beginNum +
    elem('hh:refList', {}, refs) +
    (extras.forbiddenWords ? list('hh:forbiddenWordList', extras.forbiddenWords, (w) => `<hh:forbiddenWord>${escText(w)}</hh:forbiddenWord>`) : '') +
    elem('hh:compatibleDocument', { targetProgram: compat.targetProgram }, '<hh:layoutCompatibility/>') +
    elem('hh:docOption', {}, elem('hh:linkinfo', linkInfo(hwp.streams?.get?.('DocOptions/_LinkDoc')))) +
    (docData ? `<hh:metaTag>${escText(paramSetString(new Fields(docData.data)))}</hh:metaTag>` : '') +
    elem('hh:trackchageConfig', { flags: trackFlags }, trackPassword(extras.trackChangeAlgorithm)) +
    '</hh:head>';
  return { xml, ctx, losses };
}
