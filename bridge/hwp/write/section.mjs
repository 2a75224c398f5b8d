// Contents/sectionN.xml -> the records of BodyText/SectionN. Each paragraph
// becomes PARA_HEADER, PARA_TEXT (when it holds more than its end mark),
// PARA_CHAR_SHAPE, PARA_LINE_SEG and its controls; the counts the format
// ties together are taken from what is written: the character count from
// the text's code units, an extended control as eight code units whose id
// matches its CTRL_HEADER, the run and line counts from their records, a
// cell list's paragraph count from its paragraphs.
import { TAG } from '../records.mjs';
import {
  CAPTION_LIST, CELL_LIST, COLUMN_LINE, CONTROL_INFO, COLUMN_SIZE, CTRL_HEADERS, DRAWING_LINE, DRAWING_SHADOW, DRAW_TEXT_LIST, EQEDIT, FORM_OBJECT, GEOMETRY, GROUP, LINE_SEG,
  MEMBER_COMPONENT, NOTE_LIST, NOTE_SHAPE_RECORD, OBJECT_HEADER, OLE_RECORD, PAGE_BORDER_FILL_RECORD, PAGE_DEF_RECORD, PICTURE, PICTURE_DIM, TOP_COMPONENT, PARA_CHAR_SHAPE, PARA_HEADER, PARA_LINE_SEG, PARA_RANGE_TAG, TABLE_RECORD, TAB_INFO, TEXT_LIST, writeFields,
} from '../fields.mjs';
import { BridgeError } from '../../base.mjs';
import { child, kids } from '../../package/xml.mjs';
import { A4_PAGE } from '../../package/doc.mjs';
import { Bytes, colorRef, num, numbersOf, flag, pick, putRecord, nameSet, sides } from './bytes.mjs';
import { lineTypeCode, lineWidthCode, numFormatCode } from '../common.mjs';
import { fillInfo } from './docinfo.mjs';
import { FIELD_PARAMS, MAX_FIELD_TEXT } from '../extras.mjs';
import { effectsBytes, textArtBytes } from './art.mjs';
import { labelSet, paramSetOf, writeParamSet } from '../paramset.mjs';
import {
  ARC_POINTS, CHAR_CONTROLS, COMPOSE_FRAMES, ELLIPSE_POINTS, FIELD_TYPES, FORM_IDS, LINE_BREAK, SHAPE_IDS, TAB, controlOfElement, controlOfId,
} from '../codes.mjs';
import {
  ARC, AUTO_NUM, CAPTION, CELL, COLUMNS, COMPOSE, COMPOSE_FRAME, CONNECT, DUTMAL_ALIGN, DUTMAL_POS, ELLIPSE, ENDNOTE_SHAPE, EQUATION, FIELD, FOOTNOTE_SHAPE, FORM_VALUES,
  HEADER_FOOTER, HIGHLIGHT, IMAGE_EFFECT, LINE, LINE_SHAPE, LIST, NEW_NUM, OBJECT, OLE, OUTLINE_STYLE, PAGE_BORDER_FILL, PAGE_DEF, PAGE_HIDING, PAGE_NUM, PAGE_NUM_CTRL,
  PAGE_TYPES, PARA_BREAKS, RANGE_TAG, SECTION, SHADOW, SHAPE, TABLE, TAB_CHAR, pack, shownBits,
} from '../layouts.mjs';

// A four-letter control id as the format stores it (first letter highest).
const ctrlId = (s) => ((s.charCodeAt(0) << 24) | (s.charCodeAt(1) << 16) | (s.charCodeAt(2) << 8) | s.charCodeAt(3)) >>> 0;

// Objects and controls this writer does not write (or, for drawings, not
// whole), by element, with the Korean name their loss is counted under.
const LOST = {
  pic: '그림', rect: '그리기 개체', ellipse: '그리기 개체', line: '그리기 개체', arc: '그리기 개체',
  polygon: '그리기 개체', curve: '그리기 개체', connectLine: '그리기 개체', container: '묶음 개체',
  ole: 'OLE 개체', chart: '차트', video: '동영상',
  fieldBegin: '필드', fieldEnd: null, listBox: '양식 개체', scrollBar: '양식 개체', titleMark: '제목 차례 표시',
  colPr: null, secPr: null,
};

const FIELD_IDS = Object.fromEntries(Object.entries(FIELD_TYPES).map(([id, type]) => [type, id]));
// One-unit control characters by their element.
const CHAR_CODES = new Map([...CHAR_CONTROLS].map(([code, name]) => [name, code]));

// Paragraph lists inside lists (cells of tables in cells...): far deeper
// than real documents nest them, as deep as our reader follows.
const MAX_DEPTH = 64;


// An outline's kind, ends and arrows as one number.
const lineProps = (line) => pack(LINE, line);

// The word processor keeps matrix elements at a float's precision; its
// HWPX prints them to six decimals. The float nearest the printed number
// is taken where it prints the same, so the element reads back unchanged.
const sixDecimals = (v) => Number(v.toFixed(6));
function matrixValue(v) {
  const f = Math.fround(v);
  return sixDecimals(f) === sixDecimals(v) ? f : v;
}

// The record of a drawing's own shape by its component's kind.
const GEOMETRY_TAGS = {
  $rec: TAG.SHAPE_COMPONENT_RECTANGLE, $ell: TAG.SHAPE_COMPONENT_ELLIPSE, $arc: TAG.SHAPE_COMPONENT_ARC, $lin: TAG.SHAPE_COMPONENT_LINE,
  $col: TAG.SHAPE_COMPONENT_LINE, $pol: TAG.SHAPE_COMPONENT_POLYGON, $cur: TAG.SHAPE_COMPONENT_CURVE,
};

