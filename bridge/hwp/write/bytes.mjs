// Building HWP records: the record header (tag, level, size; sizes from
// 4095 up in a further 32-bit word) on the byte writer `Bytes`, and the
// value conversions OWPML attributes need (colours, numbers).
import { LONG_SIZE, RECORD_HEAD, pack } from '../layouts.mjs';
import { nameParamSet, writeParamSet } from '../paramset.mjs';
import { Bytes } from '../records.mjs';
import { num } from '../common.mjs';

export { num, flag, pick } from '../common.mjs';
export { Bytes };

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
  return writeParamSet(b, nameParamSet(name));
}
