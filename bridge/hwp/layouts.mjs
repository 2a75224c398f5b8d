// The packed fields of HWP records, each described once: a record's
// property word (or a byte or word holding one code) is a list of fields
// [name, first bit, width, value table, name read for a number outside the
// table (the table's first unless given), number written for a name not in
// the table (0 unless given)]. A field without a table is its number (a
// flag when one bit wide). The reader takes a word apart with `unpack`, the
// writer builds it with `pack`, both from the same line, so a field cannot
// be read one way and written another. Names are OWPML's attribute names
// where the field has one.
import { flag, num, pick } from './common.mjs';
import {
  ARROWS, ARROW_SIZES, CAPTION_SIDES, COMPOSE_FRAMES, CONNECT_TYPES, EFFECT_KINDS, FAMILY_TYPES, FONT_TYPES, HATCH_STYLES, HEADING_TYPES, HEAD_ALIGNS, LINE_SPACINGS,
  LINE_STYLES, MEMO_TYPES, NUM_TYPES, OLE_TYPES, PAGE_NUM_POS, PARA_ALIGNS, SHADOWS, SYM_MARKS, TAB_TYPES, TEXT_SHAPES, VERT_ALIGNS,
} from './codes.mjs';

function layout(...fields) {
  return Object.freeze(
    fields.map(([name, at, width, values = null, none, dflt = 0]) =>
      Object.freeze({ name, at, width, mask: width >= 32 ? 0xffffffff : (1 << width) - 1, values, none: none === undefined ? values?.[0] : none, dflt }),
    ),
  );
}

// The number one field of a word holds.
export const bitsOf = (f, word) => (word >>> f.at) & f.mask;

// A word's fields by name: a table's name, else the number.
export function unpack(fields, word) {
  const out = {};
  for (let i = 0; i < fields.length; i++) {
    const f = fields[i];
    const n = bitsOf(f, word);
    out[f.name] = f.values ? (f.values[n] ?? f.none) : n;
  }
  return out;
}

// The number a field holds, whatever its table says of it.
export function numberOf(fields, name, word) {
  return bitsOf(fields.find((x) => x.name === name), word);
}

// The word of `values` (attribute texts, numbers or booleans by field
// name); `dflt` overrides a field's number for a name it does not know.
export function pack(fields, values, dflt = {}) {
  let word = 0;
  for (const f of fields) {
    const v = values[f.name];
    const d = dflt[f.name] ?? f.dflt;
    let n;
    if (f.values) n = pick(f.values, v, d);
    else if (typeof v === 'number' || typeof v === 'boolean') n = Number(v);
    else n = f.width === 1 ? flag(v) : num(v, d);
    word |= (n & f.mask) << f.at;
  }
  return word >>> 0;
}

// A record's header: its tag, level and size; a size of all ones says
// the size follows in a word of its own.
export const RECORD_HEAD = layout(['tag', 0, 10], ['level', 10, 10], ['size', 20, 12]);
export const LONG_SIZE = 0xfff;

// ---- value tables of more than one record ----

export const PAGE_TYPES = ['BOTH', 'EVEN', 'ODD'];
const LINE_WRAPS = ['BREAK', 'SQUEEZE', 'KEEP'];
const ARC_TYPES = ['NORMAL', 'PIE', 'CHORD'];
// An image's effect: 4 is the word processor's 8x8 pattern.
const IMAGE_EFFECTS = ['REAL_PIC', 'GRAY_SCALE', 'BLACK_WHITE', null, 'PATTERN8x8'];
// The lines of a text: left to right, or top to bottom.
const TEXT_DIRECTIONS = ['HORIZONTAL', 'VERTICAL'];

// ---- DocInfo ----

// FACE_NAME's first byte: the font's kind and which parts follow.
export const FACE = layout(['type', 0, 2, FONT_TYPES, 'TTF'], ['hasBase', 5, 1], ['hasTypeInfo', 6, 1], ['hasSubst', 7, 1]);
// A substitute font's kind (a byte of its own), the font family of its
// type information.
export const SUBST_FACE = layout(['type', 0, 8, FONT_TYPES, 'TTF']);
export const FAMILY = layout(['familyType', 0, 8, FAMILY_TYPES]);

// A binary item's kind and compression (0 the storage's default, 1 packed,
// 2 not).
export const BIN_TYPES = ['LINK', 'EMBEDDING', 'STORAGE'];
export const BIN_DATA = layout(['type', 0, 4, BIN_TYPES, 'EMBEDDING'], ['compression', 4, 2]);

