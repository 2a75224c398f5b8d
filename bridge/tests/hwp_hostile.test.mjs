// Damaged and hostile HWP files through the bridge: each one is refused as
// "ok" false with a Korean sentence, in one short run, and nothing is left
// where the result was to go. Each file is a real document written again
// (hwp_in_files.mjs), then broken one way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { HWP_FIXTURES, readCfb, writeCfb, layout, plainStreams, recordsOf, setHead, pairChanged, withTableControlData } from './hwp_in_files.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const BRIDGE = join(here, '..', 'bridge.mjs');

const SOURCE_DOC = join(HWP_FIXTURES, 'pairs', 'table', 'from.hwp');
const base = () => plainStreams(SOURCE_DOC);
const build = (streams) => writeCfb([...streams]);
const withFlags = (bits) => {
  const s = base();
  const h = s.get('FileHeader');
  h.writeUInt32LE(h.readUInt32LE(36) | bits, 36);
  return build(s);
};
// The document compressed again, with `data` in place of its DocInfo and
// sections (or of the one stream named).
const packed = (data, only = null) => {
  const s = base();
  const h = s.get('FileHeader');
  h.writeUInt32LE(h.readUInt32LE(36) | 1, 36);
  const bomb = zlib.deflateRawSync(data, { level: 9 });
  for (const k of [...s.keys()]) {
    if (k === 'DocInfo' || k.startsWith('BodyText/')) s.set(k, !only || k === only ? bomb : zlib.deflateRawSync(s.get(k)));
  }
  return build(s);
};
// The document written again, then changed in place by `change(buf, layout)`.
const broken = (change) => () => {
  const buf = build(base());
  change(buf, layout(buf));
  return buf;
};

const CASES = [
  ['the same document written again converts', () => build(base()), null],
  ['a directory chain that loops onto itself', broken((b, f) => b.writeUInt32LE(f.dirStart, f.fatAt(f.dirStart))), /되돌아옵니다/],
  ['a chain that runs past the end of the file', broken((b, f) => b.writeUInt32LE(90000, f.fatAt(f.dirStart))), /파일 끝/],
  ['two streams sharing their sectors', broken((b, f) => b.writeUInt32LE(b.readUInt32LE(f.entry('FileHeader') + 116), f.entry('DocInfo') + 116)), /겹칩니다|잘려/],
  ['a directory whose siblings form a cycle', broken((b, f) => b.writeUInt32LE(b.readUInt32LE(f.root + 76), f.entry('DocInfo') + 72)), /순환/],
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
  ['a deflate bomb', () => packed(Buffer.alloc(80 * 1024 * 1024)), /너무 큽니다/],
  ['a stream of zeros under the size cap', () => packed(Buffer.alloc(32 * 1024 * 1024)), /레코드 종류/],
  ['a few bytes that unpack into more records than any document holds', () => {
    const empty = Buffer.alloc(4 * 250000);
    for (let i = 0; i < empty.length; i += 4) empty[i] = 0x42; // PARA_HEADER of no size
    return packed(empty, 'BodyText/Section0');
  }, /레코드가 너무 많습니다/],
  // Read past as far as the record goes: the document converts.
  ['picture effects that claim four billion colour effects', () => pairChanged('picture', (b, recs) => {
    const glow = recs.filter((r) => r.tag === 85)[1]; // after its kinds, alpha, radius and colour
    b.writeUInt32LE(0xffffffff, glow.body + 98);
  }), null],
  ['text art whose text claims more characters than its record holds', () => pairChanged('textart', (b, recs) => {
    b.writeUInt16LE(0xffff, recs.find((r) => r.tag === 90).body + 32); // after the four corners
  }), null],
  ['a table\'s control data of sets nested a hundred thousand deep', () => {
    // each level: set id, one item, the item's id and type "set"
    const level = Buffer.from([0x1b, 0x02, 1, 0, 0, 0, 0x42, 0x02, 0x00, 0x80]);
    return withTableControlData(Buffer.concat([...Array(100000).fill(level), Buffer.alloc(6)]), SOURCE_DOC);
  }, null],
  ['a truncated file', () => readFileSync(SOURCE_DOC).subarray(0, 6000), /손상|잘려|끝/],
  ['a compound file with no HWP inside', () => writeCfb([['Hello', Buffer.from('world')]]), /HWP/],
  ['a distribution document whose key record is damaged', () => {
    const s = readCfb(readFileSync(join(HWP_FIXTURES, 'hwplib', 'distribution.hwp')));
    const view = Buffer.from(s.get('ViewText/Section0'));
    view.fill(0x5a, 4 + 20, 4 + 120);
    s.set('ViewText/Section0', view);
    return writeCfb([...s]);
  }, /압축|손상/],
  ['an HWP 3.0 document', () => Buffer.concat([Buffer.from('HWP Document File V3.00 \x1a\x01\x02\x03\x04\x05', 'latin1'), Buffer.alloc(2000)]), /3\.0/],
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
