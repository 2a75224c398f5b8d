// Picture effects and text art in HWP records: the inverse of the reader's
// `section_art`, with its names and the word processor's record layout.
import { child, kids } from '../../package/xml.mjs';
import { Bytes, num, real, colorRef } from './bytes.mjs';
import { COLOR_EFFECTS, COLOR_EFFECT_BASE, EFFECT_KINDS, RGB_COLOR } from '../codes.mjs';
import { EFFECTS, EFFECT_ALIGN, EFFECT_SHADOW, RGB, SHADOW, TEXT_ART_ALIGN, TEXT_ART_FONT, TEXT_SHAPE, pack } from '../layouts.mjs';

// A colour as its kind, 0x00RRGGBB value and colour effects; false for a
// kind or effect the format has no known place for.
function colorBytes(b, el) {
  if (!el || (el.attrs.type ?? 'RGB') !== 'RGB') return false;
  const c = child(el, 'rgb')?.attrs || {};
  b.i32(RGB_COLOR).u32(pack(RGB, c));
  const fx = kids(el, 'effect');
  b.u32(fx.length);
  for (const e of fx) {
    const i = COLOR_EFFECTS.indexOf(e.attrs.type);
    if (i < 0) return false;
    b.i32(COLOR_EFFECT_BASE + i).f32(real(e.attrs.value));
  }
  return true;
}

function skewScale(b, el) {
  const sk = child(el, 'skew')?.attrs || {}, sc = child(el, 'scale')?.attrs || {};
  b.f32(real(sk.x)).f32(real(sk.y)).f32(real(sc.x, 1)).f32(real(sc.y, 1));
}

// Each kind's values; false when its colour cannot be written.
const WRITERS = {
  shadow(b, el) {
    const a = el.attrs;
    b.i32(pack(EFFECT_SHADOW, a)).f32(real(a.alpha)).f32(real(a.radius)).f32(real(a.direction)).f32(real(a.distance));
    b.i32(pack(EFFECT_ALIGN, a));
    skewScale(b, el);
    b.i32(num(a.rotationStyle));
    return colorBytes(b, child(el, 'effectsColor'));
  },
  glow(b, el) {
    b.f32(real(el.attrs.alpha)).f32(real(el.attrs.radius));
    return colorBytes(b, child(el, 'effectsColor'));
  },
  softEdge(b, el) {
    b.f32(real(el.attrs.radius));
    return true;
  },
  reflection(b, el) {
    const a = el.attrs;
    b.i32(pack(EFFECT_ALIGN, a)).f32(real(a.radius)).f32(real(a.direction)).f32(real(a.distance));
    skewScale(b, el);
    b.i32(num(a.rotationStyle));
    const al = child(el, 'alpha')?.attrs || {}, pos = child(el, 'pos')?.attrs || {};
    b.f32(real(al.start)).f32(real(pos.start)).f32(real(al.end)).f32(real(pos.end)).f32(real(a.fadeDirection));
    return true;
  },
};

// A picture's <hp:effects> as the record's effect part (the set of kinds,
// then each kind's values): { data, lost }. An effect whose colour cannot
// be written is left out with the others, as a reader could not find what
// follows it; an element of an unknown kind is left out alone.
export function effectsBytes(el) {
  const b = new Bytes(128);
  b.u32(0);
  if (!el) return { data: b.done(), lost: false };
  const has = {};
  for (const kind of EFFECT_KINDS) {
    const e = child(el, kind);
    if (!e) continue;
    has[kind] = true;
    if (!WRITERS[kind](b, e)) return { data: Buffer.alloc(4), lost: true };
  }
  const data = b.done();
  data.writeUInt32LE(pack(EFFECTS, has), 0);
  const unknown = el.children.some((c) => typeof c !== 'string' && !EFFECT_KINDS.includes(c.local));
  return { data, lost: unknown };
}

// The text art's own record: its frame's corners, the text and font, the
// shape the text follows, spacing, alignment and the letters' shadow (of
// the kinds drawings share).
export function textArtBytes(el) {
  const pr = child(el, 'textartPr');
  const a = pr?.attrs || {};
  const b = new Bytes(160);
  for (let i = 0; i < 4; i++) {
    const p = child(el, `pt${i}`)?.attrs || {};
    b.i32(num(p.x)).i32(num(p.y));
  }
  b.str(el.attrs.text).str(a.fontName).str(a.fontStyle);
  b.u32(pack(TEXT_ART_FONT, a)).u32(pack(TEXT_SHAPE, a));
  b.u32(num(a.lineSpacing, 120)).i32(num(a.charSpacing, 100)).u32(pack(TEXT_ART_ALIGN, a));
  const sh = (pr && child(pr, 'shadow')?.attrs) || {};
  b.u32(pack(SHADOW, sh)).i32(num(sh.offsetX)).i32(num(sh.offsetY)).u32(colorRef(sh.color, 0x808080)).u32(num(sh.alpha));
  return b.done();
}
