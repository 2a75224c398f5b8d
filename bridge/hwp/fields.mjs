// The fields of HWP records in their order, each record described once:
// a list of [name, type, count]. The reader takes a record apart with
// `readFields`, the writer builds it with `writeFields`, both from the same
// list, so a field cannot be read at one place and written at another.
// Types: u8 u16 u32 i8 i16 i32 f32 f64; "str" (a 16-bit length, then that
// many UTF-16 code units); "zeros" (bytes read past and written as zeros,
// `count` of them); or another description (a part repeated `count` times).
// A count is a number, the name of an earlier field that holds it, or
// "rest" (as many parts of a fixed size as the record holds whole). A field with a count
// other than 1 is a list. The packed words among the fields are numbers
// here; their bits are described in `layouts`.
//
// Reading keeps the record reader's rule: past the end a number reads as 0
// and a string as empty; a list of parts of a fixed size stops at the last
// whole part.
// Writing takes a missing value as 0 (or empty) and a count field left out
// as the length of the list it counts.
import { Fields } from './records.mjs';
import { ARC_POINTS, ELLIPSE_POINTS } from './codes.mjs';

// Each field keeps the bytes one of its parts takes (`part`), for reading
// a list.
function describe(...fields) {
  const out = fields.map(([name, type, count = 1]) => ({
    name, type, count, list: null, part: typeof type === 'string' ? SIZES[type] : fixedSize(type),
  }));
  // A count field written for its list: the list's length.
  for (const f of out) if (typeof f.count === 'string' && f.count !== 'rest') out.find((g) => g.name === f.count).list = f.name;
  return Object.freeze(out.map((f) => Object.freeze(f)));
}

const SIZES = { u8: 1, u16: 2, u32: 4, i8: 1, i16: 2, i32: 4, f32: 4, f64: 8 };

// The bytes one part of a description takes, when they are fixed.
function fixedSize(fields) {
  let n = 0;
  for (const f of fields) {
    const one = typeof f.type === 'string' ? SIZES[f.type] ?? (f.type === 'zeros' ? 1 : NaN) : fixedSize(f.type);
    if (typeof f.count !== 'number') return NaN;
    n += one * f.count;
  }
  return n;
}

function readOne(type, f) {
  return typeof type === 'string' ? f[type]() : readFields(type, f);
}

// The fields of `desc` read from a record reader (`Fields`) at its place:
// an object by field name.
export function readFields(desc, f) {
  const out = {};
  // Indexed loops here and in `unpack`: every record passes through them,
  // and a short run's code keeps an iterator's result objects.
  for (let k = 0; k < desc.length; k++) {
    const d = desc[k];
    if (d.type === 'zeros') {
      f.skip(d.count);
      continue;
    }
    if (d.count === 1) {
      out[d.name] = readOne(d.type, f);
      continue;
    }
    const { part } = d;
    let n = d.count === 'rest' ? Math.floor(f.left / part) : typeof d.count === 'number' ? d.count : Math.max(0, out[d.count]);
    // Parts of a fixed size stop where the record does; numbers and parts
    // holding texts read past it as zeros.
    if (typeof d.type !== 'string' && part > 0) n = Math.min(n, Math.floor(f.left / part));
    const list = new Array(n);
    for (let i = 0; i < n; i++) list[i] = readOne(d.type, f);
    out[d.name] = list;
  }
  return out;
}

function writeOne(type, b, v) {
  if (typeof type !== 'string') writeFields(type, b, v || {});
  else if (type === 'str') b.str(v ?? '');
  else b[type](v ?? 0);
}

// `values` (numbers and strings by field name) written to a record
// builder (`Bytes`) in the order of `desc`; returns the builder.
export function writeFields(desc, b, values) {
  for (const d of desc) {
    if (d.type === 'zeros') {
      b.zeros(d.count);
      continue;
    }
    let v = values[d.name];
    if (v === undefined && d.list) v = values[d.list]?.length ?? 0;
    if (d.count === 1) writeOne(d.type, b, v);
    else {
      // A list of a fixed length takes that many, given or not.
      const n = typeof d.count === 'number' ? d.count : v?.length ?? 0;
      for (let i = 0; i < n; i++) writeOne(d.type, b, v?.[i]);
    }
  }
  return b;
}


