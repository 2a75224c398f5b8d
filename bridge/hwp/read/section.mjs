// 본 제품은 한글과컴퓨터의 한/글 문서 파일(.hwp) 공개 문서를 참고하여 개발하였습니다.
//
// One BodyText section of an HWP 5.0 document as the OWPML section part
// (`Contents/section<n>.xml`), written the way the word processor writes its
// own HWPX: the section and column definitions as the first run's controls,
// paragraphs with their runs split where the character shape changes, text
// with its inline controls, tables, pictures, form objects, fields,
// headers/footers, notes and page controls, and the stored line layout
// (`hp:linesegarray`), which our layout engine and the fit checks read.
//
// The records are a tree by their levels: a paragraph header owns its text,
// character shape positions, line segments and control headers; a control
// header owns its own records (table, list headers, shape components) and
// the paragraphs of its lists. In the text every extended control takes 8
// code units and stands for the paragraph's next control header, in order.
//
// What is not mapped (charts, text art, memos, change tracking, unknown
// controls; master pages unless the package takes them) is counted in
// `losses` under a Korean name; the text around it is kept.
import { BridgeError } from '../../base.mjs';
import { TAG, Fields } from '../records.mjs';
import { nameOfRecord } from '../paramset.mjs';
import {
  COLUMN_LINE, COLUMN_SIZE, CTRL_HEADERS, NOTE_LIST, NOTE_SHAPE_RECORD, PAGE_BORDER_FILL_RECORD, PAGE_DEF_RECORD, PARA_CHAR_SHAPE, PARA_HEADER, PARA_LINE_SEG,
  PARA_RANGE_TAG, TAB_INFO, TEXT_LIST, readFields, readRecord,
} from '../fields.mjs';
import { escText, attrs, elem, flat, pairsOf, spaceAttr, color, numFormat, lineType, lineWidth, OWPML_NAMESPACES } from '../common.mjs';
import { ctrlIdOf, listHeader, marginXml, subList, recordTree, paragraphLists, isControlData } from './section_common.mjs';
import { table } from './section_table.mjs';
import { formObject, equation } from './section_objects.mjs';
import { shapeObject } from './section_shapes.mjs';
import { CHAR_CONTROLS, COMPOSE_FRAMES, FIELD_TYPES, TAB, controlOfId } from '../codes.mjs';
import {
  AUTO_NUM, COLUMNS, COMPOSE, COMPOSE_FRAME, DUTMAL_ALIGN, DUTMAL_POS, ENDNOTE_SHAPE, FIELD, FOOTNOTE_SHAPE, HEADER_FOOTER, NEW_NUM, PAGE_BORDER_FILL, PAGE_DEF,
  HIGHLIGHT, PAGE_HIDING, PAGE_NUM, PAGE_NUM_CTRL, PAGE_TYPES, PARA_BREAKS, RANGE_TAG, SECTION, TAB_CHAR, shownOf, unpack,
} from '../layouts.mjs';
import { fillRef } from './fills.mjs';
import { fieldKey, keptXml } from '../extras.mjs';

const HEAD = `<?xml version="1.0" encoding="UTF-8" standalone="yes" ?><hs:sec ${OWPML_NAMESPACES}>`;

// The section part of section `index`: { xml, losses, masterPages }.
// From `ctx` (the header part's) it reads `binByStorageId` (pictures and OLE
// objects name their binary items by storage id) and `masterPages`.
//
// Master pages are parts of their own ("Contents/masterpage<n>.xml", n
// counted over the whole document). They are written only when the caller
// says it packs them (`ctx.masterPages` true): then `masterPages` holds
// [{ id: "masterpage<n>", xml }] and the section refers to them; otherwise
// they are counted as losses.
export function sectionPart(hwp, index, ctx = {}) {
  const roots = recordTree(hwp.sections[index] || []);
  const st = newState(ctx);
  st.fillRef = fillRef(hwp);
  st.trackChange = !!hwp.flags?.trackChange;
  st.section = index;
  st.masterPages = [];
  st.masterBase = 0;
  for (let i = 0; i < index; i++) st.masterBase += masterPageCount(hwp.sections[i] || []);
  let body = paragraphs(roots.filter((n) => n.tag === TAG.PARA_HEADER), st);
  // A memo is anchored by a field in the text and kept beside the
  // paragraphs as a list of its own: counted once, by the fields when the
  // text has them.
  if (!st.losses.has('메모')) for (const n of roots) if (n.tag === TAG.MEMO_LIST) st.loss('메모');
  // A section always holds at least one paragraph.
  if (!body) body = '<hp:p id="0" paraPrIDRef="0" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0"><hp:run charPrIDRef="0"/></hp:p>';
  return { xml: `${HEAD}${body}</hs:sec>`, losses: st.losses, masterPages: st.masterPages };
}

