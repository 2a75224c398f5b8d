// The Node bridge run as the server runs it (node bridge.mjs <op> <args>),
// on every real HWPX document in the fixtures folder; and the accuracy of
// its page layout against the line layout the word processor stored in
// each document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
const FIXTURES = process.env.ZL_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwpx');
const BRIDGE = join(here, '..', 'bridge.mjs');
const fixtures = readdirSync(FIXTURES).filter((f) => f.toLowerCase().endsWith('.hwpx')).sort();

function bridge(...args) {
  const out = execFileSync(process.execPath, [BRIDGE, ...args], { cwd: dirname(BRIDGE), timeout: 120000 });
  const text = out.toString('utf8');
  const reply = JSON.parse(text);
  assert.equal(typeof reply, 'object');
  return reply;
}

const tmp = mkdtempSync(join(tmpdir(), 'zl-bridge-'));
test.after(() => rmSync(tmp, { recursive: true, force: true }));

test('there are fixtures to run on', () => {
  assert.ok(fixtures.length >= 5, `fixtures in ${FIXTURES}`);
});

for (const f of fixtures) {
  const src = join(FIXTURES, f);
  test(`${f}: text, bottoms and the first page as SVG`, () => {
    const t = bridge('text', src);
    assert.equal(t.ok, true, t.error);
    assert.equal(typeof t.markdown, 'string');

    const b = bridge('bottoms', src);
    assert.equal(b.ok, true, b.error);
    assert.ok(Array.isArray(b.pages) && b.pages.length >= 1);
    for (const p of b.pages) {
      assert.ok(p.height > 500 && p.height < 5000, `height ${p.height}`);
      assert.ok(p.bottom >= 0 && p.bottom <= p.height, `bottom ${p.bottom} of ${p.height}`);
    }

    const target = join(tmp, `${f}.svg`);
    const s = bridge('svg', src, target, '0');
    assert.equal(s.ok, true, s.error);
    const head = readFileSync(target, 'utf8').slice(0, 400);
    const m = head.match(/width="([\d.]+)" height="([\d.]+)"/);
    assert.ok(m, 'size attributes within the first 400 characters');
    // The reply gives the size the drawing states.
    assert.deepEqual([s.width, s.height], [Number(m[1]), Number(m[2])]);
    // The drawn page is as tall as the measured one (both in pixels).
    assert.ok(Math.abs(Number(m[2]) - b.pages[0].height) < 1, `svg height ${m[2]}`);
    assert.ok(Number(m[1]) > 500);
  });
}

test('the text of known documents', () => {
  // A run that goes well writes nothing on standard error, whatever the Node.
  const run = spawnSync(process.execPath, [BRIDGE, 'text', join(FIXTURES, 'hwpxlib_Table.hwpx')], { cwd: dirname(BRIDGE), encoding: 'utf8' });
  assert.equal(run.stderr, '');
  const md = JSON.parse(run.stdout).markdown;
  assert.match(md, /\| 이름 \| 국어 \| 영어 \| 수학 \|/);
  assert.match(md, /\| 개똥이 \| 89 \| 65 \| 78 \|/);
  // Merged cells: the text stands at the top-left position only.
  const form = bridge('text', join(FIXTURES, 'form_002.hwpx')).markdown;
  assert.match(form, /\| 초격차프로젝트<br>\(해당\) \| 분야 \|/);
  assert.match(form, /\n\| {3}\| 미션 \|/);
  assert.match(form, /☑ 혁신제품형/);
});

test('page index past the end, bad arguments and HWP conversion', () => {
  const src = join(FIXTURES, 'hwpxlib_Table.hwpx');
  const r1 = bridge('svg', src, join(tmp, 'x.svg'), '5');
  assert.equal(r1.ok, false);
  assert.match(r1.error, /쪽이 없습니다/);
  assert.equal(existsSync(join(tmp, 'x.svg')), false);
  assert.equal(bridge('text', 'relative.hwpx').ok, false);
  assert.equal(bridge('nothing').ok, false);
  assert.equal(bridge('text').ok, false);
  // A Node older than the oldest the bridge is tested on is refused in one
  // sentence that names what is needed.
  const older = 'data:text/javascript,Object.defineProperty(process,"versions",{value:{...process.versions,node:"16.20.2"}});Object.defineProperty(process,"version",{value:"v16.20.2"})';
  const old = JSON.parse(execFileSync(process.execPath, ['--import', older, BRIDGE, 'text', src], { cwd: dirname(BRIDGE) }).toString('utf8'));
  assert.deepEqual(old, { ok: false, error: '변환 도구를 실행할 수 없습니다: Node.js 18 이상이 필요합니다 (지금 v16.20.2)' });
  const missing = bridge('text', join(tmp, 'none.hwpx'));
  assert.equal(missing.ok, false);
  assert.match(missing.error, /[가-힣]/);
  // An HWP binary (compound file) is refused with a Korean sentence.
  const hwp = join(tmp, 'a.hwp');
  writeFileSync(hwp, Buffer.concat([Buffer.from('d0cf11e0a1b11ae1', 'hex'), Buffer.alloc(504)]));
  for (const [op, input] of [['tohwpx', src], ['tohwp', hwp]]) {
    const r = bridge(op, input, join(tmp, 'out.bin'));
    // An HWPX given where HWP is expected (or the other way round) is refused.
    assert.equal(r.ok, false);
    assert.match(r.error, /HWP/);
    assert.equal(existsSync(join(tmp, 'out.bin')), false);
  }
  const r2 = bridge('text', hwp);
  assert.equal(r2.ok, false);
  assert.match(r2.error, /HWP/);
  // Not a ZIP archive at all.
  const junk = join(tmp, 'junk.hwpx');
  writeFileSync(junk, 'this is no zip');
  assert.equal(bridge('bottoms', junk).ok, false);
});

// A reading of an HWP asked to leave its converted copy writes the package
// "tohwpx" writes and adds its losses to the answer it gives anyway; an
// HWPX leaves none; the copy is a target like any other, but one that
// cannot be written costs no answer.
test('text and svg of an HWP leave its converted copy when asked', async () => {
  const { HWP_FIXTURES } = await import('./hwp_in_files.mjs');
  const hwp = join(HWP_FIXTURES, 'pairs', 'table', 'from.hwp');
  const hwpx = join(FIXTURES, 'hwpxlib_Table.hwpx');
  const made = join(tmp, 'made.hwpx');
  const converted = bridge('tohwpx', hwp, made);
  const cases = [
    ['text', hwp, [], bridge('text', hwp)],
    ['svg', hwp, [join(tmp, 'k.svg'), '0'], bridge('svg', hwp, join(tmp, 'k.svg'), '0')],
    ['text', hwpx, [], bridge('text', hwpx)],
  ];
  for (const [op, doc, more, alone] of cases) {
    const copy = join(tmp, `copy-${op}.hwpx`);
    rmSync(copy, { force: true });
    const r = bridge(op, doc, ...more, copy);
    if (doc === hwpx) {
      assert.deepEqual(r, alone);
      assert.equal(existsSync(copy), false);
    } else {
      assert.deepEqual(r, { ...alone, loss: converted.loss }, op);
      assert.deepEqual(readFileSync(copy), readFileSync(made), op);
    }
  }
  // A copy that cannot be written is left out; the answer stands.
  assert.deepEqual(bridge('text', hwp, join(tmp, 'none', 'copy.hwpx')), cases[0][3]);
  assert.equal(bridge('text', hwp, 'relative.hwpx').ok, false);
  assert.match(bridge('text', hwp, hwp).error, /원본 파일과 같습니다/);
  assert.equal(bridge('text', hwp, join(tmp, 'a.hwpx'), join(tmp, 'b.hwpx')).ok, false);
});

