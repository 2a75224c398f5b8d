// Drawn objects (`gso `: pictures and drawing shapes; groups, OLE objects,
// charts and text art are counted as losses) and form objects (`form`: check boxes,
// radio buttons, combo boxes, edit boxes, buttons).
import { TAG, Fields } from './records.mjs';
import { attrs, elem, escText, color } from './common.mjs';
import { shapeComponent, drawing, DRAWINGS } from './section_shapes.mjs';
import { ctrlIdOf, objectCommon, objectAttrs, szXml, posXml, marginXml, captionOf, captionXml, shapeCommentXml } from './section_common.mjs';

const SHAPE_LOSSES = {
  $rec: '그리기 개체',
  $lin: '그리기 개체',
  $ell: '그리기 개체',
  $arc: '그리기 개체',
  $pol: '그리기 개체',
  $cur: '그리기 개체',
  $con: '묶음 개체',
  $ole: 'OLE 개체',
  $vid: '동영상',
};

function hasTag(node, tag) {
  return node.kids.some((k) => k.tag === tag || hasTag(k, tag));
}

const IMAGE_EFFECTS = ['REAL_PIC', 'GRAY_SCALE', 'BLACK_WHITE'];

function picture(node, comp, pictureRec, st) {
  const c = objectCommon(node.data);
  const sc = shapeComponent(comp.data);
  const f = new Fields(pictureRec.data);
  f.skip(12); // border colour, width, properties
  const pts = Array.from({ length: 4 }, () => [f.i32(), f.i32()]);
  const clip = { left: f.i32(), top: f.i32(), right: f.i32(), bottom: f.i32() };
  const inMargin = [f.u16(), f.u16(), f.u16(), f.u16()];
  const bright = f.i8();
  const contrast = f.i8();
  const effect = f.u8();
  const binId = f.u16();
  f.u8(); // border transparency
  const instId = f.u32();
  // The image's own size closes the record, after the effects.
  let dim = [clip.right, clip.bottom];
  if (pictureRec.data.length >= f.pos + 4 + 8) {
    const t = new Fields(pictureRec.data, pictureRec.data.length - 8);
    const w = t.u32();
    const h = t.u32();
    if (w > 0 && h > 0) dim = [w, h];
  }
  const item = st.ctx.binByStorageId?.get?.(binId);
  const ref = item ? item.id : `image${binId}`;
  const a = attrs([...objectAttrs(c), ['href', ''], ['groupLevel', sc.groupLevel], ['instid', instId], ['reverse', sc.reverse]]);
  const rect = pts.map(([x, y], i) => elem(`hc:pt${i}`, [['x', x], ['y', y]])).join('');
  return (
    `<hp:pic${a}>` +
    sc.xml +
    `<hp:imgRect>${rect}</hp:imgRect>` +
    elem('hp:imgClip', [['left', clip.left], ['right', clip.right], ['top', clip.top], ['bottom', clip.bottom]]) +
    marginXml('hp:inMargin', inMargin) +
    elem('hp:imgDim', [['dimwidth', dim[0]], ['dimheight', dim[1]]]) +
    elem('hc:img', [['binaryItemIDRef', ref], ['bright', bright], ['contrast', contrast], ['effect', IMAGE_EFFECTS[effect] || 'REAL_PIC'], ['alpha', 0]]) +
    '<hp:effects/>' +
    szXml(c) +
    posXml(c) +
    marginXml('hp:outMargin', c.margin) +
    captionXml(captionOf(node), st) +
    shapeCommentXml(c) +
    '</hp:pic>'
  );
}

// A `gso ` control: a picture is written; every other kind is a loss.
export function shapeObject(node, st) {
  const comp = node.kids.find((k) => k.tag === TAG.SHAPE_COMPONENT);
  const kind = comp ? ctrlIdOf(comp.data) : '';
  const pic = comp && comp.kids.find((k) => k.tag === TAG.SHAPE_COMPONENT_PICTURE);
  if (kind === '$pic' && pic) return picture(node, comp, pic, st);
  if (DRAWINGS[kind] && !hasTag(node, TAG.SHAPE_COMPONENT_TEXTART)) return drawing(node, comp, kind, st);
  if (hasTag(node, TAG.CHART_DATA)) st.loss('차트');
  else if (hasTag(node, TAG.SHAPE_COMPONENT_TEXTART)) st.loss('글맵시');
  else st.loss(SHAPE_LOSSES[kind] || '그리기 개체');
  return '';
}

// ---- form objects ----