// Master pages of a section: the paragraph lists of its definition.
function masterPageCount(records) {
  let n = 0;
  let level = -1;
  for (const r of records) {
    if (level >= 0 && r.level <= level) break;
    if (level < 0 && r.tag === TAG.CTRL_HEADER && ctrlIdOf(r.data) === 'secd') level = r.level;
    else if (level >= 0 && r.level === level + 1 && r.tag === TAG.LIST_HEADER) n++;
  }
  return n;
}

// Lists inside lists (cells of tables in cells...) deeper than any real
// document nests them are refused rather than followed to the end of the
// stack.
const MAX_DEPTH = 64;

// Conversion state shared by one section: losses, open fields, the context
// from the header part and the paragraph writer (tables and notes call back).
export function newState(ctx) {
  const st = { ctx, losses: new Map(), fields: [], depth: 0, fillRef: (n) => n };
  st.loss = (name) => st.losses.set(name, (st.losses.get(name) || 0) + 1);
  st.paragraphs = (nodes) => {
    if (++st.depth > MAX_DEPTH) throw new BridgeError('HWP 파일이 손상되었습니다 (표나 개체가 너무 깊이 겹쳐 있습니다)');
    try {
      return paragraphs(nodes, st);
    } finally {
      st.depth--;
    }
  };
  return st;
}

function paragraphs(nodes, st) {
  let out = '';
  for (const n of nodes) out += st.depth === 0 ? flat(paragraph(n, st)) : paragraph(n, st);
  return out;
}

// ---- paragraphs ----

const kid = (node, tag) => node.kids.find((k) => k.tag === tag);
// A character stored as its code, none as 0.
const charOf = (c) => (c ? String.fromCharCode(c) : '');

function paragraph(node, st) {
  const h = readRecord(PARA_HEADER, node.data);
  const textRec = kid(node, TAG.PARA_TEXT);
  const items = withMarks(textItems(textRec ? textRec.data : Buffer.alloc(0)), rangeMarks(node, st));
  const ctrls = node.kids.filter((k) => k.tag === TAG.CTRL_HEADER);
  const shapes = charShapes(kid(node, TAG.PARA_CHAR_SHAPE));
  const cut = st.ctx?.version && newerForm(st.ctx.version) ? afterSectionControls(items, ctrls) : -1;
  if (cut >= 0 && !shapes.some((s) => s.pos === cut)) {
    const at = shapes.filter((s) => s.pos < cut).pop();
    shapes.splice(shapes.indexOf(at) + 1, 0, { pos: cut, id: at.id });
  }
  const runs = splitRuns(items, shapes);
  // Nothing after the definitions: the run holds an empty text.
  const tail = runs.find((r) => r.pos === cut);
  if (tail && !tail.items.length) tail.items.push({ pos: cut, k: 'text', s: '' });
  // A last run of its own with an empty text, as our record keeps it.
  const end = runs[runs.length - 1];
  if (runs.length > 1 && !end.items.length && st.ctx?.extras?.emptyEnds.get(st.section)?.has(node.para)) end.items.push({ pos: end.pos, k: 'text', s: '' });
  let ci = 0;
  let body = '';
  // The character styles of its texts, from our record, by their order.
  const styles = st.ctx?.extras?.textStyles.get(st.section)?.get(node.para);
  let texts = 0;
  const textAttrs = () => attrs([['charStyleIDRef', styles?.get(texts++)]]);
  runs.forEach((run, i) => (body += runXml(run, st, () => ctrls[ci++], i === runs.length - 1, textAttrs)));
  // A control with no place in the text is not shown; it is not lost unseen.
  for (; ci < ctrls.length; ci++) st.loss(`글에 자리가 없는 컨트롤 ${ctrlIdOf(ctrls[ci].data).trim() || '?'}`);
  const segs = kid(node, TAG.PARA_LINE_SEG);
  const breaks = unpack(PARA_BREAKS, h.breaks);
  const a = attrs([
    ['id', h.id],
    ['paraPrIDRef', h.paraShape],
    ['styleIDRef', h.style],
    ['pageBreak', breaks.pageBreak],
    ['columnBreak', breaks.columnBreak],
    ['merged', h.merged ? 1 : 0],
  ]);
  return `<hp:p${a}>${body}${segs ? lineSegs(segs.data) : ''}</hp:p>`;
}

