// The word processor's parameter sets: what a control keeps in its
// CTRL_DATA record (a field's or a bookmark's name, a table's or a shape's
// settings), a cell's field name and the document's meta tag.
//
// A set is a 16-bit id and its item count, then the items: each a 16-bit
// id, a 16-bit type and its value. Real files give the count four bytes,
// where the format document prints two. Values: a string (type 1) is a
// 16-bit length and its UTF-16 units; numbers (0 and 2 to 9) take four
// bytes whatever their width; a set (0x8000) nests; an array (0x8001) is a
// 16-bit count of sets; binary data (0x8002) is a 16-bit item id.
//
// In HWPX a set is hp:parameterset (name: the set id in decimal) holding
// one element per item, named by the item id in decimal: hp:stringParam,
// hp:integerParam, hp:unsignedintegerParam, hp:listParam (a nested set,
// whose own id HWPX does not keep: it is taken to be its item's). HWPX has
// one element for every signed width and one for every unsigned one, so the
// way back gives a number the width the word processor's own records give
// that item (NARROW), else 32 bits; a record is carried only where its HWPX
// form gives back its bytes.
import { Bytes, Fields } from './records.mjs';
import { elem, escText, spaceAttr } from './common.mjs';
import { parseXml, XmlError } from '../package/xml.mjs';

const STRING = 1;
const SET = 0x8000;
const ARRAY = 0x8001;
const BIN_DATA = 0x8002;
const SIGNED = new Set([2, 3, 4, 5]);
// Sets nest no deeper than this in any record seen; deeper is damage.
const MAX_DEPTH = 8;

// The item type each HWPX element stands for, at 32 bits for numbers.
const PARAM_TYPES = { stringParam: STRING, integerParam: 4, unsignedintegerParam: 8, listParam: SET };
// The element of each item type: numbers of every width share one.
const PARAM_ELEMENTS = { [STRING]: 'hp:stringParam', 2: 'hp:integerParam', 4: 'hp:integerParam', 8: 'hp:unsignedintegerParam', [SET]: 'hp:listParam' };
// Numbers the word processor writes narrower than 32 bits (still in four
// bytes): [set id, the set's item count, item id, type]. A table's label
// paper settings (set 0x242, see labelSet) of thirteen items, as newer real
// forms keep them, hold the landscape flag (0x4008) in 8 bits; of eleven
// items, in 32.
const NARROW = [[0x242, 13, 0x4008, 2]];
// The values each number type holds.
const RANGES = { 2: [-0x80, 0x7f], 4: [-0x80000000, 0x7fffffff], 8: [0, 0xffffffff] };
const typeOf = (set, item, type) => NARROW.find(([s, n, i]) => s === set.id && n === set.items.length && i === item.id && type === 4)?.[3] ?? type;

// { id, items: [{ id, type, value }] } read from `f` (Fields) where it
// stands, or null where the set is cut short or holds a type no one knows.
// A value is a string, a number, a set, an array of sets or a binary item id.
export function readParamSet(f, depth = 0) {
  const head = readSetHead(f, depth);
  if (!head) return null;
  const items = [];
  for (let i = 0; i < head.n; i++) {
    const it = readItem(f, depth);
    if (!it) return null;
    items.push(it);
  }
  return { id: head.id, items };
}

// A set's id and item count, or null.
function readSetHead(f, depth) {
  if (depth > MAX_DEPTH || f.left < 6) return null;
  const id = f.u16();
  const n = f.i32();
  // every item takes at least four bytes
  return n < 0 || f.left < 4 * n ? null : { id, n };
}

// One item of a set at `depth`, or null.
function readItem(f, depth) {
  const has = (n) => f.left >= n;
  if (!has(4)) return null;
  const it = { id: f.u16(), type: f.u16(), value: null };
  if (it.type === STRING) {
    if (!has(2)) return null;
    const len = f.u16();
    if (!has(2 * len)) return null;
    it.value = f.wchars(len);
  } else if (it.type <= 9) {
    if (!has(4)) return null;
    it.value = SIGNED.has(it.type) ? f.i32() : f.u32();
  } else if (it.type === SET) {
    it.value = readParamSet(f, depth + 1);
    if (!it.value) return null;
  } else if (it.type === ARRAY) {
    if (!has(2)) return null;
    const k = f.i16();
    if (k < 0) return null;
    it.value = [];
    for (let j = 0; j < k; j++) {
      const s = readParamSet(f, depth + 1);
      if (!s) return null;
      it.value.push(s);
    }
  } else if (it.type === BIN_DATA) {
    if (!has(2)) return null;
    it.value = f.u16();
  } else return null;
  return it;
}

// A control's name (its set's first string item at the top) as far as its
// record reads, and whether the record is the one-name set written back
// for that name: { name, whole }.
export function nameOfRecord(data) {
  const f = new Fields(data);
  const head = readSetHead(f, 0);
  let name = '';
  for (let i = 0; head && i < head.n; i++) {
    const it = readItem(f, 0);
    if (!it) break;
    if (it.type === STRING) {
      name = it.value;
      break;
    }
  }
  return { name, whole: writtenAs(nameParamSet(name), data) };
}

// A whole record's set: null unless it reads to the record's last byte.
export function recordSet(data) {
  const f = new Fields(data);
  const set = readParamSet(f);
  return set && f.pos === data.length ? set : null;
}

// The set's first string item at its top, or ''.
export const firstString = (set) => set?.items.find((it) => it.type === STRING)?.value ?? '';

// The one-string set a control keeps its name in.
export const nameParamSet = (name) => ({ id: 0x021b, items: [{ id: 0x4000, type: STRING, value: String(name ?? '') }] });

