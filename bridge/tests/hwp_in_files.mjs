// HWP files made for the tests: a real document's streams, uncompressed so
// that records can be changed in place, written again by the bridge's own
// compound-file writer (or, with 4096-byte sectors, by `writeCfb4` here).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
export const HWP_FIXTURES = process.env.ZL_HWP_FIXTURES_DIR || join(SOURCE, 'tests', 'data', 'fixtures', 'hwp');

// Every HWP file under a folder, at any depth.
export function hwpFiles(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) hwpFiles(p, out);
    else if (name.toLowerCase().endsWith('.hwp')) out.push(p);
  }
  return out;
}
export const { readCfb } = await import('../hwp/cfb.mjs');

// The bridge's own compound-file writer makes the files; `layout` finds
// the places a test breaks: the directory's first sector, the FAT entry of
// a sector and the directory entry of a stream or storage by its name.
export const { writeCfb } = await import('../hwp/write/cfbwrite.mjs');

export function layout(buf) {
  const at = (s) => 512 * (s + 1);
  const fatAt = (s) => at(buf.readUInt32LE(76 + Math.floor(s / 128) * 4)) + (s % 128) * 4;
  const dirStart = buf.readUInt32LE(48);
  const dir = [];
  for (let s = dirStart; s < 0xfffffffa && dir.length < 64; s = buf.readUInt32LE(fatAt(s))) dir.push(at(s));
  const entry = (name) => {
    for (const sec of dir) {
      for (let o = sec; o < sec + 512; o += 128) {
        if (buf.toString('utf16le', o, o + Math.max(0, buf.readUInt16LE(o + 64) - 2)) === name) return o;
      }
    }
    throw new Error(`no directory entry ${name}`);
  };
  return { dirStart, root: dir[0], fatAt, entry };
}

// A real document's streams, inflated, with the FileHeader saying so.
export function plainStreams(path) {
  const streams = readCfb(readFileSync(path));
  const head = Buffer.from(streams.get('FileHeader'));
  const packed = head.readUInt32LE(36) & 1;
  head.writeUInt32LE(head.readUInt32LE(36) & ~1, 36);
  const out = new Map();
  for (const [k, v] of streams) {
    const unpack = packed && (k === 'DocInfo' || k.startsWith('BodyText/'));
    out.set(k, k === 'FileHeader' ? head : unpack ? zlib.inflateRawSync(v) : v);
  }
  return out;
}

// Record offsets of one stream: [{ at, tag, level, size }].
export function recordsOf(buf) {
  const out = [];
  for (let p = 0; p + 4 <= buf.length; ) {
    const h = buf.readUInt32LE(p);
    let size = h >>> 20;
    let body = p + 4;
    if (size === 0xfff) {
      size = buf.readUInt32LE(body);
      body += 4;
    }
    out.push({ at: p, tag: h & 0x3ff, level: (h >>> 10) & 0x3ff, size, body });
    p = body + size;
  }
  return out;
}

export function setHead(buf, rec, { level = rec.level, size = rec.size }) {
  buf.writeUInt32LE((rec.tag | (level << 10) | (Math.min(size, 0xfff) << 20)) >>> 0, rec.at);
}

// A pair's HWP written again after `change(section0, its records)`.
export function pairChanged(name, change) {
  const s = plainStreams(join(HWP_FIXTURES, 'pairs', name, 'from.hwp'));
  const b = s.get('BodyText/Section0');
  change(b, recordsOf(b));
  return writeCfb([...s]);
}

// A record put before `rec` (of `recordsOf`) at its level; a size from
// 4095 up stands in a further 32-bit word.
function recordBefore(buf, rec, tag, data) {
  const long = data.length >= 0xfff;
  const head = Buffer.alloc(long ? 8 : 4);
  head.writeUInt32LE((tag | (rec.level << 10) | (Math.min(data.length, 0xfff) << 20)) >>> 0);
  if (long) head.writeUInt32LE(data.length, 4);
  return Buffer.concat([buf.subarray(0, rec.at), head, data, buf.subarray(rec.at)]);
}

// Each record of an opened HWP with one of the tags given, with its
// parent's tag and its place among the parent's records: "tag#place tag hex".
export function placed(hwp, tags) {
  const out = [];
  for (const recs of hwp.sections) {
    const stack = [];
    for (const r of recs) {
      while (stack.length && stack.at(-1).r.level >= r.level) stack.pop();
      const parent = stack.at(-1);
      if (tags.includes(r.tag)) out.push(`${parent ? parent.r.tag : '-'}#${parent ? parent.n : 0} ${r.tag} ${r.data.toString('hex')}`);
      if (parent) parent.n += 1;
      stack.push({ r, n: 0 });
    }
  }
  return out;
}