// ---- text ----

// Control characters by their kind: 'char' takes one code unit, 'inline'
// and 'ext' (a control header of its own) take eight.
const CHAR_CODES = new Set([0, 10, 13, 24, 25, 26, 27, 28, 29, 30, 31]);
const INLINE_CODES = new Set([4, 5, 6, 7, 8, 9, 19, 20]);

// The text as items: { pos, k: 'text', s } | { pos, k: 'char', code } |
// { pos, k: 'inline', code, info } | { pos, k: 'ext', code }. The closing
// paragraph end is left out.
export function textItems(data) {
  const n = data.length >> 1;
  const items = [];
  const unit = (i) => data[i * 2] | (data[i * 2 + 1] << 8);
  for (let i = 0; i < n; ) {
    const c = unit(i);
    if (c >= 32) {
      // A stretch of text is decoded at once (a lone UTF-16 half stays as it is).
      let end = i + 1;
      while (end < n && unit(end) >= 32) end++;
      items.push({ pos: i, k: 'text', s: data.toString('utf16le', i * 2, end * 2) });
      i = end;
      continue;
    }
    if (CHAR_CODES.has(c)) {
      if (!(c === 13 && i === n - 1)) items.push({ pos: i, k: 'char', code: c });
      i++;
    } else {
      const info = data.subarray(i * 2 + 2, Math.min(data.length, i * 2 + 14));
      items.push({ pos: i, k: INLINE_CODES.has(c) ? 'inline' : 'ext', code: c, info });
      i += 8;
    }
  }
  return items;
}

// Where each character shape starts: [{ pos, id }] sorted by position; at least one.
function charShapes(node) {
  const out = node ? readRecord(PARA_CHAR_SHAPE, node.data).shapes : [];
  if (!out.length || out[0].pos !== 0) out.unshift({ pos: 0, id: out.length ? out[0].id : 0 });
  return out;
}

// Range tags mark spans of the text that may overlap: highlights (kind 2,
// the colour in the low bits) become markpen marks in the text; other
// kinds (tracked changes, proofreading marks) are counted as losses.
function rangeMarks(node, st) {
  const rec = kid(node, TAG.PARA_RANGE_TAG);
  const marks = [];
  for (const r of rec ? readRecord(PARA_RANGE_TAG, rec.data).tags : []) {
    const { start, end } = r;
    const tag = unpack(RANGE_TAG, r.tag);
    if (tag.kind !== HIGHLIGHT) {
      st.loss(st.trackChange ? '변경 추적' : '교정 부호');
      continue;
    }
    marks.push({ pos: start, k: 'mark', order: 1, xml: elem('hp:markpenBegin', [['color', color(tag.color)]]) });
    marks.push({ pos: end, k: 'mark', order: 0, xml: '<hp:markpenEnd/>' });
  }
  return marks;
}

// Marks among the items: text cut at their positions, each mark before the
// content at its position, an end before a begin.
function withMarks(items, marks) {
  if (!marks.length) return items;
  const cuts = [...new Set(marks.map((m) => m.pos))].sort((a, b) => a - b);
  const out = [];
  for (const it of items) {
    if (it.k !== 'text') {
      out.push({ ...it, order: 2 });
      continue;
    }
    let { s, pos } = it;
    for (const c of cuts) {
      if (c <= pos || c >= pos + s.length) continue;
      out.push({ pos, k: 'text', s: s.slice(0, c - pos), order: 2 });
      s = s.slice(c - pos);
      pos = c;
    }
    out.push({ pos, k: 'text', s, order: 2 });
  }
  return [...out, ...marks].sort((a, b) => a.pos - b.pos || a.order - b.order);
}

