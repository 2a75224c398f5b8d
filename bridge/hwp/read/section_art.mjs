// Picture effects and text art ("글맵시"). A picture record carries its
// effects after the instance id: a 32-bit set of kinds (shadow, glow, soft
// edge, reflection, in that order), then each present kind's values, most
// of them 32-bit floats, colours as a kind, a 0x00RRGGBB value and a list
// of colour effects. Text art is a drawing whose own record holds its
// frame's corners, the text, the font and the shape the text follows.
import { Fields } from '../records.mjs';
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
  if (f.i32() !== RGB_COLOR) return null;
  const rgb = f.u32();
  let inner = elem('hp:rgb', pairsOf(unpack(RGB, rgb), ['r', 'g', 'b']));
  const n = Math.min(f.u32(), f.left >> 3);
  for (let i = 0; i < n; i++) {
    const name = COLOR_EFFECTS[f.i32() - COLOR_EFFECT_BASE];
    const value = f.f32();
    if (!name) return null;
    inner += elem('hp:effect', [['type', name], ['value', real(value)]]);
  }
  return `<hp:effectsColor${attrs([['type', 'RGB'], ['schemeIdx', -1], ['systemIdx', -1], ['presetIdx', -1]])}>${inner}</hp:effectsColor>`;
}

const pair = (name, f, a = 'x', b = 'y') => elem(name, [[a, real(f.f32())], [b, real(f.f32())]]);

// Each kind of effect from its values; null when its colour is lost.
const READERS = {
  shadow(f) {
    const a = [['style', unpack(EFFECT_SHADOW, f.i32()).style], ['alpha', real(f.f32())], ['radius', real(f.f32())]];
    a.push(['direction', real(f.f32())], ['distance', real(f.f32())], ['alignStyle', unpack(EFFECT_ALIGN, f.i32()).alignStyle]);
    const inner = pair('hp:skew', f) + pair('hp:scale', f);
    a.push(['rotationStyle', f.i32()]);
    const c = effectsColor(f);
    return c && elem('hp:shadow', a, inner + c);
  },
  glow(f) {
    const a = [['alpha', real(f.f32())], ['radius', real(f.f32())]];
    const c = effectsColor(f);
    return c && elem('hp:glow', a, c);
  },
  softEdge(f) {
    return elem('hp:softEdge', [['radius', real(f.f32())]]);
  },
  reflection(f) {
    const a = [['alignStyle', unpack(EFFECT_ALIGN, f.i32()).alignStyle], ['radius', real(f.f32())], ['direction', real(f.f32())], ['distance', real(f.f32())]];
    const inner = pair('hp:skew', f) + pair('hp:scale', f);
    a.push(['rotationStyle', f.i32()]);
    const [startAlpha, startPos, endAlpha, endPos] = [f.f32(), f.f32(), f.f32(), f.f32()];
    a.push(['fadeDirection', real(f.f32())]);
    const fade = elem('hp:alpha', [['start', real(startAlpha)], ['end', real(endAlpha)]]) + elem('hp:pos', [['start', real(startPos)], ['end', real(endPos)]]);
    return elem('hp:reflection', a, inner + fade);
  },
};

// The effects at `f` (a picture record after its instance id):
// { xml: <hp:effects>, lost }. Effects of a kind or colour we cannot read
// are lost whole, as the values after them cannot be found; so are effects
// whose values run past the record's end (they would read as zeros).
export function pictureEffects(f) {
  const kinds = f.u32();
  const has = unpack(EFFECTS, kinds);
  // A kind no field names.
  if (kinds !== pack(EFFECTS, has)) return { xml: '<hp:effects/>', lost: true };
  let inner = '';
  for (const kind of EFFECT_KINDS) {
    if (!has[kind]) continue;
    const x = READERS[kind](f);
    if (!x || f.pos > f.buf.length) return { xml: '<hp:effects/>', lost: true };
    inner += x;
  }
  return { xml: inner ? `<hp:effects>${inner}</hp:effects>` : '<hp:effects/>', lost: false };
}

// The text art's own record: its frame's corners, then the text, font,
// shape and shadow, of the kinds drawings share ({ a: the element's own
// attributes, xml }).
export function textArt(data) {
  const f = new Fields(data);
  let xml = '';
  for (let i = 0; i < 4; i++) xml += elem(`hc:pt${i}`, [['x', f.i32()], ['y', f.i32()]]);
  const text = f.str();
  const a = [['fontName', f.str()], ['fontStyle', f.str()], ['fontType', unpack(TEXT_ART_FONT, f.u32()).fontType]];
  a.push(['textShape', unpack(TEXT_SHAPE, f.u32()).textShape], ['lineSpacing', f.u32()], ['charSpacing', f.i32()], ['align', unpack(TEXT_ART_ALIGN, f.u32()).align]);
  // the shadow's offsets come before its colour here
  const { type } = unpack(SHADOW, f.u32());
  const [x, y, c] = [f.i32(), f.i32(), f.u32()];
  const sh = [['type', type], ['color', color(c)], ['offsetX', x], ['offsetY', y], ['alpha', f.u32()]];
  xml += elem('hp:textartPr', a, elem('hp:shadow', sh));
  return { a: [['text', text]], xml };
}