// The six code units of a control character's own data: a control's by
// its id, a tab's by its width and kind, each worked out once.
function infoUnits(desc, values) {
  const b = writeFields(desc, new Bytes(12), values).done();
  return Array.from({ length: 6 }, (_, i) => b.readUInt16LE(2 * i));
}
function cached(cache, key, make) {
  let units = cache.get(key);
  if (!units) cache.set(key, (units = make()));
  return units;
}
const CONTROL_UNITS = new Map();
const TAB_UNITS = new Map();
const controlUnits = (id) => cached(CONTROL_UNITS, id, () => infoUnits(CONTROL_INFO, { ctrlId: ctrlId(id) }));
const tabUnits = (width, kind) => cached(TAB_UNITS, `${width} ${kind}`, () => infoUnits(TAB_INFO, { width, kind }));

const textOf = (el) => (el ? el.children.filter((c) => typeof c === 'string').join('') : '');
const charCode = (s) => (s ? s.charCodeAt(0) : 0);


class SectionWriter {
  constructor(binIndex, masterPage) {
    this.binIndex = binIndex;
    this.masterPage = masterPage;
    this.out = new Bytes(1 << 16); // the section's record stream
    this.losses = new Map();
    this.openFields = []; // control ids of the fields begun and not yet ended
    this.depth = 0;
    this.paras = 0; // PARA_HEADER records written
    this.emptyEnds = []; // their numbers where the last run is an empty <hp:t/> of its own
    this.textStyles = []; // [number, [[k, style]]]: the k-th <hp:t> of a paragraph with a character style
    this.fields = []; // [field id, { params, metaTag }]: what of a field HWP has no place for
  }

  lose(name, n = 1) {
    if (name) this.losses.set(name, (this.losses.get(name) || 0) + n);
  }

  rec(tag, level, b) {
    putRecord(this.out, tag, level, b instanceof Bytes ? b.done() : b);
  }

  // A list of paragraphs at `level`; the last one carries the list's end
  // mark in its character count. Lists nest no deeper than our reader
  // follows them.
  paragraphs(ps, level) {
    if (++this.depth > MAX_DEPTH) throw new BridgeError('표나 개체가 너무 깊게 겹쳐 있어 HWP로 쓸 수 없습니다');
    ps.forEach((p, i) => this.paragraph(p, level, i === ps.length - 1));
    this.depth -= 1;
  }

  paragraph(p, level, last) {
    const text = []; // code units
    const shapes = []; // [position, charPr]
    const marks = { open: [], done: [] }; // highlighter ranges: [start, end, tag]
    const styles = []; // [k, style] of the paragraph's k-th <hp:t>
    let texts = 0;
    const controls = []; // functions writing each control's records, in text order
    let hasSec = false, hasCol = false;
    let defs = 0; // leading section and column definitions
    const ext = (id, write) => {
      if ((id === 'secd' || id === 'cold') && text.length === 8 * defs) defs += 1;
      if (id === 'secd') hasSec = true;
      if (id === 'cold') hasCol = true;
      const code = controlOfId(id).code;
      text.push(code, ...controlUnits(id), code);
      controls.push(write);
    };
    for (const run of kids(p, 'run')) {
      const cp = num(run.attrs.charPrIDRef);
      const last = shapes[shapes.length - 1];
      // Two runs of one shape are two shape positions in HWP (the word
      // processor keeps such positions), so our reader gives both back; but
      // where our reader itself ends the first run (after the section's
      // definitions) there is none.
      if (last && last[1] === cp && last[0] < text.length && text.length !== 8 * defs) shapes.push([text.length, cp]);
      else if (!shapes.length || shapes[shapes.length - 1][1] !== cp) {
        if (shapes.length && shapes[shapes.length - 1][0] === text.length) shapes[shapes.length - 1][1] = cp;
        else shapes.push([text.length, cp]);
      }
      for (const c of run.children) {
        if (typeof c === 'string') continue;
        if (c.local === 't') {
          // A text's character style has no place in HWP: our record keeps it.
          if (c.attrs.charStyleIDRef !== undefined) styles.push([texts, num(c.attrs.charStyleIDRef) >>> 0]);
          texts += 1;
          this.text(c, text, marks);
        }
        else if (c.local !== 'ctrl') this.put(c, false, level + 1, ext);
        else {
          for (const k of c.children) {
            if (typeof k === 'string') continue;
            if (k.local !== 'fieldEnd') this.put(k, true, level + 1, ext);
            else {
              const id = this.openFields.pop();
              if (id === undefined) continue;
              text.push(4, ...controlUnits(id), 4);
            }
          }
        }
      }
    }
    // A highlight still open runs to the paragraph's end.
    for (const [start, tag] of marks.open) marks.done.push([start, text.length, tag]);
    const emptyEnd = endsInEmptyText(kids(p, 'run'), shapes, text.length);
    text.push(13);
    if (!shapes.length) shapes.push([0, 0]);
    const segs = kids(child(p, 'linesegarray') || { children: [] }, 'lineseg');

    // One bit for each kind of control character the text holds.
    let mask = 0;
    for (let i = 0; i < text.length; i++) {
      const u = text[i];
      if (u >= 32 || u === 13) continue;
      mask |= 1 << u;
      if (!CHAR_CONTROLS.has(u)) i += 7;
    }
    const a = p.attrs;
    const head = writeFields(PARA_HEADER, new Bytes(24), {
      chars: (text.length | (last ? 0x80000000 : 0)) >>> 0, controlMask: mask >>> 0, paraShape: num(a.paraPrIDRef), style: num(a.styleIDRef),
      breaks: pack(PARA_BREAKS, { section: hasSec, column: hasCol, pageBreak: a.pageBreak, columnBreak: a.columnBreak }),
      charShapes: shapes.length, rangeTags: marks.done.length, lineSegs: segs.length, id: num(a.id), merged: flag(a.merged),
    });
    if (emptyEnd) this.emptyEnds.push(this.paras);
    if (styles.length) this.textStyles.push([this.paras, styles]);
    this.paras += 1;
    this.rec(TAG.PARA_HEADER, level, head);
    if (text.length > 1) {
      const t = new Bytes(text.length * 2);
      for (const u of text) t.u16(u);
      this.rec(TAG.PARA_TEXT, level + 1, t);
    }
    const cs = { shapes: shapes.map(([pos, id]) => ({ pos, id })) };
    this.rec(TAG.PARA_CHAR_SHAPE, level + 1, writeFields(PARA_CHAR_SHAPE, new Bytes(shapes.length * 8), cs));
    if (segs.length) {
      const ls = { segs: segs.map((s) => numbersOf(LINE_SEG, s.attrs)) };
      this.rec(TAG.PARA_LINE_SEG, level + 1, writeFields(PARA_LINE_SEG, new Bytes(segs.length * 36), ls));
    }
    if (marks.done.length) {
      const rt = { tags: marks.done.map(([start, end, tag]) => ({ start, end, tag })) };
      this.rec(TAG.PARA_RANGE_TAG, level + 1, writeFields(PARA_RANGE_TAG, new Bytes(marks.done.length * 12), rt));
    }
    for (const w of controls) w();
  }