// The newer word processor (format 5.1 on) ends the first run after the
// section and column definitions, whatever follows; the older one goes on.
const newerForm = (v) => v.major > 5 || (v.major === 5 && v.minor >= 1);
const newestForm = (v) => v.major > 5 || (v.major === 5 && (v.minor > 1 || (v.minor === 1 && v.build >= 1)));

// The text position just after the paragraph's leading section and column
// definitions, or -1 where it does not open with them (a column definition
// alone, as in a cell, counts too).
function afterSectionControls(items, ctrls) {
  let n = 0;
  while (n < ctrls.length && ['secd', 'cold'].includes(ctrlIdOf(ctrls[n].data))) n++;
  if (!n) return -1;
  const ext = items.filter((it) => it.k === 'ext');
  return ext.length >= n ? ext[n - 1].pos + 8 : -1;
}

// Items into runs, one per character shape position; a text item that
// crosses a position is cut there. Runs are { cp, items }.
function splitRuns(items, shapes) {
  const runs = shapes.map((s) => ({ cp: s.id, pos: s.pos, items: [] }));
  let r = 0;
  for (const it of items) {
    if (it.k !== 'text') {
      // A highlight mark where the shape changes closes the run before.
      const at = it.k === 'mark' ? it.pos - 1 : it.pos;
      while (r + 1 < runs.length && runs[r + 1].pos <= at) r++;
      runs[r].items.push(it);
      continue;
    }
    let s = it.s;
    let pos = it.pos;
    while (s) {
      while (r + 1 < runs.length && runs[r + 1].pos <= pos) r++;
      const end = r + 1 < runs.length ? runs[r + 1].pos : Infinity;
      const take = Math.min(s.length, end - pos);
      runs[r].items.push({ pos, k: 'text', s: s.slice(0, take) });
      s = s.slice(take);
      pos += take;
    }
  }
  return runs;
}

const CHAR_XML = Object.fromEntries([...CHAR_CONTROLS].map(([code, name]) => [code, `<hp:${name}/>`]));

// Tab: its width (HWPUNIT), leader and alignment sit in the inline data.
function tabXml(info) {
  const { width, kind } = readRecord(TAB_INFO, info);
  const { leader, type } = unpack(TAB_CHAR, kind);
  return elem('hp:tab', [['width', width], ['leader', leader], ['type', type]]);
}

// One run: text pieces gather in <hp:t>; controls stand between them. A
// paragraph that ends with a control ends with an empty <hp:t/>, as the
// word processor writes it.
function runXml(run, st, nextCtrl, last, textAttrs) {
  let out = '';
  let t = null; // open <hp:t> content
  let afterCtrl = false;
  const put = (x) => {
    t = (t || '') + x;
    afterCtrl = false;
  };
  const textXml = () => {
    const a = textAttrs();
    return t ? `<hp:t${a}>${t}</hp:t>` : `<hp:t${a}/>`;
  };
  const putCtrl = (x) => {
    if (t !== null) out += textXml();
    t = null;
    out += x;
    afterCtrl = true;
  };
  for (const it of run.items) {
    if (it.k === 'text') put(escText(it.s));
    else if (it.k === 'mark') put(it.xml);
    else if (it.k === 'char') {
      if (CHAR_XML[it.code]) put(CHAR_XML[it.code]);
    } else if (it.k === 'inline') {
      if (it.code === TAB) put(tabXml(it.info));
      else if (it.code === 8) put('<hp:titleMark ignore="0"/>');
      else if (it.code === 4) {
        const x = fieldEnd(st);
        if (x) putCtrl(x);
      }
    } else {
      const node = nextCtrl();
      const x = node ? control(node, st) : '';
      if (x) putCtrl(x);
    }
  }
  if (last && afterCtrl) t = '';
  if (t !== null) out += textXml();
  return out ? `<hp:run charPrIDRef="${run.cp}">${out}</hp:run>` : `<hp:run charPrIDRef="${run.cp}"/>`;
}

// ---- controls ----