// The fields of a record's data from byte `at` on.
export const readRecord = (desc, data, at = 0) => readFields(desc, new Fields(data, at));

// ---- paragraphs ----

// PARA_HEADER: the character count (its top bit ends a list), one bit for
// each kind of control character in the text, shapes, the break kinds
// (layouts' PARA_BREAKS), the counts of the records that follow, the id.
export const PARA_HEADER = describe(
  ['chars', 'u32'], ['controlMask', 'u32'], ['paraShape', 'u16'], ['style', 'u8'], ['breaks', 'u8'], ['charShapes', 'u16'],
  ['rangeTags', 'u16'], ['lineSegs', 'u16'], ['id', 'u32'], ['merged', 'u16'],
);
// PARA_CHAR_SHAPE: where each character shape starts.
export const PARA_CHAR_SHAPE = describe(['shapes', describe(['pos', 'u32'], ['id', 'u32']), 'rest']);
// PARA_RANGE_TAG: spans of the text and their kind (layouts' RANGE_TAG).
export const PARA_RANGE_TAG = describe(['tags', describe(['start', 'u32'], ['end', 'u32'], ['tag', 'u32']), 'rest']);
// PARA_LINE_SEG: the stored line layout, by OWPML's names.
export const LINE_SEG = describe(
  ['textpos', 'u32'], ['vertpos', 'i32'], ['vertsize', 'i32'], ['textheight', 'i32'], ['baseline', 'i32'], ['spacing', 'i32'],
  ['horzpos', 'i32'], ['horzsize', 'i32'], ['flags', 'u32'],
);
export const PARA_LINE_SEG = describe(['segs', LINE_SEG, 'rest']);

// ---- paragraph lists ----

// LIST_HEADER opens with the list's paragraph count and properties
// (layouts' LIST; a cell's CELL); what follows depends on what holds it.
const LIST_FIELDS = [['paras', 'i32'], ['props', 'u32']];
// A header's, footer's or master page's: the text area's size.
export const TEXT_LIST = describe(
  ...LIST_FIELDS, ['textWidth', 'u32'], ['textHeight', 'u32'], ['hasTextRef', 'u8'], ['hasNumRef', 'u8'], ['', 'zeros', 16],
);
// A note's or hidden comment's.
export const NOTE_LIST = describe(...LIST_FIELDS, ['', 'zeros', 8]);
// A caption's: its side (layouts' CAPTION), width, gap and widest line.
export const CAPTION_LIST = describe(...LIST_FIELDS, ['caption', 'u32'], ['width', 'u32'], ['gap', 'u16'], ['lastWidth', 'u32']);
// A drawing's text: its margins (left, right, top, bottom) and widest line.
export const DRAW_TEXT_LIST = describe(...LIST_FIELDS, ['margin', 'u16', 4], ['lastWidth', 'u32']);
// A table cell's: its address, span, size, margins, border fill and text
// width; a flag byte and the parameter set naming the cell follow.
export const CELL_LIST = describe(
  ...LIST_FIELDS, ['col', 'u16'], ['row', 'u16'], ['colSpan', 'u16'], ['rowSpan', 'u16'], ['width', 'u32'], ['height', 'u32'],
  ['margin', 'u16', 4], ['borderFill', 'u16'], ['textWidth', 'u32'],
);

// ---- tables ----

// TABLE: its properties (layouts' TABLE), size, cell spacing, inner
// margins, the number of cells in each row, border fill and zones. A
// zone's rows come first, whatever the format document says: the word
// processor reads a zone of a five-column table as row 18, columns 0 to 4.
export const TABLE_RECORD = describe(
  ['props', 'u32'], ['rows', 'u16'], ['cols', 'u16'], ['cellSpacing', 'u16'], ['inMargin', 'u16', 4], ['rowSizes', 'u16', 'rows'],
  ['borderFill', 'u16'], ['zoneCount', 'u16'],
  ['zones', describe(['startRow', 'u16'], ['startCol', 'u16'], ['endRow', 'u16'], ['endCol', 'u16'], ['borderFill', 'u16']), 'zoneCount'],
);

