// Pieces the section writers share: control ids, paragraph list headers and
// the common properties of objects (tables, pictures, form objects): size,
// position and outer margins, read from the object's CTRL_HEADER.
import { TAG } from '../records.mjs';
import { attrs, elem, escText, pairsOf } from '../common.mjs';
import { CAPTION, LIST, OBJECT, unpack } from '../layouts.mjs';
import { CAPTION_LIST, OBJECT_HEADER, readRecord } from '../fields.mjs';
import { controlDataXml, firstString, readParamSet } from '../paramset.mjs';

// Records as a tree: { tag, level, data, kids }. A record whose level is
// deeper than the previous one's belongs to it.
// Paragraphs carry their number in the stream (`para`).
export function recordTree(records) {
  const roots = [];
  const stack = [];
  let paras = 0;
  for (let i = 0; i < records.length; i++) {
    const r = records[i];
    const node = { tag: r.tag, level: r.level, data: r.data, kids: [] };
    if (r.tag === TAG.PARA_HEADER) node.para = paras++;
    while (stack.length && stack[stack.length - 1].level >= r.level) stack.pop();
    (stack.length ? stack[stack.length - 1].kids : roots).push(node);
    stack.push(node);
  }
  return roots;
}

// The paragraph lists of a control: each LIST_HEADER with the paragraphs
// that follow it: [{ head, paras }].
export function paragraphLists(kids) {
  const lists = [];
  for (const k of kids) {
    if (k.tag === TAG.LIST_HEADER) lists.push({ head: k, paras: [] });
    else if (k.tag === TAG.PARA_HEADER && lists.length) lists[lists.length - 1].paras.push(k);
  }
  return lists;
}

// The same, for records an object's reader takes whole: any other record
// among them has no place in the package and is named lost, never dropped
// in silence.
export function listsOrLost(kids, st) {
  const lists = paragraphLists(kids);
  const read = lists.reduce((n, l) => n + 1 + l.paras.length, 0);
  for (let i = read; i < kids.length; i++) st.loss('개체 데이터');
  return lists;
}

// A control's id: four characters stored as a little-endian 32-bit number
// ("tbl ", "secd", "%clk").
export function ctrlIdOf(data) {
  if (data.length < 4) return '????';
  return String.fromCharCode(data[3], data[2], data[1], data[0]);
}

// A parameter set's first string item (a control's or a cell's name), or
// "" when it has none.
export const paramSetString = (f) => firstString(readParamSet(f));

// A list's header (`desc` one of the list descriptions of `fields`) with
// its properties by name.
export function listHeader(data, desc) {
  const lh = readRecord(desc, data);
  return Object.assign(lh, unpack(LIST, lh.props));
}

// <hp:subList> around paragraphs already written. Cells and notes carry no
// text area size (`sized` false); headers and footers do. A cell's meta tag
// comes from our record (HWP has no field for it).
export function subList(lh, inner, sized, metatag = null) {
  const a = attrs([
    ['id', ''],
    ['textDirection', lh.textDirection],
    ['lineWrap', lh.lineWrap],
    ['vertAlign', lh.vertAlign],
    ['linkListIDRef', 0],
    ['linkListNextIDRef', 0],
    ['textWidth', sized ? lh.textWidth : 0],
    ['textHeight', sized ? lh.textHeight : 0],
    ['hasTextRef', sized ? lh.hasTextRef : 0],
    ['hasNumRef', sized ? lh.hasNumRef : 0],
    ['metatag', metatag],
  ]);
  return `<hp:subList${a}>${inner}</hp:subList>`;
}

// ---- common object properties ----

// The common properties after the control id: { props, vertOffset,
// horzOffset, width, height, zOrder, margin: [l, r, t, b], id, desc }.
export function objectCommon(data) {
  const c = readRecord(OBJECT_HEADER, data);
  c.p = unpack(OBJECT, c.props);
  return c;
}

// The attributes an object element opens with. Bit 29 is no lock: the
// word processor writes lock="0" for tables that set it; a lock comes from
// our record (`extras.locked`).
export function objectAttrs(c, st) {
  const p = c.p;
  return [
    ['id', c.id],
    ['zOrder', c.zOrder],
    ['numberingType', p.numberingType],
    ['textWrap', p.textWrap],
    ['textFlow', p.textFlow],
    ['lock', st?.ctx?.extras?.locked.has(c.id) ? 1 : 0],
    ['dropcapstyle', 'None'],
  ];
}

export function szXml(c) {
  const p = c.p;
  return elem('hp:sz', [
    ['width', c.width],
    ['widthRelTo', p.widthRelTo],
    ['height', c.height],
    ['heightRelTo', p.heightRelTo],
    ['protect', p.protect],
  ]);
}

// Keeping an object on its anchor's page comes from our record
// (`extras.anchorPage`).
export function posXml(c, st) {
  const p = c.p;
  return elem('hp:pos', [
    ...pairsOf(p, ['treatAsChar', 'affectLSpacing', 'flowWithText', 'allowOverlap']),
    ['holdAnchorAndSO', st?.ctx?.extras?.anchorPage.has(c.id) ? 1 : 0],
    ...pairsOf(p, ['vertRelTo', 'horzRelTo', 'vertAlign', 'horzAlign']),
    ['vertOffset', c.vertOffset],
    ['horzOffset', c.horzOffset],
  ]);
}

export function marginXml(name, [left, right, top, bottom]) {
  return elem(name, [['left', left], ['right', right], ['top', top], ['bottom', bottom]]);
}


// The records of an object's control before its own record (`ownTag`:
// TABLE, SHAPE_COMPONENT, EQEDIT): its caption, and in real files the
// control's data may stand there too.
export function leadOf(node, ownTag) {
  const at = node.kids.findIndex((k) => k.tag === ownTag);
  return at < 0 ? [] : node.kids.slice(0, at);
}

// An object's caption among those records: a paragraph list whose header
// carries the caption's side, width, gap and the widest line after the
// list properties. Any other record there (a second list too) is named
// lost.
export function captionOf(lead, st) {
  const lists = listsOrLost(lead, st);
  for (let i = 1; i < lists.length; i++) st.loss('개체 데이터');
  return lists[0] || null;
}

export const isControlData = (k) => k.tag === TAG.CTRL_DATA;

// An object's control data (CTRL_DATA records) as its <hp:parameterset>:
// the first record HWPX can hold; any other is named lost.
export function parameterSetXml(records, st) {
  let xml = '';
  for (const r of records) {
    const x = xml ? null : controlDataXml(r.data);
    if (x) xml = x;
    else st.loss('개체 데이터');
  }
  return xml;
}

export function captionXml(list, st) {
  if (!list) return '';
  const lh = listHeader(list.head.data, CAPTION_LIST);
  const { side, fullSz } = unpack(CAPTION, lh.caption);
  const a = attrs([['side', side], ['fullSz', fullSz], ['width', lh.width], ['gap', lh.gap], ['lastWidth', lh.lastWidth]]);
  return `<hp:caption${a}>${subList(lh, st.paragraphs(list.paras), false)}</hp:caption>`;
}

export function shapeCommentXml(c) {
  return c.desc ? `<hp:shapeComment>${escText(c.desc)}</hp:shapeComment>` : '';
}