// The reader of each control by its id: XML for the element the control
// table names, or '' where nothing is written. Each is given the header's
// node, the state, the element's name and the header's control id.
const READERS = {
  secd: (node, st) => secPr(node, st),
  cold: (node) => colPr(node.data),
  'tbl ': table,
  'gso ': shapeObject,
  form: formObject,
  eqed: equation,
  head: (node, st, name) => headerFooter(node, name, st),
  foot: (node, st, name) => headerFooter(node, name, st),
  'fn  ': (node, st, name) => note(node, name, st),
  'en  ': (node, st, name) => note(node, name, st),
  atno: (node, st, name) => autoNum(node.data, name),
  nwno: (node, st, name) => newNum(node.data, name),
  pghd: (node, st, name) => pageHiding(node.data, name),
  pgnp: (node, st, name) => pageNum(node.data, name),
  pgct: (node, st, name) => pageNumCtrl(node.data, name),
  bokm: (node, st, name) => elem(name, [['name', ctrlDataName(node, st)]]),
  tcmt: (node, st, name) => hiddenComment(node, name, st),
  idxm: (node, st, name) => indexMark(node.data, name),
  tdut: (node, st, name) => dutmal(node.data, name),
  tcps: (node, st, name) => compose(node.data, name),
  '%': (node, st, name, id) => fieldBegin(node, id, name, st),
};

// One control header as XML ('' when it is not written); controls that
// are not objects sit each in an <hp:ctrl> of its own.
function control(node, st) {
  const id = ctrlIdOf(node.data);
  const c = controlOfId(id);
  if (!c) {
    st.loss(`알 수 없는 컨트롤 ${id.trim() || '?'}`);
    return '';
  }
  const xml = READERS[c.id](node, st, `hp:${c.element}`, id);
  return c.ctrl && xml ? `<hp:ctrl>${xml}</hp:ctrl>` : xml;
}

// ---- section and columns ----

function secPr(node, st) {
  const { props, spaceColumns, lineGrid, charGrid, tabStop, outlineShape, page, pic, tbl, equation } = readRecord(CTRL_HEADERS.secd, node.data);
  const p = unpack(SECTION, props);
  let out = elem('hp:grid', [['lineGrid', lineGrid], ['charGrid', charGrid], ['wonggojiFormat', p.wonggojiFormat]]);
  out += elem('hp:startNum', [['pageStartsOn', p.pageStartsOn], ['page', page], ['pic', pic], ['tbl', tbl], ['equation', equation]]);
  out += elem('hp:visibility', [
    ['hideFirstHeader', p.hideFirstHeader],
    ['hideFirstFooter', p.hideFirstFooter],
    ['hideFirstMasterPage', p.hideFirstMasterPage],
    ['border', shownOf(p, 'Border')],
    ['fill', shownOf(p, 'Fill')],
    ['hideFirstPageNum', p.hideFirstPageNum],
    ['hideFirstEmptyLine', p.hideFirstEmptyLine],
    ['showLineNumber', 0],
  ]);
  out += '<hp:lineNumberShape restartType="0" countBy="0" distance="0" startNumber="0"/>';
  const notes = [];
  const borders = [];
  for (const k of node.kids) {
    if (k.tag === TAG.PAGE_DEF) out += pagePr(k.data);
    else if (k.tag === TAG.FOOTNOTE_SHAPE) notes.push(k.data);
    else if (k.tag === TAG.PAGE_BORDER_FILL) borders.push(k.data);
  }
  if (notes[0]) out += notePr('hp:footNotePr', notes[0], FOOTNOTE_SHAPE);
  if (notes[1]) out += notePr('hp:endNotePr', notes[1], ENDNOTE_SHAPE);
  borders.forEach((b, i) => (out += pageBorderFill(b, PAGE_TYPES[i] || 'BOTH', st.fillRef)));
  const masters = masterPages(node, p, st);
  for (const m of masters) out += elem('hp:masterPage', [['idRef', m.id]]);
  const show = st.ctx?.extras?.presentation.get(st.section);
  if (show) out += keptXml(show);
  const a = attrs([
    ['id', ''],
    ['textDirection', p.textDirection],
    ['spaceColumns', spaceColumns],
    ['tabStop', tabStop],
    ['tabStopVal', tabStop >>> 1],
    ['tabStopUnit', 'HWPUNIT'],
    ['outlineShapeIDRef', outlineShape],
    ['memoShapeIDRef', st.ctx?.extras?.memoShape.get(st.section) ?? 0],
    ['textVerticalWidthHead', 0],
    ['masterPageCnt', masters.length],
  ]);
  return `<hp:secPr${a}>${out}</hp:secPr>`;
}