// ---- controls ----

// The CTRL_HEADER of an object (table, drawing, equation, form object):
// its control id, properties (layouts' OBJECT), offsets, size, z-order,
// outer margins, id, a word for keeping it with its page (not in OWPML)
// and its description.
export const OBJECT_HEADER = describe(
  ['ctrlId', 'u32'], ['props', 'u32'], ['vertOffset', 'u32'], ['horzOffset', 'u32'], ['width', 'u32'], ['height', 'u32'], ['zOrder', 'i32'],
  ['margin', 'u16', 4], ['id', 'u32'], ['pageKeep', 'i32'], ['desc', 'str'],
);

// The control headers of the section's controls by control id, each
// opening with its id; packed words are named as in `layouts`.
const ID = ['ctrlId', 'u32'];
const HEADER_FOOTER = describe(ID, ['props', 'u32'], ['id', 'u32']);
const NOTE = describe(ID, ['number', 'u32'], ['prefixChar', 'u16'], ['suffixChar', 'u16'], ['', 'zeros', 4], ['instId', 'u32']);
export const CTRL_HEADERS = Object.freeze({
  // The section definition: its properties (SECTION), column gap, grids,
  // tab stop, outline shape and start numbers.
  secd: describe(
    ID, ['props', 'u32'], ['spaceColumns', 'u16'], ['lineGrid', 'u16'], ['charGrid', 'u16'], ['tabStop', 'u32'], ['outlineShape', 'u16'],
    ['page', 'u16'], ['pic', 'u16'], ['tbl', 'u16'], ['equation', 'u16'], ['', 'zeros', 19],
  ),
  // The column definition (COLUMNS in its first word); unequal columns'
  // sizes (COLUMN_SIZE each) and COLUMN_LINE follow.
  cold: describe(ID, ['props', 'u16'], ['sameGap', 'u16']),
  head: HEADER_FOOTER,
  foot: HEADER_FOOTER,
  'fn  ': NOTE,
  'en  ': NOTE,
  atno: describe(ID, ['props', 'u32'], ['num', 'u16'], ['userChar', 'u16'], ['prefixChar', 'u16'], ['suffixChar', 'u16']),
  nwno: describe(ID, ['props', 'u32'], ['num', 'u16']),
  pghd: describe(ID, ['props', 'u32']),
  pgct: describe(ID, ['props', 'u32']),
  pgnp: describe(ID, ['props', 'u32'], ['userChar', 'u16'], ['prefixChar', 'u16'], ['suffixChar', 'u16'], ['sideChar', 'u16']),
  bokm: describe(ID),
  tcmt: describe(ID),
  idxm: describe(ID, ['firstKey', 'str'], ['secondKey', 'str']),
  // Ruby text: DUTMAL_POS and DUTMAL_ALIGN words.
  tdut: describe(ID, ['mainText', 'str'], ['subText', 'str'], ['posType', 'u32'], ['szRatio', 'u32'], ['option', 'u32'], ['styleIDRef', 'u32'], ['align', 'u32']),
  // Overlapping characters: the text, its frame, size, kind and shapes.
  tcps: describe(ID, ['text', 'str'], ['frame', 'u8'], ['charSz', 'i8'], ['composeType', 'u8'], ['charPrCount', 'u8'], ['charPrs', 'u32', 'charPrCount']),
  // A field (every id from "%"): FIELD, a byte of its own, the command, the id.
  '%': describe(ID, ['props', 'u32'], ['extra', 'u8'], ['command', 'str'], ['id', 'u32'], ['', 'zeros', 4]),
});
export const COLUMN_SIZE = describe(['width', 'u16'], ['gap', 'u16']);
export const COLUMN_LINE = describe(['props2', 'u16'], ['type', 'u8'], ['width', 'u8'], ['color', 'u32']);

