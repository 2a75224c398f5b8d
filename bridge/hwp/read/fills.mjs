// Border fill references. Id 0 names no border fill, yet documents of older
// versions refer to it (paragraph shapes, character shapes too old to name
// one, page borders, tables). The word processor writes such a document with
// an empty border fill of its own as id 1 and every other one a place
// later, so each reference names a real one (the pair table_captions).
//
// fillRef(hwp) -> (n) => the OWPML id of border fill reference n
// fillShift(hwp) -> 1 when the document refers to border fill 0, else 0
import { TAG } from '../records.mjs';

const shifts = new WeakMap();

// A u16 at `at`, 0 where the record is too short to hold it (as Fields reads).
const u16 = (data, at) => (data.length >= at + 2 ? data.readUInt16LE(at) : 0);

function docInfoRefersToNone(docInfo) {
  for (const r of docInfo || []) {
    if (r.tag === TAG.CHAR_SHAPE && u16(r.data, 68) === 0) return true;
    if (r.tag === TAG.PARA_SHAPE && u16(r.data, 32) === 0) return true;
  }
  return false;
}

// A table's own border fill and its zones'; then its cells, the list
// headers at the TABLE record's level up to the next record above it.
function sectionRefersToNone(records) {
  const tables = [];
  const list = records || [];
  for (let i = 0; i < list.length; i++) {
    const r = list[i];
    while (tables.length && r.level < tables[tables.length - 1]) tables.pop();
    if (r.tag === TAG.PAGE_BORDER_FILL && u16(r.data, 12) === 0) return true;
    if (r.tag === TAG.TABLE) {
      const rows = u16(r.data, 4);
      const at = 18 + 2 * rows;
      if (u16(r.data, at) === 0) return true;
      const zones = u16(r.data, at + 2);
      for (let z = 0, p = at + 4; z < zones && p + 10 <= r.data.length; z++, p += 10) if (u16(r.data, p + 8) === 0) return true;
      tables.push(r.level);
    } else if (r.tag === TAG.LIST_HEADER && tables.length && r.level === tables[tables.length - 1] && u16(r.data, 32) === 0) {
      return true;
    }
  }
  return false;
}

export function fillShift(hwp) {
  if (!hwp || typeof hwp !== 'object') return 0;
  if (!shifts.has(hwp)) {
    const none = docInfoRefersToNone(hwp.docInfo) || (hwp.sections || []).some(sectionRefersToNone);
    shifts.set(hwp, none ? 1 : 0);
  }
  return shifts.get(hwp);
}

export function fillRef(hwp) {
  const shift = fillShift(hwp);
  return (n) => n + shift;
}
