// HWP documents out ("tohwp"): the HWP we write from an HWPX package,
// against the HWP the word processor wrote for the same document (record
// by record), read back through our own HWP reader, and end to end as the
// HWP copy of a fill.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hwpxToHwp } from '../../fill/bridge_lib/hwp/write/tohwp.mjs';
import { openHwp } from '../../fill/bridge_lib/hwp/hwpfile.mjs';
import { readCfb } from '../../fill/bridge_lib/hwp/cfb.mjs';
import { hwpToPackage } from '../../fill/bridge_lib/hwp/tohwpx.mjs';
import { comparePairs, share } from './hwp_out_records.mjs';
import { openDocument } from '../../fill/bridge_lib/doc.mjs';
import { toMarkdown } from '../../fill/bridge_lib/markdown.mjs';
import { measurePages } from '../../fill/bridge_lib/pages.mjs';
import { openZip } from '../../fill/bridge_lib/zip.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
const HWP = process.env.ZL_HWP_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwp');
const HWPX = process.env.ZL_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwpx');
const PAIRS = join(HWP, 'pairs');
const BRIDGE = resolve(SOURCE, 'fill', 'bridge.mjs');

const pairs = readdirSync(PAIRS)
  .filter((c) => existsSync(join(PAIRS, c, 'from.hwpx')))
  .sort();
const hwpxFixtures = readdirSync(HWPX)
  .filter((f) => f.endsWith('.hwpx'))
  .sort();

test('the compound file holds exactly the streams of an HWP document', () => {
  const { data } = hwpxToHwp(readFileSync(join(PAIRS, 'picture', 'from.hwpx')));
  const ours = [...readCfb(data).keys()].sort();
  const theirs = [...readCfb(readFileSync(join(PAIRS, 'picture', 'from.hwp'))).keys()].sort();
  assert.deepEqual(ours, theirs);
  // A stream of 4096 bytes or more lies outside the mini stream; a large
  // document still opens.
  const big = hwpxToHwp(readFileSync(join(HWPX, 'A_form.hwpx'))).data;
  assert.ok(readCfb(big).get('BinData/BIN0001.jpg').length > 4096);
});

test('record by record against the word processor\'s HWP', () => {
  const rows = comparePairs(PAIRS);
  assert.equal(rows.length, pairs.length);
  for (const r of rows) {
    // Our reader reads back every record we write.
    assert.equal(r.ours.unknownRecords, 0, r.name);
    assert.equal(r.ours.version.text, '5.0.5.0');
    assert.equal(r.ours.flags.compressed, true);
    assert.equal(r.ours.sections.length, r.theirs.sections.length, r.name);
  }
  const { equal, total, percent } = share(rows);
  const lines = rows.map((r) => `  ${r.name}: ${r.equal}/${r.total} (${((100 * r.equal) / r.total).toFixed(0)}%)${r.losses.length ? ` — 잃음: ${r.losses.join(', ')}` : ''}`);
  console.log(`records equal to the word processor's: ${equal}/${total} (${percent.toFixed(1)}%)\n${lines.join('\n')}`);
});

test('HWPX -> HWP -> our reader: the same text, tables and pages', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'zl-hwpout-'));
  try {
    for (const path of [...pairs.map((c) => join(PAIRS, c, 'from.hwpx')), ...hwpxFixtures.map((f) => join(HWPX, f))]) {
      const { data, losses } = hwpxToHwp(readFileSync(path));
      const hwp = join(dir, 'back.hwp');
      writeFileSync(hwp, data);
      const [a, b] = [await openDocument(path), await openDocument(hwp)];
      assert.equal(toMarkdown(b), toMarkdown(a), path);
      // Only what is reported lost may change the layout.
      if (!losses.length) assert.deepEqual(measurePages(b), measurePages(a), path);
      const back = await hwpToPackage(data);
      const sections = (names) => names.filter((n) => /^Contents\/section\d+\.xml$/.test(n)).sort();
      assert.deepEqual(sections([...back.files.keys()]), sections(openZip(readFileSync(path)).names), path);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('"tohwp" writes the target only on success and names its losses', () => {
  const dir = mkdtempSync(join(tmpdir(), 'zl-hwpout-'));
  try {
    const run = (...args) => JSON.parse(execFileSync(process.execPath, [BRIDGE, 'tohwp', ...args], { cwd: dirname(BRIDGE) }).toString('utf8'));
    const target = join(dir, '결과.hwp');
    const r = run(join(HWPX, 'blank_form_1-2hak.hwpx'), target);
    assert.equal(r.ok, true, r.error);
    for (const l of r.loss.losses) assert.match(l, /^[^ ].* \d+개$/);
    assert.ok(openHwp(readFileSync(target)).sections.length >= 1);
    // Damaged input: an error, nothing at the target, nothing beside it.
    const bad = join(dir, '깨짐.hwpx');
    writeFileSync(bad, readFileSync(join(HWPX, 'Skeleton.hwpx')).subarray(0, 300));
    const target2 = join(dir, '실패.hwp');
    const f = run(bad, target2);
    assert.equal(f.ok, false);
    assert.match(f.error, /[가-힣]/);
    assert.equal(existsSync(target2), false);
    assert.deepEqual(readdirSync(dir).sort(), ['깨짐.hwpx', '결과.hwp'].sort());
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
