// The format's code tables that HWP and HWPX name the same way: a field's
// number is its place in the list. The reader (header, sections) and the
// writer (write/) share them, so a name can never be read one way and
// written another.

// Character and paragraph shapes, fonts, tabs, numbering heads.
export const FAMILY_TYPES = ['FCAT_UNKNOWN', 'FCAT_MYUNGJO', 'FCAT_GOTHIC', 'FCAT_SSERIF', 'FCAT_BRUSHSCRIPT', 'FCAT_DECORATIVE',
  'FCAT_NONRECTMJ', 'FCAT_NONRECTGT'];
export const FONT_TYPES = ['REP', 'TTF', 'HFT'];
export const SYM_MARKS = ['NONE', 'DOT_ABOVE', 'RING_ABOVE', 'TILDE', 'CARON', 'SIDE', 'COLON', 'GRAVE_ACCENT', 'ACUTE_ACCENT',
  'CIRCUMFLEX', 'MACRON', 'HOOK_ABOVE', 'DOT_BELOW'];
export const TAB_TYPES = ['LEFT', 'RIGHT', 'CENTER', 'DECIMAL'];
export const HEAD_ALIGNS = ['LEFT', 'CENTER', 'RIGHT'];
export const PARA_ALIGNS = ['JUSTIFY', 'LEFT', 'RIGHT', 'CENTER', 'DISTRIBUTE', 'DISTRIBUTE_SPACE'];
export const VERT_ALIGNS = ['BASELINE', 'TOP', 'CENTER', 'BOTTOM'];
export const HEADING_TYPES = ['NONE', 'OUTLINE', 'NUMBER', 'BULLET'];
export const LINE_SPACINGS = ['PERCENT', 'FIXED', 'BETWEEN_LINES', 'AT_LEAST'];
export const HATCH_STYLES = ['HORIZONTAL', 'VERTICAL', 'BACK_SLASH', 'SLASH', 'CROSS', 'CROSS_DIAGONAL'];

// Section controls and objects.
export const NUM_TYPES = ['PAGE', 'FOOTNOTE', 'ENDNOTE', 'PICTURE', 'TABLE', 'EQUATION', 'TOTAL_PAGE'];
export const PAGE_NUM_POS = ['NONE', 'TOP_LEFT', 'TOP_CENTER', 'TOP_RIGHT', 'BOTTOM_LEFT', 'BOTTOM_CENTER', 'BOTTOM_RIGHT', 'OUTSIDE_TOP',
  'OUTSIDE_BOTTOM', 'INSIDE_TOP', 'INSIDE_BOTTOM'];
export const CAPTION_SIDES = ['LEFT', 'RIGHT', 'TOP', 'BOTTOM'];
export const OLE_TYPES = ['UNKNOWN', 'EMBEDDED', 'LINK', 'STATIC', 'EQUATION'];
// Line kinds of borders, drawings' outlines, note separators, column lines,
// tab leaders and underline and strikeout shapes: one list, dots before
// dashes (the word processor writes a border of kind 3 "DASH", a drawing's
// outline of kind 2 "DOT"). Outlines take the first twelve.
export const LINE_TYPES = ['NONE', 'SOLID', 'DOT', 'DASH', 'DASH_DOT', 'DASH_DOT_DOT', 'LONG_DASH', 'CIRCLE', 'DOUBLE_SLIM', 'SLIM_THICK',
  'THICK_SLIM', 'SLIM_THICK_SLIM', 'WAVE', 'DOUBLE_WAVE', 'THICK_3D', 'THICK_3D_REVERS', '3D', '3D_REVERS'];
export const LINE_STYLES = LINE_TYPES.slice(0, 12);
export const CONNECT_TYPES = ['STRAIGHT_NOARROW', 'STRAIGHT_ONEWAY', 'STRAIGHT_BOTH', 'STROKE_NOARROW', 'STROKE_ONEWAY', 'STROKE_BOTH',
  'ARC_NOARROW', 'ARC_ONEWAY', 'ARC_BOTH'];
export const ARROWS = ['NORMAL', 'ARROW', 'SPEAR', 'CONCAVE_ARROW', 'EMPTY_DIAMOND', 'EMPTY_CIRCLE', 'EMPTY_BOX', 'FILLED_DIAMOND',
  'FILLED_CIRCLE', 'FILLED_BOX'];
export const ARROW_SIZES = ['SMALL_SMALL', 'SMALL_MEDIUM', 'SMALL_LARGE', 'MEDIUM_SMALL', 'MEDIUM_MEDIUM', 'MEDIUM_LARGE', 'LARGE_SMALL',
  'LARGE_MEDIUM', 'LARGE_LARGE'];