  // Characters of an hp:t: text, tabs and the special spaces and breaks;
  // highlighter marks become ranges of `marks` (kind 2, the colour below).
  text(t, out, marks) {
    for (const c of t.children) {
      if (typeof c === 'string') {
        for (let i = 0; i < c.length; i++) {
          const u = c.charCodeAt(i);
          // Control characters have meanings of their own in HWP text.
          if (u >= 32 || u === TAB || u === LINE_BREAK) out.push(u === TAB || u === LINE_BREAK ? 32 : u);
        }
        continue;
      }
      const code = CHAR_CODES.get(c.local);
      if (code !== undefined) {
        out.push(code);
        continue;
      }
      switch (c.local) {
        case 'tab': {
          out.push(TAB, ...tabUnits(num(c.attrs.width), pack(TAB_CHAR, c.attrs)), TAB);
          break;
        }
        case 'markpenBegin':
          marks.open.push([out.length, pack(RANGE_TAG, { kind: HIGHLIGHT, color: colorRef(c.attrs.color, 0) })]);
          break;
        case 'markpenEnd': {
          const m = marks.open.pop();
          if (m) marks.done.push([m[0], out.length, m[1]]);
          break;
        }
        default:
          this.lose(c.local in LOST ? LOST[c.local] : `알 수 없는 글자 ${c.local}`);
      }
    }
  }

  // A control where OWPML puts it (`inCtrl`: in an <hp:ctrl>), its text
  // and records given to `ext`; anything else is counted lost.
  put(k, inCtrl, level, ext) {
    const entry = controlOfElement(k.local);
    const w = entry?.ctrl === inCtrl ? this.control(k, level, entry.id) : null;
    if (w?.write) ext(w.id, w.write);
    else this.lose(w ? w.lost : k.local in LOST ? LOST[k.local] : `알 수 없는 ${inCtrl ? '컨트롤' : '개체'} ${k.local}`);
  }

  // A control's { id, write }, { lost } for one not written whole, or
  // null: its writer found by its id in the control table (`id`), as the
  // reader finds its reader.
  control(k, level, id) {
    return WRITERS[id]?.(this, k, level, id) ?? null;
  }

  // A field: { id (its kind's), write }, or null for a kind HWP has no id for.
  field(k, level) {
    const a = k.attrs;
    const field = FIELD_IDS[a.type];
    if (!field) return null;
    this.openFields.push(field);
    const params = child(k, 'parameters');
    const prop = (params && kids(params, 'integerParam').find((x) => x.attrs.name === 'Prop')) || null;
    const command = (params && kids(params, 'stringParam').find((x) => x.attrs.name === 'Command')) || null;
    // Other parameters only repeat what the command text holds.
    const cmd = textOf(command);
    const kept = [];
    for (const x of params ? params.children : []) {
      if (typeof x === 'string' || x === prop || x === command) continue;
      if (cmd.includes(`${x.attrs.name}:`) && cmd.includes(textOf(x))) continue;
      // A hyperlink's target and kinds beside its command go into our
      // own record.
      if (x.local === 'stringParam' && FIELD_PARAMS.has(x.attrs.name) && textOf(x).length <= MAX_FIELD_TEXT) kept.push([x.attrs.name, textOf(x)]);
      else this.lose('필드 설정');
    }
    // A meta tag other than the empty one the word processor gives a
    // click-here field, and one of its own element.
    const meta = a.metaTag === undefined || (a.metaTag === '' && a.type === 'CLICK_HERE') ? undefined : String(a.metaTag);
    const metaEl = child(k, 'metaTag');
    const metaText = metaEl ? textOf(metaEl) : undefined;
    for (const x of k.children) if (typeof x !== 'string' && x !== params && x !== metaEl) this.lose('필드 설정');
    if ((meta ?? '').length > MAX_FIELD_TEXT || (metaText ?? '').length > MAX_FIELD_TEXT) this.lose('필드 설정');
    else if (kept.length || meta !== undefined || metaText !== undefined) {
      this.fields.push([num(a.id) >>> 0, { ...(kept.length ? { params: kept } : {}), ...(meta !== undefined ? { metaTag: meta } : {}), ...(metaText !== undefined ? { metaTagText: metaText } : {}) }]);
    }
    return {
      id: field,
      write: () => {
        this.ctrlHeader(field, level, { props: pack(FIELD, a), extra: num(textOf(prop)), command: textOf(command), id: num(a.id) });
        // The word processor keeps a name only where there is one, and
        // always a click-here field's.
        if ((a.name ?? '') !== '' || a.type === 'CLICK_HERE') this.rec(TAG.CTRL_DATA, level + 1, nameSet(new Bytes(), a.name ?? ''));
      },
    };
  }