// The set written to a record builder (`Bytes`) as `readParamSet` reads
// it; returns the builder.
export function writeParamSet(b, set) {
  b.u16(set.id).u32(set.items.length);
  for (const it of set.items) {
    b.u16(it.id).u16(it.type);
    if (it.type === STRING) b.str(it.value);
    else if (it.type === SET) writeParamSet(b, it.value);
    else if (it.type === ARRAY) {
      b.u16(it.value.length);
      for (const s of it.value) writeParamSet(b, s);
    } else if (it.type === BIN_DATA) b.u16(it.value);
    else b.u32(it.value);
  }
  return b;
}

// Whether the set is written as exactly these bytes: a record is carried
// only where the way back gives them.
const writtenAs = (set, data) => writeParamSet(new Bytes(), set).done().equals(data);

// <hp:parameterset> of a set (`tag` for a nested one), or null where an
// item has no element of its type.
function setXml(set, tag = 'hp:parameterset') {
  let inner = '';
  for (const it of set.items) {
    const name = PARAM_ELEMENTS[it.type];
    if (!name) return null;
    if (it.type === SET) {
      const nested = it.value.id === it.id ? setXml(it.value, name) : null;
      if (nested === null) return null;
      inner += nested;
    } else if (it.type === STRING) inner += elem(name, [['name', it.id], ...spaceAttr(it.value)], escText(it.value));
    else inner += elem(name, [['name', it.id]], String(it.value));
  }
  return elem(tag, [['cnt', set.items.length], ['name', set.id]], inner);
}

const word = (v) => (/^\d{1,5}$/.test(v ?? '') && Number(v) <= 0xffff ? Number(v) : null);

// The set an hp:parameterset (or hp:listParam) element holds, or null where
// an element, a name or a number is not one a record can hold.
export function paramSetOf(el, depth = 0) {
  const id = word(el.attrs.name);
  if (id === null || depth > MAX_DEPTH) return null;
  const items = [];
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    const type = PARAM_TYPES[c.local];
    const itemId = word(c.attrs.name);
    if (type === undefined || itemId === null) return null;
    const text = c.children.filter((x) => typeof x === 'string').join('');
    let value;
    if (type === SET) value = paramSetOf(c, depth + 1);
    else if (type === STRING) value = text.length <= 0xffff ? text : null;
    else value = /^-?\d{1,10}$/.test(text.trim()) ? Number(text) : null;
    if (value === null) return null;
    items.push({ id: itemId, type, value });
  }
  // A number out of its width's range has no record.
  const set = { id, items };
  for (const it of items) {
    it.type = typeOf(set, it, it.type);
    const range = RANGES[it.type];
    if (range && !(it.value >= range[0] && it.value <= range[1])) return null;
  }
  return set;
}

// A CTRL_DATA record as its <hp:parameterset>, or null where it does not
// read whole or its HWPX form would not give back its bytes.
export function controlDataXml(data) {
  const set = recordSet(data);
  const xml = set && setXml(set);
  if (!xml) return null;
  try {
    const back = paramSetOf(parseXml(xml));
    return back && writtenAs(back, data) ? xml : null;
  } catch (e) {
    if (e instanceof XmlError) return null;
    throw e;
  }
}

// A table's label paper settings (hp:label) are its control data: set
// 0x21B holding set 0x242 of eleven 32-bit items, from 0x400A down to
// 0x4000, one for each attribute (landscape: 0 wide, 1 narrow). Real forms
// also keep a thirteen-item form (two items more, one of 8 bits), which
// hp:label cannot hold and goes as hp:parameterset.
const LABEL_ATTRS = ['topmargin', 'leftmargin', 'boxwidth', 'boxlength', 'boxmarginhor', 'boxmarginver', 'labelcols', 'labelrows', 'landscape', 'pagewidth', 'pageheight'];
const LABEL_SET = 0x242;
const LANDSCAPE = ['WIDELY', 'NARROWLY'];

// The set an hp:label element stands for, or null where an attribute is
// missing or holds no 32-bit number.
export function labelSet(el) {
  const items = [];
  for (let i = LABEL_ATTRS.length - 1; i >= 0; i--) {
    const v = el.attrs[LABEL_ATTRS[i]];
    const n = LABEL_ATTRS[i] === 'landscape' ? LANDSCAPE.indexOf(v) : /^-?\d{1,10}$/.test(v ?? '') ? Number(v) : NaN;
    if (!(n >= RANGES[4][0] && n <= RANGES[4][1])) return null;
    items.push({ id: 0x4000 + i, type: 4, value: n });
  }
  return { id: 0x21b, items: [{ id: LABEL_SET, type: SET, value: { id: LABEL_SET, items } }] };
}

// A table's CTRL_DATA record as its <hp:label>, or null where it is not
// that set exactly.
export function labelXml(data) {
  const set = recordSet(data);
  const inner = set?.items.length === 1 && set.items[0].type === SET ? set.items[0].value : null;
  if (!inner || inner.items.length !== LABEL_ATTRS.length) return null;
  const values = new Map(inner.items.map((it) => [it.id, it.value]));
  const a = LABEL_ATTRS.map((name, i) => [name, name === 'landscape' ? LANDSCAPE[values.get(0x4000 + i)] : values.get(0x4000 + i)]);
  if (a.some(([, v]) => v === undefined)) return null;
  const back = labelSet({ attrs: Object.fromEntries(a.map(([k, v]) => [k, String(v)])) });
  return back && writtenAs(back, data) ? elem('hp:label', a) : null;
}
