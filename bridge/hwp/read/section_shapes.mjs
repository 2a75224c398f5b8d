// Drawn objects (`gso `): pictures, OLE objects, drawing shapes (line,
// connector, rectangle, ellipse, arc, polygon, curve) and groups of them. Each is a shape
// component (placement in its group, sizes, rotation, rendering matrices)
// with its own record; drawings add the outline, the fill (as border fills
// hold it), the shadow and a text box (drawText). Pictures carry their
// effects and text art its own record (`section_art`). OLE objects are
// written with their storage as a binary item; charts are counted as
// losses.
import { TAG, Fields } from '../records.mjs';
import { DRAW_TEXT_LIST } from '../fields.mjs';
import { attrs, elem, color, pairsOf } from '../common.mjs';
import { readFill, fillBrushXml, imageEffect } from './header_fill.mjs';
import { pictureEffects, textArt } from './section_art.mjs';
import {
  ctrlIdOf, listHeader, subList, paragraphLists, objectCommon, objectAttrs, szXml, posXml, marginXml, captionOf, captionXml, shapeCommentXml,
} from './section_common.mjs';
import { ARC_POINTS, DRAWING_IDS, ELLIPSE_POINTS, SHAPE_IDS } from '../codes.mjs';
import { ARC, CONNECT, ELLIPSE, LINE, LINE_SHAPE, OBJECT, OLE, OUTLINE_STYLE, SHADOW, SHAPE, numberOf, unpack } from '../layouts.mjs';

// A number as the word processor prints a matrix element: up to six
// decimals, no trailing zeros.
const num = (v) => String(Number.isFinite(v) ? Number(v.toFixed(6)) : 0);

function matrix(name, f) {
  const e = Array.from({ length: 6 }, () => f.f64());
  return elem(name, e.map((v, i) => [`e${i + 1}`, num(v)]));
}

// SHAPE_COMPONENT of a picture: placement inside the object, sizes, flip,
// rotation and the rendering matrices.
// At the top level the component's id is written twice, inside a group once.
function shapeComponent(data, at) {
  const f = new Fields(data, at);
  const x = f.u32();
  const y = f.u32();
  const groupLevel = f.u16();
  f.u16(); // local version
  const orgW = f.u32();
  const orgH = f.u32();
  const curW = f.u32();
  const curH = f.u32();
  const p = f.u32();
  const angle = f.i16();
  const cx = f.i32();
  const cy = f.i32();
  const cnt = f.u16();
  let render = matrix('hc:transMatrix', f);
  for (let i = 0; i < cnt; i++) render += matrix('hc:scaMatrix', f) + matrix('hc:rotMatrix', f);
  const sp = unpack(SHAPE, p);
  return {
    end: f.pos,
    groupLevel,
    reverse: sp.reverse,
    xml:
      elem('hp:offset', [['x', x], ['y', y]]) +
      elem('hp:orgSz', [['width', orgW], ['height', orgH]]) +
      // a side never resized keeps no current size of its own
      elem('hp:curSz', [['width', curW === orgW ? 0 : curW], ['height', curH === orgH ? 0 : curH]]) +
      elem('hp:flip', [['horizontal', sp.horizontal], ['vertical', sp.vertical]]) +
      elem('hp:rotationInfo', [['angle', angle], ['centerX', cx], ['centerY', cy], ['rotateimage', sp.rotateimage]]) +
      `<hp:renderingInfo>${render}</hp:renderingInfo>`,
  };
}

// Drawing shapes by their component ids.
// Elements by their shape component id.
const elementsOf = (ids) => Object.fromEntries(Object.entries(ids).map(([name, id]) => [id, `hp:${name}`]));
const DRAWINGS = elementsOf(DRAWING_IDS);

// An outline: colour, width and properties (kind, ends, arrows); drawings
// add the outline's side, and every object keeps its transparency apart.
const readLine = (f) => ({ color: f.u32(), width: f.i32(), props: f.u32() });