// The section definition's records: the page, the note shapes (footnotes,
// then endnotes; FOOTNOTE_SHAPE and ENDNOTE_SHAPE words), the page borders
// and fills (PAGE_BORDER_FILL words).
export const PAGE_DEF_RECORD = describe(
  ['width', 'u32'], ['height', 'u32'], ['left', 'u32'], ['right', 'u32'], ['top', 'u32'], ['bottom', 'u32'], ['header', 'u32'], ['footer', 'u32'],
  ['gutter', 'u32'], ['props', 'u32'],
);
export const NOTE_SHAPE_RECORD = describe(
  ['props', 'u32'], ['userChar', 'u16'], ['prefixChar', 'u16'], ['suffixChar', 'u16'], ['newNum', 'u16'], ['length', 'i32'], ['aboveLine', 'u16'],
  ['belowLine', 'u16'], ['betweenNotes', 'u16'], ['type', 'u8'], ['width', 'u8'], ['color', 'u32'],
);
export const PAGE_BORDER_FILL_RECORD = describe(['props', 'u32'], ['offset', 'u16', 4], ['borderFill', 'u16']);

// ---- drawn objects ----

const POINT = describe(['x', 'i32'], ['y', 'i32']);
// SHAPE_COMPONENT: a top-level component names its kind twice, a group's
// member once; then its place, sizes, properties (layouts' SHAPE),
// rotation and its matrices: one to move it, a scaling and a rotation for
// each step of its groups.
const COMPONENT_FIELDS = [
  ['x', 'u32'], ['y', 'u32'], ['groupLevel', 'u16'], ['version', 'u16'], ['orgWidth', 'u32'], ['orgHeight', 'u32'], ['curWidth', 'u32'],
  ['curHeight', 'u32'], ['props', 'u32'], ['angle', 'i16'], ['centerX', 'i32'], ['centerY', 'i32'], ['matrixCount', 'u16'], ['trans', 'f64', 6],
  ['matrices', describe(['sca', 'f64', 6], ['rot', 'f64', 6]), 'matrixCount'],
];
export const TOP_COMPONENT = describe(['ctrlId', 'u32'], ['kind', 'u32'], ...COMPONENT_FIELDS);
export const MEMBER_COMPONENT = describe(['kind', 'u32'], ...COMPONENT_FIELDS);
// After a group's component: its members' kinds and its instance id.
export const GROUP = describe(['count', 'u16'], ['members', 'u32', 'count'], ['instId', 'u32']);
// After a drawing's component: its outline (layouts' LINE, OUTLINE_STYLE);
// then its fill and DRAWING_SHADOW (layouts' SHADOW).
export const DRAWING_LINE = describe(['color', 'u32'], ['width', 'i32'], ['props', 'u32'], ['outlineStyle', 'u8']);
export const DRAWING_SHADOW = describe(
  ['type', 'u32'], ['color', 'u32'], ['offsetX', 'i32'], ['offsetY', 'i32'], ['instId', 'u32'], ['lineAlpha', 'u8'], ['alpha', 'u8'],
);
// A drawing's own record, by its component's kind.
export const GEOMETRY = Object.freeze({
  $rec: describe(['ratio', 'u8'], ['pt0', POINT], ['pt1', POINT], ['pt2', POINT], ['pt3', POINT]),
  // ELLIPSE, then its points.
  $ell: describe(['props', 'u32'], ...ELLIPSE_POINTS.map((n) => [n, POINT])),
  // ARC, then its points.
  $arc: describe(['type', 'u8'], ...ARC_POINTS.map((n) => [n, POINT])),
  // LINE_SHAPE after the ends.
  $lin: describe(['startPt', POINT], ['endPt', POINT], ['props', 'u32']),
  // A connector: its ends, CONNECT, the objects and points it joins, its bends.
  $col: describe(
    ['startPt', POINT], ['endPt', POINT], ['type', 'u32'], ['startSubject', 'u32'], ['startIdx', 'u32'], ['endSubject', 'u32'], ['endIdx', 'u32'],
    ['count', 'u32'], ['points', describe(['x', 'i32'], ['y', 'i32'], ['type', 'u16']), 'count'], ['', 'zeros', 4],
  ),
  $pol: describe(['count', 'i32'], ['points', POINT, 'count']),
  // A curve: its points; the kind of each segment between them (a byte
  // each) and four zero bytes follow.
  $cur: describe(['count', 'i32'], ['points', POINT, 'count']),
});
// SHAPE_COMPONENT_PICTURE: the outline (layouts' LINE), the image's
// corners, clip and inner margins, its settings (IMAGE_EFFECT), storage
// and instance id; its effects and PICTURE_DIM (the pixel size) follow.
export const PICTURE = describe(
  ['color', 'u32'], ['width', 'i32'], ['props', 'u32'], ['rect', POINT, 4], ['clip', describe(['left', 'i32'], ['top', 'i32'], ['right', 'i32'], ['bottom', 'i32'])],
  ['inMargin', 'u16', 4], ['bright', 'i8'], ['contrast', 'i8'], ['effect', 'u8'], ['binId', 'u16'], ['alpha', 'u8'], ['instId', 'u32'],
);
export const PICTURE_DIM = describe(['dimwidth', 'u32'], ['dimheight', 'u32']);
// SHAPE_COMPONENT_OLE: OLE, its extent, storage and outline (LINE).
export const OLE_RECORD = describe(['props', 'u32'], ['x', 'i32'], ['y', 'i32'], ['binId', 'u16'], ['color', 'u32'], ['width', 'i32'], ['lineProps', 'u32']);
// EQEDIT: EQUATION, the script and how it is drawn.
export const EQEDIT = describe(
  ['props', 'u32'], ['script', 'str'], ['baseUnit', 'u32'], ['textColor', 'u32'], ['baseLine', 'i32'], ['version', 'str'], ['font', 'str'],
);
// FORM_OBJECT: the form object's id twice, then its settings as text,
// with the text's length before the text's own.
export const FORM_OBJECT = describe(['kind', 'u32'], ['kind2', 'u32'], ['length', 'u32'], ['text', 'str']);