// The section's master pages, in the order both, even, odd of the kinds its
// properties name (one bit each), each a paragraph list of the definition.
function masterPages(node, p, st) {
  const lists = paragraphLists(node.kids);
  if (!st.ctx.masterPages) {
    for (let i = 0; i < lists.length; i++) st.loss('바탕쪽');
    return [];
  }
  const kinds = PAGE_TYPES.filter((t) => p[`master${t}`]);
  return lists.map((list, i) => {
    const id = `masterpage${st.masterBase + st.masterPages.length}`;
    const a = attrs([['id', id], ['type', kinds[i] || 'BOTH'], ['pageNumber', 0], ['pageDuplicate', 0], ['pageFront', 0]]);
    const inner = subList(listHeader(list.head.data, TEXT_LIST), st.paragraphs(list.paras), true);
    const m = { id, xml: `<?xml version="1.0" encoding="UTF-8" standalone="yes" ?><masterPage ${OWPML_NAMESPACES}${a}>${inner}</masterPage>` };
    st.masterPages.push(m);
    return m;
  });
}

function pagePr(data) {
  const { width, height, left, right, top, bottom, header, footer, gutter, props } = readRecord(PAGE_DEF_RECORD, data);
  const margin = elem('hp:margin', [['header', header], ['footer', footer], ['gutter', gutter], ['left', left], ['right', right], ['top', top], ['bottom', bottom]]);
  const p = unpack(PAGE_DEF, props);
  return elem(
    'hp:pagePr',
    [['landscape', p.landscape], ['width', width], ['height', height], ['gutterType', p.gutterType]],
    margin,
  );
}

function notePr(name, data, fields) {
  const n = readRecord(NOTE_SHAPE_RECORD, data);
  const p = unpack(fields, n.props);
  let out = elem('hp:autoNumFormat', [['type', numFormat(p.numFormat)], ['userChar', charOf(n.userChar)], ['prefixChar', charOf(n.prefixChar)], ['suffixChar', charOf(n.suffixChar)], ['supscript', p.supscript]]);
  out += elem('hp:noteLine', [['length', n.length], ['type', lineType(n.type)], ['width', lineWidth(n.width)], ['color', color(n.color)]]);
  out += elem('hp:noteSpacing', pairsOf(n, ['betweenNotes', 'belowLine', 'aboveLine']));
  out += elem('hp:numbering', [['type', p.numbering], ['newNum', n.newNum]]);
  out += elem('hp:placement', [['place', p.place], ['beneathText', p.beneathText]]);
  return `<${name}>${out}</${name}>`;
}

function pageBorderFill(data, type, ref) {
  const { props, offset, borderFill } = readRecord(PAGE_BORDER_FILL_RECORD, data);
  const p = unpack(PAGE_BORDER_FILL, props);
  return elem(
    'hp:pageBorderFill',
    [
      ['type', type],
      ['borderFillIDRef', ref(borderFill)],
      ['textBorder', p.textBorder],
      ['headerInside', p.headerInside],
      ['footerInside', p.footerInside],
      ['fillArea', p.fillArea],
    ],
    marginXml('hp:offset', offset),
  );
}

function colPr(data) {
  const f = new Fields(data);
  const { props, sameGap: gap } = readFields(CTRL_HEADERS.cold, f);
  const p = unpack(COLUMNS, props);
  const count = p.colCount || 1;
  const same = p.sameSz;
  // Unequal columns: a width and a gap each.
  const sizes = same ? [] : Array.from({ length: count }, () => readFields(COLUMN_SIZE, f));
  const line = readFields(COLUMN_LINE, f);
  let inner = '';
  if (count > 1 && line.type) inner += elem('hp:colLine', [['type', lineType(line.type)], ['width', lineWidth(line.width)], ['color', color(line.color)]]);
  for (const z of sizes) inner += elem('hp:colSz', Object.entries(z));
  return elem(
    'hp:colPr',
    [['id', ''], ['type', p.type], ['layout', p.layout], ['colCount', count], ['sameSz', same], ['sameGap', same ? gap : 0]],
    inner,
  );
}