  // The paragraph list of a header, footer or note: its list header
  // (sized: a header's or footer's text area) and its paragraphs.
  subList(sub, level, sized) {
    const ps = sub ? kids(sub, 'p') : [];
    const s = sub?.attrs || {};
    const lh = { ...numbersOf(TEXT_LIST, s), paras: ps.length, props: pack(LIST, s), hasTextRef: flag(s.hasTextRef), hasNumRef: flag(s.hasNumRef) };
    this.rec(TAG.LIST_HEADER, level, writeFields(sized ? TEXT_LIST : NOTE_LIST, new Bytes(34), lh));
    this.paragraphs(ps, level);
  }

  // A control's header from its values (by the names of its description).
  ctrlHeader(id, level, values) {
    const desc = CTRL_HEADERS[controlOfId(id).id];
    this.rec(TAG.CTRL_HEADER, level, writeFields(desc, new Bytes(20), { ...values, ctrlId: ctrlId(id) }));
  }

  secPr(sp, level) {
    const a = sp.attrs;
    const grid = child(sp, 'grid')?.attrs || {};
    const start = child(sp, 'startNum')?.attrs || {};
    const vis = child(sp, 'visibility')?.attrs || {};
    // Master pages: one bit for each kind the section has.
    const masters = kids(sp, 'masterPage').map((m) => this.masterPage(m.attrs.idRef)).filter(Boolean);
    if (masters.length < num(a.masterPageCnt)) this.lose('바탕쪽', num(a.masterPageCnt) - masters.length);
    const kinds = Object.fromEntries(masters.map((m) => [`master${PAGE_TYPES[pick(PAGE_TYPES, m.attrs.type, 0)]}`, true]));
    const props = pack(SECTION, {
      ...vis, ...shownBits('Border', vis.border), ...shownBits('Fill', vis.fill), textDirection: a.textDirection, pageStartsOn: start.pageStartsOn,
      wonggojiFormat: grid.wonggojiFormat, ...kinds,
    });
    this.ctrlHeader('secd', level, {
      props, spaceColumns: num(a.spaceColumns), lineGrid: num(grid.lineGrid), charGrid: num(grid.charGrid), tabStop: num(a.tabStop, 8000),
      outlineShape: num(a.outlineShapeIDRef), page: num(start.page), pic: num(start.pic), tbl: num(start.tbl), equation: num(start.equation),
    });

    const pp = child(sp, 'pagePr');
    const m = (pp && child(pp, 'margin')?.attrs) || {};
    const pd = { ...numbersOf(PAGE_DEF_RECORD, m), width: num(pp?.attrs.width, A4_PAGE.width), height: num(pp?.attrs.height, A4_PAGE.height), props: pack(PAGE_DEF, pp?.attrs || {}) };
    this.rec(TAG.PAGE_DEF, level + 1, writeFields(PAGE_DEF_RECORD, new Bytes(40), pd));

    for (const [name, fields] of [['footNotePr', FOOTNOTE_SHAPE], ['endNotePr', ENDNOTE_SHAPE]]) {
      const np = child(sp, name);
      const fmt = child(np || { children: [] }, 'autoNumFormat')?.attrs || {};
      const line = child(np || { children: [] }, 'noteLine')?.attrs || {};
      const spc = child(np || { children: [] }, 'noteSpacing')?.attrs || {};
      const numb = child(np || { children: [] }, 'numbering')?.attrs || {};
      const place = child(np || { children: [] }, 'placement')?.attrs || {};
      const f = {
        ...numbersOf(NOTE_SHAPE_RECORD, spc), props: pack(fields, { ...place, numFormat: numFormatCode(fmt.type), numbering: numb.type, supscript: fmt.supscript }),
        userChar: charCode(fmt.userChar), prefixChar: charCode(fmt.prefixChar), suffixChar: charCode(fmt.suffixChar), newNum: num(numb.newNum, 1),
        length: num(line.length), type: lineTypeCode(line.type), width: lineWidthCode(line.width), color: colorRef(line.color, 0),
      };
      this.rec(TAG.FOOTNOTE_SHAPE, level + 1, writeFields(NOTE_SHAPE_RECORD, new Bytes(28), f));
    }

    for (const type of PAGE_TYPES) {
      const pbf = kids(sp, 'pageBorderFill').find((x) => x.attrs.type === type);
      const x = pbf?.attrs || {};
      const off = (pbf && child(pbf, 'offset')?.attrs) || {};
      const f = { props: pack(PAGE_BORDER_FILL, x), offset: sides(off, 1417), borderFill: num(x.borderFillIDRef, 1) };
      this.rec(TAG.PAGE_BORDER_FILL, level + 1, writeFields(PAGE_BORDER_FILL_RECORD, new Bytes(14), f));
    }
    for (const m of masters) this.subList(child(m, 'subList'), level + 1, true);
  }

  colPr(cp, level) {
    const a = cp.attrs;
    const cols = kids(cp, 'colSz');
    const line = child(cp, 'colLine')?.attrs;
    const same = flag(a.sameSz) || !cols.length;
    const b = writeFields(CTRL_HEADERS.cold, new Bytes(32), { ctrlId: ctrlId('cold'), props: pack(COLUMNS, { ...a, sameSz: same }), sameGap: num(a.sameGap) });
    if (!same) for (const c of cols) writeFields(COLUMN_SIZE, b, numbersOf(COLUMN_SIZE, c.attrs));
    writeFields(COLUMN_LINE, b, { type: lineTypeCode(line?.type), width: lineWidthCode(line?.width), color: colorRef(line?.color, 0) });
    this.rec(TAG.CTRL_HEADER, level, b);
  }

  // Common object properties of a table, picture or drawing object.
  objectHeader(b, el, wrap = 0) {
    const a = el.attrs;
    const sz = child(el, 'sz')?.attrs || {};
    const pos = child(el, 'pos')?.attrs || {};
    const out = child(el, 'outMargin')?.attrs || {};
    // Keeping an object on its anchor's page has no bit the format names:
    // our record keeps it.
    const props = pack(OBJECT, { ...pos, ...sz, textWrap: a.textWrap, textFlow: a.textFlow, numberingType: a.numberingType }, { textWrap: wrap });
    // A lock has no bit the word processor reads as one: our record keeps it.
    writeFields(OBJECT_HEADER, b, {
      ctrlId: ctrlId(controlOfElement(el.local).id), props, vertOffset: num(pos.vertOffset), horzOffset: num(pos.horzOffset), width: num(sz.width), height: num(sz.height),
      zOrder: num(a.zOrder), margin: sides(out), id: num(a.id),
      // The word processor ends the lines of a description with CR LF.
      desc: textOf(child(el, 'shapeComment')).replace(/\r?\n/g, '\r\n'),
    });
  }

