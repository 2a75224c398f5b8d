// HWP 5.0 data records: the streams DocInfo and BodyText/SectionN are a
// sequence of records, each a 32-bit header (tag 10 bits, level 10 bits,
// size 12 bits, with a further 32-bit size when those 12 bits are all set)
// followed by its data. Records are read by the size they declare; a
// record's fields are taken from its start, and a record shorter than the
// fields a reader asks for simply yields zeros (older versions write fewer
// fields). Record data is read with `Fields` and built with `Bytes`.
import { BridgeError } from '../base.mjs';
import { LONG_SIZE, RECORD_HEAD, bitsOf } from './layouts.mjs';

const BEGIN = 0x10;

// HWPTAG_* numbers by their names without the prefix.
export const TAG = Object.freeze({
  DOCUMENT_PROPERTIES: BEGIN,
  ID_MAPPINGS: BEGIN + 1,
  BIN_DATA: BEGIN + 2,
  FACE_NAME: BEGIN + 3,
  BORDER_FILL: BEGIN + 4,
  CHAR_SHAPE: BEGIN + 5,
  TAB_DEF: BEGIN + 6,
  NUMBERING: BEGIN + 7,
  BULLET: BEGIN + 8,
  PARA_SHAPE: BEGIN + 9,
  STYLE: BEGIN + 10,
  DOC_DATA: BEGIN + 11,
  DISTRIBUTE_DOC_DATA: BEGIN + 12,
  COMPATIBLE_DOCUMENT: BEGIN + 14,
  LAYOUT_COMPATIBILITY: BEGIN + 15,
  TRACKCHANGE: BEGIN + 16,
  PARA_HEADER: BEGIN + 50,
  PARA_TEXT: BEGIN + 51,
  PARA_CHAR_SHAPE: BEGIN + 52,
  PARA_LINE_SEG: BEGIN + 53,
  PARA_RANGE_TAG: BEGIN + 54,
  CTRL_HEADER: BEGIN + 55,
  LIST_HEADER: BEGIN + 56,
  PAGE_DEF: BEGIN + 57,
  FOOTNOTE_SHAPE: BEGIN + 58,
  PAGE_BORDER_FILL: BEGIN + 59,
  SHAPE_COMPONENT: BEGIN + 60,
  TABLE: BEGIN + 61,
  SHAPE_COMPONENT_LINE: BEGIN + 62,
  SHAPE_COMPONENT_RECTANGLE: BEGIN + 63,
  SHAPE_COMPONENT_ELLIPSE: BEGIN + 64,
  SHAPE_COMPONENT_ARC: BEGIN + 65,
  SHAPE_COMPONENT_POLYGON: BEGIN + 66,
  SHAPE_COMPONENT_CURVE: BEGIN + 67,
  SHAPE_COMPONENT_OLE: BEGIN + 68,
  SHAPE_COMPONENT_PICTURE: BEGIN + 69,
  SHAPE_COMPONENT_CONTAINER: BEGIN + 70,
  CTRL_DATA: BEGIN + 71,
  EQEDIT: BEGIN + 72,
  SHAPE_COMPONENT_TEXTART: BEGIN + 74,
  FORM_OBJECT: BEGIN + 75,
  MEMO_SHAPE: BEGIN + 76,
  MEMO_LIST: BEGIN + 77,
  FORBIDDEN_CHAR: BEGIN + 78,
  CHART_DATA: BEGIN + 79,
  TRACK_CHANGE: BEGIN + 80,
  TRACK_CHANGE_AUTHOR: BEGIN + 81,
  VIDEO_DATA: BEGIN + 82,
  SHAPE_COMPONENT_UNKNOWN: BEGIN + 99,
  // Our own record (extras.mjs), in the range left to other applications.
  EXTRAS: 0x2a7,
});

const KNOWN = new Set(Object.values(TAG));
export const isKnownTag = (tag) => KNOWN.has(tag);

// Far more records than a real form holds (the test documents hold at most
// a few hundred): a few bytes of deflate can otherwise unpack into a
// million empty paragraphs, each a part of the converted package.
export const MAX_RECORDS = 200000;