// A fill measures the form and its result in one run: each document is
// answered as it is alone, in their order, a failing one on its own line;
// the same document twice is no target naming its input.
test('bottoms of several documents in one run', () => {
  const a = join(FIXTURES, 'form_002.hwpx');
  const b = join(FIXTURES, 'hwpxlib_Table.hwpx');
  const junk = join(tmp, 'several-junk.hwpx');
  writeFileSync(junk, 'this is no zip');
  const r = bridge('bottoms', a, junk, b, a);
  assert.equal(r.ok, true, r.error);
  const alone = [bridge('bottoms', a), bridge('bottoms', junk), bridge('bottoms', b)];
  assert.deepEqual(r.files, [...alone, alone[0]]);
  assert.ok(alone[0].pages.length >= 1 && alone[2].pages.length >= 1);
  assert.equal(alone[1].ok, false);
  assert.match(alone[1].error, /[가-힣]/);
  assert.equal(bridge('bottoms', a, 'relative.hwpx').ok, false);
});

// The word processor sometimes stores one half of a UTF-16 pair alone: the
// reply and the package carry U+FFFD in its place, so a strict JSON or XML
// reader takes them whole.
test('a lone UTF-16 half in an HWP text leaves the bridge as U+FFFD', async () => {
  const { plainStreams, writeCfb, HWP_FIXTURES } = await import('./hwp_in_files.mjs');
  const { openZip } = await import('../package/zip.mjs');
  const s = plainStreams(join(HWP_FIXTURES, 'hwp-rs', 'hello_world.hwp'));
  const body = s.get('BodyText/Section0');
  body.writeUInt16LE(0xdb80, body.indexOf(Buffer.from('World', 'utf16le')));
  const hwp = join(tmp, 'lone-half.hwp');
  writeFileSync(hwp, writeCfb([...s]));
  const raw = (...args) => execFileSync(process.execPath, [BRIDGE, ...args], { cwd: dirname(BRIDGE) }).toString('utf8');
  const text = raw('text', hwp);
  assert.doesNotMatch(text, /\\u[dD][89a-fA-F]/);
  assert.match(JSON.parse(text).markdown, /Hello \ufffdorld!/);
  const target = join(tmp, 'lone-half.hwpx');
  assert.equal(JSON.parse(raw('tohwpx', hwp, target)).ok, true);
  const section = openZip(readFileSync(target)).read('Contents/section0.xml');
  assert.ok(section.includes(Buffer.from('Hello \ufffdorld!', 'utf8')));
  assert.equal(section.toString('utf8'), new TextDecoder('utf-8', { fatal: true }).decode(section));
});

test('a document type declaration is refused, never expanded', () => {
  // Build a tiny HWPX whose section carries an entity bomb.
  const bomb = '<?xml version="1.0"?><!DOCTYPE s [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]><hs:sec xmlns:hs="x" xmlns:hp="y"><hp:p><hp:run><hp:t>&b;</hp:t></hp:run></hp:p></hs:sec>';
  const path = join(tmp, 'bomb.hwpx');
  writeFileSync(path, storedZip({ 'mimetype': 'application/hwp+zip', 'Contents/section0.xml': bomb }));
  const r = bridge('text', path);
  assert.equal(r.ok, false);
});

// A member past the bridge's own size limit (the package guard allows
// more): the message names the limit that was met.
test('a member over the bridge limit is refused with that limit named', () => {
  const zip = storedZip({ mimetype: 'application/hwp+zip', 'Contents/section0.xml': '<hs:sec xmlns:hs="s"/>' });
  // The central directory declares 65 MiB unpacked for the section.
  const name = Buffer.from('Contents/section0.xml');
  const at = zip.indexOf(Buffer.concat([name, Buffer.from([0x50, 0x4b, 0x05, 0x06])])) - 46;
  assert.equal(zip.readUInt32LE(at), 0x02014b50);
  zip.writeUInt32LE(65 * 1024 * 1024, at + 24);
  const path = join(tmp, 'large-member.hwpx');
  writeFileSync(path, zip);
  for (const r of [bridge('bottoms', path), bridge('svg', path, join(tmp, 'large.svg'), '0')]) {
    assert.equal(r.ok, false);
    assert.match(r.error, /Contents\/section0\.xml \(풀면 65 MiB, 쪽 계산과 미리보기는 항목 하나에 64 MiB까지\)/);
  }
});

// A member whose bytes do not match its CRC is refused, on every Node
// (zlib's own CRC-32 is newer than some).
test('a member whose bytes do not match its CRC is refused', () => {
  const zip = storedZip({ mimetype: 'application/hwp+zip', 'Contents/section0.xml': '<hs:sec xmlns:hs="s"/>' });
  const at = zip.indexOf('<hs:sec');
  zip[at + 1] = 'x'.charCodeAt(0);
  const path = join(tmp, 'damaged-member.hwpx');
  writeFileSync(path, zip);
  const r = bridge('text', path);
  assert.equal(r.ok, false);
  assert.match(r.error, /항목이 손상되었습니다: Contents\/section0\.xml/);
});

// A small HWPX document (one character shape of height 1000 and one
// paragraph shape, and any further character shapes, border fills, faces
// and the tab stops of that paragraph shape given), opened through the bridge's
// own library.
async function tinyDocument(name, section, breakSetting = 'KEEP_WORD', { chars = '', fills = '', tabs = '', paras = '', fonts = '' } = {}) {
  const { openDocument } = await import('../package/doc.mjs');
  const header = `<hh:head xmlns:hh="h" xmlns:hc="c"><hh:refList>${fonts}<hh:borderFills>${fills}</hh:borderFills>` +
    `<hh:tabProperties><hh:tabPr id="0">${tabs}</hh:tabPr></hh:tabProperties>` +
    `<hh:charProperties><hh:charPr id="0" height="1000"/>${chars}</hh:charProperties>` +
    `<hh:paraProperties><hh:paraPr id="0"><hh:breakSetting breakLatinWord="KEEP_WORD" breakNonLatinWord="${breakSetting}"/></hh:paraPr>${paras}</hh:paraProperties></hh:refList></hh:head>`;
  const path = join(tmp, `${name}.hwpx`);
  writeFileSync(path, storedZip({ mimetype: 'application/hwp+zip', 'Contents/header.xml': header, 'Contents/section0.xml': `<hs:sec xmlns:hs="s" xmlns:hp="p">${section}</hs:sec>` }));
  return openDocument(path);
}