// Control-data records as real forms keep them before a table's caption:
// a set id, a four-byte item count, then items of a 16-bit id, a 16-bit
// type and the value.
const paramSetHead = (id, n) => {
  const b = Buffer.alloc(6);
  b.writeUInt16LE(id, 0);
  b.writeInt32LE(n, 2);
  return b;
};
const itemHead = (id, type) => Buffer.from([id & 0xff, id >> 8, type & 0xff, type >> 8]);
// Two tables' settings as real forms keep them, whole: thirteen items from
// 0x400C down, 0x4008 an 8-bit number (type 2, still in four bytes); eleven
// items, all 32-bit. The thirteen also come in ascending order.
const SETTINGS_13 = '1b02010000004202008042020d0000000c400400010000000b400400380200000a400400dc4801000940040088e80000084002000000000007400400090000000640040002000000054004000000000004400400c4020000034004001b21000002400400ba6e0000014004001804000000400400f20e0000';
const SETTINGS_11 = '1b02010000004202008042020b0000000a400400dc4801000940040088e80000084004000000000007400400090000000640040002000000054004000000000004400400c4020000034004001b21000002400400ba6e0000014004001804000000400400f20e0000';
const ascending = (hex) => {
  const b = Buffer.from(hex, 'hex');
  const items = [];
  for (let at = 16; at < b.length; at += 8) items.push(b.subarray(at, at + 8));
  return Buffer.concat([b.subarray(0, 16), ...items.reverse()]);
};
export const REAL_CONTROL_DATA = {
  settings13: Buffer.from(SETTINGS_13, 'hex'),
  settings11: Buffer.from(SETTINGS_11, 'hex'),
  settings13Ascending: ascending(SETTINGS_13),
};
// The thirteen with item 0x4008 holding 300, more than its 8 bits hold.
export const SETTINGS_OUT_OF_RANGE = Buffer.from(SETTINGS_13.replace('084002000000000007', '084002002c01000007'), 'hex');

// A bookmark's control data as the bookmark pair keeps it (the name
// "cfgh"), then `after` items (bytes) and `before` items (bytes); `more`
// is the number of items they add.
const nameItem = Buffer.concat([itemHead(0x4000, 1), Buffer.from([4, 0]), Buffer.from('cfgh', 'utf16le')]);
export const bookmarkData = ({ before = Buffer.alloc(0), after = Buffer.alloc(0), more = 1 }) => Buffer.concat([paramSetHead(0x21b, 1 + more), before, nameItem, after]);
// An item holding sets nested `depth` deep, the innermost empty.
export function nestedItem(depth) {
  let inner = paramSetHead(0x242, 0);
  for (let i = 1; i < depth; i++) inner = Buffer.concat([paramSetHead(0x242, 1), itemHead(0x242, 0x8000), inner]);
  return Buffer.concat([itemHead(0x242, 0x8000), inner]);
}

// The bookmark pair with its control data record holding `data`.
export function withBookmarkData(data) {
  const s = plainStreams(join(HWP_FIXTURES, 'pairs', 'bookmark', 'from.hwp'));
  const b = s.get('BodyText/Section0');
  const rec = recordsOf(b).find((r) => r.tag === 87);
  s.set('BodyText/Section0', recordBefore(Buffer.concat([b.subarray(0, rec.at), b.subarray(rec.body + rec.size)]), rec, 87, data));
  return writeCfb([...s]);
}

// A nested set (the thirteen settings); one string item (type 1).
export const CONTROL_DATA = {
  numbers: REAL_CONTROL_DATA.settings13,
  name: Buffer.concat([paramSetHead(0x21b, 1), itemHead(0x4000, 1), Buffer.from([5, 0]), Buffer.from('_표2.2', 'utf16le')]),
};

// An HWP document (the table_captions pair unless `path` names another)
// with a control-data record (`data`) as the first child of its first
// table's control, before the caption, as in real requests for proposals.
export function withTableControlData(data, path = join(HWP_FIXTURES, 'pairs', 'table_captions', 'from.hwp')) {
  const s = plainStreams(path);
  const b = s.get('BodyText/Section0');
  const recs = recordsOf(b);
  const at = recs.findIndex((r) => r.tag === 71 && b.toString('latin1', r.body, r.body + 4) === ' lbt');
  s.set('BodyText/Section0', recordBefore(b, recs[at + 1], 87, data));
  return writeCfb([...s]);
}