  // Whether a drawn object can be written whole: a group only when every
  // member can.
  drawable(el) {
    if (!(el.local in SHAPE_IDS)) return false;
    if (el.local !== 'container') return true;
    return el.children.every((m) => typeof m === 'string' || !(m.local in LOST) || this.drawable(m));
  }

  // An object's caption: a paragraph list whose header also holds the
  // caption's side, size and gap.
  caption(cap, level) {
    if (!cap) return;
    const a = cap.attrs;
    const sub = child(cap, 'subList');
    const ps = sub ? kids(sub, 'p') : [];
    const lh = { ...numbersOf(CAPTION_LIST, a), paras: ps.length, props: pack(LIST, sub?.attrs || {}), caption: pack(CAPTION, a) };
    this.rec(TAG.LIST_HEADER, level, writeFields(CAPTION_LIST, new Bytes(32), lh));
    this.paragraphs(ps, level);
  }

  // A drawn object (picture, drawing shape or group): the common object
  // properties, then its shape component and what hangs below it.
  drawing(el, level) {
    const h = new Bytes(128);
    this.objectHeader(h, el);
    this.rec(TAG.CTRL_HEADER, level, h);
    this.caption(child(el, 'caption'), level + 1);
    this.component(el, level + 1, true);
  }

  // One shape component; a top-level component names its kind twice.
  component(el, level, top) {
    const a = el.attrs;
    const kind = SHAPE_IDS[el.local];
    const at = (n) => child(el, n)?.attrs || {};
    const org = at('orgSz'), cur = at('curSz'), off = at('offset'), flip = at('flip'), rot = at('rotationInfo');
    // Bits 26 and 29 are set in every picture the word processor writes.
    const base = kind === '$pic' ? 0x24000000 : 0;
    const props = base | pack(SHAPE, { ...flip, rotateimage: rot.rotateimage, reverse: a.reverse });
    const render = child(el, 'renderingInfo');
    const mats = render ? render.children.filter((x) => typeof x !== 'string') : [];
    const scales = mats.filter((m) => m.local === 'scaMatrix');
    const rots = mats.filter((m) => m.local === 'rotMatrix');
    const matrix = (m) =>
      [1, 0, 0, 0, 1, 0].map((d, i) => {
        const v = Number(m?.attrs[`e${i + 1}`]);
        return Number.isFinite(v) ? matrixValue(v) : d;
      });
    const sc = writeFields(top ? TOP_COMPONENT : MEMBER_COMPONENT, new Bytes(400), {
      ctrlId: ctrlId(kind), kind: ctrlId(kind), x: num(off.x), y: num(off.y), groupLevel: num(a.groupLevel), version: 1,
      orgWidth: num(org.width), orgHeight: num(org.height), curWidth: num(cur.width) || num(org.width), curHeight: num(cur.height) || num(org.height),
      props: props >>> 0, angle: num(rot.angle), centerX: num(rot.centerX), centerY: num(rot.centerY),
      trans: matrix(mats.find((m) => m.local === 'transMatrix')), matrices: scales.map((m, i) => ({ sca: matrix(m), rot: matrix(rots[i]) })),
    });
    if (kind === '$pic') {
      this.componentRecord(el, level, sc);
      this.pictureRecord(el, level + 1);
      return;
    }
    if (kind === '$ole') {
      // An OLE object: its extent, storage and outline.
      this.componentRecord(el, level, sc);
      const ext = at('extent'), line = at('lineShape');
      const o = {
        props: pack(OLE, a), x: num(ext.x), y: num(ext.y), binId: this.binIndex(a.binaryItemIDRef), color: colorRef(line.color, 0), width: num(line.width),
        lineProps: line.style ? lineProps(line) : 0,
      };
      this.rec(TAG.SHAPE_COMPONENT_OLE, level + 1, writeFields(OLE_RECORD, new Bytes(32), o));
      return;
    }
    if (kind === '$con') {
      const members = el.children.filter((m) => typeof m !== 'string' && m.local in SHAPE_IDS);
      writeFields(GROUP, sc, { members: members.map((m) => ctrlId(SHAPE_IDS[m.local])), instId: num(a.instid) });
      this.componentRecord(el, level, sc);
      for (const m of members) this.component(m, level + 1, false);
      return;
    }
    // Drawings: outline, fill (none for a line), shadow.
    const line = at('lineShape');
    writeFields(DRAWING_LINE, sc, { color: colorRef(line.color, 0), width: num(line.width), props: lineProps(line), outlineStyle: pack(OUTLINE_STYLE, line) });
    // Lines and connectors have no fill.
    fillInfo(sc, el.local === 'line' || el.local === 'connectLine' ? null : child(el, 'fillBrush'), this.binIndex);
    const sh = at('shadow');
    writeFields(DRAWING_SHADOW, sc, {
      type: pack(SHADOW, sh), color: colorRef(sh.color, 0xb2b2b2), offsetX: num(sh.offsetX), offsetY: num(sh.offsetY), instId: num(a.instid),
      lineAlpha: num(line.alpha), alpha: num(sh.alpha),
    });
    this.componentRecord(el, level, sc);
    const text = child(el, 'drawText');
    if (text) {
      // A text box's name has no field the format names: our record keeps it.
      const sub = child(text, 'subList');
      const ps = sub ? kids(sub, 'p') : [];
      const lh = { paras: ps.length, props: pack(LIST, sub?.attrs || {}), margin: sides(child(text, 'textMargin')?.attrs), lastWidth: num(text.attrs.lastWidth) };
      this.rec(TAG.LIST_HEADER, level + 1, writeFields(DRAW_TEXT_LIST, new Bytes(32), lh));
      this.paragraphs(ps, level + 1);
    }
    this.geometry(el, level + 1);
  }

