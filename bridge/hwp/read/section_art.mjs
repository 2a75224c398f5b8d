// Picture effects and text art ("글맵시"). A picture record carries its
// effects after the instance id: a 32-bit set of kinds (shadow, glow, soft
// edge, reflection, in that order), then each present kind's values, most
// of them 32-bit floats, colours as a kind, a 0x00RRGGBB value and a list
// of colour effects. Text art is a drawing whose own record holds its
// frame's corners, the text, the font and the shape the text follows.
import { EFFECTS_RECORD, EFFECT_COLOR, TEXT_ART, readFields, readRecord } from '../fields.mjs';
import { attrs, elem, color, pairsOf } from '../common.mjs';
import { EFFECTS, EFFECT_ALIGN, EFFECT_SHADOW, RGB, SHADOW, TEXT_ART_ALIGN, TEXT_ART_FONT, TEXT_SHAPE, pack, unpack } from '../layouts.mjs';
import { COLOR_EFFECTS, COLOR_EFFECT_BASE, EFFECT_KINDS, RGB_COLOR } from '../codes.mjs';



// A 32-bit float as the word processor prints it: the shortest decimal
// that reads back as the same float (0.997, not 0.99699997901916).
export function real(v) {
  if (!Number.isFinite(v)) return '0';
  for (let p = 1; p < 10; p++) {
    const n = Number(v.toPrecision(p));
    if (Math.fround(n) === v) return String(n);
  }
  return String(v);
}

// A colour: null when it is of a kind or holds an effect we cannot name.
function effectsColor(f) {
  const c = readFields(EFFECT_COLOR, f);
  if (c.kind !== RGB_COLOR) return null;
  let inner = elem('hp:rgb', pairsOf(unpack(RGB, c.rgb), ['r', 'g', 'b']));
  for (const e of c.effects) {
    const name = COLOR_EFFECTS[e.type - COLOR_EFFECT_BASE];
    if (!name) return null;
    inner += elem('hp:effect', [['type', name], ['value', real(e.value)]]);
  }
  return `<hp:effectsColor${attrs([['type', 'RGB'], ['schemeIdx', -1], ['systemIdx', -1], ['presetIdx', -1]])}>${inner}</hp:effectsColor>`;
}

const reals = (e, names) => names.map((n) => [n, real(e[n])]);
const skewScale = (e) => elem('hp:skew', [['x', real(e.skewX)], ['y', real(e.skewY)]]) + elem('hp:scale', [['x', real(e.scaleX)], ['y', real(e.scaleY)]]);

// Each kind of effect from its values; null when its colour is lost.
const READERS = {
  shadow(e, f) {
    const a = [['style', unpack(EFFECT_SHADOW, e.style).style], ...reals(e, ['alpha', 'radius', 'direction', 'distance'])];
    a.push(['alignStyle', unpack(EFFECT_ALIGN, e.alignStyle).alignStyle], ['rotationStyle', e.rotationStyle]);
    const c = effectsColor(f);
    return c && elem('hp:shadow', a, skewScale(e) + c);
  },
  glow(e, f) {
    const c = effectsColor(f);
    return c && elem('hp:glow', reals(e, ['alpha', 'radius']), c);
  },
  softEdge(e) {
    return elem('hp:softEdge', reals(e, ['radius']));
  },
  reflection(e) {
    const a = [['alignStyle', unpack(EFFECT_ALIGN, e.alignStyle).alignStyle], ...reals(e, ['radius', 'direction', 'distance'])];
    a.push(['rotationStyle', e.rotationStyle], ['fadeDirection', real(e.fadeDirection)]);
    const fade = elem('hp:alpha', [['start', real(e.startAlpha)], ['end', real(e.endAlpha)]]) + elem('hp:pos', [['start', real(e.startPos)], ['end', real(e.endPos)]]);
    return elem('hp:reflection', a, skewScale(e) + fade);
  },
};

// The effects at `f` (a picture record after its instance id):
// { xml: <hp:effects>, lost }. Effects of a kind or colour we cannot read
// are lost whole, as the values after them cannot be found; so are effects
// whose values run past the record's end (they would read as zeros).
export function pictureEffects(f) {
  const { kinds } = readFields(EFFECTS_RECORD.kinds, f);
  const has = unpack(EFFECTS, kinds);
  // A kind no field names.
  if (kinds !== pack(EFFECTS, has)) return { xml: '<hp:effects/>', lost: true };
  let inner = '';
  for (const kind of EFFECT_KINDS) {
    if (!has[kind]) continue;
    const x = READERS[kind](readFields(EFFECTS_RECORD[kind], f), f);
    if (!x || f.pos > f.buf.length) return { xml: '<hp:effects/>', lost: true };
    inner += x;
  }
  return { xml: inner ? `<hp:effects>${inner}</hp:effects>` : '<hp:effects/>', lost: false };
}

// The text art's own record: its frame's corners, then the text, font,
// shape and shadow, of the kinds drawings share ({ a: the element's own
// attributes, xml }).
export function textArt(data) {
  const t = readRecord(TEXT_ART, data);
  let xml = '';
  for (let i = 0; i < 4; i++) xml += elem(`hc:pt${i}`, pairsOf(t[`pt${i}`], ['x', 'y']));
  const a = [...pairsOf(t, ['fontName', 'fontStyle']), ['fontType', unpack(TEXT_ART_FONT, t.fontType).fontType]];
  a.push(['textShape', unpack(TEXT_SHAPE, t.textShape).textShape], ...pairsOf(t, ['lineSpacing', 'charSpacing']), ['align', unpack(TEXT_ART_ALIGN, t.align).align]);
  const s = t.shadow;
  const sh = [['type', unpack(SHADOW, s.type).type], ['color', color(s.color)], ...pairsOf(s, ['offsetX', 'offsetY', 'alpha'])];
  xml += elem('hp:textartPr', a, elem('hp:shadow', sh));
  return { a: [['text', t.text]], xml };
}