// The non-Latin break setting as the word processor writes it: KEEP_WORD
// lets Korean text break between any two characters, BREAK_WORD keeps its
// words whole (as the line layouts stored in real documents show). A Latin
// word keeps the Korean ending written onto it, the middle dots forms put
// between words are narrow, and a paragraph's last line is as tall as its
// end mark, which takes the shape of the last run even when that is empty.
// A paragraph that keeps the line layout the word processor stored has its
// lines start where that layout starts them, as tall as it stores them and
// within the band it stores (narrower beside an object); one whose stored
// starts lie outside its text or out of order is broken here.
test('Korean line breaks follow the paragraph shape', async () => {
  const { Layout } = await import('../draw/layout.mjs');
  const { kids } = await import('../package/xml.mjs');
  const run = (text, cp = 0) => `<hp:run charPrIDRef="${cp}">${text ? `<hp:t>${text}</hp:t>` : ''}</hp:run>`;
  // Widths in Korean characters of 1000; a space is half of one.
  const cases = [
    { setting: 'KEEP_WORD', runs: run('가나다 라마바사아자 차카'), width: 6000, lines: ['가나다 라마', '바사아자 차', '카'] },
    { setting: 'BREAK_WORD', runs: run('가나다 라마바사아자 차카'), width: 6000, lines: ['가나다 ', '라마바사아자 ', '차카'] },
    { setting: 'KEEP_WORD', runs: run('가 Tool을'), width: 3500, lines: ['가 ', 'Tool을'] },
    { setting: 'KEEP_WORD', runs: run('가나\u2024다라'), width: 4500, lines: ['가나\u2024다라'] },
    { setting: 'KEEP_WORD', runs: run('가나') + run('', 1), width: 6000, lines: ['가나'], h: 2000 },
    { setting: 'KEEP_WORD', runs: run('가나다 라마바사아자 차카'), width: 6000, stored: [0, 2, 8], lines: ['가나', '다 라마바사', '아자 차카'], h: 1300 },
    { setting: 'KEEP_WORD', runs: run('가나다 라마바사아자 차카'), width: 6000, stored: [0, 2, 8], band: [2000, 4000], lines: ['가나', '다 라마바사', '아자 차카'], x0: 2000 },
    { setting: 'KEEP_WORD', runs: run('가나다 라마바사아자 차카'), width: 6000, stored: [0, 40], lines: ['가나다 라마', '바사아자 차', '카'] },
    { setting: 'KEEP_WORD', runs: run('가나다 라마바사아자 차카'), width: 6000, stored: [0, 8, 2], lines: ['가나다 라마', '바사아자 차', '카'] },
  ];
  const storedLines = (starts, [x, w] = [0, 6000]) => `<hp:linesegarray>${starts.map((tp, i) => `<hp:lineseg textpos="${tp}" vertpos="${i * 2000}" vertsize="1300" ` +
    `textheight="1300" baseline="1100" spacing="700" horzpos="${x}" horzsize="${w}" flags="0"/>`).join('')}</hp:linesegarray>`;
  for (const [k, c] of cases.entries()) {
    const doc = await tinyDocument(`break-${k}`, `<hp:p paraPrIDRef="0">${c.runs}${c.stored ? storedLines(c.stored, c.band) : ''}</hp:p>`, c.setting, { chars: '<hh:charPr id="1" height="2000"/>' });
    const { lines } = new Layout(doc).lines(kids(doc.sections[0], 'p')[0], c.width);
    assert.deepEqual(lines.map((l) => l.items.map((i) => i.s).join('')), c.lines, JSON.stringify(c));
    if (c.h) assert.equal(lines.at(-1).h, c.h);
    // Beside an object, a stored line stands in its band, its text within it.
    if (c.x0) assert.ok(lines.every((l) => l.x0 === c.x0 && l.items.every((i) => i.x + i.w <= l.avail + 1) && l.avail === c.band[1]), JSON.stringify(lines.map((l) => [l.x0, l.avail, l.w])));
  }
});