// ---- headers, footers, notes, numbers ----

function headerFooter(node, name, st) {
  const { props, id: hfId } = readRecord(CTRL_HEADERS.head, node.data);
  const list = paragraphLists(node.kids)[0];
  const inner = list ? subList(listHeader(list.head.data, TEXT_LIST), st.paragraphs(list.paras), true) : '';
  return elem(name, [['id', hfId], ['applyPageType', unpack(HEADER_FOOTER, props).applyPageType]], inner);
}

function note(node, name, st) {
  const { number, prefixChar: prefix, suffixChar: suffix, instId } = readRecord(CTRL_HEADERS['fn  '], node.data);
  const list = paragraphLists(node.kids)[0];
  const inner = list ? subList(listHeader(list.head.data, NOTE_LIST), st.paragraphs(list.paras), false) : '';
  const a = [['number', number]];
  if (prefix) a.push(['prefixChar', prefix]);
  a.push(['suffixChar', suffix], ['instId', instId]);
  return elem(name, a, inner);
}


function autoNum(data, name) {
  const a = readRecord(CTRL_HEADERS.atno, data);
  const p = unpack(AUTO_NUM, a.props);
  const fmt = elem('hp:autoNumFormat', [
    ['type', numFormat(p.numFormat)], ['userChar', charOf(a.userChar)], ['prefixChar', charOf(a.prefixChar)], ['suffixChar', charOf(a.suffixChar)], ['supscript', p.supscript],
  ]);
  return elem(name, [['num', a.num], ['numType', p.numType]], fmt);
}

function newNum(data, name) {
  const { props, num } = readRecord(CTRL_HEADERS.nwno, data);
  return elem(name, [['num', num], ['numType', unpack(NEW_NUM, props).numType]]);
}

function pageHiding(data, name) {
  return elem(name, Object.entries(unpack(PAGE_HIDING, readRecord(CTRL_HEADERS.pghd, data).props)));
}


function pageNum(data, name) {
  const { props, sideChar } = readRecord(CTRL_HEADERS.pgnp, data);
  const p = unpack(PAGE_NUM, props);
  return elem(name, [['pos', p.pos], ['formatType', numFormat(p.formatType)], ['sideChar', charOf(sideChar)]]);
}

function pageNumCtrl(data, name) {
  return elem(name, [['pageStartsOn', unpack(PAGE_NUM_CTRL, readRecord(CTRL_HEADERS.pgct, data).props).pageStartsOn]]);
}

function hiddenComment(node, name, st) {
  const list = paragraphLists(node.kids)[0];
  const inner = list ? subList(listHeader(list.head.data, NOTE_LIST), st.paragraphs(list.paras), false) : '';
  return elem(name, [], inner);
}

function indexMark(data, name) {
  const { firstKey, secondKey } = readRecord(CTRL_HEADERS.idxm, data);
  return elem(name, [], `<hp:firstKey>${escText(firstKey)}</hp:firstKey><hp:secondKey>${escText(secondKey)}</hp:secondKey>`);
}

// ---- ruby text and overlapping characters ----

function dutmal(data, name) {
  const d = readRecord(CTRL_HEADERS.tdut, data);
  return elem(
    name,
    [['posType', unpack(DUTMAL_POS, d.posType).posType], ...pairsOf(d, ['szRatio', 'option', 'styleIDRef']), ['align', unpack(DUTMAL_ALIGN, d.align).align]],
    `<hp:mainText>${escText(d.mainText)}</hp:mainText><hp:subText>${escText(d.subText)}</hp:subText>`,
  );
}

// Overlapping characters: the frame kind is a code; the text starts with
// the frame's own character (U+3000 for none), which OWPML leaves out.
const FRAME_CHARS = new Set(COMPOSE_FRAMES.map(([, c]) => c));