export const SHADOWS = ['NONE', 'PARELLEL_LEFTTOP', 'PARELLEL_RIGHTTOP', 'PARELLEL_LEFTBOTTOM', 'PARELLEL_RIGHTBOTTOM', 'SHEAR_LEFTTOP',
  'SHEAR_RIGHTTOP', 'SHEAR_LEFTBOTTOM', 'SHEAR_RIGHTBOTTOM'];

// The kinds of picture effect, in the order of their bits and values.
export const EFFECT_KINDS = ['shadow', 'glow', 'softEdge', 'reflection'];

// Colour effects are stored as 500 plus their place in this list.
export const COLOR_EFFECTS = [
  'ALPHA', 'ALPHA_MOD', 'ALPHA_OFF', 'RED', 'RED_MOD', 'RED_OFF', 'GREEN', 'GREEN_MOD', 'GREEN_OFF', 'BLUE', 'BLUE_MOD', 'BLUE_OFF',
  'HUE', 'HUE_MOD', 'HUE_OFF', 'SAT', 'SAT_MOD', 'SAT_OFF', 'LUM', 'LUM_MOD', 'LUM_OFF', 'SHADE', 'TINT', 'GRAY', 'COMP', 'GAMMA',
  'INV_GAMMA', 'INV',
];
export const COLOR_EFFECT_BASE = 500;
// The one colour kind the word processor writes (kind 0); the others
// (CMYK, scheme, system colours) have no known layout and are lost.
export const RGB_COLOR = 0;

// The shapes of text art.
export const TEXT_SHAPES = [
  'REGULAR', 'PARALLELOGRAM', 'INVERTED_PARALLELOGRAM', 'UPWARD_CASCADE', 'DOWNWARD_CASCADE', 'INVERTED_UPWARD_CASCADE',
  'INVERTED_DOWNWARD_CASCADE', 'REDUCE_RIGHT', 'REDUCE_LEFT', 'ISOSCELES_TRAPEZOID', 'INVERTED_ISOSCELES_TRAPEZOID',
  'TOP_RIBBON_RECTANGLE', 'BOTTOM_RIBBON_RECTANGLE', 'CHEVRON', 'BOW_TIE', 'HEXAGON', 'WAVE1', 'WAVE2', 'WAVE3', 'WAVE4',
  'LEFT_TILT_CYLINDER', 'RIGHT_TILT_CYLINDER', 'BOTTOM_WIDE_CYLINDER', 'TOP_WIDE_CYLINDER', 'THIN_CURVE_UP1', 'THIN_CURVE_UP2',
  'THIN_CURVE_DOWN1', 'THIN_CURVE_DOWN2', 'INVERSED_FINGERNAIL', 'FINGERNAIL', 'GINKO_LEAF1', 'GINKO_LEAF2', 'INFLATE_RIGHT',
  'INFLATE_LEFT', 'INFLATE_TOP_CONVEX', 'INFLATE_BOTTOM_CONCAVE', 'DEFLATE_TOP1', 'DEFLATE_BOTTOM', 'DEFLATE', 'INFLATE',
  'INFLATE_TOP', 'INFLATE_BOTTOM', 'RECTANGLE', 'LEFT_CYLINDER', 'CYLINDER', 'RIGHT_CYLINDER', 'CIRCLE', 'CURVE_DOWN', 'ARCH_UP',
  'ARCH_DOWN', 'SINGLE_LINE_CIRCLE1', 'SINGLE_LINE_CIRCLE2', 'TRIPLE_LINE_CIRCLE1', 'TRIPLE_LINE_CIRCLE2', 'DOUBLE_LINE_CIRCLE',
];

// Memo shapes (the word processor's own spelling of "normal").
export const MEMO_TYPES = ['NOMAL', 'USER_INSERT', 'USER_DELETE', 'USER_UPDATE'];

// Frames of overlapping characters and the character each stands for (the
// text of a compose control starts with it; OWPML leaves it out).
export const COMPOSE_FRAMES = [
  ['CHAR', 0x3000], ['SHAPE_CIRCLE', 0x25ef], ['SHAPE_REVERSAL_CIRCLE', 0x25cf], ['SHAPE_RECTANGLE', 0x25a1],
  ['SHAPE_REVERSAL_RECTANGLE', 0x25a0], ['SHAPE_TRIANGLE', 0x25b3], ['SHAPE_REVERSAL_TIRANGLE', 0x25b2], ['SHAPE_LIGHT', 0x263c],
  ['SHAPE_RHOMBUS', 0x25c7], ['SHAPE_REVERSAL_RHOMBUS', 0x25c6], ['SHAPE_ROUNDED_RECTANGLE', 0x25a2],
  ['SHAPE_EMPTY_CIRCULATE_TRIANGLE', 0x2672], ['SHAPE_THIN_CIRCULATE_TRIANGLE', 0x267a], ['SHAPE_THICK_CIRCULATE_TRIANGLE', 0x267b],
];

