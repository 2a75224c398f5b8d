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
export const { readCfb } = await import(pathToFileURL(join(SOURCE, 'fill', 'bridge_lib', 'hwp', 'cfb.mjs')).href);

// The bridge's own compound-file writer makes the files; `layout` finds
// the places a test breaks: the directory's first sector, the FAT entry of
// a sector and the directory entry of a stream or storage by its name.
export const { writeCfb } = await import(pathToFileURL(join(SOURCE, 'fill', 'bridge_lib', 'hwp', 'write', 'cfbwrite.mjs')).href);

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

// An HWP form: the fill tests' application form written as HWP by the
// bridge's own writer (the HWP fixtures hold no form with blanks to fill).
export async function hwpForm() {
  const { hwpxToHwp } = await import(pathToFileURL(join(SOURCE, 'fill', 'bridge_lib', 'hwp', 'write', 'tohwp.mjs')).href);
  return hwpxToHwp(readFileSync(join(here, 'data', 'apply_form.hwpx'))).data;
}
