// HWP documents in, end to end: every HWP fixture converts; for each pair
// that the word processor saved both ways, form_slots through the MCP client
// lists the same slots from the HWP as from the HWPX, the bridge's "text"
// gives the same Markdown and the package holds the same members and
// manifest; form_fill, hwp_read and hwp_preview take an HWP form, which
// is read whole once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { DIST, SOURCE, connect, hwpForm, sandbox } from './harness.mjs';
import { HWP_FIXTURES as HWP, effectsOfUnknownColour, hwpFiles, readCfb, writeCfb, writeCfb4 } from '../../bridge/tests/hwp_in_files.mjs';

const BRIDGE = join(DIST, 'bridge', 'bridge.mjs');
const PAIRS = readdirSync(join(HWP, 'pairs'))
  .filter((d) => existsSync(join(HWP, 'pairs', d, 'from.hwpx')))
  .sort();
const lib = (name) => import(pathToFileURL(join(SOURCE, 'bridge', name)).href);
const [{ openDocument }, { toMarkdown }, { hwpToPackage }, { zipBuffer }, { openZip }, { measurePages, Paginator }, { pageSvg }] = await Promise.all(
  ['package/doc.mjs', 'draw/markdown.mjs', 'hwp/read/tohwpx.mjs', 'package/zipwrite.mjs', 'package/zip.mjs', 'draw/pages.mjs', 'draw/svg.mjs'].map(lib),
);
// A document's Markdown as the bridge's "text" gives it, in this process.
const markdownOf = async (path) => toMarkdown(await openDocument(path));

function bridge(...args) {
  const r = spawnSync(process.execPath, [BRIDGE, ...args], { encoding: 'utf8', timeout: 120000 });
  assert.equal(r.signal, null, `bridge ended by ${r.signal}`);
  return JSON.parse(r.stdout);
}

test('every HWP fixture converts to a package that reads back, is measured and drawn', async () => {
  const failed = [];
  const files = hwpFiles(HWP);
  for (const f of files) {
    try {
      const { files: parts } = hwpToPackage(readFileSync(f));
      const zip = openZip(zipBuffer(parts));
      assert.equal(zip.names[0], 'mimetype');
      assert.equal(zip.text('mimetype'), 'application/hwp+zip');
      for (const name of parts.keys()) zip.read(name);
      // Text, page bottoms and every page drawn, as "text", "bottoms" and "svg" do.
      const doc = await openDocument(f);
      toMarkdown(doc);
      assert.ok(measurePages(doc).length > 0);
      for (const page of new Paginator(doc).run()) assert.match(pageSvg(doc, page), /^<svg /);
    } catch (e) {
      failed.push(`${relative(HWP, f)}: ${e.message}`);
    }
  }
  console.log(`HWP 문서 변환: ${files.length - failed.length}/${files.length}`);
  assert.deepEqual(failed, []);
});

test('compound files with 4096-byte sectors and with a DIFAT read back stream for stream', (t) => {
  const streams = readCfb(readFileSync(join(HWP, 'pairs', 'table', 'from.hwp')));
  const same = (buf, want) => {
    const back = readCfb(buf);
    assert.deepEqual([...back.keys()].sort(), [...want.keys()].sort());
    for (const [k, v] of want) assert.ok(back.get(k).equals(v), k);
  };
  const v4 = writeCfb4([...streams]);
  same(v4, streams);
  // Over 109 FAT sectors of 512 bytes: the FAT list continues in DIFAT sectors.
  const big = new Map([...streams, ['BinData/BIN0009.bin', Buffer.alloc(9 * 1024 * 1024, 7)]]);
  const difat = writeCfb([...big]);
  assert.ok(difat.readUInt32LE(72) > 0);
  same(difat, big);
  const { work } = sandbox(t);
  writeFileSync(join(work, 'v4.hwp'), v4);
  const text = bridge('text', join(work, 'v4.hwp'));
  assert.equal(text.ok, true, text.error);
  assert.match(text.markdown, /\| 1<br>2 \| 3 \|/);
});

test('"tohwpx" writes the package at the target and names what was lost', (t) => {
  const { home, work } = sandbox(t);
  const target = join(work, 'out.hwpx');
  writeFileSync(join(home, 'effects.hwp'), effectsOfUnknownColour());
  const r = bridge('tohwpx', join(home, 'effects.hwp'), target);
  assert.equal(r.ok, true, r.error);
  // Effects in a colour with no known layout: named, once per picture.
  assert.deepEqual(r.loss, { losses: ['그림 효과'] });
  assert.deepEqual(readdirSync(work), ['out.hwpx']);
  assert.equal(openZip(readFileSync(target)).names[0], 'mimetype');
  // A target that names the input itself is refused and the input kept.
  const src = join(work, 'in.hwp');
  copyFileSync(join(HWP, 'pairs', 'table', 'from.hwp'), src);
  const same = bridge('tohwpx', src, `${work}/./in.hwp`);
  assert.equal(same.ok, false);
  assert.match(same.error, /원본/);
  assert.deepEqual(readFileSync(src), readFileSync(join(HWP, 'pairs', 'table', 'from.hwp')));
});