// Diagonals by the code HWP gives their shape.
const SLASHES = ['NONE', null, 'CENTER', 'CENTER_BELOW', null, null, 'CENTER_ABOVE', 'ALL'];
export const BORDER_FILL = layout(
  ['threeD', 0, 1], ['shadow', 1, 1], ['slash', 2, 3, SLASHES], ['backSlash', 5, 3, SLASHES], ['slashCrooked', 8, 1],
  ['backSlashCrooked', 9, 1], ['breakCellSeparateLine', 10, 1], ['slashCounter', 11, 1], ['backSlashCounter', 12, 1],
  // Any line through the middle is the vertical one.
  ['centerLine', 13, 1, ['NONE', 'VERTICAL']],
);

// The kinds of fill present.
export const FILL_KINDS = layout(['win', 0, 1], ['img', 1, 1], ['grad', 2, 1]);
// A pattern: none (-1) unless named.
export const HATCH = layout(['hatchStyle', 0, 32, HATCH_STYLES, null, -1]);
export const GRADATION = layout(['type', 0, 8, [null, 'LINEAR', 'RADIAL', 'CONICAL', 'SQUARE'], 'LINEAR', 1]);
export const IMAGE_MODE = layout([
  'mode', 0, 8,
  ['TILE', 'TILE_HORZ_TOP', 'TILE_HORZ_BOTTOM', 'TILE_VERT_LEFT', 'TILE_VERT_RIGHT', 'TOTAL', 'CENTER', 'CENTER_TOP', 'CENTER_BOTTOM',
    'LEFT_CENTER', 'LEFT_TOP', 'LEFT_BOTTOM', 'RIGHT_CENTER', 'RIGHT_TOP', 'RIGHT_BOTTOM', 'ZOOM'],
]);
export const IMAGE_EFFECT = layout(['effect', 0, 8, IMAGE_EFFECTS]);

// CHAR_SHAPE's properties. The underline and strikeout shapes count from
// the solid line; a strikeout is any number in its three bits.
export const CHAR_SHAPE = layout(
  ['italic', 0, 1], ['bold', 1, 1], ['underline', 2, 2, ['NONE', 'BOTTOM', 'CENTER', 'TOP']], ['underlineShape', 4, 4],
  ['outline', 8, 3, ['NONE', 'SOLID', 'DOT', 'THICK', 'DASH', 'DASH_DOT', 'DASH_DOT_DOT']], ['shadow', 11, 2, ['NONE', 'DROP', 'CONTINUOUS']],
  ['emboss', 13, 1], ['engrave', 14, 1], ['supscript', 15, 1], ['subscript', 16, 1], ['strikeout', 18, 3],
  ['symMark', 21, 4, SYM_MARKS], ['useFontSpace', 25, 1], ['strikeoutShape', 26, 4], ['useKerning', 30, 1],
);

export const TAB_DEF = layout(['autoTabLeft', 0, 1], ['autoTabRight', 1, 1]);
export const TAB_ITEM = layout(['type', 0, 8, TAB_TYPES]);
// A tab in the text: its leader and kind in one code unit.
export const TAB_CHAR = layout(['leader', 0, 8], ['type', 8, 8]);

// A numbering or bullet level's head.
export const PARA_HEAD = layout(
  ['align', 0, 2, HEAD_ALIGNS], ['useInstWidth', 2, 1], ['autoIndent', 3, 1], ['textOffsetType', 4, 1, ['PERCENT', 'HWPUNIT']],
  ['numFormat', 5, 5],
);

// PARA_SHAPE's first properties. Bits 0-1 are the line spacing kind of
// records before 5.0.2.5 (the first three kinds).
export const PARA_SHAPE = layout(
  ['lineSpacingType', 0, 2], ['horizontal', 2, 3, PARA_ALIGNS], ['breakLatinWord', 5, 2, ['KEEP_WORD', 'HYPHENATION', 'BREAK_WORD']],
  ['breakNonLatinWord', 7, 1, ['BREAK_WORD', 'KEEP_WORD'], undefined, 1], ['snapToGrid', 8, 1], ['condense', 9, 7],
  ['widowOrphan', 16, 1], ['keepWithNext', 17, 1], ['keepLines', 18, 1], ['pageBreakBefore', 19, 1],
  ['vertical', 20, 2, VERT_ALIGNS], ['fontLineHeight', 22, 1], ['heading', 23, 2, HEADING_TYPES], ['level', 25, 3],
  ['connect', 28, 1], ['ignoreMargin', 29, 1],
);
export const PARA_SHAPE2 = layout(['lineWrap', 0, 2, LINE_WRAPS], ['eAsianEng', 4, 1], ['eAsianNum', 5, 1]);
export const PARA_SHAPE3 = layout(['lineSpacingType', 0, 5, LINE_SPACINGS]);

