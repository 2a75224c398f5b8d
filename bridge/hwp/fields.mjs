// The fields of HWP records in their order, each record described once:
// a list of [name, type, count]. The reader takes a record apart with
// `readFields`, the writer builds it with `writeFields`, both from the same
// list, so a field cannot be read at one place and written at another.
// Types: u8 u16 u32 i8 i16 i32 f32 f64; "str" (a 16-bit length, then that
// many UTF-16 code units); "zeros" (bytes read past and written as zeros,
// `count` of them); or another description (a part repeated `count` times).
// A count is a number, the name of an earlier field that holds it, or
// "rest" (as many parts as the record holds whole). A field with a count
// other than 1 is a list. The packed words among the fields are numbers
// here; their bits are described in `layouts`.
//
// Reading keeps the record reader's rule: past the end a number reads as 0
// and a string as empty; a list of parts stops at the last whole part.
// Writing takes a missing value as 0 (or empty) and a count field left out
// as the length of the list it counts.
import { Fields } from './records.mjs';

function describe(...fields) {
  const out = fields.map(([name, type, count = 1]) => ({ name, type, count, list: null }));
  // A count field written for its list: the list's length.
  for (const f of out) if (typeof f.count === 'string' && f.count !== 'rest') out.find((g) => g.name === f.count).list = f.name;
  return Object.freeze(out.map((f) => Object.freeze(f)));
}

const SIZES = { u8: 1, u16: 2, u32: 4, i8: 1, i16: 2, i32: 4, f32: 4, f64: 8 };

// The bytes one part of a description takes, when they are fixed.
function fixedSize(fields) {
  let n = 0;
  for (const f of fields) {
    const one = typeof f.type === 'string' ? SIZES[f.type] ?? (f.type === 'zeros' ? 1 : NaN) : fixedSize(f.type);
    if (typeof f.count !== 'number') return NaN;
    n += one * f.count;
  }
  return n;
}

function readOne(type, f) {
  return typeof type === 'string' ? f[type]() : readFields(type, f);
}

// The fields of `desc` read from a record reader (`Fields`) at its place:
// an object by field name.
export function readFields(desc, f) {
  const out = {};
  for (const d of desc) {
    if (d.type === 'zeros') {
      f.skip(d.count);
      continue;
    }
    if (d.count === 1) {
      out[d.name] = readOne(d.type, f);
      continue;
    }
    const part = typeof d.type === 'string' ? SIZES[d.type] : fixedSize(d.type);
    let n = d.count === 'rest' ? Math.floor(f.left / part) : typeof d.count === 'number' ? d.count : Math.max(0, out[d.count]);
    // Parts stop where the record does; numbers read past it as zeros.
    if (typeof d.type !== 'string') n = Math.min(n, Math.floor(f.left / part));
    const list = new Array(n);
    for (let i = 0; i < n; i++) list[i] = readOne(d.type, f);
    out[d.name] = list;
  }
  return out;
}

function writeOne(type, b, v) {
  if (typeof type !== 'string') writeFields(type, b, v || {});
  else if (type === 'str') b.str(v ?? '');
  else b[type](v ?? 0);
}

// `values` (numbers and strings by field name) written to a record
// builder (`Bytes`) in the order of `desc`; returns the builder.
export function writeFields(desc, b, values) {
  for (const d of desc) {
    if (d.type === 'zeros') {
      b.zeros(d.count);
      continue;
    }
    let v = values[d.name];
    if (v === undefined && d.list) v = values[d.list]?.length ?? 0;
    if (d.count === 1) writeOne(d.type, b, v);
    else for (const x of v || []) writeOne(d.type, b, x);
  }
  return b;
}


// The fields of a record's data from byte `at` on.
export const readRecord = (desc, data, at = 0) => readFields(desc, new Fields(data, at));

// ---- paragraphs ----

// PARA_HEADER: the character count (its top bit ends a list), one bit for
// each kind of control character in the text, shapes, the break kinds
// (layouts' PARA_BREAKS), the counts of the records that follow, the id.
export const PARA_HEADER = describe(
  ['chars', 'u32'], ['controlMask', 'u32'], ['paraShape', 'u16'], ['style', 'u8'], ['breaks', 'u8'], ['charShapes', 'u16'],
  ['rangeTags', 'u16'], ['lineSegs', 'u16'], ['id', 'u32'], ['merged', 'u16'],
);
// PARA_CHAR_SHAPE: where each character shape starts.
export const PARA_CHAR_SHAPE = describe(['shapes', describe(['pos', 'u32'], ['id', 'u32']), 'rest']);
// PARA_RANGE_TAG: spans of the text and their kind (layouts' RANGE_TAG).
export const PARA_RANGE_TAG = describe(['tags', describe(['start', 'u32'], ['end', 'u32'], ['tag', 'u32']), 'rest']);
// PARA_LINE_SEG: the stored line layout, by OWPML's names.
export const LINE_SEG = describe(
  ['textpos', 'u32'], ['vertpos', 'i32'], ['vertsize', 'i32'], ['textheight', 'i32'], ['baseline', 'i32'], ['spacing', 'i32'],
  ['horzpos', 'i32'], ['horzsize', 'i32'], ['flags', 'u32'],
);
export const PARA_LINE_SEG = describe(['segs', LINE_SEG, 'rest']);