// The listing without its first line (the file's own path).
const listing = (r) => ({ error: r.isError === true, text: (r.content?.[0]?.text ?? '').split('\n').slice(1).join('\n') });

test('each pair lists the same slots, gives the same Markdown and packs the same members from HWP and from HWPX', async (t) => {
  const { work, env } = sandbox(t);
  const { client } = await connect(t, { env });
  const slotsDiffer = [];
  const textDiffer = [];
  const packageDiffer = [];
  for (const name of PAIRS) {
    const dir = join(work, name);
    mkdirSync(dir);
    copyFileSync(join(HWP, 'pairs', name, 'from.hwp'), join(dir, 'doc.hwp'));
    copyFileSync(join(HWP, 'pairs', name, 'from.hwpx'), join(dir, 'doc.hwpx'));
    const call = (file) => client.callTool({ name: 'form_slots', arguments: { path: join(dir, file) } }, undefined, { timeout: 300000 });
    const [fromHwp, fromHwpx] = [listing(await call('doc.hwp')), listing(await call('doc.hwpx'))];
    if (fromHwp.error && !fromHwpx.error) slotsDiffer.push(`${name}: ${fromHwp.text}`);
    else if (JSON.stringify(fromHwp) !== JSON.stringify(fromHwpx)) slotsDiffer.push(`${name}: ${firstDifference(fromHwp.text, fromHwpx.text)}`);
    const [a, b] = [await markdownOf(join(dir, 'doc.hwp')), await markdownOf(join(dir, 'doc.hwpx'))];
    if (a !== b) textDiffer.push(`${name}: ${firstDifference(a, b)}`);
    // The package: the same members, manifest and reading order. The RDF
    // list and the spine's "linear" marks follow the version of the word
    // processor that saved the HWPX, which the HWP does not record. An HWP
    // whose preview picture is no PNG (a GIF, before 5.0.3) gives none: the
    // word processor draws a new one.
    const ours = hwpToPackage(readFileSync(join(dir, 'doc.hwp'))).files;
    const theirs = openZip(readFileSync(join(dir, 'doc.hwpx')));
    const drawn = (n) => n === 'Preview/PrvImage.png' && !ours.has(n) && /^GIF8/.test(readCfb(readFileSync(join(dir, 'doc.hwp'))).get('PrvImage')?.toString('latin1', 0, 4) ?? '');
    const members = (names) => [...names].filter((n) => n !== 'META-INF/container.rdf' && !drawn(n)).sort().join(', ');
    const manifest = (hpf) => hpf.replace(/^.*<opf:manifest>/s, '').replace(/ linear="[a-z]*"/g, '');
    if (members(ours.keys()) !== members(theirs.names)) packageDiffer.push(`${name}: ${members(ours.keys())} / ${members(theirs.names)}`);
    else if (manifest(ours.get('Contents/content.hpf')) !== manifest(theirs.text('Contents/content.hpf'))) packageDiffer.push(`${name}: content.hpf`);
  }
  const share = (bad) => `${PAIRS.length - bad.length}/${PAIRS.length} (${Math.round((100 * (PAIRS.length - bad.length)) / PAIRS.length)}%)`;
  console.log(`같은 자리 목록: ${share(slotsDiffer)}\n${slotsDiffer.map((s) => `  ${s}`).join('\n')}`);
  console.log(`같은 Markdown: ${share(textDiffer)}\n${textDiffer.map((s) => `  ${s}`).join('\n')}`);
  console.log(`같은 패키지 구성: ${share(packageDiffer)}\n${packageDiffer.map((s) => `  ${s}`).join('\n')}`);
  assert.deepEqual(slotsDiffer, []);
  assert.deepEqual(textDiffer, []);
  assert.deepEqual(packageDiffer, []);
});

// The first line where two texts part, both sides shown.
function firstDifference(a, b) {
  const x = a.split('\n');
  const y = b.split('\n');
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if (x[i] !== y[i]) return `줄 ${i + 1}: HWP ${JSON.stringify((x[i] ?? '(없음)').slice(0, 80))} / HWPX ${JSON.stringify((y[i] ?? '(없음)').slice(0, 80))}`;
  }
  return '같음';
}

