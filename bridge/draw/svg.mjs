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

function imageData(doc, ref) {
  if (!ref) return null;
  const b = doc.binary(ref);
  if (!b || b.data.length > MAX_IMAGE) return null;
  const ext = (b.name.split('.').pop() || '').toLowerCase();
  const mime = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', bmp: 'image/bmp', svg: null }[ext];
  if (!mime) return null;
  return `data:${mime};base64,${b.data.toString('base64')}`;
}

export function pageSvg(doc, page) {
  const wpx = hwpToPx(page.width).toFixed(1);
  const hpx = hwpToPx(page.height).toFixed(1);
  const out = [];
  out.push(`<svg xmlns="http://www.w3.org/2000/svg" width="${wpx}" height="${hpx}" viewBox="0 0 ${page.width} ${page.height}">`);
  out.push(`<rect x="0" y="0" width="${page.width}" height="${page.height}" fill="#ffffff"/>`);
  const cells = page.items.filter((i) => i.k === 'cell');
  // Fills first, borders above them, text on top.
  for (const c of cells) {
    if (c.bf?.fill) out.push(`<rect x="${c.x.toFixed(0)}" y="${c.y.toFixed(0)}" width="${c.w.toFixed(0)}" height="${c.h.toFixed(0)}" fill="${color(c.bf.fill, '#ffffff')}"/>`);
  }
  for (const it of page.items) {
    if (it.k === 'box' || it.k === 'ellipse') {
      const fill = it.fill ? color(it.fill, 'none') : 'none';
      const stroke = it.stroke ? ` stroke="${color(it.stroke)}" stroke-width="${Math.max(20, it.sw)}"` : '';
      if (it.k === 'box') out.push(`<rect x="${it.x.toFixed(0)}" y="${it.y.toFixed(0)}" width="${it.w.toFixed(0)}" height="${it.h.toFixed(0)}" fill="${fill}"${stroke}/>`);
      else out.push(`<ellipse cx="${(it.x + it.w / 2).toFixed(0)}" cy="${(it.y + it.h / 2).toFixed(0)}" rx="${(it.w / 2).toFixed(0)}" ry="${(it.h / 2).toFixed(0)}" fill="${fill}"${stroke}/>`);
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