function lineXml(l, outline, alpha) {
  const p = unpack(LINE, l.props);
  return elem('hp:lineShape', [
    ['color', color(l.color)],
    ['width', l.width],
    ...pairsOf(p, ['style', 'endCap', 'headStyle', 'tailStyle', 'headfill', 'tailfill', 'headSz', 'tailSz']),
    ['outlineStyle', outline],
    ['alpha', alpha],
  ]);
}

function shadow(f) {
  const type = f.u32();
  const col = f.u32();
  const x = f.i32();
  const y = f.i32();
  const instId = f.u32();
  const lineAlpha = f.u8();
  const alpha = f.u8();
  return { instId, lineAlpha, xml: elem('hp:shadow', [['type', unpack(SHADOW, type).type], ['color', color(col)], ['offsetX', x], ['offsetY', y], ['alpha', alpha]]) };
}

const pt = (name, f) => elem(name, [['x', f.i32()], ['y', f.i32()]]);

// The shape's own record: its attributes and geometry elements.
function geometry(kind, data) {
  const f = new Fields(data);
  switch (kind) {
    case '$rec': {
      const ratio = f.u8();
      return { a: [['ratio', ratio]], xml: [0, 1, 2, 3].map((i) => pt(`hc:pt${i}`, f)).join('') };
    }
    case '$ell': {
      const p = unpack(ELLIPSE, f.u32());
      const xml = ELLIPSE_POINTS.map((n) => pt(`hc:${n}`, f)).join('');
      return { a: [['intervalDirty', p.intervalDirty], ['hasArcPr', p.hasArcPr], ['arcType', p.arcType]], xml };
    }
    case '$arc': {
      const { type } = unpack(ARC, f.u8());
      return { a: [['type', type]], xml: ARC_POINTS.map((n) => pt(`hc:${n}`, f)).join('') };
    }
    case '$lin': {
      const xml = pt('hc:startPt', f) + pt('hc:endPt', f);
      return { a: [['isReverseHV', unpack(LINE_SHAPE, f.u32()).isReverseHV]], xml };
    }
    case '$col': {
      // a connector: its ends, the objects and points it joins, its bends
      const start = [f.i32(), f.i32()];
      const end = [f.i32(), f.i32()];
      const type = f.u32();
      const from = [f.u32(), f.u32()];
      const to = [f.u32(), f.u32()];
      const n = Math.max(0, Math.min(f.u32(), Math.floor(f.left / 10)));
      let points = '';
      for (let i = 0; i < n; i++) points += elem('hp:point', [['x', f.i32()], ['y', f.i32()], ['type', f.u16()]]);
      const xml =
        elem('hp:startPt', [['x', start[0]], ['y', start[1]], ['subjectIDRef', from[0]], ['subjectIdx', from[1]]]) +
        elem('hp:endPt', [['x', end[0]], ['y', end[1]], ['subjectIDRef', to[0]], ['subjectIdx', to[1]]]) +
        (points ? `<hp:controlPoints>${points}</hp:controlPoints>` : '');
      return { a: [['type', unpack(CONNECT, type).type]], xml };
    }
    case '$pol': {
      const n = Math.max(0, Math.min(f.i32(), f.left >> 3));
      let xml = '';
      for (let i = 0; i < n; i++) xml += pt('hc:pt', f);
      return { a: [], xml };
    }
    case '$tat':
      return textArt(data);
    default: {
      // curve: points, then one segment kind per pair of neighbours
      const n = Math.max(0, Math.min(f.i32(), f.left >> 3));
      const pts = Array.from({ length: n }, () => [f.i32(), f.i32()]);
      let xml = '';
      for (let i = 0; i + 1 < n; i++) {
        const type = f.u8() === 1 ? 'CURVE' : 'LINE';
        xml += elem('hp:seg', [['type', type], ['x1', pts[i][0]], ['y1', pts[i][1]], ['x2', pts[i + 1][0]], ['y2', pts[i + 1][1]]]);
      }
      return { a: [], xml };
    }
  }
}

// A text box: its list header carries the text margins and the widest line.
function drawText(comp, st) {
  const list = paragraphLists(comp.kids)[0];
  if (!list) return '';
  const lh = listHeader(list.head.data, DRAW_TEXT_LIST);
  return (
    `<hp:drawText${attrs([['lastWidth', lh.lastWidth], ['name', ''], ['editable', 0]])}>` +
    subList(lh, st.paragraphs(list.paras), false) +
    marginXml('hp:textMargin', lh.margin) +
    '</hp:drawText>'
  );
}