// ---- DocInfo ----

// DOCUMENT_PROPERTIES: the section count, the start numbers and where the
// caret was.
export const DOCUMENT_PROPERTIES = describe(
  ['secCnt', 'u16'], ['beginNum', describe(['page', 'u16'], ['footnote', 'u16'], ['endnote', 'u16'], ['pic', 'u16'], ['tbl', 'u16'], ['equation', 'u16'])],
  ['caret', describe(['list', 'u32'], ['para', 'u32'], ['pos', 'u32'])],
);
// ID_MAPPINGS: how many items of each kind follow (fonts: per language).
export const ID_MAPPINGS = describe(
  ['binData', 'i32'], ['fonts', 'i32', 7], ['borderFills', 'i32'], ['charShapes', 'i32'], ['tabDefs', 'i32'], ['numberings', 'i32'], ['bullets', 'i32'],
  ['paraShapes', 'i32'], ['styles', 'i32'], ['memoShapes', 'i32'], ['trackChanges', 'i32'], ['trackChangeAuthors', 'i32'],
);
// BIN_DATA: its kind (layouts' BIN_DATA), then a link's paths or a stored
// item's storage id and extension.
export const BIN_DATA_RECORD = Object.freeze({
  head: describe(['props', 'u16']),
  link: describe(['path', 'str'], ['relPath', 'str']),
  stored: describe(['binId', 'u16'], ['ext', 'str']),
});
// FACE_NAME: FACE and the name; the parts FACE names follow in this order.
export const FACE_NAME = Object.freeze({
  head: describe(['props', 'u8'], ['name', 'str']),
  // SUBST_FACE and the name.
  subst: describe(['type', 'u8'], ['name', 'str']),
  // FAMILY, then the font's type information.
  typeInfo: describe(
    ['familyType', 'u8'], ['serifStyle', 'u8'], ['weight', 'u8'], ['proportion', 'u8'], ['contrast', 'u8'], ['strokeVariation', 'u8'], ['armStyle', 'u8'],
    ['letterform', 'u8'], ['midline', 'u8'], ['xHeight', 'u8'],
  ),
  base: describe(['name', 'str']),
});
// A border's line: its kind, width (codes' line tables) and colour.
const BORDER_LINE = describe(['type', 'u8'], ['width', 'u8'], ['color', 'u32']);
// BORDER_FILL: BORDER_FILL's word, the four sides and the diagonal; the
// fill follows (FILL).
export const BORDER_FILL_RECORD = describe(
  ['props', 'u16'], ['left', BORDER_LINE], ['right', BORDER_LINE], ['top', BORDER_LINE], ['bottom', BORDER_LINE], ['diagonal', BORDER_LINE],
);
// An image's settings (IMAGE_EFFECT) and storage, in fills and bullets.
const IMAGE_FIELDS = [['bright', 'i8'], ['contrast', 'i8'], ['effect', 'u8'], ['bin', 'u16']];
// A fill, in border fills and drawings: the kinds present (FILL_KINDS),
// each present one's values in this order, then the size of what follows
// (a gradation's centre, one byte) and the transparency of each present.
// A gradation's colours follow its values: their places when more than
// two, then the colours.
export const FILL = Object.freeze({
  kinds: describe(['kind', 'u32']),
  win: describe(['face', 'u32'], ['hatch', 'u32'], ['style', 'i32']),
  grad: describe(['type', 'u8'], ['angle', 'i32'], ['cx', 'i32'], ['cy', 'i32'], ['step', 'i32'], ['num', 'i32']),
  img: describe(['mode', 'u8'], ...IMAGE_FIELDS),
  extra: describe(['size', 'u32']),
});
// CHAR_SHAPE: per language fonts, widths, spacing, sizes and offsets; the
// height, CHAR_SHAPE's word, the shadow's offset and colours; records
// before 5.0.2.1 end before the border fill, older ones before the
// strikeout's colour.
export const CHAR_SHAPE_RECORD = describe(
  ['fontRef', 'u16', 7], ['ratio', 'u8', 7], ['spacing', 'i8', 7], ['relSz', 'u8', 7], ['offset', 'i8', 7], ['height', 'i32'], ['props', 'u32'],
  ['shadowX', 'i8'], ['shadowY', 'i8'], ['textColor', 'u32'], ['underlineColor', 'u32'], ['shadeColor', 'u32'], ['shadowColor', 'u32'],
  ['borderFill', 'u16'], ['strikeColor', 'u32'],
);
// TAB_DEF: TAB_DEF's word and the tabs (TAB_ITEM, a leader of the line table).
export const TAB_DEF_RECORD = describe(
  ['props', 'u32'], ['count', 'i32'], ['items', describe(['pos', 'i32'], ['type', 'u8'], ['leader', 'u8'], ['', 'zeros', 2]), 'count'],
);
// A numbering level's or bullet's head: PARA_HEAD, widths, its character shape.
const HEAD_FIELDS = [['props', 'u32'], ['widthAdjust', 'i16'], ['textOffset', 'i16'], ['charShape', 'u32']];
// NUMBERING: seven levels and the start; from 5.0.2.5 on each level's
// start (NUMBERING_STARTS); from 5.1 on levels 8 to 10 and their starts.
export const NUMBERING_LEVEL = describe(...HEAD_FIELDS, ['format', 'str']);
export const NUMBERING_RECORD = describe(['levels', NUMBERING_LEVEL, 7], ['start', 'u16']);
export const NUMBERING_STARTS = describe(['starts', 'u32', 7]);
// BULLET: the head, the character, the image and the checked character.
export const BULLET_RECORD = describe(['head', describe(...HEAD_FIELDS)], ['char', 'u16'], ['imageId', 'i32'], ['image', describe(...IMAGE_FIELDS)], ['checked', 'u16']);
// PARA_SHAPE: PARA_SHAPE's word, margins, the line spacing of older
// records, references, border offsets, PARA_SHAPE2 and 3, the line
// spacing; from 5.1 on the outline level follows (PARA_SHAPE_LEVEL).
export const PARA_SHAPE_RECORD = describe(
  ['props1', 'u32'], ['left', 'i32'], ['right', 'i32'], ['indent', 'i32'], ['prev', 'i32'], ['next', 'i32'], ['oldLineSpacing', 'i32'],
  ['tabDef', 'u16'], ['numbering', 'u16'], ['borderFill', 'u16'], ['borderOffset', 'i16', 4], ['props2', 'u32'], ['props3', 'u32'],
  ['lineSpacing', 'u32'],
);
export const PARA_SHAPE_LEVEL = describe(['level', 'u32']);
// STYLE: the names, STYLE's byte, the next style, language, shapes and
// STYLE_LOCK's word.
export const STYLE_RECORD = describe(
  ['name', 'str'], ['engName', 'str'], ['props', 'u8'], ['next', 'u8'], ['lang', 'i16'], ['paraShape', 'u16'], ['charShape', 'u16'], ['lockForm', 'u16'],
);
// MEMO_SHAPE: width, the line's kind and width, colours, MEMO_SHAPE's word.
export const MEMO_SHAPE_RECORD = describe(
  ['width', 'u32'], ['lineType', 'u8'], ['lineWidth', 'u8'], ['lineColor', 'u32'], ['fillColor', 'u32'], ['activeColor', 'u32'], ['memoType', 'u32'],
);
export const COMPATIBLE_DOCUMENT_RECORD = describe(['props', 'u32']);
export const TRACKCHANGE_RECORD = describe(['flags', 'u32']);

