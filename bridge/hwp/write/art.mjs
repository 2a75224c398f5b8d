// Picture effects and text art in HWP records: the inverse of the reader's
// `section_art`, with its names and the word processor's record layout.
import { child, kids } from '../../package/xml.mjs';
import { Bytes, num, real, colorRef } from './bytes.mjs';
import { COLOR_EFFECTS, COLOR_EFFECT_BASE, EFFECT_KINDS, RGB_COLOR } from '../codes.mjs';
import { EFFECTS, EFFECT_ALIGN, EFFECT_SHADOW, RGB, SHADOW, TEXT_ART_ALIGN, TEXT_ART_FONT, TEXT_SHAPE, pack } from '../layouts.mjs';
import { EFFECTS_RECORD, EFFECT_COLOR, TEXT_ART, writeFields } from '../fields.mjs';

// A colour as its kind, 0x00RRGGBB value and colour effects; false for a
// kind or effect the format has no known place for.
function colorBytes(b, el) {
  if (!el || (el.attrs.type ?? 'RGB') !== 'RGB') return false;
  const effects = kids(el, 'effect').map((e) => ({ type: COLOR_EFFECT_BASE + COLOR_EFFECTS.indexOf(e.attrs.type), value: real(e.attrs.value) }));
  if (effects.some((e) => e.type < COLOR_EFFECT_BASE)) return false;
  writeFields(EFFECT_COLOR, b, { kind: RGB_COLOR, rgb: pack(RGB, child(el, 'rgb')?.attrs || {}), effects });
  return true;
}

function skewScale(el) {
  const sk = child(el, 'skew')?.attrs || {}, sc = child(el, 'scale')?.attrs || {};
  return { skewX: real(sk.x), skewY: real(sk.y), scaleX: real(sc.x, 1), scaleY: real(sc.y, 1) };
}

const reals = (a, names) => Object.fromEntries(names.map((n) => [n, real(a[n])]));

// Each kind's values by the names of its description.
const WRITERS = {
  shadow(a, el) {
    return {
      ...reals(a, ['alpha', 'radius', 'direction', 'distance']), style: pack(EFFECT_SHADOW, a), alignStyle: pack(EFFECT_ALIGN, a), ...skewScale(el),
      rotationStyle: num(a.rotationStyle),
    };
  },
  glow(a) {
    return reals(a, ['alpha', 'radius']);
  },
  softEdge(a) {
    return reals(a, ['radius']);
  },
  reflection(a, el) {
    const al = child(el, 'alpha')?.attrs || {}, pos = child(el, 'pos')?.attrs || {};
    return {
      ...reals(a, ['radius', 'direction', 'distance', 'fadeDirection']), alignStyle: pack(EFFECT_ALIGN, a), ...skewScale(el), rotationStyle: num(a.rotationStyle),
      startAlpha: real(al.start), startPos: real(pos.start), endAlpha: real(al.end), endPos: real(pos.end),
    };
  },
};
// The kinds whose values end in a colour.
const COLORED = new Set(['shadow', 'glow']);

// A picture's <hp:effects> as the record's effect part (the set of kinds,
// then each kind's values): { data, lost }. An effect whose colour cannot
// be written is left out with the others, as a reader could not find what
// follows it; an element of an unknown kind is left out alone.
export function effectsBytes(el) {
  // The kinds present are set once known.
  const b = writeFields(EFFECTS_RECORD.kinds, new Bytes(128), { kinds: 0 });
  if (!el) return { data: b.done(), lost: false };
  const has = {};
  for (const kind of EFFECT_KINDS) {
    const e = child(el, kind);
    if (!e) continue;
    has[kind] = true;
    writeFields(EFFECTS_RECORD[kind], b, WRITERS[kind](e.attrs, e));
    if (COLORED.has(kind) && !colorBytes(b, child(e, 'effectsColor'))) return { data: Buffer.alloc(4), lost: true };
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
  const pt = (i) => {
    const p = child(el, `pt${i}`)?.attrs || {};
    return { x: num(p.x), y: num(p.y) };
  };
  const sh = (pr && child(pr, 'shadow')?.attrs) || {};
  return writeFields(TEXT_ART, new Bytes(160), {
    pt0: pt(0), pt1: pt(1), pt2: pt(2), pt3: pt(3), text: el.attrs.text, fontName: a.fontName, fontStyle: a.fontStyle,
    fontType: pack(TEXT_ART_FONT, a), textShape: pack(TEXT_SHAPE, a), lineSpacing: num(a.lineSpacing, 120), charSpacing: num(a.charSpacing, 100),
    align: pack(TEXT_ART_ALIGN, a),
    shadow: { type: pack(SHADOW, sh), offsetX: num(sh.offsetX), offsetY: num(sh.offsetY), color: colorRef(sh.color, 0x808080), alpha: num(sh.alpha) },
  }).done();
}