export const MEMO_SHAPE = layout(['memoType', 0, 32, MEMO_TYPES]);
export const STYLE = layout(['type', 0, 3, ['PARA', 'CHAR'], 'PARA']);
export const STYLE_LOCK = layout(['lockForm', 0, 1]);
export const COMPATIBLE_DOCUMENT = layout(['targetProgram', 0, 32, ['HWP201X', 'HWP200X', 'MS_WORD']]);
// The linked document: what it passes on.
export const LINK_DOC = layout(['pageInherit', 0, 1], ['footnoteInherit', 1, 1]);

// ---- sections: paragraphs, lists, objects ----

// PARA_HEADER's break kinds.
export const PARA_BREAKS = layout(['section', 0, 1], ['column', 1, 1], ['pageBreak', 2, 1], ['columnBreak', 3, 1]);
// A range tag: its kind (2 a highlight) over a colour.
export const RANGE_TAG = layout(['color', 0, 24], ['kind', 24, 8]);
export const HIGHLIGHT = 2;

// LIST_HEADER's properties; a cell's follow from bit 16: margins of its own
// (without it the cell is laid out with the table's, whatever margins it
// stores), a header row.
const LIST_FIELDS = [['textDirection', 0, 3, TEXT_DIRECTIONS, 'HORIZONTAL'], ['lineWrap', 3, 2, LINE_WRAPS], ['vertAlign', 5, 2, ['TOP', 'CENTER', 'BOTTOM']]];
export const LIST = layout(...LIST_FIELDS);
export const CELL = layout(...LIST_FIELDS, ['hasMargin', 16, 1], ['protect', 17, 1], ['header', 18, 1], ['editable', 19, 1], ['dirty', 20, 1]);
export const CAPTION = layout(['side', 0, 2, CAPTION_SIDES], ['fullSz', 2, 1]);

// The common properties of objects. Real files number the wraps as the word
// processor offers them (the format document's order, with tight and
// through wraps, is not what they hold). Numbering kinds take bits 26-27:
// real files set bit 28 on tables the word processor still numbers as
// tables. Bit 29 is no lock.
export const OBJECT = layout(
  ['treatAsChar', 0, 1], ['affectLSpacing', 2, 1], ['vertRelTo', 3, 2, ['PAPER', 'PAGE', 'PARA'], 'PARA'],
  ['vertAlign', 5, 3, ['TOP', 'CENTER', 'BOTTOM', 'INSIDE', 'OUTSIDE']], ['horzRelTo', 8, 2, ['PAPER', 'PAGE', 'COLUMN', 'PARA'], 'COLUMN'],
  ['horzAlign', 10, 3, ['LEFT', 'CENTER', 'RIGHT', 'INSIDE', 'OUTSIDE']], ['flowWithText', 13, 1], ['allowOverlap', 14, 1],
  ['widthRelTo', 15, 3, ['PAPER', 'PAGE', 'COLUMN', 'PARA', 'ABSOLUTE'], 'ABSOLUTE', 4], ['heightRelTo', 18, 2, ['PAPER', 'PAGE', 'ABSOLUTE'], 'ABSOLUTE', 2],
  ['protect', 20, 1], ['textWrap', 21, 3, ['SQUARE', 'TOP_AND_BOTTOM', 'BEHIND_TEXT', 'IN_FRONT_OF_TEXT']],
  ['textFlow', 24, 2, ['BOTH_SIDES', 'LEFT_ONLY', 'RIGHT_ONLY', 'LARGEST_ONLY']], ['numberingType', 26, 2, ['NONE', 'PICTURE', 'TABLE', 'EQUATION']],
);

// TABLE's properties; bit 3: cells that keep their size.
export const TABLE = layout(['pageBreak', 0, 2, ['NONE', 'TABLE', 'CELL'], 'CELL'], ['repeatHeader', 2, 1], ['noAdjust', 3, 1]);