  // A shape component's record, and below it the shape's control data.
  componentRecord(el, level, sc) {
    this.rec(TAG.SHAPE_COMPONENT, level, sc);
    this.controlData(el, level + 1);
  }

  // An object's <hp:parameterset> as the CTRL_DATA record it stands for;
  // one that no record can hold is named lost.
  controlData(el, level) {
    const ps = child(el, 'parameterset');
    if (!ps) return;
    const set = paramSetOf(ps);
    if (set) this.rec(TAG.CTRL_DATA, level, writeParamSet(new Bytes(), set));
    else this.lose('개체 데이터');
  }

  // The record of a drawing's own shape.
  geometry(el, level) {
    const a = el.attrs;
    const kind = SHAPE_IDS[el.local];
    if (kind === '$tat') {
      this.rec(TAG.SHAPE_COMPONENT_TEXTART, level, textArtBytes(el));
      return;
    }
    const ptOf = (p) => ({ x: num(p?.attrs.x), y: num(p?.attrs.y) });
    const points = (names) => Object.fromEntries(names.map((n) => [n, ptOf(child(el, n))]));
    let g;
    switch (kind) {
      case '$rec':
        g = { ratio: num(a.ratio), ...points(['pt0', 'pt1', 'pt2', 'pt3']) };
        break;
      case '$ell':
        g = { props: pack(ELLIPSE, a), ...points(ELLIPSE_POINTS) };
        break;
      case '$arc':
        g = { type: pack(ARC, a), ...points(ARC_POINTS) };
        break;
      case '$lin':
        g = { ...points(['startPt', 'endPt']), props: pack(LINE_SHAPE, a) };
        break;
      case '$col': {
        const st = child(el, 'startPt')?.attrs || {}, en = child(el, 'endPt')?.attrs || {};
        const pts = child(el, 'controlPoints') ? kids(child(el, 'controlPoints'), 'point') : [];
        g = {
          ...points(['startPt', 'endPt']), type: pack(CONNECT, a), startSubject: num(st.subjectIDRef), startIdx: num(st.subjectIdx),
          endSubject: num(en.subjectIDRef), endIdx: num(en.subjectIdx), points: pts.map((q) => ({ ...ptOf(q), type: num(q.attrs.type) })),
        };
        break;
      }
      case '$pol':
        g = { points: kids(el, 'pt').map(ptOf) };
        break;
      default: {
        // A curve: its points, then the kind of each segment between them.
        const segs = kids(el, 'seg');
        const ends = segs.map((sg) => ({ x: num(sg.attrs.x2), y: num(sg.attrs.y2) }));
        g = { points: segs.length ? [{ x: num(segs[0].attrs.x1), y: num(segs[0].attrs.y1) }, ...ends] : [] };
        const b = writeFields(GEOMETRY.$cur, new Bytes(64), g);
        for (const sg of segs) b.u8(sg.attrs.type === 'CURVE' ? 1 : 0);
        this.rec(GEOMETRY_TAGS.$cur, level, b.zeros(4));
        return;
      }
    }
    this.rec(GEOMETRY_TAGS[kind], level, writeFields(GEOMETRY[kind], new Bytes(64), g));
  }

  // A picture's own record: outline, image corners and clip, inner
  // margins, image settings and its pixel size.
  pictureRecord(el, level) {
    const a = el.attrs;
    const at = (n) => child(el, n)?.attrs || {};
    const line = at('lineShape');
    const rect = child(el, 'imgRect');
    const clip = at('imgClip'), img = at('img');
    const p = writeFields(PICTURE, new Bytes(96), {
      color: colorRef(line.color, 0), width: num(line.width), props: line.style ? lineProps(line) : 0,
      rect: [0, 1, 2, 3].map((i) => {
        const pt = (rect && child(rect, `pt${i}`)?.attrs) || {};
        return { x: num(pt.x), y: num(pt.y) };
      }),
      clip: { left: num(clip.left), top: num(clip.top), right: num(clip.right), bottom: num(clip.bottom) }, inMargin: sides(at('inMargin')),
      bright: num(img.bright), contrast: num(img.contrast), effect: pack(IMAGE_EFFECT, img), binId: this.binIndex(img.binaryItemIDRef),
      alpha: num(line.alpha), instId: num(a.instid),
    });
    const effects = effectsBytes(child(el, 'effects'));
    if (effects.lost) this.lose('그림 효과');
    writeFields(PICTURE_DIM, p.bytes(effects.data), numbersOf(PICTURE_DIM, at('imgDim')));
    this.rec(TAG.SHAPE_COMPONENT_PICTURE, level, p);
  }

  // An equation: the common object properties, then its script and how
  // it is drawn.
  equation(el, level) {
    const a = el.attrs;
    const h = new Bytes(128);
    this.objectHeader(h, el);
    this.rec(TAG.CTRL_HEADER, level, h);
    this.caption(child(el, 'caption'), level + 1);
    const b = {
      props: pack(EQUATION, a), script: textOf(child(el, 'script')), baseUnit: num(a.baseUnit, 1000), textColor: colorRef(a.textColor, 0),
      baseLine: num(a.baseLine), version: a.version ?? '', font: a.font ?? '',
    };
    this.rec(TAG.EQEDIT, level + 1, writeFields(EQEDIT, new Bytes(256), b));
  }