test('form_fill on an HWP form publishes an HWPX that passes the fill check', async (t) => {
  const { work, env } = sandbox(t);
  const { client } = await connect(t, { env });
  const form = join(work, '신청서.hwp');
  writeFileSync(form, await hwpForm());
  copyFileSync(join(SOURCE, 'tests', 'e2e', 'data', 'apply_form.hwpx'), join(work, '원본.hwpx'));
  const slots = (path) => client.callTool({ name: 'form_slots', arguments: { path } });
  const [fromHwp, fromHwpx] = [await slots(form), await slots(join(work, '원본.hwpx'))];
  assert.ok(!fromHwp.isError, fromHwp.content[0].text);
  assert.deepEqual(listing(fromHwp), listing(fromHwpx));
  assert.match(fromHwp.content[0].text, /^S1\tput\t성명$/m);

  const r = await client.callTool({ name: 'form_fill', arguments: { path: form, out_name: '신청서_작성', values: { S1: '홍길동', S3: '서울특별시 중구 세종대로 110' } } }, undefined, { timeout: 300000 });
  const text = r.content[0].text;
  assert.ok(!r.isError, text);
  assert.match(text, /채움 2개, 실패 0개/);
  assert.match(text, /서식 검사: 통과/);
  const out = text.match(/^저장: (.*\.hwpx)$/m)[1];
  const md = await markdownOf(realpathSync(out));
  assert.ok(md.includes('홍길동') && md.includes('세종대로 110'), md);
  // The input form is untouched.
  assert.deepEqual(readFileSync(form), await hwpForm());
});

test('hwp_read and hwp_preview take an HWP document', async (t) => {
  const { work, tmp, env } = sandbox(t);
  const { client } = await connect(t, { env });
  copyFileSync(join(HWP, 'hwplib', 'distribution.hwp'), join(work, '공고.hwp'));
  const read = await client.callTool({ name: 'hwp_read', arguments: { path: '공고.hwp' } });
  assert.ok(!read.isError, read.content[0].text);
  assert.match(read.content[0].text, /입찰공고/);
  const view = await client.callTool({ name: 'hwp_preview', arguments: { path: '공고.hwp', page: 1 } }, undefined, { timeout: 300000 });
  assert.ok(!view.isError, JSON.stringify(view.content).slice(0, 300));
  assert.equal(view.content[0].mimeType, 'image/png');
  assert.equal(Buffer.from(view.content[0].data, 'base64').subarray(1, 4).toString(), 'PNG');
  assert.deepEqual(readdirSync(tmp).filter((n) => n.startsWith('zl-preview-')), []);
  assert.deepEqual(readdirSync(join(work, '.변환')).filter((n) => /^_(미리보기|읽기)_/.test(n)), []);
});

test('an HWP is read whole once: its converted copy serves later readings and form_slots, with the same answers', async (t) => {
  const { root, work, env } = sandbox(t);
  const log = join(root, 'bridge-runs');
  const fake = join(dirname(fileURLToPath(import.meta.url)), 'fake_bridge.mjs');
  Object.assign(env, { ZLBR_BRIDGE: fake, ZL_REAL_BRIDGE: BRIDGE, ZL_BRIDGE_LOG: log });
  const { client } = await connect(t, { env });
  writeFileSync(join(work, '신청서.hwp'), await hwpForm());
  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: { path: '신청서.hwp', ...args } }, undefined, { timeout: 300000 });
    assert.ok(!r.isError, JSON.stringify(r.content).slice(0, 300));
    return r.content[0].type === 'image' ? r.content[0].data : r.content[0].text;
  };
  const runs = () => {
    const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
    writeFileSync(log, '');
    return lines;
  };
  const cache = join(work, '.변환');
  const copies = () => readdirSync(cache).filter((n) => n.endsWith('.hwpx'));
  const page = await call('hwp_preview', { page: 1 });
  assert.deepEqual(runs(), ['svg hwp']);
  assert.equal(copies().length, 1);
  assert.equal(readFileSync(join(cache, `${copies()[0]}.loss.json`), 'utf8'), '[]');
  const text = await call('hwp_read');
  assert.equal(await call('hwp_preview', { page: 1 }), page);
  assert.deepEqual(runs(), ['text hwpx', 'svg hwpx']);
  await call('form_slots');
  assert.deepEqual(runs(), []);
  // A copy the bridge cannot read costs a second run, never the answer, and
  // is made again.
  writeFileSync(join(cache, copies()[0]), 'no package');
  assert.equal(await call('hwp_read'), text);
  assert.equal(await call('hwp_read'), text);
  assert.deepEqual(runs(), ['text hwpx', 'text hwp', 'text hwpx']);
  assert.deepEqual(readdirSync(cache).filter((n) => n.startsWith('_')), []);
});