// SHAPE_COMPONENT's properties.
export const SHAPE = layout(['horizontal', 0, 1], ['vertical', 1, 1], ['rotateimage', 19, 1], ['reverse', 24, 1]);
// An outline: kind, ends and arrows.
export const LINE = layout(
  ['style', 0, 6, LINE_STYLES, 'SOLID', 1], ['endCap', 6, 4, ['ROUND', 'FLAT'], 'FLAT', 1], ['headStyle', 10, 6, ARROWS],
  ['tailStyle', 16, 6, ARROWS], ['headSz', 22, 4, ARROW_SIZES, 'MEDIUM_MEDIUM', 4], ['tailSz', 26, 4, ARROW_SIZES, 'MEDIUM_MEDIUM', 4],
  ['headfill', 30, 1], ['tailfill', 31, 1],
);
// The outline's side, a byte after a drawing's outline.
export const OUTLINE_STYLE = layout(['outlineStyle', 0, 8, ['NORMAL', 'OUTER', 'INNER']]);
// A drawing's or text art's shadow, a connector's kind.
export const SHADOW = layout(['type', 0, 32, SHADOWS]);
export const CONNECT = layout(['type', 0, 32, CONNECT_TYPES]);
// The kinds of effect a picture has, one bit each.
export const EFFECTS = layout(...EFFECT_KINDS.map((kind, i) => [kind, i, 1]));
// A picture effect's shadow side and the corner an effect is aligned to.
export const EFFECT_SHADOW = layout(['style', 0, 32, ['OUTSIDE', 'INSIDE']]);
export const EFFECT_ALIGN = layout(['alignStyle', 0, 32, ['TOP_LEFT', 'TOP', 'TOP_RIGHT', 'LEFT', 'CENTER', 'RIGHT', 'BOTTOM_LEFT', 'BOTTOM', 'BOTTOM_RIGHT']]);
// Text art: its font's kind (outline fonts 1, the word processor's own 2),
// its shape and its alignment.
export const TEXT_ART_FONT = layout(['fontType', 0, 32, [null, 'TTF', 'HFT'], 'TTF', 1]);
export const TEXT_SHAPE = layout(['textShape', 0, 32, TEXT_SHAPES]);
export const TEXT_ART_ALIGN = layout(['align', 0, 32, ['LEFT', 'RIGHT', 'CENTER', 'FULL', 'TABLE']]);
// An effect's colour, 0x00RRGGBB.
export const RGB = layout(['b', 0, 8], ['g', 8, 8], ['r', 16, 8]);
export const ELLIPSE = layout(['intervalDirty', 0, 1], ['hasArcPr', 1, 1], ['arcType', 2, 8, ARC_TYPES]);
export const ARC = layout(['type', 0, 8, ARC_TYPES]);
export const LINE_SHAPE = layout(['isReverseHV', 0, 1]);
// An OLE object: its aspect (one bit each), moniker, baseline and kind.
export const OLE = layout(
  ['drawAspect', 0, 8, [null, 'CONTENT', 'THUMBNAIL', null, 'ICON', null, null, null, 'DOCPRINT'], 'CONTENT', 1],
  ['hasMoniker', 8, 1], ['eqBaseLine', 9, 7], ['objectType', 16, 6, OLE_TYPES, 'UNKNOWN', 1],
);
export const EQUATION = layout(['lineMode', 0, 1, ['CHAR', 'LINE'], undefined, 1]);

// ---- section controls ----

