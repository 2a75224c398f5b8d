// One laid-out page drawn as SVG. The root element gives its size as
// `width` and `height` in pixels first, so a reader can size a window from
// the opening of the file; the drawing itself is in HWP units (viewBox).
import { hwpToPx } from './layout.mjs';

// After the Korean faces, faces that hold the symbols Korean fonts lack
// (circled and geometric signs, arrows): DejaVu on Linux, Segoe UI Symbol on
// Windows.
const SYMBOLS = "'DejaVu Sans','Segoe UI Symbol'";
const SANS = `'NanumGothic','Nanum Gothic','NanumBarunGothic','Noto Sans CJK KR','Malgun Gothic',${SYMBOLS},sans-serif`;
const SERIF = `'NanumMyeongjo','Nanum Myeongjo','Noto Serif CJK KR','Batang',${SYMBOLS},serif`;

// Half-width CJK punctuation (｡｢｣､･), common in official texts, is in no
// Korean font: it is drawn with its full-width look-alike, squeezed to its
// own width by the text length.
const LOOK_ALIKE = { '\uff61': '\u3002', '\uff62': '\u300c', '\uff63': '\u300d', '\uff64': '\u3001', '\uff65': '\u30fb' };
const lookAlike = (s) => s.replace(/[\uff61-\uff65]/g, (c) => LOOK_ALIKE[c]);
const MAX_IMAGE = 8 * 1024 * 1024;

