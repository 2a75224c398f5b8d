// Equations and form objects (`form`: check boxes, radio buttons, combo
// boxes, edit boxes, buttons).
import { TAG } from '../records.mjs';
import { EQEDIT, FORM_OBJECT, readRecord } from '../fields.mjs';
import { attrs, elem, escText, color } from '../common.mjs';
import { ctrlIdOf, objectCommon, objectAttrs, szXml, posXml, marginXml, captionOf, captionXml, shapeCommentXml, leadOf } from './section_common.mjs';
import { EQUATION, FORM_VALUES, unpack } from '../layouts.mjs';
import { FORM_IDS } from '../codes.mjs';

// An equation: its script in the word processor's equation language with
// size, colour, base line, version and font, and its caption.
export function equation(node, st) {
  const c = objectCommon(node.data);
  const rec = node.kids.find((k) => k.tag === TAG.EQEDIT);
  const { props: p, script, baseUnit, textColor, baseLine, version, font } = readRecord(EQEDIT, rec ? rec.data : Buffer.alloc(0));
  const a = attrs([
    ...objectAttrs(c, st),
    ['version', version],
    ['baseLine', baseLine],
    ['textColor', color(textColor)],
    ['baseUnit', baseUnit],
    ['lineMode', unpack(EQUATION, p).lineMode],
    ['font', font],
  ]);
  const caption = captionXml(captionOf(leadOf(node, TAG.EQEDIT), st), st);
  const inner = szXml(c) + posXml(c, st) + marginXml('hp:outMargin', c.margin) + caption + shapeCommentXml(c) + `<hp:script>${escText(script)}</hp:script>`;
  return `<hp:equation${a}>${inner}</hp:equation>`;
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

const FORM_KINDS = Object.fromEntries(Object.entries(FORM_IDS).map(([name, id]) => [id, `hp:${name}`]));
const int = (v) => Number.parseInt(v, 10) || 0;
// A setting's name by its number (the first for one it does not know).
const named = (key, v) => FORM_VALUES[key][int(v)] || FORM_VALUES[key][0];

export function formObject(node, st) {
  const rec = node.kids.find((k) => k.tag === TAG.FORM_OBJECT);
  const kind = FORM_KINDS[rec ? ctrlIdOf(rec.data) : ''];
  if (!kind) {
    st.loss('양식 개체');
    return '';
  }
  const props = formProps(readRecord(FORM_OBJECT, rec.data).text);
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
    if (kind !== 'hp:btn') own.push(['value', named('value', b.Value)]);
    own.push(['radioGroupName', b.RadioGroupName || ''], ['triState', int(b.TriState)]);
    if (kind !== 'hp:btn') own.push(['backStyle', named('backStyle', b.BackStyle)]);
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
      ['scrollBars', named('scrollBars', b.ScrollBars)],
      ['tabKeyBehavior', named('tabKeyBehavior', b.TabKeyBehavior)],
      ['numOnly', int(b.Number)],
      ['readOnly', int(b.ReadOnly)],
      ['alignText', named('alignText', b.AlignText)],
    ];
    inner += `<hp:text>${escText(b.Text || '')}</hp:text>`;
  }
  const c = objectCommon(node.data);
  inner += szXml(c) + posXml(c, st) + marginXml('hp:outMargin', c.margin);
  return `<${kind}${attrs([...own, ...common])}>${inner}</${kind}>`;
}