// The picture pair with its glow's colour of a kind whose layout the
// format does not show (2 in place of RGB): that picture's effects are lost.
export const effectsOfUnknownColour = () =>
  pairChanged('picture', (b, recs) => b.writeInt32LE(2, recs.filter((r) => r.tag === 85)[1].body + 90));

// A version 4 compound file (4096-byte sectors), which the bridge's writer
// does not make: one FAT sector, the directory, the mini FAT and the mini
// stream, then the large streams, each in consecutive sectors. Every entry
// hangs from the root as a chain of right siblings; storages are flat.
export function writeCfb4(streams) {
  const S = 4096;
  const END = 0xfffffffe;
  const FREE = 0xffffffff;
  const entries = [{ name: 'Root Entry', type: 5, kids: [] }];
  const storage = new Map();
  for (const [path, data] of streams) {
    const [dir, name] = path.includes('/') ? path.split('/') : [null, path];
    let parent = entries[0];
    if (dir) {
      if (!storage.has(dir)) {
        storage.set(dir, { name: dir, type: 1, kids: [] });
        entries.push(storage.get(dir));
        entries[0].kids.push(entries.length - 1);
      }
      parent = storage.get(dir);
    }
    entries.push({ name, type: 2, data, kids: [] });
    parent.kids.push(entries.length - 1);
  }
  const miniFat = [];
  const mini = [];
  const big = entries.filter((e) => e.type === 2 && e.data.length >= 4096);
  for (const e of entries.filter((x) => x.type === 2 && x.data.length < 4096)) {
    const n = Math.ceil(e.data.length / 64);
    e.start = n ? miniFat.length : END;
    for (let i = 0; i < n; i++) miniFat.push(i < n - 1 ? miniFat.length + 1 : END);
    mini.push(e.data, Buffer.alloc(n * 64 - e.data.length));
  }
  const miniBuf = Buffer.concat(mini);
  const fat = [0xfffffffd];
  const run = (bytes) => {
    const n = Math.ceil(bytes / S);
    const start = fat.length;
    for (let i = 0; i < n; i++) fat.push(i < n - 1 ? fat.length + 1 : END);
    return n ? start : END;
  };
  const dirStart = run(entries.length * 128);
  const mfStart = run(miniFat.length * 4);
  const msStart = run(miniBuf.length);
  for (const e of big) e.start = run(e.data.length);
  if (fat.length > S / 4) throw new Error('too large for one FAT sector');
  const out = Buffer.alloc(S * (1 + fat.length));
  const sector = (s) => S * (s + 1);
  Buffer.from('d0cf11e0a1b11ae1', 'hex').copy(out, 0);
  out.writeUInt16LE(0x3e, 24);
  out.writeUInt16LE(4, 26);
  out.writeUInt16LE(0xfffe, 28);
  out.writeUInt16LE(12, 30);
  out.writeUInt16LE(6, 32);
  out.writeUInt32LE(Math.ceil((entries.length * 128) / S), 40);
  out.writeUInt32LE(1, 44);
  out.writeUInt32LE(dirStart, 48);
  out.writeUInt32LE(4096, 56);
  out.writeUInt32LE(mfStart, 60);
  out.writeUInt32LE(Math.ceil((miniFat.length * 4) / S), 64);
  out.writeUInt32LE(END, 68);
  for (let i = 0; i < 109; i++) out.writeUInt32LE(i === 0 ? 0 : FREE, 76 + i * 4);
  for (let i = 0; i < S / 4; i++) out.writeUInt32LE(i < fat.length ? fat[i] : FREE, sector(0) + i * 4);
  for (const e of entries) e.kids.forEach((k, j) => (entries[k].right = j + 1 < e.kids.length ? e.kids[j + 1] : FREE));
  entries.forEach((e, i) => {
    const o = sector(dirStart) + i * 128;
    const name = Buffer.from(e.name + '\0', 'utf16le');
    name.copy(out, o);
    out.writeUInt16LE(name.length, o + 64);
    out[o + 66] = e.type;
    out[o + 67] = 1;
    out.writeUInt32LE(FREE, o + 68);
    out.writeUInt32LE(e.right ?? FREE, o + 72);
    out.writeUInt32LE(e.kids.length ? e.kids[0] : FREE, o + 76);
    out.writeUInt32LE(e.type === 5 ? msStart : e.start ?? 0, o + 116);
    out.writeUInt32LE(e.type === 5 ? miniBuf.length : e.data?.length ?? 0, o + 120);
  });
  miniFat.forEach((v, i) => out.writeUInt32LE(v, sector(mfStart) + i * 4));
  miniBuf.copy(out, sector(msStart));
  for (const e of big) e.data.copy(out, sector(e.start));
  return out;
}