// A picture's effects, after its instance id: the kinds present (layouts'
// EFFECTS), then each present kind's values in the order of EFFECT_KINDS;
// shadows and glows end in a colour (EFFECT_COLOR).
const SKEW_SCALE = [['skewX', 'f32'], ['skewY', 'f32'], ['scaleX', 'f32'], ['scaleY', 'f32']];
export const EFFECTS_RECORD = Object.freeze({
  kinds: describe(['kinds', 'u32']),
  // EFFECT_SHADOW and EFFECT_ALIGN words among the values.
  shadow: describe(
    ['style', 'i32'], ['alpha', 'f32'], ['radius', 'f32'], ['direction', 'f32'], ['distance', 'f32'], ['alignStyle', 'i32'], ...SKEW_SCALE,
    ['rotationStyle', 'i32'],
  ),
  glow: describe(['alpha', 'f32'], ['radius', 'f32']),
  softEdge: describe(['radius', 'f32']),
  reflection: describe(
    ['alignStyle', 'i32'], ['radius', 'f32'], ['direction', 'f32'], ['distance', 'f32'], ...SKEW_SCALE, ['rotationStyle', 'i32'],
    ['startAlpha', 'f32'], ['startPos', 'f32'], ['endAlpha', 'f32'], ['endPos', 'f32'], ['fadeDirection', 'f32'],
  ),
});
// A colour's kind, its value (layouts' RGB) and colour effects (codes'
// COLOR_EFFECTS from COLOR_EFFECT_BASE).
export const EFFECT_COLOR = describe(['kind', 'i32'], ['rgb', 'u32'], ['count', 'u32'], ['effects', describe(['type', 'i32'], ['value', 'f32']), 'count']);
// SHAPE_COMPONENT_TEXTART: the frame's corners, the text and font
// (TEXT_ART_FONT), the shape (TEXT_SHAPE), spacing, alignment
// (TEXT_ART_ALIGN) and the letters' shadow (SHADOW; its offsets before its
// colour here).
export const TEXT_ART = describe(
  ['pt0', POINT], ['pt1', POINT], ['pt2', POINT], ['pt3', POINT], ['text', 'str'], ['fontName', 'str'], ['fontStyle', 'str'], ['fontType', 'u32'],
  ['textShape', 'u32'], ['lineSpacing', 'u32'], ['charSpacing', 'i32'], ['align', 'u32'],
  ['shadow', describe(['type', 'u32'], ['offsetX', 'i32'], ['offsetY', 'i32'], ['color', 'u32'], ['alpha', 'u32'])],
);

// ---- in the text ----

// The twelve bytes of a control character that takes eight code units: a
// tab's width and its leader and kind (layouts' TAB_CHAR); a control's id.
export const TAB_INFO = describe(['width', 'u32'], ['kind', 'u16'], ['', 'zeros', 6]);
export const CONTROL_INFO = describe(['ctrlId', 'u32'], ['', 'zeros', 8]);
