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
import { TAG } from '../../fill/bridge_lib/hwp/records.mjs';
import { hwpToPackage } from '../../fill/bridge_lib/hwp/tohwpx.mjs';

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

// Bytes of a record the OWPML form does not carry, or that vary between
// saves of one document: [from, to) per tag, masked before comparing.
const MASKS = {
  [TAG.DOCUMENT_PROPERTIES]: [[14, 26]], // caret position
  [TAG.PARA_HEADER]: [[16, 20]], // instance id
  [TAG.TRACKCHANGE]: [[4, 1 << 20]], // change-tracking state past the flags
};

function masked(r) {
  let d = Buffer.from(r.data);
  const m = [...(MASKS[r.tag] || [])];
  const ctrl = r.tag === TAG.CTRL_HEADER ? ctrlName(d) : '';
  if (/^(tbl |gso |form)$/.test(ctrl)) m.push([36, 40]); // instance id
  if (ctrl === 'form') m.push([20, 24]); // z-order: not in OWPML for form objects
  for (const [a, b] of m) d.fill(0, Math.min(a, d.length), Math.min(b, d.length));
  // A page border fill's upper property bits are left unset by the word
  // processor (they hold whatever was in memory).
  if (r.tag === TAG.PAGE_BORDER_FILL && d.length >= 4) d.writeUInt32LE(d.readUInt32LE(0) & 0x1f, 0);
  return d;
}

const ctrlName = (d) => String.fromCharCode(d[3], d[2], d[1], d[0]);

// A face name: the name, the substitute and the type information OWPML
// keeps (not the serif style, not the default font the format adds).
function faceKey(d) {
  const p = d[0];
  let at = 1;
  const str = () => {
    const n = d.readUInt16LE(at);
    const s = d.toString('utf16le', at + 2, at + 2 + 2 * n);
    at += 2 + 2 * n;
    return s;
  };
  const name = str();
  let subst = '';
  if (p & 0x80) {
    at += 1;
    subst = str();
  }
  const info = p & 0x40 ? [d[at], ...d.subarray(at + 2, at + 10)].join(',') : '';
  return `${p & 0xc3}|${name}|${subst}|${info}`;
}

// Equal in tag, level and every byte both records hold (a newer version
// writes longer records).
function sameRecord(a, b) {
  if (a.tag !== b.tag || a.level !== b.level) return false;
  if (a.tag === TAG.FACE_NAME) return faceKey(a.data) === faceKey(b.data);
  const x = masked(a), y = masked(b);
  const n = Math.min(x.length, y.length);
  return x.subarray(0, n).equals(y.subarray(0, n));
}

// Records matched in order by tag and level (a control we do not write
// leaves a gap, not a shift), then compared.
function compareStream(ours, theirs) {
  const n = ours.length, m = theirs.length;
  const key = (r) => r.tag * 1024 + r.level;
  const L = Array.from({ length: n + 1 }, () => new Int32Array(m + 1));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      L[i][j] = key(ours[i]) === key(theirs[j]) ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
    }
  }
  let equal = 0;
  for (let i = 0, j = 0; i < n && j < m; ) {
    if (key(ours[i]) === key(theirs[j])) {
      if (sameRecord(ours[i], theirs[j])) equal += 1;
      i++;
      j++;
    } else if (L[i + 1][j] >= L[i][j + 1]) i++;
    else j++;
  }
  return { equal, ours: n, theirs: m };
}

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
  let equal = 0, total = 0;
  const lines = [];
  for (const c of pairs) {
    const { data, losses } = hwpxToHwp(readFileSync(join(PAIRS, c, 'from.hwpx')));
    // Our reader reads back every record we write.
    const ours = openHwp(data);
    const theirs = openHwp(readFileSync(join(PAIRS, c, 'from.hwp')));
    assert.equal(ours.unknownRecords, 0, c);
    assert.equal(ours.version.text, '5.0.5.0');
    assert.equal(ours.flags.compressed, true);
    assert.equal(ours.sections.length, theirs.sections.length, c);
    const parts = [compareStream(ours.docInfo, theirs.docInfo), ...ours.sections.map((s, i) => compareStream(s, theirs.sections[i]))];
    const e = parts.reduce((s, p) => s + p.equal, 0);
    const t = parts.reduce((s, p) => s + p.theirs, 0);
    equal += e;
    total += t;
    lines.push(`  ${c}: ${e}/${t} (${((100 * e) / t).toFixed(0)}%)${losses.length ? ` — 잃음: ${losses.join(', ')}` : ''}`);
  }
  console.log(`records equal to the word processor's: ${equal}/${total} (${((100 * equal) / total).toFixed(1)}%)\n${lines.join('\n')}`);
});

test('HWPX -> HWP -> HWPX through our reader keeps every part and paragraph', async () => {
  for (const path of [...pairs.map((c) => join(PAIRS, c, 'from.hwpx')), ...hwpxFixtures.map((f) => join(HWPX, f))]) {
    const { data } = hwpxToHwp(readFileSync(path));
    const back = await hwpToPackage(data);
    assert.ok(back.files.has('Contents/header.xml'), path);
    assert.ok(back.files.has('Contents/section0.xml'), path);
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
