// HWP files made for the tests: a real document's streams written again by
// a small compound-file writer, uncompressed so that records can be changed
// in place; and an HWP form.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
export const HWP_FIXTURES = process.env.ZL_HWP_FIXTURES_DIR || join(SOURCE, 'tests', 'data', 'fixtures', 'hwp');
const { readCfb } = await import(pathToFileURL(join(SOURCE, 'fill', 'bridge_lib', 'hwp', 'cfb.mjs')).href);

const END = 0xfffffffe;
const FREE = 0xffffffff;

// A version 3 compound file (512-byte sectors) holding `streams`
// ([path, Buffer] pairs): FAT sectors first, then the directory, the mini
// FAT, the mini stream and the large streams. Siblings are linked through
// their right pointers. Returns the bytes and where things went.
export function writeCfb(streams) {
  const entries = [{ name: 'Root Entry', type: 5, kids: [] }];
  const storages = new Map([['', 0]]);
  const ids = new Map();
  for (const [path, data] of streams) {
    const parts = path.split('/');
    let parent = 0;
    let prefix = '';
    for (const p of parts.slice(0, -1)) {
      prefix += p + '/';
      if (!storages.has(prefix)) {
        entries.push({ name: p, type: 1, kids: [] });
        storages.set(prefix, entries.length - 1);
        entries[parent].kids.push(entries.length - 1);
      }
      parent = storages.get(prefix);
    }
    entries.push({ name: parts.at(-1), type: 2, data, kids: [] });
    ids.set(path, entries.length - 1);
    entries[parent].kids.push(entries.length - 1);
  }
  const miniFat = [];
  const mini = [];
  const big = [];
  for (const e of entries) {
    if (e.type !== 2) continue;
    if (e.data.length < 4096) {
      const n = Math.ceil(e.data.length / 64);
      e.start = n ? miniFat.length : END;
      for (let i = 0; i < n; i++) miniFat.push(i < n - 1 ? miniFat.length + 1 : END);
      mini.push(e.data, Buffer.alloc(n * 64 - e.data.length));
    } else big.push(e);
  }
  const miniBuf = Buffer.concat(mini);
  const secs = (n) => Math.ceil(n / 512);
  const dirSecs = secs(entries.length * 128);
  const mfSecs = secs(miniFat.length * 4);
  const msSecs = secs(miniBuf.length);
  const bigSecs = big.reduce((n, e) => n + secs(e.data.length), 0);
  let nFat = 1;
  while (nFat * 128 < nFat + dirSecs + mfSecs + msSecs + bigSecs) nFat++;
  const fat = [];
  for (let i = 0; i < nFat; i++) fat.push(0xfffffffd);
  const run = (n) => {
    const start = fat.length;
    for (let i = 0; i < n; i++) fat.push(i < n - 1 ? fat.length + 1 : END);
    return n ? start : END;
  };
  const dirStart = run(dirSecs);
  const mfStart = run(mfSecs);
  const msStart = run(msSecs);
  for (const e of big) e.start = run(secs(e.data.length));
  const total = fat.length;
  while (fat.length < nFat * 128) fat.push(FREE);

  const out = Buffer.alloc(512 * (1 + total));
  const sector = (s) => 512 * (s + 1);
  Buffer.from('d0cf11e0a1b11ae1', 'hex').copy(out, 0);
  out.writeUInt16LE(0x3e, 24);
  out.writeUInt16LE(3, 26);
  out.writeUInt16LE(0xfffe, 28);
  out.writeUInt16LE(9, 30);
  out.writeUInt16LE(6, 32);
  out.writeUInt32LE(nFat, 44);
  out.writeUInt32LE(dirStart, 48);
  out.writeUInt32LE(4096, 56);
  out.writeUInt32LE(mfStart, 60);
  out.writeUInt32LE(mfSecs, 64);
  out.writeUInt32LE(END, 68);
  for (let i = 0; i < 109; i++) out.writeUInt32LE(i < nFat ? i : FREE, 76 + i * 4);
  fat.forEach((v, i) => out.writeUInt32LE(v, 512 + i * 4));
  entries.forEach((e, i) => {
    const o = sector(dirStart) + i * 128;
    const name = Buffer.from(e.name + '\0', 'utf16le');
    name.copy(out, o);
    out.writeUInt16LE(name.length, o + 64);
    out[o + 66] = e.type;
    out[o + 67] = 1;
    out.writeUInt32LE(FREE, o + 68);
    out.writeUInt32LE(FREE, o + 72);
    out.writeUInt32LE(e.kids.length ? e.kids[0] : FREE, o + 76);
    e.kids.forEach((k, j) => (entries[k].right = j + 1 < e.kids.length ? e.kids[j + 1] : FREE));
    out.writeUInt32LE(e.type === 5 ? (miniBuf.length ? msStart : END) : e.start ?? 0, o + 116);
    out.writeUInt32LE(e.type === 5 ? miniBuf.length : e.data?.length ?? 0, o + 120);
  });
  entries.forEach((e, i) => {
    if (e.right !== undefined) out.writeUInt32LE(e.right, sector(dirStart) + i * 128 + 72);
  });
  miniFat.forEach((v, i) => out.writeUInt32LE(v, sector(mfStart) + i * 4));
  miniBuf.copy(out, sector(msStart));
  for (const e of big) e.data.copy(out, sector(e.start));
  return { buf: out, dirStart, entry: (path) => sector(dirStart) + ids.get(path) * 128, root: sector(dirStart), fatAt: (s) => 512 + s * 4 };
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

// An HWP form: the fill tests' application form written as HWP by the
// bridge's own writer (the HWP fixtures hold no form with blanks to fill).
export async function hwpForm() {
  const { hwpxToHwp } = await import(pathToFileURL(join(SOURCE, 'fill', 'bridge_lib', 'hwp', 'write', 'tohwp.mjs')).href);
  return hwpxToHwp(readFileSync(join(here, 'data', 'apply_form.hwpx'))).data;
}