  // A form object: its common object properties, then its settings as the
  // word processor's property text.
  form(el, level) {
    const a = el.attrs;
    const h = new Bytes(64);
    this.objectHeader(h, el, 1);
    this.rec(TAG.CTRL_HEADER, level, h);
    const cs = child(el, 'formCharPr')?.attrs || {};
    const common = [
      ['Name', 'wstring', a.name], ['ForeColor', 'int', colorRef(a.foreColor, 0)], ['BackColor', 'int', colorRef(a.backColor, 0)],
      ['GroupName', 'wstring', a.groupName], ['TabStop', 'bool', a.tabStop], ['TabOrder', 'int', a.tabOrder],
      ['Enabled', 'bool', a.enabled], ['BorderType', 'int', a.borderTypeIDRef], ['DrawFrame', 'bool', a.drawFrame],
      ['Command', 'wstring', a.command], ['Editable', 'bool', a.editable], ['Printable', 'bool', a.printable],
    ];
    const setting = (key) => pick(FORM_VALUES[key], a[key], 0);
    const chars = [['CharShapeID', 'int', cs.charPrIDRef], ['FollowContext', 'bool', cs.followContext], ['AutoSize', 'bool', cs.autoSz], ['WordWrap', 'bool', cs.wordWrap]];
    let own;
    let kind;
    switch (el.local) {
      case 'checkBtn':
      case 'radioBtn':
      case 'btn': {
        kind = FORM_IDS[el.local];
        const items = [['Caption', 'wstring', a.caption]];
        if (el.local === 'radioBtn') items.push(['RadioGroupName', 'wstring', a.radioGroupName]);
        if (el.local !== 'btn') {
          items.push(['Value', 'int', setting('value')], ['TriState', 'bool', a.triState]);
          items.push(['BackStyle', 'int', setting('backStyle')]);
        }
        own = ['ButtonSet', items];
        break;
      }
      case 'comboBox': {
        kind = FORM_IDS.comboBox;
        const items = [['ListBoxRows', 'int', a.listBoxRows]];
        const item = child(el, 'listItem');
        if (item) items.push(['Text', 'wstring', item.attrs.value]);
        if (kids(el, 'listItem').length > 1) this.lose('목록 항목', kids(el, 'listItem').length - 1);
        items.push(['ListBoxWidth', 'int', a.listBoxWidth], ['EditEnable', 'bool', a.editEnable]);
        own = ['ComboBoxSet', items];
        break;
      }
      default:
        kind = FORM_IDS.edit;
        own = [
          'EditSet',
          [
            ['Text', 'wstring', textOf(child(el, 'text'))], ['MultiLine', 'bool', a.multiLine], ['PasswordChar', 'wstring', a.passwordChar],
            ['MaxLength', 'int', a.maxLength], ['ScrollBars', 'int', setting('scrollBars')],
            ['TabKeyBehavior', 'int', setting('tabKeyBehavior')], ['Number', 'bool', a.numOnly],
            ['ReadOnly', 'bool', a.readOnly], ['AlignText', 'int', setting('alignText')],
          ],
        ];
    }
    const text = formText([['CommonSet', 'set', common], ['CharShapeSet', 'set', chars], [own[0], 'set', own[1]]]);
    const b = writeFields(FORM_OBJECT, new Bytes(text.length * 2 + 16), { kind: ctrlId(kind), kind2: ctrlId(kind), length: text.length, text });
    this.rec(TAG.FORM_OBJECT, level + 1, b);
  }

  table(tbl, level) {
    const a = tbl.attrs;
    const h = new Bytes(64);
    this.objectHeader(h, tbl);
    this.rec(TAG.CTRL_HEADER, level, h);
    // As real files keep it: the control data (label paper settings
    // first) ahead of the caption.
    const label = child(tbl, 'label');
    const set = label && labelSet(label);
    if (set) this.rec(TAG.CTRL_DATA, level + 1, writeParamSet(new Bytes(), set));
    else if (label) this.lose('표 라벨 설정');
    this.controlData(tbl, level + 1);
    this.caption(child(tbl, 'caption'), level + 1);
    const rows = kids(tbl, 'tr');
    const inm = child(tbl, 'inMargin')?.attrs || {};
    const zones = child(tbl, 'cellzoneList') ? kids(child(tbl, 'cellzoneList'), 'cellzone') : [];
    const t = {
      props: pack(TABLE, a), rows: num(a.rowCnt, rows.length), cols: num(a.colCnt), cellSpacing: num(a.cellSpacing), inMargin: sides(inm),
      rowSizes: rows.map((r) => kids(r, 'tc').length), borderFill: num(a.borderFillIDRef),
      zones: zones.map(({ attrs: x }) => ({
        startRow: num(x.startRowAddr), startCol: num(x.startColAddr), endRow: num(x.endRowAddr), endCol: num(x.endColAddr), borderFill: num(x.borderFillIDRef),
      })),
    };
    this.rec(TAG.TABLE, level + 1, writeFields(TABLE_RECORD, new Bytes(64), t));
    for (const r of rows) for (const tc of kids(r, 'tc')) this.cell(tc, level + 1, inm);
  }

  cell(tc, level, inMargin) {
    const a = tc.attrs;
    const sub = child(tc, 'subList');
    const ps = sub ? kids(sub, 'p') : [];
    const s = sub?.attrs || {};
    const addr = child(tc, 'cellAddr')?.attrs || {};
    const span = child(tc, 'cellSpan')?.attrs || {};
    const sz = child(tc, 'cellSz')?.attrs || {};
    const mg = child(tc, 'cellMargin')?.attrs || {};
    const b = writeFields(CELL_LIST, new Bytes(72), {
      paras: ps.length, props: pack(CELL, { ...s, ...a }), col: num(addr.colAddr), row: num(addr.rowAddr), colSpan: num(span.colSpan, 1),
      rowSpan: num(span.rowSpan, 1), width: num(sz.width), height: num(sz.height),
      // The word processor keeps a cell's margins whether or not they are
      // its own (bit 16); a cell that names none takes the table's.
      margin: sides(child(tc, 'cellMargin') ? mg : inMargin), borderFill: num(a.borderFillIDRef), textWidth: num(s.textWidth) || num(sz.width),
    });
    const name = a.name ?? '';
    if (name) nameSet(b.u8(0xff), name);
    else b.u8(0);
    b.zeros(8);
    this.rec(TAG.LIST_HEADER, level, b);
    if (!ps.length) this.lose('빈 칸 목록');
    this.paragraphs(ps, level);
  }
}