// The records of a stream (`recordsOf`) that a description of hwp/fields
// reads whole, each with the description's name (an object's header with
// its control id): [{ r, name, desc }]. A list header's and a shape's line
// record's description follow from the control above them.
export async function describedRecords(buf, docInfo) {
  const F = await import('../hwp/fields.mjs');
  const { TAG } = await import('../hwp/records.mjs');
  const OBJECTS = ['tbl ', 'gso ', 'eqed', 'form'];
  const idAt = (at) => String.fromCharCode(buf[at + 3], buf[at + 2], buf[at + 1], buf[at]);
  const BY_TAG = docInfo
    ? {
      DOCUMENT_PROPERTIES: 'DOCUMENT_PROPERTIES', CHAR_SHAPE: 'CHAR_SHAPE_RECORD', TAB_DEF: 'TAB_DEF_RECORD', PARA_SHAPE: 'PARA_SHAPE_RECORD',
      STYLE: 'STYLE_RECORD', BORDER_FILL: 'BORDER_FILL_RECORD', BULLET: 'BULLET_RECORD', MEMO_SHAPE: 'MEMO_SHAPE_RECORD', NUMBERING: 'NUMBERING_RECORD',
      COMPATIBLE_DOCUMENT: 'COMPATIBLE_DOCUMENT_RECORD', TRACKCHANGE: 'TRACKCHANGE_RECORD',
    }
    : {
      PARA_HEADER: 'PARA_HEADER', PARA_CHAR_SHAPE: 'PARA_CHAR_SHAPE', PARA_LINE_SEG: 'PARA_LINE_SEG', PARA_RANGE_TAG: 'PARA_RANGE_TAG', TABLE: 'TABLE_RECORD',
      PAGE_DEF: 'PAGE_DEF_RECORD', FOOTNOTE_SHAPE: 'NOTE_SHAPE_RECORD', PAGE_BORDER_FILL: 'PAGE_BORDER_FILL_RECORD', EQEDIT: 'EQEDIT',
      SHAPE_COMPONENT_OLE: 'OLE_RECORD', SHAPE_COMPONENT_PICTURE: 'PICTURE', SHAPE_COMPONENT_TEXTART: 'TEXT_ART', FORM_OBJECT: 'FORM_OBJECT',
      SHAPE_COMPONENT_RECTANGLE: 'GEOMETRY.$rec', SHAPE_COMPONENT_ELLIPSE: 'GEOMETRY.$ell', SHAPE_COMPONENT_ARC: 'GEOMETRY.$arc',
      SHAPE_COMPONENT_POLYGON: 'GEOMETRY.$pol', SHAPE_COMPONENT_CURVE: 'GEOMETRY.$cur',
    };
  const tagNames = Object.fromEntries(Object.entries(TAG).map(([k, v]) => [v, k]));
  const recs = recordsOf(buf);
  const out = [];
  const stack = [];
  recs.forEach((r, i) => {
    while (stack.length && stack.at(-1).level >= r.level) stack.pop();
    const parent = stack.at(-1);
    const up = parent ? idAt(parent.body) : '';
    let name = BY_TAG[tagNames[r.tag]] ?? null;
    if (docInfo || name) {
      // as the tag says
    } else if (r.tag === TAG.SHAPE_COMPONENT_LINE && parent) name = `GEOMETRY.${up}`;
    else if (r.tag === TAG.SHAPE_COMPONENT) name = parent?.tag === TAG.CTRL_HEADER ? 'TOP_COMPONENT' : 'MEMBER_COMPONENT';
    else if (r.tag === TAG.CTRL_HEADER) {
      const id = idAt(r.body);
      name = OBJECTS.includes(id) ? 'OBJECT_HEADER' : `CTRL_HEADERS.${id[0] === '%' ? '%' : id}`;
    } else if (r.tag === TAG.LIST_HEADER && parent) {
      const afterTable = recs.slice(recs.indexOf(parent) + 1, i).some((x) => x.tag === TAG.TABLE && x.level === r.level);
      if (parent.tag === TAG.SHAPE_COMPONENT) name = 'DRAW_TEXT_LIST';
      else if (up === 'tbl ' && afterTable) name = 'CELL_LIST';
      else if (OBJECTS.includes(up)) name = 'CAPTION_LIST';
      else name = ['head', 'foot', 'secd'].includes(up) ? 'TEXT_LIST' : 'NOTE_LIST';
    }
    const desc = name && name.split('.').reduce((x, k) => x?.[k], F);
    if (desc) out.push({ r, name: name === 'OBJECT_HEADER' ? `${name}(${idAt(r.body)})` : name, desc });
    stack.push(r);
  });
  return out;
}