function compose(data, name) {
  const c = readRecord(CTRL_HEADERS.tcps, data);
  const text = FRAME_CHARS.has(c.text.charCodeAt(0)) ? c.text.slice(1) : c.text;
  const inner = c.charPrs.map((id) => elem('hp:charPr', [['prIDRef', id]])).join('');
  return elem(
    name,
    [
      ['circleType', unpack(COMPOSE_FRAME, c.frame).circleType], ['charSz', c.charSz], ['composeType', unpack(COMPOSE, c.composeType).composeType],
      ['charPrCnt', c.charPrCount], ['composeText', text],
    ],
    inner,
  );
}

// ---- fields ----


// The name a control keeps in its CTRL_DATA parameter set (a bookmark's
// name, a field's name), read as far as its set reads. A record HWPX does
// not give back as it stands is named lost: a set holding more than the
// name, or not reading to its end, or an empty name where the word
// processor keeps none (`keepsEmpty` false).
function ctrlDataName(node, st, keepsEmpty = true) {
  let name = '';
  node.kids.filter(isControlData).forEach((d, i) => {
    const r = nameOfRecord(d.data);
    if (i === 0) name = r.name;
    if (i > 0 || !r.whole || (r.name === '' && !keepsEmpty)) st.loss('개체 데이터');
  });
  return name;
}

function fieldBegin(node, id, name, st) {
  const type = FIELD_TYPES[id];
  if (!type) {
    st.loss(id === '%%me' ? '메모' : id.startsWith('%%') || id === '%sig' || id === '%spl' ? '변경 추적' : `알 수 없는 필드 ${id}`);
    st.fields.push(null);
    return '';
  }
  const { props, extra, command, id: fid } = readRecord(CTRL_HEADERS['%'], node.data);
  const p = unpack(FIELD, props);
  st.fields.push({ fid, ctrl: node.data.readUInt32LE(0) });
  // From 5.1.1 on the word processor gives a click-here field a meta tag
  // and repeats its guide text (the command's Direction) as a parameter.
  const newest = type === 'CLICK_HERE' && st.ctx?.version && newestForm(st.ctx.version);
  const direction = newest ? commandString(command, 'Direction') : null;
  // What our record keeps of the field: parameters beside its command, a meta tag.
  const kept = st.ctx?.extras?.fields.get(fieldKey(st.section, fid));
  const more = kept ? kept.params.map(([n, v]) => elem('hp:stringParam', [['name', n], ...spaceAttr(v)], escText(v))).join('') : '';
  const meta = kept && kept.metaTag !== null ? kept.metaTag : newest ? '' : null;
  const params =
    `<hp:parameters cnt="${(direction === null ? 2 : 3) + (kept ? kept.params.length : 0)}" name="">` +
    elem('hp:integerParam', [['name', 'Prop']], String(extra)) +
    elem('hp:stringParam', [['name', 'Command'], ...spaceAttr(command)], escText(command)) +
    (direction === null ? '' : elem('hp:stringParam', [['name', 'Direction']], escText(direction))) +
    more +
    '</hp:parameters>' +
    (kept && kept.metaTagText !== null ? `<hp:metaTag>${escText(kept.metaTagText)}</hp:metaTag>` : '');
  return elem(
    name,
    [['id', fid], ['type', type], ['name', ctrlDataName(node, st, type === 'CLICK_HERE')], ['editable', p.editable], ['dirty', p.dirty], ['zorder', -1], ['fieldid', node.data.readUInt32LE(0)], ['metaTag', meta]],
    params,
  );
}

// A value of a field command ("...<name>:wstring:<length>:<text>..."), or null.
function commandString(command, name) {
  const m = new RegExp(`${name}:wstring:(\\d+):`).exec(command);
  return m ? command.substr(m.index + m[0].length, Number(m[1])) : null;
}

// A field end closes the innermost open field.
function fieldEnd(st) {
  const open = st.fields.pop();
  if (!open) return '';
  return `<hp:ctrl>${elem('hp:fieldEnd', [['beginIDRef', open.fid], ['fieldid', open.ctrl]])}</hp:ctrl>`;
}

// ---- line segments ----

export function lineSegs(data) {
  const out = readRecord(PARA_LINE_SEG, data).segs.map((seg) => elem('hp:lineseg', seg)).join('');
  return out ? `<hp:linesegarray>${out}</hp:linesegarray>` : '';
}