function picture(comp, pictureRec, sc, st) {
  const f = new Fields(pictureRec.data);
  const border = readLine(f);
  const pts = Array.from({ length: 4 }, () => [f.i32(), f.i32()]);
  const clip = { left: f.i32(), top: f.i32(), right: f.i32(), bottom: f.i32() };
  const inMargin = [f.u16(), f.u16(), f.u16(), f.u16()];
  const bright = f.i8();
  const contrast = f.i8();
  const effect = f.u8();
  const binId = f.u16();
  const borderAlpha = f.u8();
  const instId = f.u32();
  const at = f.pos;
  const effects = pictureEffects(f);
  if (effects.lost) st.loss('그림 효과');
  // The image's own size closes the record, after the effects.
  let dim = [clip.right, clip.bottom];
  if (pictureRec.data.length >= at + 4 + 8) {
    const t = new Fields(pictureRec.data, pictureRec.data.length - 8);
    const w = t.u32();
    const h = t.u32();
    if (w > 0 && h > 0) dim = [w, h];
  }
  const item = st.ctx.binByStorageId?.get?.(binId);
  // Item 0 is none: a picture whose package names no item.
  const ref = item ? item.id : binId ? `image${binId}` : '';
  const rect = pts.map(([x, y], i) => elem(`hc:pt${i}`, [['x', x], ['y', y]])).join('');
  const img = elem('hc:img', [['binaryItemIDRef', ref], ['bright', bright], ['contrast', contrast], ['effect', imageEffect(effect)], ['alpha', 0]]);
  // Some versions of the word processor write the image first (our record says).
  const first = st.ctx.extras?.imgFirst;
  return {
    a: [['instid', instId], ['reverse', sc.reverse]],
    inner:
    sc.xml +
    (first ? img : '') +
    (border.color || border.width || border.props ? lineXml(border, 'OUTER', borderAlpha) : '') +
    `<hp:imgRect>${rect}</hp:imgRect>` +
    elem('hp:imgClip', [['left', clip.left], ['right', clip.right], ['top', clip.top], ['bottom', clip.bottom]]) +
    marginXml('hp:inMargin', inMargin) +
    elem('hp:imgDim', [['dimwidth', dim[0]], ['dimheight', dim[1]]]) +
    (first ? '' : img) +
    effects.xml,
  };
}

// The element of a drawing and its own attributes and content.
function drawingBody(comp, kind, sc, st) {
  const own = comp.kids.find((k) => k.tag !== TAG.LIST_HEADER && k.tag !== TAG.PARA_HEADER && k.tag !== TAG.SHAPE_COMPONENT);
  const g = geometry(kind, own ? own.data : Buffer.alloc(0));
  const f = new Fields(comp.data, sc.end);
  const line = readLine(f);
  const outline = unpack(OUTLINE_STYLE, f.u8()).outlineStyle;
  // lines store a fill too, which OWPML does not give them
  const fill = fillBrushXml(readFill(f));
  const sh = shadow(f);
  const lines = kind === '$lin' || kind === '$col';
  return { a: [['instid', sh.instId], ...g.a], inner: sc.xml + lineXml(line, outline, sh.lineAlpha) + (lines ? '' : fill) + sh.xml + drawText(comp, st) + g.xml };
}

// A group: its members follow the group's rendering, then the group's
// own instance id after the list of member ids.
function groupBody(comp, sc, st) {
  const f = new Fields(comp.data, sc.end);
  const n = f.u16();
  f.skip(4 * n);
  const instId = f.u32();
  let members = '';
  for (const k of comp.kids) if (k.tag === TAG.SHAPE_COMPONENT) members += shapeElement(null, k, st);
  return { a: [['instid', instId]], inner: sc.xml + members };
}


