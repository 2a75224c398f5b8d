// A GIF picture as a PNG with the same palette: older versions of the word
// processor keep an HWP's preview picture as a GIF, while an HWPX package
// holds it as Preview/PrvImage.png. Only the first frame is kept. Anything
// that is not a GIF this reader understands gives null (the preview is left
// out, as before).
import zlib from 'node:zlib';
import { crc32 } from '../../base.mjs';

const MAX_PIXELS = 16 * 1024 * 1024;

// The frame's color indices (one byte a pixel, rows top-down) and the palette.
function readGif(buf) {
  if (buf.length < 13 || !/^GIF8[79]a$/.test(buf.toString('latin1', 0, 6))) return null;
  const width = buf.readUInt16LE(6);
  const height = buf.readUInt16LE(8);
  if (!width || !height || width * height > MAX_PIXELS) return null;
  let p = 13;
  const table = (flags) => {
    const n = 2 << (flags & 7);
    const t = buf.subarray(p, p + 3 * n);
    p += 3 * n;
    return t;
  };
  let palette = buf[10] & 0x80 ? table(buf[10]) : null;
  let transparent = -1;
  const blocks = () => {
    const parts = [];
    while (p < buf.length) {
      const n = buf[p++];
      if (!n) break;
      parts.push(buf.subarray(p, p + n));
      p += n;
    }
    return Buffer.concat(parts);
  };
  while (p < buf.length) {
    const kind = buf[p++];
    if (kind === 0x21) {
      const label = buf[p++];
      const data = blocks();
      if (label === 0xf9 && data.length >= 4 && data[0] & 1) transparent = data[3];
    } else if (kind === 0x2c) {
      if (p + 9 > buf.length) return null;
      const [x, y, w, h, flags] = [buf.readUInt16LE(p), buf.readUInt16LE(p + 2), buf.readUInt16LE(p + 4), buf.readUInt16LE(p + 6), buf[p + 8]];
      p += 9;
      if (flags & 0x80) palette = table(flags);
      if (!palette || p >= buf.length) return null;
      const minCode = buf[p++];
      if (minCode < 2 || minCode > 11) return null;
      const codes = decodeLzw(blocks(), minCode, w * h);
      const out = Buffer.alloc(width * height, transparent >= 0 ? transparent : buf[11]);
      // Interlaced rows come in four passes.
      const order = [];
      if (flags & 0x40) for (const [start, step] of [[0, 8], [4, 8], [2, 4], [1, 2]]) for (let r = start; r < h; r += step) order.push(r);
      else for (let r = 0; r < h; r++) order.push(r);
      order.forEach((r, i) => {
        if (y + r >= height) return;
        for (let c = 0; c < w && x + c < width; c++) out[(y + r) * width + x + c] = codes[i * w + c] ?? 0;
      });
      return { width, height, palette, transparent, pixels: out };
    } else return null;
  }
  return null;
}

// Variable-length LZW codes, least significant bit first, as GIF packs them.
function decodeLzw(data, minCode, count) {
  const out = new Uint8Array(count);
  const clear = 1 << minCode;
  const prefix = new Int16Array(4096).fill(-1);
  const suffix = new Uint8Array(4096);
  const first = new Uint8Array(4096);
  const stack = new Uint8Array(4097);
  for (let i = 0; i < clear; i++) {
    suffix[i] = i;
    first[i] = i;
  }
  let size = minCode + 1;
  let next = clear + 2;
  let prev = -1;
  let n = 0;
  let bits = 0;
  let acc = 0;
  for (let k = 0; k < data.length && n < count; k++) {
    acc |= data[k] << bits;
    bits += 8;
    while (bits >= size && n < count) {
      const code = acc & ((1 << size) - 1);
      acc >>>= size;
      bits -= size;
      if (code === clear) {
        size = minCode + 1;
        next = clear + 2;
        prev = -1;
        continue;
      }
      if (code === clear + 1) return out;
      // A code one past the table is the previous string and its own first
      // character.
      if (code > next || (code === next && prev < 0) || (prev < 0 && code > clear)) return out;
      let top = 0;
      let c = code;
      if (code === next) {
        stack[top++] = first[prev];
        c = prev;
      }
      for (; c >= 0 && top < stack.length; c = prefix[c]) stack[top++] = suffix[c];
      while (top && n < count) out[n++] = stack[--top];
      if (prev >= 0 && next < 4096) {
        prefix[next] = prev;
        suffix[next] = code === next ? first[prev] : first[code];
        first[next] = first[prev];
        next++;
        if (next === 1 << size && size < 12) size++;
      }
      prev = code;
    }
  }
  return out;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

export function gifToPng(buf) {
  const g = readGif(buf);
  if (!g) return null;
  const { width, height, palette, transparent, pixels } = g;
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bits per index
  ihdr[9] = 3; // indexed colour
  const rows = Buffer.alloc((width + 1) * height);
  for (let r = 0; r < height; r++) pixels.copy(rows, r * (width + 1) + 1, r * width, (r + 1) * width);
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('PLTE', Buffer.from(palette))];
  if (transparent >= 0 && transparent < palette.length / 3) {
    const alpha = Buffer.alloc(transparent + 1, 0xff);
    alpha[transparent] = 0;
    parts.push(chunk('tRNS', alpha));
  }
  parts.push(chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}
