// Drawn objects (`gso `): pictures, OLE objects, drawing shapes (line,
// connector, rectangle, ellipse, arc, polygon, curve) and groups of them. Each is a shape
// component (placement in its group, sizes, rotation, rendering matrices)
// with its own record; drawings add the outline, the fill (as border fills
// hold it), the shadow and a text box (drawText). Pictures carry their
// effects and text art its own record (`section_art`). OLE objects are
// written with their storage as a binary item; charts are counted as
// losses.
import { TAG, Fields } from '../records.mjs';
import {
  DRAWING_LINE, DRAWING_SHADOW, DRAW_TEXT_LIST, GEOMETRY, GROUP, MEMBER_COMPONENT, OLE_RECORD, PICTURE, PICTURE_DIM, TOP_COMPONENT, readFields, readRecord,
} from '../fields.mjs';
import { attrs, elem, color, pairsOf } from '../common.mjs';
import { readFill, fillBrushXml, imageEffect } from './header_fill.mjs';
import { pictureEffects, textArt } from './section_art.mjs';
import {
  ctrlIdOf, listHeader, subList, paragraphLists, objectCommon, objectAttrs, szXml, posXml, marginXml, captionOf, captionXml, shapeCommentXml, leadOf, isControlData, parameterSetXml,
} from './section_common.mjs';
import { ARC_POINTS, DRAWING_IDS, ELLIPSE_POINTS, SHAPE_IDS } from '../codes.mjs';
import { ARC, CONNECT, ELLIPSE, LINE, LINE_SHAPE, OBJECT, OLE, OUTLINE_STYLE, SHADOW, SHAPE, numberOf, unpack } from '../layouts.mjs';

// A number as the word processor prints a matrix element: up to six
// decimals, no trailing zeros.
const num = (v) => String(Number.isFinite(v) ? Number(v.toFixed(6)) : 0);

const matrix = (name, e) => elem(name, e.map((v, i) => [`e${i + 1}`, num(v)]));