// The form object's properties are a text: "Key:type:value" items split by
// spaces, strings and sets as "Key:wstring:len:chars" / "Key:set:len:items".
export function formProps(s) {
  const out = {};
  let i = 0;
  const upTo = (ch) => {
    let j = s.indexOf(ch, i);
    if (j < 0) j = s.length;
    const v = s.slice(i, j);
    i = j + 1;
    return v;
  };
  while (i < s.length) {
    if (s[i] === ' ') {
      i++;
      continue;
    }
    const key = upTo(':');
    const type = upTo(':');
    if (type === 'wstring' || type === 'set') {
      const len = Number.parseInt(upTo(':'), 10) || 0;
      const v = s.slice(i, i + len);
      i += len;
      out[key] = type === 'set' ? formProps(v) : v;
    } else {
      out[key] = upTo(' ');
    }
  }
  return out;
}

const FORM_KINDS = { '+cbt': 'hp:checkBtn', '+rbt': 'hp:radioBtn', '+cob': 'hp:comboBox', '+edt': 'hp:edit', '+pbt': 'hp:btn' };
const CHECK_VALUES = ['UNCHECKED', 'CHECKED', 'INDETERMINATE'];
const BACK_STYLES = ['TRANSPARENT', 'OPAQUE'];
const SCROLL_BARS = ['NONE', 'VERTICAL', 'HORIZONTAL', 'BOTH'];
const TAB_KEYS = ['NEXT_OBJECT', 'INSERT_TAB'];
const ALIGNS = ['LEFT', 'CENTER', 'RIGHT'];

const int = (v) => Number.parseInt(v, 10) || 0;

export function formObject(node, st) {
  const rec = node.kids.find((k) => k.tag === TAG.FORM_OBJECT);
  const f = new Fields(rec ? rec.data : Buffer.alloc(0));
  const kind = FORM_KINDS[rec ? ctrlIdOf(rec.data) : ''];
  if (!kind) {
    st.loss('양식 개체');
    return '';
  }
  f.skip(8);
  f.u32(); // length of the text that follows
  const props = formProps(f.str());
  const cm = props.CommonSet || {};
  const cs = props.CharShapeSet || {};
  const common = [
    ['name', cm.Name || ''],
    ['foreColor', color(int(cm.ForeColor))],
    ['backColor', color(int(cm.BackColor))],
    ['groupName', cm.GroupName || ''],
    ['tabStop', int(cm.TabStop)],
    ['editable', int(cm.Editable)],
    ['tabOrder', int(cm.TabOrder)],
    ['enabled', int(cm.Enabled)],
    ['borderTypeIDRef', int(cm.BorderType)],
    ['drawFrame', int(cm.DrawFrame)],
    ['printable', int(cm.Printable)],
    ['command', cm.Command || ''],
  ];
  let own = [];
  let inner = elem('hp:formCharPr', [['charPrIDRef', int(cs.CharShapeID)], ['followContext', int(cs.FollowContext)], ['autoSz', int(cs.AutoSize)], ['wordWrap', int(cs.WordWrap)]]);
  if (kind === 'hp:checkBtn' || kind === 'hp:radioBtn' || kind === 'hp:btn') {
    const b = props.ButtonSet || {};
    own = [['caption', b.Caption || '']];
    if (kind !== 'hp:btn') own.push(['value', CHECK_VALUES[int(b.Value)] || 'UNCHECKED']);
    own.push(['radioGroupName', b.RadioGroupName || ''], ['triState', int(b.TriState)]);
    if (kind !== 'hp:btn') own.push(['backStyle', BACK_STYLES[int(b.BackStyle)] || 'TRANSPARENT']);
  } else if (kind === 'hp:comboBox' || kind === 'hp:listBox') {
    const b = props.ComboBoxSet || props.ListBoxSet || {};
    own = [['listBoxRows', int(b.ListBoxRows)], ['listBoxWidth', int(b.ListBoxWidth)], ['editEnable', int(b.EditEnable)], ['selectedValue', '']];
    if (b.Text) inner += elem('hp:listItem', [['displayText', ''], ['value', b.Text]]);
  } else if (kind === 'hp:edit') {
    const b = props.EditSet || {};
    own = [
      ['multiLine', int(b.MultiLine)],
      ['passwordChar', b.PasswordChar || ''],
      ['maxLength', int(b.MaxLength)],
      ['scrollBars', SCROLL_BARS[int(b.ScrollBars)] || 'NONE'],
      ['tabKeyBehavior', TAB_KEYS[int(b.TabKeyBehavior)] || 'NEXT_OBJECT'],
      ['numOnly', int(b.Number)],
      ['readOnly', int(b.ReadOnly)],
      ['alignText', ALIGNS[int(b.AlignText)] || 'LEFT'],
    ];
    inner += `<hp:text>${escText(b.Text || '')}</hp:text>`;
  }
  const c = objectCommon(node.data);
  inner += szXml(c) + posXml(c) + marginXml('hp:outMargin', c.margin);
  return `<${kind}${attrs([...own, ...common])}>${inner}</${kind}>`;
}
