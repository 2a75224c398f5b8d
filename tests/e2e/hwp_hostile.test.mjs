// Damaged and hostile HWP files through the bridge: each one is refused as
// "ok" false with a Korean sentence, in one short run, and nothing is left
// where the result was to go. The files are made here: a real document's
// streams written again by a small compound-file writer (uncompressed, so
// records can be changed in place), then broken one way each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
const HWP_FIXTURES = process.env.ZL_HWP_FIXTURES_DIR || join(SOURCE, 'tests', 'data', 'fixtures', 'hwp');
const BRIDGE = join(SOURCE, 'fill', 'bridge.mjs');
const { readCfb } = await import(pathToFileURL(join(SOURCE, 'fill', 'bridge_lib', 'hwp', 'cfb.mjs')).href);

const END = 0xfffffffe;
const FREE = 0xffffffff;

// A version 3 compound file (512-byte sectors) holding `streams`
// ([path, Buffer] pairs): FAT sectors first, then the directory, the mini
// FAT, the mini stream and the large streams. Siblings are linked through
// their right pointers. Returns the bytes and where things went.
function writeCfb(streams) {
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
function plainStreams(path) {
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
function recordsOf(buf) {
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

function setHead(buf, rec, { level = rec.level, size = rec.size }) {
  buf.writeUInt32LE((rec.tag | (level << 10) | (Math.min(size, 0xfff) << 20)) >>> 0, rec.at);
}

const SOURCE_DOC = join(HWP_FIXTURES, 'pairs', 'table', 'from.hwp');
const base = () => plainStreams(SOURCE_DOC);
const build = (streams) => writeCfb([...streams]).buf;
const withFlags = (bits) => {
  const s = base();
  const h = s.get('FileHeader');
  h.writeUInt32LE(h.readUInt32LE(36) | bits, 36);
  return build(s);
};

const CASES = [
  ['the same document written again converts', () => build(base()), null],
  ['a directory chain that loops onto itself', () => {
    const f = writeCfb([...base()]);
    f.buf.writeUInt32LE(f.dirStart, f.fatAt(f.dirStart));
    return f.buf;
  }, /되돌아옵니다/],
  ['a chain that runs past the end of the file', () => {
    const f = writeCfb([...base()]);
    f.buf.writeUInt32LE(90000, f.fatAt(f.dirStart));
    return f.buf;
  }, /파일 끝/],
  ['two streams sharing their sectors', () => {
    const f = writeCfb([...base()]);
    f.buf.writeUInt32LE(f.buf.readUInt32LE(f.entry('FileHeader') + 116), f.entry('DocInfo') + 116);
    return f.buf;
  }, /겹칩니다|잘려/],
  ['a directory whose siblings form a cycle', () => {
    const f = writeCfb([...base()]);
    const first = f.buf.readUInt32LE(f.root + 76);
    f.buf.writeUInt32LE(first, f.entry('DocInfo') + 72);
    return f.buf;
  }, /순환/],
  ['a record longer than its stream', () => {
    const s = base();
    const d = s.get('DocInfo');
    setHead(d, recordsOf(d).at(-1), { size: 0xffe });
    return build(s);
  }, /스트림보다 깁니다/],
  ['a record more than one level below the one before', () => {
    const s = base();
    const b = s.get('BodyText/Section0');
    const recs = recordsOf(b);
    setHead(b, recs[1], { level: recs[0].level + 2 });
    return build(s);
  }, /수준/],
  ['more character shapes declared than the file holds', () => {
    const s = base();
    const d = s.get('DocInfo');
    const idm = recordsOf(d).find((r) => r.tag === 17);
    d.writeInt32LE(60000, idm.body + 9 * 4);
    return build(s);
  }, /항목 수/],
  ['more sections declared than the file holds', () => {
    const s = base();
    const d = s.get('DocInfo');
    d.writeUInt16LE(500, recordsOf(d).find((r) => r.tag === 16).body);
    return build(s);
  }, /구역 수/],
  ['a deflate bomb', () => {
    const s = base();
    const h = s.get('FileHeader');
    h.writeUInt32LE(h.readUInt32LE(36) | 1, 36);
    const bomb = zlib.deflateRawSync(Buffer.alloc(80 * 1024 * 1024), { level: 9 });
    for (const k of [...s.keys()]) if (k === 'DocInfo' || k.startsWith('BodyText/')) s.set(k, bomb);
    return build(s);
  }, /너무 큽니다/],
  ['a truncated file', () => readFileSync(SOURCE_DOC).subarray(0, 6000), /손상|잘려|끝/],
  ['a compound file with no HWP inside', () => writeCfb([['Hello', Buffer.from('world')]]).buf, /HWP/],
  ['a password-protected document', () => withFlags(2), /암호/],
  ['a DRM document', () => withFlags(16), /DRM/],
];

function bridge(...args) {
  const r = spawnSync(process.execPath, [BRIDGE, ...args], { encoding: 'utf8', timeout: 60000 });
  assert.equal(r.signal, null, `bridge ended by ${r.signal}: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

test('hostile and damaged HWP files are refused cleanly', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'zl-hwp-hostile-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  for (const [name, make, refusal] of CASES) {
    await t.test(name, () => {
      const src = join(dir, 'in.hwp');
      const target = join(dir, 'out.hwpx');
      writeFileSync(src, make());
      const r = bridge('tohwpx', src, target);
      const text = bridge('text', src);
      if (!refusal) {
        assert.equal(r.ok, true, r.error);
        assert.equal(text.ok, true, text.error);
        rmSync(target);
      } else {
        for (const reply of [r, text]) {
          assert.equal(reply.ok, false);
          assert.match(reply.error, /[가-힣]/);
          assert.match(reply.error, refusal);
        }
      }
      // Nothing is left beside the source: no result, no temporary file.
      assert.deepEqual(readdirSync(dir), ['in.hwp']);
    });
  }
});