// The section definition. A border or fill shown on the first page only
// has a bit of its own beside the one hiding it there; master pages take
// one bit each for both, even and odd pages (masterBOTH...).
export const SECTION = layout(
  ['hideFirstHeader', 0, 1], ['hideFirstFooter', 1, 1], ['hideFirstMasterPage', 2, 1], ['hideFirstBorder', 3, 1], ['hideFirstFill', 4, 1],
  ['hideFirstPageNum', 5, 1], ['firstBorderOnly', 8, 1], ['firstFillOnly', 9, 1],
  ['textDirection', 16, 3, TEXT_DIRECTIONS, 'VERTICAL'], ['hideFirstEmptyLine', 19, 1],
  // A fourth value the word processor writes as no attribute at all.
  ['pageStartsOn', 20, 2, PAGE_TYPES, null, 3], ['wonggojiFormat', 22, 1], ...PAGE_TYPES.map((t, i) => [`master${t}`, 29 + i, 1]),
);
// A page border's or fill's showing (hp:visibility's border and fill) from
// its two bits of the section definition, and back: `kind` "Border" or "Fill".
export const shownOf = (p, kind) => (p[`hideFirst${kind}`] ? 'HIDE_FIRST' : p[`first${kind}Only`] ? 'SHOW_FIRST_ONLY' : 'SHOW_ALL');
export function shownBits(kind, v) {
  const only = v === 'SHOW_FIRST_ONLY';
  return { [`hideFirst${kind}`]: !!v && v !== 'SHOW_ALL' && !only, [`first${kind}Only`]: only };
}
// OWPML names the upright page "WIDELY".
export const PAGE_DEF = layout(['landscape', 0, 1, ['WIDELY', 'NARROWLY']], ['gutterType', 1, 2, ['LEFT_ONLY', 'LEFT_RIGHT', 'TOP_BOTTOM']]);
const NOTE_FIELDS = (places) => [
  ['numFormat', 0, 8], ['place', 8, 2, places], ['numbering', 10, 2, ['CONTINUOUS', 'ON_SECTION', 'ON_PAGE']], ['supscript', 12, 1], ['beneathText', 13, 1],
];
export const FOOTNOTE_SHAPE = layout(...NOTE_FIELDS(['EACH_COLUMN', 'MERGED_COLUMN', 'RIGHT_MOST_COLUMN']));
export const ENDNOTE_SHAPE = layout(...NOTE_FIELDS(['END_OF_DOCUMENT', 'END_OF_SECTION']));
export const PAGE_BORDER_FILL = layout(
  ['textBorder', 0, 1, ['CONTENT', 'PAPER'], undefined, 1], ['headerInside', 1, 1], ['footerInside', 2, 1], ['fillArea', 3, 2, ['PAPER', 'PAGE', 'BORDER']],
);
export const COLUMNS = layout(
  ['type', 0, 2, ['NEWSPAPER', 'BALANCED_NEWSPAPER', 'PARALLEL']], ['colCount', 2, 8, null, undefined, 1], ['layout', 10, 2, ['LEFT', 'RIGHT', 'MIRROR']], ['sameSz', 12, 1],
);
export const HEADER_FOOTER = layout(['applyPageType', 0, 2, PAGE_TYPES]);
export const PAGE_NUM_CTRL = layout(['pageStartsOn', 0, 2, PAGE_TYPES]);
export const AUTO_NUM = layout(['numType', 0, 4, NUM_TYPES], ['numFormat', 4, 8], ['supscript', 12, 1]);
export const NEW_NUM = layout(['numType', 0, 4, NUM_TYPES]);
export const PAGE_HIDING = layout(['hideHeader', 0, 1], ['hideFooter', 1, 1], ['hideMasterPage', 2, 1], ['hideBorder', 3, 1], ['hideFill', 4, 1], ['hidePageNum', 5, 1]);
export const PAGE_NUM = layout(['formatType', 0, 8], ['pos', 8, 4, PAGE_NUM_POS, 'NONE']);
export const FIELD = layout(['editable', 0, 1], ['dirty', 15, 1]);
// Ruby text: where it stands and how it is aligned (a word each).
export const DUTMAL_POS = layout(['posType', 0, 32, ['TOP', 'BOTTOM', 'CENTER']]);
export const DUTMAL_ALIGN = layout(['align', 0, 32, PARA_ALIGNS, 'CENTER', 3]);
// Overlapping characters: the frame, and how the characters are set.
export const COMPOSE_FRAME = layout(['circleType', 0, 8, COMPOSE_FRAMES.map(([name]) => name)]);
export const COMPOSE = layout(['composeType', 0, 8, ['SPREAD', 'OVERLAP'], 'OVERLAP']);

// A form object's settings are numbers in its property text.
export const FORM_VALUES = {
  value: ['UNCHECKED', 'CHECKED', 'INDETERMINATE'],
  backStyle: ['TRANSPARENT', 'OPAQUE'],
  scrollBars: ['NONE', 'VERTICAL', 'HORIZONTAL', 'BOTH'],
  tabKeyBehavior: ['NEXT_OBJECT', 'INSERT_TAB'],
  alignText: ['LEFT', 'CENTER', 'RIGHT'],
};
