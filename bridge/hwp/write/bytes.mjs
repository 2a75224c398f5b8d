// Building HWP records: a growing little-endian byte writer, the record
// header (tag, level, size; sizes from 4095 up in a further 32-bit word),
// and the value conversions OWPML attributes need (colours, numbers).
import { LONG_SIZE, RECORD_HEAD, pack } from '../layouts.mjs';
import { nameParamSet, paramSetBytes } from '../paramset.mjs';
import { num } from '../common.mjs';

export { num, flag, pick } from '../common.mjs';

export class Bytes {
  // Unzeroed memory (small sizes come from Node's shared pool): only the
  // bytes written are ever read.
  constructor(size = 64) {
    this.buf = Buffer.allocUnsafe(size);
    this.pos = 0;
  }

  room(n) {
    if (this.pos + n <= this.buf.length) return;
    const next = Buffer.allocUnsafe(Math.max(this.buf.length * 2, this.pos + n));
    this.buf.copy(next, 0, 0, this.pos);
    this.buf = next;
  }

  // Bytes are set one by one: in a short run this is much cheaper than
  // Buffer's checked write methods.
  u8(v) {
    this.room(1);
    this.buf[this.pos++] = v & 0xff;
    return this;
  }

  u16(v) {
    this.room(2);
    const b = this.buf;
    let p = this.pos;
    b[p++] = v & 0xff;
    b[p++] = (v >>> 8) & 0xff;
    this.pos = p;
    return this;
  }

  u32(v) {
    this.room(4);
    const b = this.buf;
    let p = this.pos;
    v = Number(v) >>> 0;
    b[p++] = v & 0xff;
    b[p++] = (v >>> 8) & 0xff;
    b[p++] = (v >>> 16) & 0xff;
    b[p++] = v >>> 24;
    this.pos = p;
    return this;
  }

  // Signed values are written by their low bits.
  i8(v) {
    return this.u8(v);
  }

  i16(v) {
    return this.u16(v);
  }

  i32(v) {
    return this.u32(v);
  }

  f32(v) {
    this.room(4);
    this.buf.writeFloatLE(Number.isFinite(v) ? v : 0, this.pos);
    this.pos += 4;
    return this;
  }

  f64(v) {
    this.room(8);
    this.buf.writeDoubleLE(v, this.pos);
    this.pos += 8;
    return this;
  }

  // UTF-16 code units, no length.
  wchars(s) {
    s = String(s);
    this.room(2 * s.length);
    const b = this.buf;
    let p = this.pos;
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      b[p++] = c & 0xff;
      b[p++] = c >>> 8;
    }
    this.pos = p;
    return this;
  }

  // A WCHAR string with its 16-bit length in front.
  str(s) {
    s = String(s ?? '');
    this.u16(s.length);
    return this.wchars(s);
  }

  bytes(b) {
    this.room(b.length);
    this.buf.set(b, this.pos);
    this.pos += b.length;
    return this;
  }

  zeros(n) {
    this.room(n);
    this.buf.fill(0, this.pos, this.pos + n);
    this.pos += n;
    return this;
  }

  done() {
    return this.buf.subarray(0, this.pos);
  }
}

// One record (its header, then its data) appended to a stream.
export function putRecord(out, tag, level, data) {
  const n = data.length;
  out.u32(pack(RECORD_HEAD, { tag, level, size: Math.min(n, LONG_SIZE) }));
  if (n >= LONG_SIZE) out.u32(n);
  out.bytes(data);
}

// A record list as a stream: [{ tag, level, data }].
export function packRecords(list) {
  let size = 0;
  for (const r of list) size += 8 + r.data.length;
  const out = new Bytes(size);
  for (const r of list) putRecord(out, r.tag, r.level, r.data);
  return out.done();
}

// "#RRGGBB" or "#AARRGGBB" as a COLORREF (0xAABBGGRR); "none" as
// 0xFFFFFFFF, the format's "no colour"; anything else as `d`.
export function colorRef(v, d = 0xffffffff) {
  if (v === 'none') return 0xffffffff;
  const m = /^#([0-9a-fA-F]{2})?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(String(v ?? ''));
  if (!m) return d;
  const a = m[1] ? parseInt(m[1], 16) : 0;
  return ((a << 24) | (parseInt(m[4], 16) << 16) | (parseInt(m[3], 16) << 8) | parseInt(m[2], 16)) >>> 0;
}

// Whole numbers of the attributes named as a description's fields.
export const numbersOf = (desc, a) => Object.fromEntries(desc.map((d) => [d.name, num(a[d.name])]));

// The four sides (left, right, top, bottom) of a margin's attributes, `d`
// for one not given.
export const sides = (a, d = 0) => ['left', 'right', 'top', 'bottom'].map((k) => num(a?.[k], d));

// A number with its fraction (a float field), or `d`.
export function real(v, d = 0) {
  if (v === undefined || v === null || v === '') return d;
  const n = Number(v);
  return Number.isFinite(n) ? n : d;
}

// A parameter set holding one string: the name a control keeps in its
// CTRL_DATA (a field's or a bookmark's name, a cell's field name), and the
// document's meta tag in DOC_DATA.
export function nameSet(b, name) {
  return b.bytes(paramSetBytes(nameParamSet(name)));
}