// SHAPE_COMPONENT of a picture: placement inside the object, sizes, flip,
// rotation and the rendering matrices.
// At the top level the component's id is written twice, inside a group once.
function shapeComponent(data, top) {
  const f = new Fields(data);
  const c = readFields(top ? TOP_COMPONENT : MEMBER_COMPONENT, f);
  const { x, y, groupLevel, orgWidth: orgW, orgHeight: orgH, curWidth: curW, curHeight: curH, angle, centerX: cx, centerY: cy } = c;
  let render = matrix('hc:transMatrix', c.trans);
  for (const m of c.matrices) render += matrix('hc:scaMatrix', m.sca) + matrix('hc:rotMatrix', m.rot);
  const sp = unpack(SHAPE, c.props);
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

const ptXml = (name, p) => elem(name, [['x', p.x], ['y', p.y]]);

// A drawing's own record: its attributes and inner XML.
function geometry(kind, data) {
  if (kind === '$tat') return textArt(data);
  const f = new Fields(data);
  const g = readFields(GEOMETRY[kind] || GEOMETRY.$cur, f);
  switch (kind) {
    case '$rec':
      return { a: [['ratio', g.ratio]], xml: [0, 1, 2, 3].map((i) => ptXml(`hc:pt${i}`, g[`pt${i}`])).join('') };
    case '$ell': {
      const p = unpack(ELLIPSE, g.props);
      const xml = ELLIPSE_POINTS.map((n) => ptXml(`hc:${n}`, g[n])).join('');
      return { a: [['intervalDirty', p.intervalDirty], ['hasArcPr', p.hasArcPr], ['arcType', p.arcType]], xml };
    }
    case '$arc':
      return { a: [['type', unpack(ARC, g.type).type]], xml: ARC_POINTS.map((n) => ptXml(`hc:${n}`, g[n])).join('') };
    case '$lin':
      return { a: [['isReverseHV', unpack(LINE_SHAPE, g.props).isReverseHV]], xml: ptXml('hc:startPt', g.startPt) + ptXml('hc:endPt', g.endPt) };
    case '$col': {
      const points = g.points.map((q) => elem('hp:point', Object.entries(q))).join('');
      const xml =
        elem('hp:startPt', [['x', g.startPt.x], ['y', g.startPt.y], ['subjectIDRef', g.startSubject], ['subjectIdx', g.startIdx]]) +
        elem('hp:endPt', [['x', g.endPt.x], ['y', g.endPt.y], ['subjectIDRef', g.endSubject], ['subjectIdx', g.endIdx]]) +
        (points ? `<hp:controlPoints>${points}</hp:controlPoints>` : '');
      return { a: [['type', unpack(CONNECT, g.type).type]], xml };
    }
    case '$pol':
      return { a: [], xml: g.points.map((q) => ptXml('hc:pt', q)).join('') };
    default: {
      // A curve: the kind of each segment (a byte) after the points.
      const pts = g.points;
      let xml = '';
      for (let i = 0; i + 1 < pts.length; i++) {
        const type = f.u8() === 1 ? 'CURVE' : 'LINE';
        xml += elem('hp:seg', [['type', type], ['x1', pts[i].x], ['y1', pts[i].y], ['x2', pts[i + 1].x], ['y2', pts[i + 1].y]]);
      }
      return { a: [], xml };
    }
  }
}

// A text box; its name comes from our record (`extras.textBoxNames`), by
// its object's instance id.
function drawText(comp, st, instId) {
  const list = paragraphLists(comp.kids)[0];
  if (!list) return '';
  const lh = listHeader(list.head.data, DRAW_TEXT_LIST);
  const name = st.ctx?.extras?.textBoxNames.get(instId) ?? '';
  return (
    `<hp:drawText${attrs([['lastWidth', lh.lastWidth], ['name', name], ['editable', 0]])}>` +
    subList(lh, st.paragraphs(list.paras), false) +
    marginXml('hp:textMargin', lh.margin) +
    '</hp:drawText>'
  );
}

function picture(comp, pictureRec, sc, st) {
  const data = pictureRec.data;
  const f = new Fields(data);
  const border = readFields(PICTURE, f);
  const { rect: pts, clip, inMargin, bright, contrast, effect, binId, instId } = border;
  const at = f.pos;
  const effects = pictureEffects(f);
  if (effects.lost) st.loss('그림 효과');
  // The image's own size closes the record, after the effects.
  let dim = [clip.right, clip.bottom];
  if (data.length >= at + 4 + 8) {
    const d = readRecord(PICTURE_DIM, data, data.length - 8);
    if (d.dimwidth > 0 && d.dimheight > 0) dim = [d.dimwidth, d.dimheight];
  }
  const item = st.ctx.binByStorageId?.get?.(binId);
  // Item 0 is none: a picture whose package names no item.
  const ref = item ? item.id : binId ? `image${binId}` : '';
  const rect = pts.map((q, i) => ptXml(`hc:pt${i}`, q)).join('');
  const img = elem('hc:img', [['binaryItemIDRef', ref], ['bright', bright], ['contrast', contrast], ['effect', imageEffect(effect)], ['alpha', 0]]);
  // Some versions of the word processor write the image first (our record says).
  const first = st.ctx.extras?.imgFirst;
  return {
    a: [['instid', instId], ['reverse', sc.reverse]],
    inner:
    sc.xml +
    (first ? img : '') +
    (border.color || border.width || border.props ? lineXml(border, 'OUTER', border.alpha) : '') +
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
  const own = comp.kids.find((k) => ![TAG.LIST_HEADER, TAG.PARA_HEADER, TAG.SHAPE_COMPONENT, TAG.CTRL_DATA].includes(k.tag));
  const g = geometry(kind, own ? own.data : Buffer.alloc(0));
  const f = new Fields(comp.data, sc.end);
  const line = readFields(DRAWING_LINE, f);
  const outline = unpack(OUTLINE_STYLE, line.outlineStyle).outlineStyle;
  // lines store a fill too, which OWPML does not give them
  const fill = fillBrushXml(readFill(f));
  const sh = readFields(DRAWING_SHADOW, f);
  const shadow = elem('hp:shadow', [['type', unpack(SHADOW, sh.type).type], ['color', color(sh.color)], ...pairsOf(sh, ['offsetX', 'offsetY', 'alpha'])]);
  const lines = kind === '$lin' || kind === '$col';
  return { a: [['instid', sh.instId], ...g.a], inner: sc.xml + lineXml(line, outline, sh.lineAlpha) + (lines ? '' : fill) + shadow + drawText(comp, st, sh.instId) + g.xml };
}

// A group: its members follow the group's rendering, then the group's
// own instance id after the list of member ids.
function groupBody(comp, sc, st) {
  const { instId } = readFields(GROUP, new Fields(comp.data, sc.end));
  let members = '';
  for (const k of comp.kids) if (k.tag === TAG.SHAPE_COMPONENT) members += shapeElement(null, k, st);
  return { a: [['instid', instId]], inner: sc.xml + members };
}


// An OLE object: its storage is a binary item ("ole<n>" in the package),
// shown at its own extent.
function oleBody(comp, sc, st, id) {
  const rec = comp.kids.find((k) => k.tag === TAG.SHAPE_COMPONENT_OLE);
  const o = readRecord(OLE_RECORD, rec ? rec.data : Buffer.alloc(0));
  const { x, y, binId } = o;
  const p = unpack(OLE, o.props);
  const line = { color: o.color, width: o.width, props: o.lineProps };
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
  const sc = shapeComponent(comp.data, !!ctrl);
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
  // A shape's control data hangs below its component.
  const data = parameterSetXml(comp.kids.filter(isControlData), st);
  if (!ctrl) {
    // HWP keeps no id for a member; our record may (by instance id).
    const id = st.ctx.extras?.memberIds.get(instId) ?? 0;
    return `<${name}${attrs([['id', id], ...MEMBER_ATTRS, ...head])}>${body.inner}${data}</${name}>`;
  }
  const c = objectCommon(ctrl.data);
  // Over or under the text an object keeps no outer margins.
  const wrap = numberOf(OBJECT, 'textWrap', c.props);
  const margin = DRAWINGS[kind] && wrap >= 2 ? [0, 0, 0, 0] : c.margin;
  const tail = szXml(c) + posXml(c, st) + marginXml('hp:outMargin', margin) + captionXml(captionOf(leadOf(ctrl, TAG.SHAPE_COMPONENT), st), st) + shapeCommentXml(c);
  return `<${name}${attrs([...objectAttrs(c, st), ...head])}>${body.inner}${tail}${data}</${name}>`;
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