// The writer of each control by its id in the control table (the keys of
// the reader's READERS): given the section writer, the element, its level
// and that id, it returns { id, write }, { lost } or null.
const own = (id, write) => ({ id, write });
// A control whose header record is all it has, of these values.
const headerOnly = (values) => (w, k, level, id) => own(id, () => w.ctrlHeader(id, level, values(k.attrs, k)));
// A control with a paragraph list below its header (`sized`: a header's or
// footer's text area), of these header values.
const withList = (values, sized) => (w, k, level, id) =>
  own(id, () => {
    w.ctrlHeader(id, level, values(k.attrs, id));
    w.subList(child(k, 'subList'), level + 1, sized);
  });
const headerFooter = withList((a) => ({ props: pack(HEADER_FOOTER, a), id: num(a.id) }), true);
const note = withList((a, id) => numbersOf(CTRL_HEADERS[id], a), false);
const WRITERS = {
  secd: (w, k, level, id) => own(id, () => w.secPr(k, level)),
  cold: (w, k, level, id) => own(id, () => w.colPr(k, level)),
  'tbl ': (w, k, level, id) => own(id, () => w.table(k, level)),
  'gso ': (w, k, level, id) => (w.drawable(k) ? own(id, () => w.drawing(k, level)) : { lost: LOST[k.local] }),
  form: (w, k, level, id) => own(id, () => w.form(k, level)),
  eqed: (w, k, level, id) => own(id, () => w.equation(k, level)),
  head: headerFooter,
  foot: headerFooter,
  'fn  ': note,
  'en  ': note,
  atno: headerOnly((a, k) => {
    const f = child(k, 'autoNumFormat')?.attrs || {};
    return {
      props: pack(AUTO_NUM, { numType: a.numType, numFormat: numFormatCode(f.type), supscript: f.supscript }), num: num(a.num),
      userChar: charCode(f.userChar), prefixChar: charCode(f.prefixChar), suffixChar: charCode(f.suffixChar),
    };
  }),
  nwno: headerOnly((a) => ({ props: pack(NEW_NUM, a), num: num(a.num) })),
  pghd: headerOnly((a) => ({ props: pack(PAGE_HIDING, a) })),
  pgct: headerOnly((a) => ({ props: pack(PAGE_NUM_CTRL, a) })),
  pgnp: headerOnly((a) => ({ props: pack(PAGE_NUM, { formatType: numFormatCode(a.formatType), pos: a.pos }), sideChar: charCode(a.sideChar) })),
  bokm: (w, k, level, id) =>
    own(id, () => {
      w.ctrlHeader(id, level, {});
      w.rec(TAG.CTRL_DATA, level + 1, nameSet(new Bytes(), k.attrs.name ?? ''));
    }),
  idxm: headerOnly((a, k) => ({ firstKey: textOf(child(k, 'firstKey')), secondKey: textOf(child(k, 'secondKey')) })),
  tcmt: withList(() => ({}), false),
  tdut: headerOnly((a, k) => ({
    ...numbersOf(CTRL_HEADERS.tdut, a), mainText: textOf(child(k, 'mainText')), subText: textOf(child(k, 'subText')), posType: pack(DUTMAL_POS, a),
    align: pack(DUTMAL_ALIGN, a),
  })),
  tcps: headerOnly((a, k) => {
    const frame = pack(COMPOSE_FRAME, a);
    return {
      // A framed text starts with its frame's character.
      text: (frame ? String.fromCharCode(COMPOSE_FRAMES[frame][1]) : '') + (a.composeText ?? ''),
      frame, charSz: num(a.charSz), composeType: pack(COMPOSE, a), charPrs: kids(k, 'charPr').map((x) => num(x.attrs.prIDRef)),
    };
  }),
  '%': (w, k, level) => w.field(k, level),
};

// A form object's settings as text: every item "Key:type:value" followed by
// a blank; strings and sets carry their length ("Key:wstring:3:abc").
function formText(items) {
  let out = '';
  for (const [key, type, v] of items) {
    if (type === 'set') {
      const inner = formText(v);
      out += `${key}:set:${inner.length}:${inner} `;
    } else if (type === 'wstring') {
      const t = String(v ?? '');
      out += `${key}:wstring:${t.length}:${t} `;
    } else out += `${key}:${type}:${num(v)} `;
  }
  return out;
}

// Whether a paragraph ends in a run of its own holding only an empty <hp:t/>:
// the character shape at the text's end, which HWP keeps without telling
// that text apart from none (`emptyEnds`, kept in our own record).
function endsInEmptyText(runs, shapes, end) {
  const last = runs[runs.length - 1];
  if (runs.length < 2 || !shapes.length) return false;
  const own = last.children.filter((c) => typeof c !== 'string');
  const [pos, cp] = shapes[shapes.length - 1];
  return own.length === 1 && own[0].local === 't' && !own[0].children.length && pos === end && cp === num(last.attrs.charPrIDRef);
}

// Returns { data: the BodyText stream before compression, losses: Map,
// emptyEnds: the paragraphs `endsInEmptyText` found, by their number in the
// stream, fields: [id, { params, metaTag }] of the fields whose parameters
// or meta tag HWP has no place for } for one parsed section part.
// `binIndex` turns a binaryItemIDRef into its BIN_DATA record number;
// `masterPage` gives the parsed master page part of an id, or null.
export function sectionRecords(sec, binIndex, masterPage = () => null) {
  const w = new SectionWriter(binIndex, masterPage);
  const ps = kids(sec, 'p');
  w.paragraphs(ps, 0);
  return { data: w.out.done(), losses: w.losses, emptyEnds: w.emptyEnds, textStyles: w.textStyles, fields: w.fields };
}