// The record head's fields, taken apart one by one: a stream holds
// thousands of records.
const [HEAD_TAG, HEAD_LEVEL, HEAD_SIZE] = RECORD_HEAD;

// Every record of one stream: [{ tag, level, data }]. `what` names the
// stream in the error sentence; at most `max` records are read.
export function readRecords(buf, what = '레코드', max = MAX_RECORDS) {
  const out = [];
  let p = 0;
  let prevLevel = -1;
  while (p < buf.length) {
    if (out.length >= max) throw new BridgeError(`HWP 파일의 레코드가 너무 많습니다 (${what})`);
    if (p + 4 > buf.length) throw new BridgeError(`HWP 파일이 손상되었습니다 (${what}: 레코드 머리가 잘려 있습니다)`);
    const word = (buf[p] | (buf[p + 1] << 8) | (buf[p + 2] << 16) | (buf[p + 3] << 24)) >>> 0;
    p += 4;
    const tag = bitsOf(HEAD_TAG, word);
    const level = bitsOf(HEAD_LEVEL, word);
    // Tags below HWPTAG_BEGIN are never written.
    if (tag < BEGIN) throw new BridgeError(`HWP 파일이 손상되었습니다 (${what}: 레코드 종류가 올바르지 않습니다)`);
    let size = bitsOf(HEAD_SIZE, word);
    if (size === LONG_SIZE) {
      if (p + 4 > buf.length) throw new BridgeError(`HWP 파일이 손상되었습니다 (${what}: 레코드 머리가 잘려 있습니다)`);
      size = buf.readUInt32LE(p);
      p += 4;
    }
    if (size > buf.length - p) throw new BridgeError(`HWP 파일이 손상되었습니다 (${what}: 레코드가 스트림보다 깁니다)`);
    if (level > prevLevel + 1) throw new BridgeError(`HWP 파일이 손상되었습니다 (${what}: 레코드 수준이 건너뜁니다)`);
    out.push({ tag, level, data: buf.subarray(p, p + size) });
    prevLevel = level;
    p += size;
  }
  return out;
}

// Fields read in order from a record's data. Past the end every read gives
// zero, an empty string or an empty buffer.
export class Fields {
  constructor(buf, pos = 0) {
    this.buf = buf;
    this.pos = pos;
  }

  get left() {
    return Math.max(0, this.buf.length - this.pos);
  }

  // Bytes are read one by one, as `Bytes` writes them: every field of a
  // document passes here, and Buffer's checked readers cost more in a short run.
  _has(n) {
    const at = this.pos;
    this.pos += n;
    return at + n <= this.buf.length;
  }

  u8() {
    return this._has(1) ? this.buf[this.pos - 1] : 0;
  }
  u16() {
    if (!this._has(2)) return 0;
    const b = this.buf;
    const p = this.pos - 2;
    return b[p] | (b[p + 1] << 8);
  }
  u32() {
    return this.i32() >>> 0;
  }
  i8() {
    return (this.u8() << 24) >> 24;
  }
  i16() {
    return (this.u16() << 16) >> 16;
  }
  i32() {
    if (!this._has(4)) return 0;
    const b = this.buf;
    const p = this.pos - 4;
    return b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) | (b[p + 3] << 24);
  }
  f32() {
    return this._has(4) ? this.buf.readFloatLE(this.pos - 4) : 0;
  }
  f64() {
    return this._has(8) ? this.buf.readDoubleLE(this.pos - 8) : 0;
  }

  // n UTF-16 code units; a string cut by the record's end keeps what is there.
  wchars(n) {
    const at = this.pos;
    this.pos += n * 2;
    const end = Math.min(this.buf.length, at + n * 2);
    return end > at ? this.buf.toString('utf16le', at, end - ((end - at) & 1)) : '';
  }

  // WCHAR string with its 16-bit length in front.
  str() {
    return this.wchars(this.u16());
  }

  bytes(n) {
    const at = this.pos;
    this.pos += n;
    return at < this.buf.length ? this.buf.subarray(at, Math.min(this.buf.length, at + n)) : Buffer.alloc(0);
  }

  skip(n) {
    this.pos += n;
    return this;
  }
}

// Record data built in order: a growing little-endian byte writer, the
// counterpart of `Fields`.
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