// Field kinds by their control id.
export const FIELD_TYPES = {
  '%clk': 'CLICK_HERE', '%hlk': 'HYPERLINK', '%bmk': 'BOOKMARK', '%fmu': 'FORMULA', '%smr': 'SUMMARY', '%usr': 'USER_INFO',
  '%dte': 'DATE', '%ddt': 'DOC_DATE', '%pat': 'PATH', '%xrf': 'CROSSREF', '%mmg': 'MAILMERGE', '%cpr': 'PRIVATE_INFO',
  '%toc': 'TABLE_OF_CONTENTS', '%unk': 'UNKNOWN',
};

// Shape component ids of drawn objects by their element; drawings are the
// ones drawn from lines (no picture, object or group).
export const DRAWING_IDS = {
  line: '$lin', connectLine: '$col', rect: '$rec', ellipse: '$ell', arc: '$arc', polygon: '$pol', curve: '$cur',
};
export const SHAPE_IDS = { ...DRAWING_IDS, pic: '$pic', container: '$con', ole: '$ole', textart: '$tat' };

// Form objects' ids (their FORM_OBJECT record's) by their element.
export const FORM_IDS = { checkBtn: '+cbt', radioBtn: '+rbt', comboBox: '+cob', edit: '+edt', btn: '+pbt' };

// The controls that stand in the text as eight code units, each with a
// control header of its own: its id, its OWPML element (drawn and form
// objects: several, told apart by the ids of their own records), the text
// code it stands under, and whether OWPML puts it in an <hp:ctrl>. A field
// is every id from "%" (FIELD_TYPES).
export const CONTROLS = [
  ['secd', 'secPr', 2, false], ['cold', 'colPr', 2, true], ['tbl ', 'tbl', 11, false], ['gso ', Object.keys(SHAPE_IDS), 11, false],
  ['form', Object.keys(FORM_IDS), 11, false], ['eqed', 'equation', 11, false], ['head', 'header', 16, true], ['foot', 'footer', 16, true],
  ['fn  ', 'footNote', 17, true], ['en  ', 'endNote', 17, true], ['atno', 'autoNum', 18, true], ['nwno', 'newNum', 21, true],
  ['pghd', 'pageHiding', 21, true], ['pgct', 'pageNumCtrl', 21, true], ['pgnp', 'pageNum', 21, true], ['bokm', 'bookmark', 22, true],
  ['idxm', 'indexmark', 22, true], ['tcmt', 'hiddenComment', 15, true], ['tdut', 'dutmal', 23, false], ['tcps', 'compose', 23, false],
  ['%', 'fieldBegin', 3, true],
].map(([id, element, code, ctrl]) => Object.freeze({ id, element, code, ctrl }));
const CONTROL_IDS = new Map(CONTROLS.map((c) => [c.id, c]));
const CONTROL_ELEMENTS = new Map(CONTROLS.flatMap((c) => [c.element].flat().map((e) => [e, c])));
// A control by its id or by its element; null for one not in the table.
export const controlOfId = (id) => CONTROL_IDS.get(id[0] === '%' ? '%' : id) ?? null;
export const controlOfElement = (name) => CONTROL_ELEMENTS.get(name) ?? null;

// The points of an ellipse and of an arc, in the order their records hold them.
export const ELLIPSE_POINTS = ['center', 'ax1', 'ax2', 'start1', 'end1', 'start2', 'end2'];
export const ARC_POINTS = ELLIPSE_POINTS.slice(0, 3);

// The manifest items of the document's header and source scripts, in the
// order of the script stream.
export const SCRIPT_IDS = ['headersc', 'sourcesc'];

// The document summary's property ids by the package metadata each holds:
// texts, in the order the word processor writes them, and dates.
export const SUMMARY_TEXTS = [['title', 2], ['subject', 3], ['creator', 4], ['date', 0x14], ['keyword', 5], ['description', 6], ['lastsaveby', 8]];
export const SUMMARY_TIMES = [['CreatedDate', 0x0c], ['ModifiedDate', 0x0d]];

// Text control characters: a tab takes eight code units (its width, leader
// and kind inside); a line break, hyphen, no-break space and fixed-width
// space one each.
export const TAB = 9;
export const LINE_BREAK = 10;
export const CHAR_CONTROLS = new Map([[LINE_BREAK, 'lineBreak'], [24, 'hyphen'], [30, 'nbSpace'], [31, 'fwSpace']]);