// An OLE object: its storage is a binary item ("ole<n>" in the package),
// shown at its own extent.
function oleBody(comp, sc, st, id) {
  const rec = comp.kids.find((k) => k.tag === TAG.SHAPE_COMPONENT_OLE);
  const f = new Fields(rec ? rec.data : Buffer.alloc(0));
  const p = unpack(OLE, f.u32());
  const x = f.i32();
  const y = f.i32();
  const binId = f.u16();
  const line = readLine(f);
  const item = st.ctx.binByStorageId?.get?.(binId);
  return {
    a: [
      // HWP keeps no instance id for an OLE object; our record may.
      ['instid', (id !== null && st.ctx.extras?.oleInstid.get(id)) || 0],
      ['objectType', p.objectType],
      ['binaryItemIDRef', `ole${item ? item.n : binId}`],
      ['hasMoniker', p.hasMoniker],
      ['drawAspect', p.drawAspect],
      ['eqBaseLine', p.eqBaseLine],
    ],
    inner: sc.xml + elem('hc:extent', [['x', x], ['y', y]]) + lineXml(line, 'OUTER', 0),
  };
}

// The element each kind of shape component becomes.
const ELEMENTS = elementsOf(SHAPE_IDS);
const LOSSES = { $vid: '동영상' };

// Members of a group carry fixed placement attributes and no size or
// position of their own.
const MEMBER_ATTRS = [['zOrder', 0], ['numberingType', 'NONE'], ['textWrap', 'TOP_AND_BOTTOM'], ['textFlow', 'BOTH_SIDES'], ['lock', 0], ['dropcapstyle', 'None']];

function hasTag(node, tag) {
  return node.kids.some((k) => k.tag === tag || hasTag(k, tag));
}

// One shape component as its element; `ctrl` is the `gso ` control at the
// top level, null inside a group. '' (and a loss) for what is not written.
function shapeElement(ctrl, comp, st) {
  const kind = ctrlIdOf(comp.data);
  const name = ELEMENTS[kind];
  if (!name || hasTag(comp, TAG.CHART_DATA)) {
    st.loss(hasTag(comp, TAG.CHART_DATA) ? '차트' : LOSSES[kind] || `알 수 없는 개체 ${kind}`);
    return '';
  }
  const sc = shapeComponent(comp.data, ctrl ? 8 : 4);
  let body;
  if (kind === '$con') body = groupBody(comp, sc, st);
  else if (kind === '$ole') body = oleBody(comp, sc, st, ctrl ? objectCommon(ctrl.data).id : null);
  else if (kind === '$pic') {
    const rec = comp.kids.find((k) => k.tag === TAG.SHAPE_COMPONENT_PICTURE);
    body = picture(comp, rec || { data: Buffer.alloc(0) }, sc, st);
  } else body = drawingBody(comp, kind, sc, st);
  // HWP keeps no hyperlink of an object; our record may (by instance id).
  const instId = body.a.find(([k]) => k === 'instid')?.[1];
  const head = [['href', st.ctx.extras?.hrefs.get(instId) ?? ''], ['groupLevel', sc.groupLevel], ...body.a];
  if (!ctrl) {
    // HWP keeps no id for a member; our record may (by instance id).
    const id = st.ctx.extras?.memberIds.get(instId) ?? 0;
    return `<${name}${attrs([['id', id], ...MEMBER_ATTRS, ...head])}>${body.inner}</${name}>`;
  }
  const c = objectCommon(ctrl.data);
  // Over or under the text an object keeps no outer margins.
  const wrap = numberOf(OBJECT, 'textWrap', c.props);
  const margin = DRAWINGS[kind] && wrap >= 2 ? [0, 0, 0, 0] : c.margin;
  const tail = szXml(c) + posXml(c) + marginXml('hp:outMargin', margin) + captionXml(captionOf(ctrl, TAG.SHAPE_COMPONENT, st), st) + shapeCommentXml(c);
  return `<${name}${attrs([...objectAttrs(c, st), ...head])}>${body.inner}${tail}</${name}>`;
}

// A `gso ` control.
export function shapeObject(node, st) {
  const comp = node.kids.find((k) => k.tag === TAG.SHAPE_COMPONENT);
  if (!comp) {
    st.loss('그리기 개체');
    return '';
  }
  return shapeElement(node, comp, st);
}