// A white heading on a band filled with a gradation: each kind is drawn
// as the gradation it is, never left white, in a document written by hand
// and in the word processor's own HWP and HWPX of one drawing.
test('gradations are drawn as the gradients they are', async () => {
  const { Paginator } = await import('../draw/pages.mjs');
  const { pageSvg } = await import('../draw/svg.mjs');
  const { openDocument } = await import('../package/doc.mjs');
  const kinds = ['LINEAR', 'RADIAL', 'CONICAL', 'SQUARE'];
  const fills = kinds.map((type, k) => `<hh:borderFill id="${k + 1}"><hc:fillBrush><hc:gradation type="${type}" angle="90" centerX="50" centerY="50" ` +
    'step="255" colorNum="2" stepCenter="50"><hc:color value="#1C3D62"/><hc:color value="#3A7BD5"/></hc:gradation></hc:fillBrush></hh:borderFill>').join('');
  const cell = (k) => `<hp:tc borderFillIDRef="${k + 1}"><hp:subList><hp:p paraPrIDRef="0"><hp:run charPrIDRef="1"><hp:t>제목</hp:t></hp:run></hp:p></hp:subList>` +
    `<hp:cellAddr colAddr="${k}" rowAddr="0"/><hp:cellSpan colSpan="1" rowSpan="1"/><hp:cellSz width="4000" height="2000"/></hp:tc>`;
  const doc = await tinyDocument('gradations', `<hp:p paraPrIDRef="0"><hp:run charPrIDRef="0">${PAGE}<hp:tbl rowCnt="1" colCnt="4">` +
    `<hp:sz width="16000" height="2000"/><hp:pos treatAsChar="0" vertRelTo="PARA" horzRelTo="PARA"/><hp:tr>${kinds.map((_, k) => cell(k)).join('')}</hp:tr></hp:tbl></hp:run></hp:p>`,
  'KEEP_WORD', { chars: '<hh:charPr id="1" height="1000" textColor="#FFFFFF"/>', fills });
  const svg = pageSvg(doc, new Paginator(doc).run()[0]);
  // Linear at 90 degrees runs left to right; radial from the centre.
  assert.match(svg, /<linearGradient id="g\d+" x1="0\.000" y1="0\.500" x2="1\.000" y2="0\.500"><stop offset="0\.00%" stop-color="#1c3d62"\/>/);
  assert.match(svg, /<radialGradient id="g\d+" cx="0\.5" cy="0\.5" r="0\.707"/);
  const ids = [...svg.matchAll(/<(?:linear|radial)Gradient id="(g\d+)"/g)].map((m) => m[1]);
  assert.equal(ids.length, 2);
  for (const id of ids) assert.match(svg, new RegExp(`<rect [^>]*fill="url\\(#${id}\\)"`));
  // Conical: wedges round the centre; square: rectangles nested to it; both
  // clipped to their cell and running between the two colours.
  const clipped = [...svg.matchAll(/<clipPath id="(g\d+)">.*?<\/clipPath><g clip-path="url\(#\1\)">(.*?)<\/g>/g)].map((m) => m[2]);
  assert.equal(clipped.length, 2);
  assert.match(clipped[0], /^<path d="M\d+,\d+ L/);
  assert.match(clipped[1], /^<rect /);
  for (const bands of clipped) {
    const colors = [...bands.matchAll(/fill="(#[0-9a-f]{6})"/g)].map((m) => m[1]);
    assert.equal(colors[0], '#1c3d62');
    assert.equal(colors.at(-1), '#3a7bd5');
  }
  // The white headings are drawn over their bands.
  assert.equal((svg.match(/fill="#FFFFFF"[^>]*>제목</g) || []).length, 4);
  assert.ok(svg.lastIndexOf('<clipPath') < svg.indexOf('>제목<'));
  // The word processor's own drawing, as HWP and as HWPX: white at the
  // top running down to dark blue, drawn as the rectangle's fill.
  const { HWP_FIXTURES } = await import('./hwp_in_files.mjs');
  for (const ext of ['hwp', 'hwpx']) {
    const pair = await openDocument(join(HWP_FIXTURES, 'pairs', 'rectangle', `from.${ext}`));
    const drawn = pageSvg(pair, new Paginator(pair).run()[0]);
    const m = drawn.match(/<linearGradient id="(g\d+)" x1="0\.500" y1="0\.000" x2="0\.500" y2="1\.000"><stop offset="0\.00%" stop-color="#ffffff"\/>.*?<stop offset="100\.00%" stop-color="#1c3d62"\/>/);
    assert.ok(m, ext);
    assert.match(drawn, new RegExp(`<rect [^>]*fill="url\\(#${m[1]}\\)" stroke=`), ext);
  }
});

// A table row none of whose lines fit above the page's foot moves whole to
// the next page; it leaves no empty strip of itself behind.
test('a table row that cannot start on a page moves whole', async () => {
  const { Paginator } = await import('../draw/pages.mjs');
  const cell = (row, height, text) =>
    `<hp:tr><hp:tc><hp:subList>${text ? `<hp:p paraPrIDRef="0"><hp:run charPrIDRef="0"><hp:t>${text}</hp:t></hp:run></hp:p>` : ''}</hp:subList>` +
    `<hp:cellAddr colAddr="0" rowAddr="${row}"/><hp:cellSpan colSpan="1" rowSpan="1"/><hp:cellSz width="10000" height="${height}"/></hp:tc></hp:tr>`;
  // Body 18000 high; the first row leaves 900 below it, less than the
  // second row's first line needs with its cell margin (141 + 1000).
  const doc = await tinyDocument('row-move', '<hp:p paraPrIDRef="0"><hp:run charPrIDRef="0">' +
    '<hp:secPr><hp:pagePr width="20000" height="20000"><hp:margin left="1000" right="1000" top="1000" bottom="1000" header="0" footer="0" gutter="0"/></hp:pagePr></hp:secPr>' +
    '<hp:tbl rowCnt="2" colCnt="1" textWrap="TOP_AND_BOTTOM"><hp:sz width="10000" height="18382"/><hp:pos treatAsChar="0" vertRelTo="PARA" horzRelTo="PARA"/>' +
    '<hp:inMargin left="141" right="141" top="141" bottom="141"/>' + cell(0, 17100, '') + cell(1, 1000, '가나다') + '</hp:tbl></hp:run></hp:p>');
  const pages = new Paginator(doc).run();
  const cells = pages.map((p) => p.items.filter((i) => i.k === 'cell').map((c) => Math.round(c.h)));
  assert.deepEqual(cells, [[17100], [1282]]);
  const texts = pages.map((p) => p.items.filter((i) => i.k === 'text').map((t) => t.s).join(''));
  assert.deepEqual(texts, ['', '가나다']);
});

// A table that stands directly in the section, outside any paragraph, is
// read and drawn where it stands, between the paragraphs around it.
test('a table standing directly in a section is read where it stands', async () => {
  const { toMarkdown } = await import('../draw/markdown.mjs');
  const { Paginator } = await import('../draw/pages.mjs');
  const para = (t) => `<hp:p paraPrIDRef="0"><hp:run charPrIDRef="0"><hp:t>${t}</hp:t></hp:run></hp:p>`;
  const cell = (col, text) =>
    `<hp:tc><hp:subList>${para(text)}</hp:subList><hp:cellAddr colAddr="${col}" rowAddr="0"/>` +
    '<hp:cellSpan colSpan="1" rowSpan="1"/><hp:cellSz width="5000" height="1500"/></hp:tc>';
  const doc = await tinyDocument('bare-table', para('앞') +
    '<hp:tbl rowCnt="1" colCnt="2" textWrap="TOP_AND_BOTTOM"><hp:sz width="10000" height="1500"/>' +
    '<hp:pos treatAsChar="0" vertRelTo="PARA" horzRelTo="PARA"/><hp:tr>' + cell(0, '성명') + cell(1, '홍길동') + '</hp:tr></hp:tbl>' +
    para('뒤'));
  assert.equal(toMarkdown(doc), '앞\n\n| 성명 | 홍길동 |\n| --- | --- |\n\n뒤\n');
  const [page] = new Paginator(doc).run();
  const texts = page.items.filter((i) => i.k === 'text').map((t) => t.s);
  assert.deepEqual(texts, ['앞', '성명', '홍길동', '뒤']);
  assert.equal(page.items.filter((i) => i.k === 'cell').length, 2);
});

// A package written by hand may put a cell's paragraphs straight into the
// cell, without a sub-list: they are the cell's text all the same.
test('a cell holding its paragraphs without a sub-list keeps its text', async () => {
  const { toMarkdown } = await import('../draw/markdown.mjs');
  const { Paginator } = await import('../draw/pages.mjs');
  const para = (t) => `<hp:p paraPrIDRef="0"><hp:run charPrIDRef="0"><hp:t>${t}</hp:t></hp:run></hp:p>`;
  const cell = (col, ...texts) =>
    `<hp:tc>${texts.map(para).join('')}<hp:cellAddr colAddr="${col}" rowAddr="0"/>` +
    '<hp:cellSpan colSpan="1" rowSpan="1"/><hp:cellSz width="5000" height="1500"/></hp:tc>';
  const doc = await tinyDocument('bare-paragraphs',
    '<hp:tbl rowCnt="1" colCnt="2" textWrap="TOP_AND_BOTTOM"><hp:sz width="10000" height="1500"/>' +
    '<hp:pos treatAsChar="0" vertRelTo="PARA" horzRelTo="PARA"/><hp:tr>' + cell(0, '성명') + cell(1, '홍길동', '김철수') +
    '</hp:tr></hp:tbl>');
  assert.equal(toMarkdown(doc), '| 성명 | 홍길동<br>김철수 |\n| --- | --- |\n');
  const [page] = new Paginator(doc).run();
  assert.deepEqual(page.items.filter((i) => i.k === 'text').map((t) => t.s), ['성명', '홍길동', '김철수']);
});

// Packages written by other programs may leave out the cells' addresses,
// spans and sizes: each cell then takes the next free place of its row
// (one a merged cell above covers is not free) and the cells share the
// width; their text is read and drawn.
test('a table whose cells carry no address or size keeps its text', async () => {
  const { toMarkdown } = await import('../draw/markdown.mjs');
  const { Paginator } = await import('../draw/pages.mjs');
  const cell = (text, span = '') => `<hp:tc>${span}<hp:subList><hp:p paraPrIDRef="0"><hp:run charPrIDRef="0"><hp:t>${text}</hp:t></hp:run></hp:p></hp:subList></hp:tc>`;
  const doc = await tinyDocument('bare-cells', '<hp:p paraPrIDRef="0"><hp:run charPrIDRef="0"><hp:tbl>' +
    `<hp:tr>${cell('구분', '<hp:cellSpan rowSpan="2" colSpan="1"/>')}${cell('성명')}</hp:tr><hp:tr>${cell('홍길동')}</hp:tr></hp:tbl></hp:run></hp:p>`);
  assert.equal(toMarkdown(doc), '| 구분 | 성명 |\n| --- | --- |\n|   | 홍길동 |\n');
  const [page] = new Paginator(doc).run();
  assert.deepEqual(page.items.filter((i) => i.k === 'text').map((t) => t.s), ['구분', '성명', '홍길동']);
  const cells = page.items.filter((i) => i.k === 'cell');
  assert.equal(cells.length, 3);
  assert.ok(cells.every((c) => c.w > 1000 && c.h >= 1000), JSON.stringify(cells.map((c) => [c.w, c.h])));
  // The cell under the merged one stands beside it, not under it.
  assert.ok(cells[2].x > cells[0].x + 1000);
});

// Small documents on a 20000 x 20000 page whose body is 18000 high, each
// showing one way a layout went wrong: what every page draws, checked
// against the pages the stored line layout makes where the document has one.
const PAGE = '<hp:secPr><hp:pagePr width="20000" height="20000"><hp:margin left="1000" right="1000" top="1000" bottom="1000" header="0" footer="0" gutter="0"/></hp:pagePr></hp:secPr>';
const seg = (vertpos) => `<hp:linesegarray><hp:lineseg textpos="0" vertpos="${vertpos}" vertsize="1000" textheight="1000" baseline="850" spacing="600" horzpos="0" horzsize="18000" flags="0"/></hp:linesegarray>`;
const para = (text, { vertpos, attrs = '', inner = '' } = {}) =>
  `<hp:p paraPrIDRef="0"${attrs}><hp:run charPrIDRef="0">${inner}${text ? `<hp:t>${text}</hp:t>` : ''}</hp:run>${vertpos === undefined ? '' : seg(vertpos)}</hp:p>`;
const matrices = (dy, sy, e6) => '<hp:renderingInfo><hp:transMatrix e1="1" e2="0" e3="0" e4="0" e5="1" e6="' + dy + '"/>' +
  `<hp:scaMatrix e1="1" e2="0" e3="0" e4="0" e5="${sy}" e6="${e6}"/><hp:rotMatrix e1="1" e2="0" e3="0" e4="0" e5="1" e6="0"/></hp:renderingInfo>`;
// A group member: a rectangle holding a text box, stored at a negative
// offset that its matrices make up for (as a table of contents kept in a
// group was).
const member = (text, offsetY, e6, h = 3000) =>
  `<hp:rect><hp:offset x="0" y="${(offsetY + 2 ** 32) % 2 ** 32}"/><hp:orgSz width="18000" height="${h}"/><hp:curSz width="0" height="0"/>${matrices(offsetY, 1, e6)}` +
  '<hp:lineShape color="#000000" width="33" style="SOLID"/><hp:drawText><hp:textMargin left="0" right="0" top="0" bottom="0"/>' +
  `<hp:subList>${para(text)}</hp:subList></hp:drawText></hp:rect>`;
const cellOf = (row, height, content) =>
  `<hp:tr><hp:tc><hp:subList>${content}</hp:subList><hp:cellAddr colAddr="0" rowAddr="${row}"/><hp:cellSpan colSpan="1" rowSpan="1"/>` +
  `<hp:cellSz width="16000" height="${height}"/></hp:tc></hp:tr>`;
const tableOf = (rows, wrap = 'TOP_AND_BOTTOM', pos = '') =>
  `<hp:tbl rowCnt="${rows.length}" colCnt="1" textWrap="${wrap}"><hp:sz width="16000" height="1000"/><hp:pos treatAsChar="0" vertRelTo="PARA" horzRelTo="PARA"${pos}/>` +
  `<hp:inMargin left="100" right="100" top="100" bottom="100"/>${rows.map((r, i) => cellOf(i, r.h ?? 1200, r.content)).join('')}</hp:tbl>`;
const numberedText = (from, to, text = '행') => Array.from({ length: to - from + 1 }, (_, i) => `${text}${from + i}`).join('');
const numbered = (n, text) => Array.from({ length: n }, (_, i) => para(`${text}${i + 1}`)).join('');
// Paragraphs on the small page.
const onPage = (paras) => paras.replace('<hp:run charPrIDRef="0">', `<hp:run charPrIDRef="0">${PAGE}`);

// A 12-pt line in 맑은 고딕 of 35 Korean characters and a dozen spaces,
// which the word processor stored as one line 48,188 wide (ours would
// need 49,200), below ten lines, on a page that wide.
const WIDE = PAGE.replace('width="20000"', 'width="50188"');
const MALGUN = {
  fonts: `<hh:fontfaces>${['HANGUL', 'LATIN'].map((l) => `<hh:fontface lang="${l}"><hh:font id="0" face="함초롬바탕"/><hh:font id="1" face="맑은 고딕"/></hh:fontface>`).join('')}</hh:fontfaces>`,
  chars: '<hh:charPr id="1" height="1200"><hh:fontRef hangul="1" latin="1" hanja="1" japanese="1" other="1" symbol="1" user="1"/></hh:charPr>',
};
const DOZEN = [...Array(9).fill('가나다'), ...Array(4).fill('라마')].join(' ');
const oneStoredLine = Array.from({ length: 10 }, (_, i) => para(`줄${i + 1}`, { vertpos: i * 1600, inner: i ? '' : WIDE })).join('') +
  `<hp:p paraPrIDRef="0"><hp:run charPrIDRef="1"><hp:t>${DOZEN}</hp:t></hp:run><hp:linesegarray><hp:lineseg textpos="0" vertpos="16000" ` +
  'vertsize="1200" textheight="1200" baseline="1020" spacing="720" horzpos="0" horzsize="48188" flags="0"/></hp:linesegarray></hp:p>';
// A paragraph holding a table as a character after a word, stored in two
// lines (the table does not fit beside the word): the table's line 1,600
// below the first although the first is stored 8,690 tall; the
// paragraph's own line spacing (300%) would set them further apart, and
// the stored heights added up further still. Three lines follow.
const lineseg = (textpos, vertpos, vertsize) => `<hp:lineseg textpos="${textpos}" vertpos="${vertpos}" vertsize="${vertsize}" textheight="1000" baseline="850" spacing="600" horzpos="0" horzsize="18000" flags="0"/>`;
const storedPositions = para('위', { vertpos: 0, inner: PAGE }) +
  '<hp:p paraPrIDRef="1"><hp:run charPrIDRef="0"><hp:t>가</hp:t>' + tableOf([{ h: 8690, content: para('칸') }]).replace('treatAsChar="0"', 'treatAsChar="1"').replace(/width="16000"/g, 'width="17500"') +
  `</hp:run><hp:linesegarray>${lineseg(0, 1600, 8690)}${lineseg(1, 3200, 8690)}</hp:linesegarray></hp:p>` +
  [12490, 14090, 15690].map((v, i) => para(`뒤${i + 1}`, { vertpos: v })).join('');
// A paragraph that only anchors a table running onto the next page: the
// paragraph after it starts where the table ends there (its empty line lies
// under the table's start, as the word processor stores such pages), so
// the seven paragraphs after it all stand on that page.
const anchoredRun = para('', { vertpos: 0, inner: PAGE + tableOf(Array.from({ length: 20 }, (_, i) => ({ content: para(`행${i + 1}`) }))) }) +
  [6000, 7600, 9200, 10800, 12400, 14000, 15600].map((v, i) => para(`끝${i + 1}`, { vertpos: v })).join('');
// The same table in the first of two columns: it goes on in the second
// column, where the next paragraph follows it, all on one page.
const inColumns = para('', { vertpos: 0, inner: PAGE + '<hp:ctrl><hp:colPr colCount="2" sameGap="1000"/></hp:ctrl>' +
  tableOf(Array.from({ length: 20 }, (_, i) => ({ content: para(`행${i + 1}`) }))).replace(/width="16000"/g, 'width="8000"') }) + para('뒤', { vertpos: 7600 });

const negativeOffsets = tableOf([{ content: para('칸1') }])
  .replace('vertRelTo="PARA" horzRelTo="PARA"', 'vertRelTo="PARA" horzRelTo="COLUMN" horzAlign="LEFT" vertOffset="4294967103" horzOffset="4294967282"');

// A table not held as a character, its header row repeated and its rows
// split between their lines at a page's foot, whose first column is one
// cell merged down the ten rows below the header holding 24 lines, more
// than a page holds: the merged cell's lines go on with its rows onto the
// next pages, none below the paper.
const spanCell = (r, c, rs, w, h, content, head = '') => `<hp:tc${head}><hp:subList>${content}</hp:subList><hp:cellAddr colAddr="${c}" rowAddr="${r}"/>` +
  `<hp:cellSpan colSpan="1" rowSpan="${rs}"/><hp:cellSz width="${w}" height="${h}"/></hp:tc>`;
const mergedRun = para('', { inner: PAGE + '<hp:tbl rowCnt="11" colCnt="2" textWrap="TOP_AND_BOTTOM" pageBreak="CELL" repeatHeader="1"><hp:sz width="16000" height="55500"/>' +
  '<hp:pos treatAsChar="0" vertRelTo="PARA" horzRelTo="PARA"/><hp:inMargin left="100" right="100" top="100" bottom="100"/>' +
  `<hp:tr>${spanCell(0, 0, 1, 6000, 1200, para('구분'), ' header="1"')}${spanCell(0, 1, 1, 10000, 1200, para('내용'), ' header="1"')}</hp:tr>` +
  Array.from({ length: 10 }, (_, i) => `<hp:tr>${i ? '' : spanCell(1, 0, 10, 6000, 44000, numbered(24, '줄'))}${spanCell(i + 1, 1, 1, 10000, 4400, numbered(3, `행${i + 1}-`))}</hp:tr>`).join('') +
  '</hp:tbl>' }) + para('뒤');

// Below ten lines, a cell's paragraph of eight one-letter lines whose row
// the word processor split after the first line: it stores the lines of
// the next part from 0 again, where the first line stands, which is a new
// frame's start, not a line laid over the first one.
const LETTERS = '가나다라마바사아';
const splitCell = '<hp:p paraPrIDRef="0"><hp:run charPrIDRef="0"><hp:t>' + LETTERS + '</hp:t></hp:run><hp:linesegarray>' +
  [...LETTERS].map((_, i) => lineseg(i, Math.max(0, i - 1) * 1600, 1000)).join('') + '</hp:linesegarray></hp:p>';

// A header and a footer for every page and one for even pages only, set
// on a page whose header and footer areas are 1000 high: the body holds
// ten lines below the header area.
const subText = (ctrl, type, text) => `<hp:ctrl><hp:${ctrl} applyPageType="${type}"><hp:subList vertAlign="${ctrl === 'footer' ? 'BOTTOM' : 'TOP'}">${para(text)}</hp:subList></hp:${ctrl}></hp:ctrl>`;
const HEADS = PAGE.replace('header="0" footer="0"', 'header="1000" footer="1000"') +
  subText('header', 'BOTH', '머리') + subText('footer', 'BOTH', '꼬리') + subText('header', 'EVEN', '짝');
const HIDE_HEADER = '<hp:ctrl><hp:pageHiding hideHeader="1" hideFooter="0"/></hp:ctrl>';
const PAGE_NUMBER = '<hp:ctrl><hp:autoNum num="1" numType="PAGE"/></hp:ctrl>';
const NEW_NUMBER = '<hp:ctrl><hp:newNum num="1" numType="PAGE"/></hp:ctrl>';

// A page full of eleven lines, two empty paragraphs stored at `empties`,
// then a paragraph that starts a page.
const ELEVEN = Array.from({ length: 11 }, (_, i) => `줄${i + 1}`).join('');
const fullPage = (empties) => Array.from({ length: 11 }, (_, i) => para(`줄${i + 1}`, { vertpos: i * 1600, inner: i ? '' : PAGE })).join('') +
  empties.map((v) => para('', { vertpos: v })).join('') + para('다음', { vertpos: 0, attrs: ' pageBreak="1"' });

test('layout of small documents: groups, cells taller than a page, tables in front of text, empty lines at a foot, stored lines, merged cells and nested rows over pages', async () => {
  const { Paginator } = await import('../draw/pages.mjs');
  const { storedPages } = await import('./stored_pages.mjs');
  const cases = [
    // Members placed by their matrices: the title box at the group's top,
    // the entries' box below it, both on the paper.
    { name: 'group', section: para('', { inner: PAGE + '<hp:container textWrap="TOP_AND_BOTTOM"><hp:offset x="0" y="0"/><hp:orgSz width="18000" height="9000"/><hp:curSz width="0" height="0"/>' +
      matrices(0, 1, 0) + member('목 차', -5000, 5000) + member('1. 과업 안내', -2000, 6000, 5000) +
      '<hp:sz width="18000" height="9000"/><hp:pos treatAsChar="0" vertRelTo="PARA" horzRelTo="PARA" vertOffset="0" horzOffset="0"/></hp:container>' }),
      pages: ['목 차1. 과업 안내'], order: ['목 차', '1. 과업 안내'] },
    // A cell holding a nested table taller than the page: the outer row
    // splits between the nested table's rows.
    { name: 'nested', section: para('', { inner: PAGE + tableOf([{ h: 1200, content: para('', { inner: tableOf(Array.from({ length: 24 }, (_, i) => ({ content: para(`행${i + 1}`) }))) }) }]) }),
      pages: [14, 10].map((n, k) => Array.from({ length: n }, (_, i) => `행${i + 1 + k * 14}`).join('')) },
    // A cell holding a picture taller than the page, then text: the
    // layout ends, the text on the page after it.
    { name: 'picture', section: para('', { inner: PAGE + tableOf([{ content: para('', { inner: '<hp:pic><hp:sz width="8000" height="30000"/><hp:pos treatAsChar="1"/><hp:img binaryItemIDRef="x"/></hp:pic>' }) + para('아래') }]) }),
      pages: ['', '아래'] },
    // A table in front of the text, anchored in a paragraph, longer than
    // the page: it goes on over the next page; the text stays where it flows.
    { name: 'in front', section: para('앞', { inner: PAGE + tableOf(Array.from({ length: 20 }, (_, i) => ({ content: para(`칸${i + 1}`) })), 'IN_FRONT_OF_TEXT', ' vertOffset="0"') }) + para('뒤'),
      pages: [`${Array.from({ length: 15 }, (_, i) => `칸${i + 1}`).join('')}앞뒤`, '칸16칸17칸18칸19칸20'] },
    // A table held as a character, taller than the page, after a line of
    // text: it starts below that line and splits between its rows, leaving
    // no empty page and nothing past the foot.
    { name: 'tall inline', section: para('앞', { inner: PAGE }) + para('', { inner: tableOf(Array.from({ length: 24 }, (_, i) => ({ content: para(`행${i + 1}`) }))).replace('treatAsChar="0"', 'treatAsChar="1"') }) + para('뒤'),
      pages: [`앞${numberedText(1, 13)}`, `${numberedText(14, 24)}뒤`] },
    // The same table between two words of one line: it splits between its
    // rows as when alone on its line; the words stay on its first part's line.
    { name: 'inline with text', section: `<hp:p paraPrIDRef="0"><hp:run charPrIDRef="0">${PAGE}<hp:t>앞</hp:t>` +
      tableOf(Array.from({ length: 30 }, (_, i) => ({ content: para(`행${i + 1}`) }))).replace('treatAsChar="0"', 'treatAsChar="1"').replace(/width="16000"/g, 'width="14000"') +
      '<hp:t>뒤</hp:t></hp:run></hp:p>',
      pages: [`${numberedText(1, 15)}앞뒤`, numberedText(16, 30)], within: [['앞', 17000, 19000], ['뒤', 17000, 19000], ['행15', 17000, 19000]] },
    // A row of such a table taller than a page, split between cells:
    // it goes on between its lines.
    { name: 'inline cell lines', section: `<hp:p paraPrIDRef="0"><hp:run charPrIDRef="0">${PAGE}<hp:t>앞</hp:t>` +
      tableOf([{ content: para('위') }, { h: 30000, content: numbered(24, '줄') }]).replace('treatAsChar="0"', 'treatAsChar="1"').replace('<hp:tbl ', '<hp:tbl pageBreak="CELL" ')
        .replace(/width="16000"/g, 'width="14000"') + '<hp:t>뒤</hp:t></hp:run></hp:p>',
      pages: [`위${numberedText(1, 10, '줄')}앞뒤`, numberedText(11, 21, '줄'), numberedText(22, 24, '줄')], within: [['앞', 17000, 19000], ['뒤', 17000, 19000]] },
    // Text and a table set 2000 below the top of the same paragraph: the
    // line of text stands above the table, as the word processor draws it.
    { name: 'text above', section: para('위', { inner: PAGE + tableOf([{ content: para('칸1') }], 'TOP_AND_BOTTOM', ' vertOffset="2000"') }),
      pages: ['위칸1'], order: ['위', '칸1'] },
    // Two empty paragraphs at the foot of a full page, stored at one
    // position, then a page break: two pages, as stored.
    { name: 'foot', section: fullPage([17600, 17600]), pages: [ELEVEN, '다음'] },
    // The same, with the empty paragraphs stored at the top of a page of
    // their own: that blank page is the word processor's, and kept.
    { name: 'own page', section: fullPage([0, 1600]), pages: [ELEVEN, '', '다음'] },
    // A paragraph with space above it that no longer fits at the foot: on
    // the next page it stands below that space, which leaves no room for
    // the tenth line after it.
    { name: 'space above', header: { paras: '<hh:paraPr id="1"><hh:margin><hc:prev value="1500"/></hh:margin></hh:paraPr>' },
      section: onPage(numbered(10, '줄')) + para('사이').replace('paraPrIDRef="0"', 'paraPrIDRef="1"') + numbered(10, '끝'),
      pages: [numberedText(1, 10, '줄'), `사이${numberedText(1, 9, '끝')}`, '끝10'] },
    // A table with a margin above it that runs over pages: the margin
    // stands above its part on every page, which leaves the second page no
    // room for the last row.
    { name: 'margin above', section: para('', { inner: PAGE + tableOf(Array.from({ length: 27 }, (_, i) => ({ content: para(`행${i + 1}`) })))
      .replace('<hp:inMargin', '<hp:outMargin left="0" right="0" top="1500" bottom="0"/><hp:inMargin') }) + para('뒤'),
      pages: [numberedText(1, 13), numberedText(14, 26), `${numberedText(27, 27)}뒤`] },
    // The same with the margin below it: that margin is kept free at the
    // foot of every page the table goes on from.
    { name: 'margin below', section: para('', { inner: PAGE + tableOf(Array.from({ length: 27 }, (_, i) => ({ content: para(`행${i + 1}`) })))
      .replace('<hp:inMargin', '<hp:outMargin left="0" right="0" top="0" bottom="1500"/><hp:inMargin') }) + para('뒤'),
      pages: [numberedText(1, 13), numberedText(14, 26), `${numberedText(27, 27)}뒤`] },
    // A line holding a footnote, on the page's last line: the note and its
    // separator leave it no room there; the note stands at the foot of the
    // page the line goes to.
    { name: 'footnote', section: onPage(numbered(10, '줄')) +
      para('줄11', { inner: '<hp:ctrl><hp:footNote number="1"><hp:subList>' + para('주석') + '</hp:subList></hp:footNote></hp:ctrl>' }),
      pages: [numberedText(1, 10, '줄'), '줄11주석'], within: [['주석', 18000, 19000]] },
    // Headers and footers in their areas on the pages they apply to, the
    // body's lines where they were.
    { name: 'headers', section: para('줄1', { inner: HEADS }) + Array.from({ length: 11 }, (_, i) => para(`줄${i + 2}`)).join(''),
      pages: [`${numberedText(1, 10, '줄')}머리꼬리`, `${numberedText(11, 12, '줄')}짝꼬리`],
      within: [['머리', 1000, 2000], ['짝', 1000, 2000], ['꼬리', 18000, 19000], ['줄1', 2000, 18000], ['줄11', 2000, 18000]] },
    // A page that hides its header shows its footer alone.
    { name: 'hidden header', section: para('줄1', { inner: HEADS }) + Array.from({ length: 11 }, (_, i) => para(`줄${i + 2}`, { inner: i === 9 ? HIDE_HEADER : '' })).join(''),
      pages: [`${numberedText(1, 10, '줄')}머리꼬리`, `${numberedText(11, 12, '줄')}꼬리`] },
    // A page number in the footer shows each page's own.
    { name: 'footer number', section: para('줄1', { inner: PAGE.replace('footer="0"', 'footer="1000"') + subText('footer', 'BOTH', '쪽').replace('<hp:t>', `${PAGE_NUMBER}<hp:t>`) }) +
      Array.from({ length: 11 }, (_, i) => para(`줄${i + 2}`)).join(''),
      pages: [`${numberedText(1, 11, '줄')}1쪽`, '줄122쪽'], within: [['2', 18000, 19000]] },
    // The second page numbered 1 again is odd: the even pages' header is
    // not its own.
    { name: 'page number', section: para('줄1', { inner: HEADS }) + Array.from({ length: 11 }, (_, i) => para(`줄${i + 2}`, { inner: i === 9 ? NEW_NUMBER : '' })).join(''),
      pages: [`${numberedText(1, 10, '줄')}머리꼬리`, `${numberedText(11, 12, '줄')}머리꼬리`] },
    // Contents whose page numbers follow a right tab set past the line's
    // end: each number stands on its entry's line, also after a title too
    // long to leave it room before the stop.
    { name: 'contents', header: { tabs: '<hh:tabItem pos="20000" type="RIGHT" leader="DOT"/>' },
      section: para('- 일반사항<hp:tab/>3', { inner: PAGE }) + para('Ⅵ. 제안서 평가 안내 및 기술 평가표<hp:tab/>35'),
      pages: ['- 일반사항3Ⅵ. 제안서 평가 안내 및 기술 평가표35'], line: [['- 일반사항', '3'], ['Ⅵ. 제안서 평가 안내 및 기술 평가표', '35']] },
    // The line layout a paragraph stores is its layout: the 맑은 고딕 line
    // stays one line and the page holds it.
    { name: 'stored line', header: MALGUN, section: oneStoredLine, pages: [`${numberedText(1, 10, '줄')}${DOZEN}`] },
    // Lines stand where they are stored, not their heights added up.
    { name: 'stored positions', header: { paras: '<hh:paraPr id="1"><hh:lineSpacing type="PERCENT" value="300"/></hh:paraPr>' }, section: storedPositions, pages: ['위가칸뒤1뒤2뒤3'] },
    { name: 'columns', section: inColumns, pages: [`${numberedText(1, 20)}뒤`] },
    // A table alone on its page, set 193 above its paragraph and 14 left
    // of the column, both stored as unsigned numbers: it stands on that
    // page and on the paper, not 4,294,967,103 below.
    { name: 'negative offsets', section: para('앞', { vertpos: 0, inner: PAGE }) + para('', { vertpos: 0, attrs: ' pageBreak="1"', inner: negativeOffsets }),
      pages: ['앞', '칸1'], x: [['칸1', 1000 - 14 + 100]] },
    { name: 'anchor', section: anchoredRun, pages: [numberedText(1, 15), `${numberedText(16, 20)}${numberedText(1, 7, '끝')}`] },
    // A table in a cell whose middle row is taller than a page: that row
    // splits between its lines over the pages, none below the paper.
    { name: 'nested tall row', section: para('', { inner: PAGE + tableOf([{ h: 2000, content: para('', { inner: tableOf([{ content: para('위') }, { h: 30000, content: numbered(24, '줄') }, { content: para('아래') }]) }) }]) }) + para('뒤'),
      pages: [`위${numberedText(1, 10, '줄')}`, numberedText(11, 21, '줄'), `${numberedText(22, 24, '줄')}아래뒤`] },
    { name: 'split cell', section: onPage(numbered(10, '줄')) + para('', { inner: tableOf([{ content: splitCell }]) }) + para('뒤'),
      pages: [`${numberedText(1, 10, '줄')}가`, `${LETTERS.slice(1)}뒤`] },
    { name: 'merged cell', section: mergedRun, pages: [
      `구분내용${numberedText(1, 10, '줄')}${numberedText(1, 3, '행1-')}${numberedText(1, 3, '행2-')}${numberedText(1, 3, '행3-')}행4-1행4-2`,
      `구분내용${numberedText(11, 20, '줄')}행4-3${[5, 6, 7].map((r) => numberedText(1, 3, `행${r}-`)).join('')}행8-1`,
      `구분내용${numberedText(21, 24, '줄')}행8-2행8-3${numberedText(1, 3, '행9-')}${numberedText(1, 3, '행10-')}뒤`] },
  ];
  for (const c of cases) {
    const doc = await tinyDocument(`layout-${c.name}`, c.section, 'KEEP_WORD', c.header);
    const pages = new Paginator(doc).run();
    const texts = pages.map((p) => p.items.filter((i) => i.k === 'text').map((t) => t.s).join(''));
    assert.deepEqual(texts, c.pages, c.name);
    for (const p of pages) {
      for (const t of p.items.filter((i) => i.k === 'text')) assert.ok(t.y - t.size >= 0 && t.y <= p.height && t.x >= 0 && t.x + t.w <= p.width, `${c.name}: ${t.s} at ${t.x},${t.y}`);
    }
    const stored = storedPages(doc);
    if (stored) assert.equal(pages.length, stored.length, `${c.name}: stored pages`);
    // A page that draws nothing is one the word processor left blank too.
    const empty = pages.filter((p) => !p.items.some((i) => (i.k === 'text' && i.s.trim()) || i.k === 'image')).length;
    if (stored) assert.ok(empty <= stored.filter((p) => p.blank).length, `${c.name}: ${empty} empty pages`);
    const at = (s) => pages[0].items.find((i) => i.k === 'text' && i.s === s);
    if (c.order) assert.ok(at(c.order[0]).y + 1000 <= at(c.order[1]).y - 1000, `${c.name}: ${at(c.order[0]).y} ${at(c.order[1]).y}`);
    // Text that stands within a band of the page (its baseline), on every page.
    for (const [s, y0, y1] of c.within || []) {
      for (const t of pages.flatMap((p) => p.items).filter((i) => i.s === s)) assert.ok(t.y > y0 && t.y <= y1, `${c.name}: ${s} at ${t.y}`);
    }
    for (const [s, x] of c.x || []) assert.equal(pages.flatMap((p) => p.items).find((i) => i.s === s).x, x, `${c.name}: ${s}`);
    for (const [left, right] of c.line || []) {
      assert.ok(at(left).y === at(right).y && at(right).x >= at(left).x + at(left).w, `${c.name}: ${JSON.stringify([at(left), at(right)])}`);
    }
  }
});

// A ZIP archive with stored (uncompressed) members.
function storedZip(files) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const locals = [];
  const central = [];
  let off = 0;
  for (const [name, text] of Object.entries(files)) {
    const data = Buffer.from(text, 'utf8');
    const nm = Buffer.from(name, 'utf8');
    const h = Buffer.alloc(30);
    h.writeUInt32LE(0x04034b50, 0);
    h.writeUInt16LE(20, 4);
    h.writeUInt32LE(crc(data), 14);
    h.writeUInt32LE(data.length, 18);
    h.writeUInt32LE(data.length, 22);
    h.writeUInt16LE(nm.length, 26);
    locals.push(h, nm, data);
    const c = Buffer.alloc(46);
    c.writeUInt32LE(0x02014b50, 0);
    c.writeUInt16LE(20, 4);
    c.writeUInt16LE(20, 6);
    c.writeUInt32LE(crc(data), 16);
    c.writeUInt32LE(data.length, 20);
    c.writeUInt32LE(data.length, 24);
    c.writeUInt16LE(nm.length, 28);
    c.writeUInt32LE(off, 42);
    central.push(c, nm);
    off += 30 + nm.length + data.length;
  }
  const cd = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(files).length, 8);
  end.writeUInt16LE(Object.keys(files).length, 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(off, 16);
  return Buffer.concat([...locals, cd, end]);
}

