// Fill information (solid colour and pattern, gradation, image), as border
// fills and drawing objects hold it, and its OWPML hc:fillBrush.
//
// readFill(fields) -> fill   reads from the fill kind on; fields left after it
// fillBrushXml(fill) -> ""   or the whole <hc:fillBrush> element
// imageEffect(n)             an image's effect by its code
import { color, colorOrNone, elem } from '../common.mjs';
import { FILL_KINDS, GRADATION, HATCH, IMAGE_EFFECT, IMAGE_MODE, unpack } from '../layouts.mjs';
import { FILL, readFields } from '../fields.mjs';

const MAX_COLORS = 64;

export const imageEffect = (n) => unpack(IMAGE_EFFECT, n).effect;

export function readFill(f) {
  const { kind } = readFields(FILL.kinds, f);
  const fill = { kind };
  const has = unpack(FILL_KINDS, kind);
  if (has.win) fill.win = readFields(FILL.win, f);
  // Real files write the gradation kind in one byte and the rest as 32-bit
  // numbers, unlike the format document's 16-bit fields.
  if (has.grad) {
    const g = readFields(FILL.grad, f);
    g.num = Math.max(0, Math.min(g.num, MAX_COLORS));
    g.pos = [];
    if (g.num > 2) for (let i = 0; i < g.num; i++) g.pos.push(f.i32());
    g.colors = [];
    for (let i = 0; i < g.num; i++) g.colors.push(f.u32());
    fill.grad = g;
  }
  if (has.img) fill.img = readFields(FILL.img, f);
  // Further properties by their size; a gradation's first is its centre.
  const extra = readFields(FILL.extra, f).size;
  const extraAt = f.pos;
  if (fill.grad) fill.grad.stepCenter = extra >= 1 ? f.u8() : 50;
  f.pos = extraAt + extra;
  if (fill.win) fill.win.alpha = f.u8();
  if (fill.grad) fill.grad.alpha = f.u8();
  if (fill.img) fill.img.alpha = f.u8();
  return fill;
}

// `whiteHatch`: the pattern colour is spelled "#FFFFFFFF", which HWP keeps
// as its "no colour" (our record says so for border fills).
export function fillBrushXml(fill, whiteHatch = false) {
  let brush = '';
  if (fill.win) {
    const w = fill.win;
    // An unused pattern colour keeps its high byte ("#FF000000").
    brush += elem('hc:winBrush', {
      faceColor: colorOrNone(w.face), hatchColor: colorOrNone(w.hatch, whiteHatch),
      hatchStyle: unpack(HATCH, w.style).hatchStyle, alpha: w.alpha,
    });
  }
  if (fill.grad) {
    const g = fill.grad;
    const colors = g.colors.map((c) => elem('hc:color', { value: color(c) })).join('');
    brush += elem('hc:gradation', {
      type: unpack(GRADATION, g.type).type, angle: g.angle, centerX: g.cx, centerY: g.cy, step: g.step,
      colorNum: g.num, stepCenter: g.stepCenter, alpha: g.alpha,
    }, colors);
  }
  if (fill.img) {
    const m = fill.img;
    brush += elem('hc:imgBrush', { mode: unpack(IMAGE_MODE, m.mode).mode }, elem('hc:img', {
      binaryItemIDRef: `image${m.bin}`, bright: m.bright, contrast: m.contrast, effect: imageEffect(m.effect), alpha: m.alpha,
    }));
  }
  return brush ? elem('hc:fillBrush', {}, brush) : '';
}