function esc(s) {
  return String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

function color(c, d = '#000000') {
  return /^#[0-9a-fA-F]{6}$/.test(c || '') ? c : d;
}

// Fonts named in the document first, then Korean fonts of the machine of
// the same kind (serif faces for Myeongjo/Batang families).
function family(face) {
  const serif = /명조|바탕|Batang|Myeongjo|신명|궁서|Serif/i.test(face || '');
  const fb = serif ? SERIF : SANS;
  return face ? `'${face.replace(/['\\]/g, '')}',${fb}` : fb;
}

const DASH = { DASH: '60 30', DOT: '15 30', DASH_DOT: '60 30 15 30', DASH_DOT_DOT: '60 30 15 30 15 30', LONG_DASH: '120 40' };

function borderLine(x1, y1, x2, y2, b) {
  if (!b || b.type === 'NONE') return '';
  const w = Math.max(20, b.width * (7200 / 25.4));
  const dash = DASH[b.type] ? ` stroke-dasharray="${DASH[b.type]}"` : '';
  if (b.type === 'DOUBLE_SLIM' || b.type === 'DOUBLE') {
    return `<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}" stroke="${color(b.color)}" stroke-width="${(w * 2.5).toFixed(0)}"/>`;
  }
  return `<line x1="${x1.toFixed(0)}" y1="${y1.toFixed(0)}" x2="${x2.toFixed(0)}" y2="${y2.toFixed(0)}" stroke="${color(b.color)}" stroke-width="${w.toFixed(0)}"${dash}/>`;
}

// --- gradations ------------------------------------------------------------
//
// A gradation runs from its first colour to its last; the colours meet
// halfway at `stepCenter` per cent. With fewer than SMOOTH_STEPS steps it
// is drawn in bands of one colour each, as the word processor draws it.
// Linear and radial ones are SVG gradients over the box; conical ones are
// wedges around the centre and square ones nested rectangles, clipped to
// the box.
const SMOOTH_STEPS = 64;
const DRAWN_STEPS = 48; // bands drawn for a smooth conical or square one

const rgb = (c) => [1, 3, 5].map((k) => parseInt(c.slice(k, k + 2), 16));
const hex = (v) => `#${v.map((x) => Math.round(x).toString(16).padStart(2, '0')).join('')}`;

// The colour at t (0..1) along the gradation.
function colorAt(g, t) {
  const mid = Math.min(0.99, Math.max(0.01, g.stepCenter / 100));
  // The meeting point moves the middle of the run to `mid`.
  const u = t <= mid ? (t / mid) * 0.5 : 0.5 + ((t - mid) / (1 - mid)) * 0.5;
  const n = g.colors.length - 1;
  if (n <= 0) return g.colors[0];
  const at = Math.min(n - 1e-9, Math.max(0, u * n));
  const k = Math.floor(at);
  const a = rgb(g.colors[k]);
  const b = rgb(g.colors[k + 1]);
  const f = at - k;
  return hex(a.map((x, i) => x + (b[i] - x) * f));
}

// The bands a gradation is drawn in: its steps (more than one), or 0 for
// a smooth one.
const bandCount = (g) => (g.step > 1 && g.step < SMOOTH_STEPS ? g.step : 0);

// The gradation's centre, [x, y] in per cent of the box, kept inside it.
const centre = (g) => [g.cx, g.cy].map((v) => Math.min(100, Math.max(0, v)));

// Stops of an SVG gradient: smooth, or one band per step.
function stops(g) {
  const bands = bandCount(g);
  const out = [];
  if (!bands) {
    for (let k = 0; k <= 8; k++) out.push([k / 8, colorAt(g, k / 8)]);
  } else {
    for (let k = 0; k < bands; k++) {
      const c = colorAt(g, k / (bands - 1));
      out.push([k / bands, c], [(k + 1) / bands, c]);
    }
  }
  return out.map(([o, c]) => `<stop offset="${(o * 100).toFixed(2)}%" stop-color="${c}"/>`).join('');
}

// An SVG gradient for a linear or radial gradation: its definition `def`
// and the `paint` that refers to it, or null for other kinds.
function gradientPaint(g, id) {
  const [cx, cy] = centre(g).map((v) => v / 100);
  const paint = `url(#${id})`;
  if (g.type === 'RADIAL') {
    const r = Math.max(...[[0, 0], [1, 0], [0, 1], [1, 1]].map(([x, y]) => Math.hypot(x - cx, y - cy)));
    return { def: `<radialGradient id="${id}" cx="${cx}" cy="${cy}" r="${r.toFixed(3)}" fx="${cx}" fy="${cy}">${stops(g)}</radialGradient>`, paint };
  }
  if (g.type === 'LINEAR') {
    // Angle 0 runs from the top down; larger angles turn it clockwise.
    const a = (g.angle * Math.PI) / 180;
    const dx = Math.sin(a) / 2;
    const dy = Math.cos(a) / 2;
    const f = (v) => v.toFixed(3);
    return { def: `<linearGradient id="${id}" x1="${f(0.5 - dx)}" y1="${f(0.5 - dy)}" x2="${f(0.5 + dx)}" y2="${f(0.5 + dy)}">${stops(g)}</linearGradient>`, paint };
  }
  return null;
}

// The drawn bands of a conical or square gradation over a box, clipped to
// the shape `clip` (an element).
function bandShapes(g, box, id, clip) {
  const n = bandCount(g) || DRAWN_STEPS;
  const [px, py] = centre(g);
  const cx = box.x + (box.w * px) / 100;
  const cy = box.y + (box.h * py) / 100;
  const parts = [];
  if (g.type === 'CONICAL') {
    // Wedges around the centre, from the gradation's angle clockwise.
    const r = Math.hypot(box.w, box.h) * 2;
    const a0 = ((g.angle - 90) * Math.PI) / 180;
    for (let k = 0; k < n; k++) {
      const [p, q] = [a0 + (2 * Math.PI * k) / n, a0 + (2 * Math.PI * (k + 1.5)) / n];
      const pt = (t) => `${(cx + r * Math.cos(t)).toFixed(0)},${(cy + r * Math.sin(t)).toFixed(0)}`;
      parts.push(`<path d="M${cx.toFixed(0)},${cy.toFixed(0)} L${pt(p)} L${pt(q)} Z" fill="${colorAt(g, k / (n - 1))}"/>`);
    }
  } else {
    // Nested rectangles shrinking to the centre: the first colour outside.
    for (let k = 0; k < n; k++) {
      const s = 1 - k / n;
      const x = cx - (cx - box.x) * s;
      const y = cy - (cy - box.y) * s;
      parts.push(`<rect x="${x.toFixed(0)}" y="${y.toFixed(0)}" width="${(box.w * s).toFixed(0)}" height="${(box.h * s).toFixed(0)}" fill="${colorAt(g, k / (n - 1))}"/>`);
    }
  }
  return `<clipPath id="${id}">${clip}</clipPath><g clip-path="url(#${id})">${parts.join('')}</g>`;
}

// A box filled with a colour or a gradation: `shape(fill)` gives the
// element with that fill attribute; `plain` is the fill without either.
// Gradients get ids unique in the page. Bands drawn apart leave the
// shape's own element (its outline) to be drawn unfilled.
function filled(out, ids, { fill, grad }, box, shape, plain = null) {
  if (grad) {
    const id = `g${ids.n++}`;
    const gradient = gradientPaint(grad, id);
    if (gradient) {
      out.push(`<defs>${gradient.def}</defs>`, shape(gradient.paint));
      return;
    }
    out.push(bandShapes(grad, box, id, shape('#000000')));
    if (plain) out.push(shape(plain));
    return;
  }
  if (fill) out.push(shape(color(fill, plain || '#ffffff')));
  else if (plain) out.push(shape(plain));
}

function imageData(doc, ref) {
  if (!ref) return null;
  const b = doc.binary(ref);
  if (!b || b.data.length > MAX_IMAGE) return null;
  const ext = (b.name.split('.').pop() || '').toLowerCase();
  const mime = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', bmp: 'image/bmp', svg: null }[ext];
  if (!mime) return null;
  return `data:${mime};base64,${b.data.toString('base64')}`;
}

// A page's width or height in pixels as its drawing states them.
const pixels = (v) => hwpToPx(v).toFixed(1);

// The drawn page's size in pixels, as the svg command replies it.
export const pageSize = (page) => ({ width: Number(pixels(page.width)), height: Number(pixels(page.height)) });

export function pageSvg(doc, page) {
  const wpx = pixels(page.width);
  const hpx = pixels(page.height);
  const out = [];
  out.push(`<svg xmlns="http://www.w3.org/2000/svg" width="${wpx}" height="${hpx}" viewBox="0 0 ${page.width} ${page.height}">`);
  out.push(`<rect x="0" y="0" width="${page.width}" height="${page.height}" fill="#ffffff"/>`);
  const cells = page.items.filter((i) => i.k === 'cell');
  const ids = { n: 0 };
  const rect = (b, rest = '') => (fill) => `<rect x="${b.x.toFixed(0)}" y="${b.y.toFixed(0)}" width="${b.w.toFixed(0)}" height="${b.h.toFixed(0)}" fill="${fill}"${rest}/>`;
  const ellipse = (b, rest = '') => (fill) =>
    `<ellipse cx="${(b.x + b.w / 2).toFixed(0)}" cy="${(b.y + b.h / 2).toFixed(0)}" rx="${(b.w / 2).toFixed(0)}" ry="${(b.h / 2).toFixed(0)}" fill="${fill}"${rest}/>`;
  // Fills first, borders above them, text on top.
  for (const c of cells) if (c.bf) filled(out, ids, c.bf, c, rect(c));
  for (const it of page.items) {
    if (it.k === 'box' || it.k === 'ellipse') {
      const stroke = it.stroke ? ` stroke="${color(it.stroke)}" stroke-width="${Math.max(20, it.sw)}"` : '';
      filled(out, ids, it, it, it.k === 'box' ? rect(it, stroke) : ellipse(it, stroke), 'none');
    } else if (it.k === 'image') {
      const href = imageData(doc, it.ref);
      if (href) out.push(`<image x="${it.x.toFixed(0)}" y="${it.y.toFixed(0)}" width="${it.w.toFixed(0)}" height="${it.h.toFixed(0)}" preserveAspectRatio="none" href="${href}"/>`);
    } else if (it.k === 'hline') {
      out.push(`<line x1="${it.x1.toFixed(0)}" y1="${it.y1.toFixed(0)}" x2="${it.x2.toFixed(0)}" y2="${it.y2.toFixed(0)}" stroke="${color(it.color)}" stroke-width="${Math.max(20, it.width)}"/>`);
    }
  }
  for (const c of cells) {
    const bf = c.bf;
    if (!bf) continue;
    out.push(borderLine(c.x, c.y, c.x + c.w, c.y, bf.top));
    out.push(borderLine(c.x, c.y + c.h, c.x + c.w, c.y + c.h, bf.bottom));
    out.push(borderLine(c.x, c.y, c.x, c.y + c.h, bf.left));
    out.push(borderLine(c.x + c.w, c.y, c.x + c.w, c.y + c.h, bf.right));
    if (bf.slash) out.push(borderLine(c.x, c.y + c.h, c.x + c.w, c.y, bf.diagonal));
    if (bf.backSlash) out.push(borderLine(c.x, c.y, c.x + c.w, c.y + c.h, bf.diagonal));
  }
  for (const it of page.items) {
    if (it.k === 'text' || it.k === 'control') {
      const cp = doc.charPr(it.cpId);
      const face = doc.font('hangul', cp.fontRef.hangul);
      const size = it.size || cp.height;
      const s = lookAlike(it.s.replace(/[\u0000-\u001f]/g, ''));
      if (!s.trim()) continue;
      const attrs = [
        `x="${it.x.toFixed(0)}"`,
        `y="${(it.k === 'control' ? it.y + it.h * 0.8 : it.y).toFixed(0)}"`,
        `font-family="${esc(family(face))}"`,
        `font-size="${size.toFixed(0)}"`,
        `fill="${color(cp.color)}"`,
      ];
      if (cp.bold) attrs.push('font-weight="bold"');
      if (cp.italic) attrs.push('font-style="italic"');
      if (it.w > 0 && it.k === 'text') attrs.push(`textLength="${it.w.toFixed(0)}" lengthAdjust="spacingAndGlyphs"`);
      const deco = [cp.underline && 'underline', cp.strike && 'line-through'].filter(Boolean);
      if (deco.length) attrs.push(`text-decoration="${deco.join(' ')}"`);
      if (cp.shade) out.push(`<rect x="${it.x.toFixed(0)}" y="${(it.y - size * 0.85).toFixed(0)}" width="${it.w.toFixed(0)}" height="${size.toFixed(0)}" fill="${color(cp.shade, '#ffffff')}"/>`);
      out.push(`<text ${attrs.join(' ')} xml:space="preserve">${esc(s)}</text>`);
    }
  }
  out.push('</svg>');
  return out.filter(Boolean).join('\n') + '\n';
}