// Layout accuracy: our page count and each page's lowest content against
// the layout the document's own stored line records imply (the same page
// flow with every line's height and spacing taken from hp:linesegarray).
const TOLERANCE = 0.03; // of the page height
test('layout accuracy against the stored line layout', async () => {
  const { openDocument } = await import('../package/doc.mjs');
  const { measurePages } = await import('../draw/pages.mjs');
  const rows = [];
  let pages = 0;
  let outside = 0;
  let worst = 0;
  for (const f of fixtures) {
    const doc = await openDocument(join(FIXTURES, f));
    const ours = measurePages(doc);
    const stored = measurePages(doc, { stored: true });
    assert.equal(ours.length, stored.length, `${f}: page count ${ours.length} against ${stored.length}`);
    ours.forEach((p, i) => {
      const dev = Math.abs(p.bottom - stored[i].bottom) / p.height;
      pages++;
      if (dev > TOLERANCE) outside++;
      worst = Math.max(worst, dev);
      rows.push(`${f.padEnd(28)} p${String(i + 1).padStart(2)}  ours ${p.bottom.toFixed(1).padStart(7)}  stored ${stored[i].bottom.toFixed(1).padStart(7)}  ${(dev * 100).toFixed(2).padStart(5)}%${dev > TOLERANCE ? '  <- over' : ''}`);
    });
  }
  console.log(['layout accuracy (bottom in px, deviation in % of page height):', ...rows,
    `pages ${pages}, within ${TOLERANCE * 100}%: ${pages - outside}, worst ${(worst * 100).toFixed(2)}%`].join('\n'));
  // Page counts are equal everywhere (asserted above) and every page's
  // bottom is within the tolerance.
  assert.equal(outside, 0, `${outside} of ${pages} pages past ${TOLERANCE * 100}%, worst ${(worst * 100).toFixed(1)}%`);
});
