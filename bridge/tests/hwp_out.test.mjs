// HWP documents out ("tohwp"): the HWP we write from an HWPX package,
// against the HWP the word processor wrote for the same document (record
// by record) and read back through our own HWP reader; the "tohwp"
// operation on real and broken packages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hwpxToHwp } from '../hwp/write/tohwp.mjs';
import { openHwp } from '../hwp/read/hwpfile.mjs';
import { readCfb } from '../hwp/cfb.mjs';
import { Fields, TAG } from '../hwp/records.mjs';
import { hwpToPackage } from '../hwp/read/tohwpx.mjs';
import { comparePairs, compareStream, share } from './hwp_out_records.mjs';
import { roundTrip } from './hwpx_roundtrip.mjs';
import { describedRecords, plainStreams, setHead } from './hwp_in_files.mjs';
import { openDocument } from '../package/doc.mjs';
import { toMarkdown } from '../draw/markdown.mjs';
import { measurePages } from '../draw/pages.mjs';
import { openZip } from '../package/zip.mjs';
import { zipBuffer } from '../package/zipwrite.mjs';
import { parseXml } from '../package/xml.mjs';
import { Bytes, packRecords } from '../hwp/write/bytes.mjs';
import { writeCfb } from '../hwp/write/cfbwrite.mjs';
import * as layouts from '../hwp/layouts.mjs';
import * as described from '../hwp/fields.mjs';
import { FIELD_TYPES, LINE_TYPES } from '../hwp/codes.mjs';
import { LINE_WIDTHS, NUMBER_FORMATS } from '../hwp/common.mjs';
import zlib from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
const HWP = process.env.ZL_HWP_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwp');
const HWPX = process.env.ZL_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwpx');
const PAIRS = join(HWP, 'pairs');
const REAL = resolve(SOURCE, 'tests', 'data', 'fixtures', 'real');
const BRIDGE = resolve(here, '..', 'bridge.mjs');

// A real form's label paper settings, as the word processor's HWPX gives them.
const LABEL = '<hp:label topmargin="3826" leftmargin="1048" boxwidth="28346" boxlength="8475" boxmarginhor="708" boxmarginver="0" labelcols="2" labelrows="9" landscape="WIDELY" pagewidth="59528" pageheight="84188"/>';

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

// The share of equal records measured when the floor was set: a fall fails.
const RECORDS_EQUAL_FLOOR = 95.7;
test('record by record against the word processor\'s HWP', () => {
  const rows = comparePairs(PAIRS);
  assert.equal(rows.length, pairs.length);
  for (const r of rows) {
    // Our reader reads back every record we write.
    assert.equal(r.ours.unknownRecords, 0, r.name);
    // The version whose package form the HWPX has: the newer word
    // processor's (with its RDF list of parts) is 5.1.1.
    const newer = openZip(readFileSync(join(PAIRS, r.name, 'from.hwpx'))).has('META-INF/container.rdf');
    assert.equal(r.ours.version.text, newer ? '5.1.1.0' : '5.0.5.0', r.name);
    assert.equal(r.ours.flags.compressed, true);
    assert.equal(r.ours.sections.length, r.theirs.sections.length, r.name);
  }
  const { equal, total, percent } = share(rows);
  const lines = rows.map((r) => `  ${r.name}: ${r.equal}/${r.total} (${((100 * r.equal) / r.total).toFixed(0)}%)${r.losses.length ? ` — 잃음: ${r.losses.join(', ')}` : ''}`);
  console.log(`records equal to the word processor's: ${equal}/${total} (${percent.toFixed(1)}%)\n${lines.join('\n')}`);
  assert.ok(percent >= RECORDS_EQUAL_FLOOR, `${percent.toFixed(1)}% below the floor of ${RECORDS_EQUAL_FLOOR}%`);
});

// Drawn objects whose every record the word processor's HWP shows: each
// body record equal, byte for byte (instance ids aside), and nothing lost.
test('pictures with their effects and text art are written as the word processor writes them', () => {
  for (const name of ['picture', 'textart']) {
    const { data, losses } = hwpxToHwp(readFileSync(join(PAIRS, name, 'from.hwpx')));
    assert.deepEqual(losses, [], name);
    const theirs = openHwp(readFileSync(join(PAIRS, name, 'from.hwp'))).sections[0];
    const r = compareStream(openHwp(data).sections[0], theirs);
    assert.deepEqual([r.equal, r.ours], [theirs.length, theirs.length], name);
  }
});

// Every kind of effect (soft edge only here) and one picture holding all
// four: through our HWPX and back, each picture record as it was.
test('picture effects come back from HWP -> HWPX -> HWP byte for byte', async () => {
  const src = readFileSync(join(HWP, 'hwplib', 'basic', '그림.hwp'));
  const pics = (hwp) => hwp.sections.flat().filter((r) => r.tag === TAG.SHAPE_COMPONENT_PICTURE).map((r) => r.data.toString('hex'));
  const before = pics(openHwp(src));
  assert.ok(before.some((d) => d.length > 2 * 190), 'a picture with all four effects');
  const { data, losses } = hwpxToHwp(zipBuffer((await hwpToPackage(src)).files));
  assert.deepEqual(losses, []);
  assert.deepEqual(pics(openHwp(data)), before);
});

test('control data of tables and shapes come back from HWP -> HWPX -> HWP byte for byte', async () => {
  const { withTableControlData, CONTROL_DATA, REAL_CONTROL_DATA, placed } = await import('./hwp_in_files.mjs');
  // [case, HWP, where its set stands in the package]
  const cases = [
    // real tables' settings: thirteen items with an 8-bit one (both orders)
    ...['settings13', 'settings13Ascending'].map((name) => [
      `a table's settings as a real form keeps them (${name})`,
      withTableControlData(REAL_CONTROL_DATA[name]),
      /<\/hp:tr><hp:parameterset cnt="1" name="539"><hp:listParam cnt="13" name="578">(?:<hp:integerParam name="\d+">\d+<\/hp:integerParam>){13}<\/hp:listParam><\/hp:parameterset><\/hp:tbl>/,
    ]),
    // eleven of 32 bits: the label paper settings, as the word processor's HWPX of a real form has them
    ['a table\'s label paper settings', withTableControlData(REAL_CONTROL_DATA.settings11), new RegExp(`</hp:tr>${LABEL}</hp:tbl>`)],
    ['a table\'s name', withTableControlData(CONTROL_DATA.name), /<\/hp:tr><hp:parameterset cnt="1" name="539"><hp:stringParam name="16384">_표2.2<\/hp:stringParam><\/hp:parameterset><\/hp:tbl>/],
    // empty sets below the rectangles' components, ahead of their own record
    ['rectangles', readFileSync(join(HWP, 'hwplib', 'basic', '선-사각형-타원.hwp')), /<hp:rect (?:(?!<\/hp:rect>).)*<hp:parameterset cnt="0" name="0"\/><\/hp:rect>/],
  ];
  for (const [name, src, where] of cases) {
    const before = placed(openHwp(src), [TAG.CTRL_DATA, TAG.SHAPE_COMPONENT_RECTANGLE]);
    assert.ok(before.some((r) => r.includes(` ${TAG.CTRL_DATA} `)), name);
    const pkg = await hwpToPackage(src);
    assert.deepEqual(pkg.losses, [], name);
    assert.match(pkg.files.get('Contents/section0.xml'), where, name);
    const { data, losses } = hwpxToHwp(zipBuffer(pkg.files));
    assert.deepEqual(losses, [], name);
    assert.deepEqual(placed(openHwp(data), [TAG.CTRL_DATA, TAG.SHAPE_COMPONENT_RECTANGLE]), before, name);
  }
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

// The HWP copy of every HWPX fixture, read back, against the package it was
// made from, as the fill checks an HWP copy: nothing named lost and nothing
// changed. The word processor's packages of form 1.2 are left out: they
// come back in the form our reader writes (1.5), every part changed.
test('the HWP copy of every HWPX fixture reads back as it was', async () => {
  const docs = [...pairs.map((c) => join(PAIRS, c, 'from.hwpx')), ...hwpxFixtures.map((f) => join(HWPX, f)), ...readdirSync(REAL).filter((f) => f.endsWith('.hwpx')).map((f) => join(REAL, f))];
  const faults = [];
  let older = 0;
  let passed = 0;
  let changed = 0;
  for (const path of docs) {
    const src = readFileSync(path);
    if (openZip(src).text('Contents/header.xml').match(/<hh:head [^>]*version="([^"]*)"/)[1] === '1.2') {
      older++;
      continue;
    }
    const { losses, changes } = await roundTrip(src);
    if (!losses.length) changed += changes.length;
    if (!losses.length && !changes.length) passed++;
    else faults.push(`${path}: ${losses.join(', ')} ${changes.slice(0, 3).join('; ')}`);
  }
  console.log(`HWP 사본이 검사를 통과한 HWPX: ${passed}/${docs.length - older} (1.2 형식 ${older}개 제외)\n잃음 목록이 빈 채 HWPX -> HWP -> HWPX에서 바뀐 속성: ${changed}`);
  // The floors: every copy passes; nothing changes unnamed.
  assert.equal(changed, 0, faults.join('\n'));
  assert.deepEqual(faults, []);
  assert.ok(docs.length - older >= 44, `${docs.length - older} packages`);
});

// A variant of a package (the Skeleton one unless named): `edit(files)`
// changes its members.
function variant(edit, path = join(HWPX, 'Skeleton.hwpx')) {
  const z = openZip(readFileSync(path));
  const files = new Map(z.names.map((n) => [n, z.read(n)]));
  edit(files);
  return zipBuffer(files);
}

function nested(depth) {
  let p = '<hp:p><hp:run charPrIDRef="0"><hp:t>x</hp:t></hp:run></hp:p>';
  for (let i = 0; i < depth; i++) p = `<hp:p><hp:run charPrIDRef="0"><hp:tbl rowCnt="1" colCnt="1"><hp:tr><hp:tc><hp:subList>${p}</hp:subList></hp:tc></hp:tr></hp:tbl></hp:run></hp:p>`;
  return (files) => files.set('Contents/section0.xml', files.get('Contents/section0.xml').toString('utf8').replace('</hs:sec>', `${p}</hs:sec>`));
}

test('"tohwp" writes the target only on success and names its losses', () => {
  const dir = mkdtempSync(join(tmpdir(), 'zl-hwpout-'));
  const run = (src, target) => JSON.parse(execFileSync(process.execPath, [BRIDGE, 'tohwp', src, target], { cwd: dirname(BRIDGE) }).toString('utf8'));
  const cases = [
    { name: 'a real form', src: readFileSync(join(HWPX, 'blank_form_1-2hak.hwpx')), ok: true },
    { name: 'tables nested ten deep', src: variant(nested(10)), ok: true },
    {
      name: 'a binary item whose name does not fit a stream name',
      src: variant((f) => {
        f.set('BinData/image1.averyveryverylongextension', Buffer.from('x'));
        f.set('Contents/content.hpf', f.get('Contents/content.hpf').toString('utf8').replace('</opf:manifest>', '<opf:item id="image1" href="BinData/image1.averyveryverylongextension" media-type="image/png"/></opf:manifest>'));
      }),
      ok: true,
      losses: ['그림 파일'],
    },
    {
      // Only left to right has a place in the HWP.
      name: 'a paragraph shape written right to left',
      src: variant((f) => f.set('Contents/header.xml', f.get('Contents/header.xml').toString('utf8').replace('textDir="LTR"', 'textDir="RTL"'))),
      ok: true,
      losses: ['문단 방향'],
    },
    {
      // A colour kind whose layout the format does not show: that
      // picture's effects are lost, named once.
      name: 'a picture effect in a CMYK colour',
      src: variant((f) => f.set('Contents/section0.xml', f.get('Contents/section0.xml').toString('utf8').replace('type="RGB"', 'type="CMYK"')), join(PAIRS, 'picture', 'from.hwpx')),
      ok: true,
      losses: ['그림 효과'],
    },
    {
      // A label setting that is no number has no place in the control data.
      name: 'a table with label paper settings a record cannot hold',
      src: variant(edited('Contents/section0.xml', '</hp:tr></hp:tbl>', `</hp:tr>${LABEL.replace('labelcols="2"', 'labelcols="two"')}</hp:tbl>`), join(HWPX, '30_table_merge_min.hwpx')),
      ok: true,
      losses: ['표 라벨 설정'],
    },
    {
      // Slide show settings in a namespace our parts do not declare.
      name: 'slide show settings our reader could not give back',
      src: variant(edited('Contents/section0.xml', '</hp:secPr>', '<x:presentation xmlns:x="urn:x" effect="none"/></hp:secPr>')),
      ok: true,
      losses: ['프레젠테이션 설정'],
    },
    {
      // A table's thirteen settings whose 8-bit item holds 300.
      name: 'a number wider than the word processor keeps that item',
      src: variant(edited('Contents/section0.xml', '</hp:tr></hp:tbl>', `</hp:tr><hp:parameterset cnt="1" name="539"><hp:listParam cnt="13" name="578">${[...Array(13)].map((_, i) => `<hp:integerParam name="${16384 + i}">${i === 8 ? 300 : 1}</hp:integerParam>`).join('')}</hp:listParam></hp:parameterset></hp:tbl>`), join(HWPX, '30_table_merge_min.hwpx')),
      ok: true,
      losses: ['개체 데이터'],
    },
    { name: 'tables nested deeper than a reader follows', src: variant(nested(100)), error: /너무 깊게/ },
    { name: 'no header part', src: variant((f) => f.delete('Contents/header.xml')), error: /header\.xml/ },
    // The reader's own reason follows the member's name.
    { name: 'a section that is no XML', src: variant((f) => f.set('Contents/section0.xml', '<hs:sec><hp:p>')), error: /section0\.xml을\(를\) 읽지 못했습니다: 닫히지 않은 요소가 있음$/ },
    { name: 'a cut file', src: readFileSync(join(HWPX, 'Skeleton.hwpx')).subarray(0, 300), error: /HWPX/ },
  ];
  try {
    for (const c of cases) {
      const src = join(dir, 'in.hwpx');
      writeFileSync(src, c.src);
      const target = join(dir, '결과.hwp');
      const r = run(src, target);
      assert.equal(r.ok, !!c.ok, `${c.name}: ${r.error}`);
      if (c.ok) {
        for (const l of r.loss.losses) assert.match(l, /^[^ \d].*[가-힣]$/, c.name);
        if (c.losses) assert.deepEqual(r.loss.losses, c.losses, c.name);
        assert.ok(openHwp(readFileSync(target)).sections.length >= 1, c.name);
      } else {
        assert.match(r.error, c.error, c.name);
        assert.equal(existsSync(target), false, c.name);
      }
      // Nothing but the input and a finished target, never a temporary file.
      assert.deepEqual(readdirSync(dir).filter((n) => n !== 'in.hwpx' && n !== '결과.hwp'), [], c.name);
      rmSync(target, { force: true });
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// Our own DocInfo record of what HWP has no field for: its records, and the
// document with that record's data replaced.
const docInfoOf = (hwp) => openHwp(hwp).docInfo;
function withExtras(hwp, data) {
  const streams = readCfb(hwp);
  const recs = docInfoOf(hwp).filter((r) => r.tag !== TAG.EXTRAS);
  recs.push({ tag: TAG.EXTRAS, level: 0, data });
  streams.set('DocInfo', zlib.deflateRawSync(packRecords(recs)));
  return writeCfb([...streams]);
}
const MEMO = '<hh:memoProperties itemCnt="1"><hh:memoPr id="1" width="15590" lineWidth="1" lineType="SOLID" lineColor="#000000" fillColor="#CCFF99" activeColor="#FFFF99" memoType="NOMAL"/></hh:memoProperties>';
const HYPERLINK =
  '<hp:parameters cnt="6" name=""><hp:integerParam name="Prop">0</hp:integerParam><hp:stringParam name="Command">http\\://www.korea.kr;1;0;0;</hp:stringParam>' +
  '<hp:stringParam name="Path">http://www.korea.kr</hp:stringParam><hp:stringParam name="Category">HWPHYPERLINK_TYPE_URL</hp:stringParam>' +
  '<hp:stringParam name="TargetType">HWPHYPERLINK_TARGET_BOOKMARK</hp:stringParam><hp:stringParam name="DocOpenType">HWPHYPERLINK_JUMP_CURRENTTAB</hp:stringParam></hp:parameters>';
const field = (params, meta) =>
  `<hp:run charPrIDRef="0"><hp:ctrl><hp:fieldBegin id="5" type="HYPERLINK" name="" editable="0" dirty="0" zorder="-1" fieldid="627600491"${meta}>${params}</hp:fieldBegin></hp:ctrl>` +
  '<hp:t>누리집</hp:t><hp:ctrl><hp:fieldEnd beginIDRef="5" fieldid="627600491"/></hp:ctrl><hp:t/></hp:run>';
const TABLE_SET = '<hp:parameterset cnt="2" name="539"><hp:stringParam name="16384">_표2.2</hp:stringParam><hp:integerParam name="16385">-708</hp:integerParam></hp:parameterset>';
const RECT_SET = '<hp:parameterset cnt="1" name="539"><hp:listParam cnt="1" name="12291"><hp:unsignedintegerParam name="28673">2</hp:unsignedintegerParam></hp:listParam></hp:parameterset>';
const PRESENTATION =
  '<hp:presentation effect="overLeft" soundIDRef="" invertText="0" autoshow="0" showtime="0" applyto="WholeDoc"><hc:fillBrush>' +
  '<hc:gradation type="LINEAR" angle="90" centerX="0" centerY="0" step="255" colorNum="2" stepCenter="50" alpha="0"><hc:color value="#0000FF"/><hc:color value="#000000"/></hc:gradation>' +
  '</hc:fillBrush></hp:presentation>';
const edited = (name, from, to) => (f) => f.set(name, f.get(name).toString('utf8').replace(from, to));

test('package details come back: from HWP fields, or from our own record (written only when needed) where HWP has none', async () => {
  const table = join(HWPX, '30_table_merge_min.hwpx');
  const cases = [
    { name: 'nothing to keep', src: variant(() => {}), none: true },
    {
      name: "a character style's paraPrIDRef",
      src: variant(edited('Contents/header.xml', /(id="12" type="CHAR"[^>]*paraPrIDRef=)"0"/, '$1"3509634932"')),
      part: 'Contents/header.xml',
      want: /id="12" type="CHAR"[^>]*paraPrIDRef="3509634932"/,
    },
    {
      name: "the spine's linear attributes",
      src: variant(edited('Contents/content.hpf', '<opf:itemref idref="header" linear="yes"/><opf:itemref idref="section0" linear="yes"/>', '<opf:itemref idref="header"/><opf:itemref idref="section0" linear="no"/>')),
      part: 'Contents/content.hpf',
      want: /<opf:itemref idref="header"\/><opf:itemref idref="section0" linear="no"\/>/,
    },
    {
      name: 'the manifest order',
      src: variant(edited('Contents/content.hpf', /(<opf:item id="header"[^>]*>)(<opf:item id="section0"[^>]*>)/, '$2$1')),
      part: 'Contents/content.hpf',
      want: /<opf:manifest><opf:item id="section0"[^>]*><opf:item id="header"/,
    },
    {
      name: 'a cell without margins of its own that still names some',
      src: variant(edited('Contents/section0.xml', '<hp:cellMargin left="510" right="510" top="141" bottom="141"/>', '<hp:cellMargin left="511" right="512" top="0" bottom="9"/>'), table),
      part: 'Contents/section0.xml',
      want: /hasMargin="0"(?:(?!<hp:tc ).)*<hp:cellMargin left="511" right="512" top="0" bottom="9"\/>/,
      none: true,
    },
    {
      name: "a cell with margins of its own equal to the table's",
      src: variant(edited('Contents/section0.xml', /(<hp:tc [^>]*)hasMargin="0"/, '$1hasMargin="1"'), table),
      part: 'Contents/section0.xml',
      want: /^(?:(?!<hp:tc ).)*<hp:tc [^>]*hasMargin="1"/s,
      none: true,
    },
    {
      name: 'a locked table keeping its cell sizes, with a zone of cells',
      src: variant(
        edited('Contents/section0.xml', /(<hp:tbl [^>]*)lock="0"([^>]*)noAdjust="0"(.*?)(<hp:inMargin [^>]*\/>)/s,
          '$1lock="1"$2noAdjust="1"$3$4<hp:cellzoneList><hp:cellzone startRowAddr="1" startColAddr="0" endRowAddr="1" endColAddr="1" borderFillIDRef="2"/></hp:cellzoneList>'),
        table,
      ),
      part: 'Contents/section0.xml',
      want: [/<hp:tbl [^>]*lock="1"[^>]*noAdjust="1"/, /<hp:cellzone startRowAddr="1" startColAddr="0" endRowAddr="1" endColAddr="1" borderFillIDRef="2"\/>/],
    },
    {
      name: 'a strikeout spelled "3D"',
      src: readFileSync(join(HWPX, 'form_002.hwpx')),
      part: 'Contents/header.xml',
      want: /<hh:charPr id="45"(?:(?!<\/hh:charPr>).)*<hh:strikeout shape="3D"/s,
    },
    { name: "an OLE object's instance id", src: readFileSync(join(PAIRS, 'ole', 'from.hwpx')), part: 'Contents/section0.xml', want: /<hp:ole [^>]*instid="278503075"/ },
    { name: 'a package made by another library', src: readFileSync(join(HWPX, 'hwpxlib_blank.hwpx')), part: 'META-INF/container.xml', want: /^(?!.*PrvText)/s },
    {
      name: 'the word processor of 2022: pictures with their image first, a paragraph ending in an empty text of its own',
      src: readFileSync(join(HWPX, 'A_form.hwpx')),
      part: 'Contents/section0.xml',
      want: [/<\/hp:renderingInfo><hc:img /, /<hp:run charPrIDRef="8"><hp:t\/><\/hp:run><hp:linesegarray>/],
    },
    {
      name: 'a page border shown on the first page only, a fill hidden there, squared paper',
      src: variant(
        edited('Contents/section0.xml', /wonggojiFormat="0"(.*?)border="SHOW_ALL" fill="SHOW_ALL"/s, 'wonggojiFormat="1"$1border="SHOW_FIRST_ONLY" fill="HIDE_FIRST"'),
      ),
      part: 'Contents/section0.xml',
      want: [/<hp:grid [^>]*wonggojiFormat="1"/, /<hp:visibility [^>]*border="SHOW_FIRST_ONLY" fill="HIDE_FIRST"/],
      none: true,
    },
    {
      name: 'metadata of line breaks only',
      src: variant(edited('Contents/content.hpf', /<opf:meta name="description" content="text"\/>|<opf:meta name="description" content="text">[^<]*<\/opf:meta>/, '<opf:meta name="description" content="text" xml:space="preserve">\r\n\r\n</opf:meta>')),
      part: 'Contents/content.hpf',
      want: /<opf:meta name="description" content="text" xml:space="preserve">\r?\n\r?\n<\/opf:meta>/,
      none: true,
    },
    {
      name: 'a cell paragraph opening with a column definition',
      src: variant(
        edited('Contents/section0.xml', '<hp:run charPrIDRef="0"/><hp:linesegarray><hp:lineseg textpos="0" vertpos="0" vertsize="1000" textheight="1000" baseline="850" spacing="600" horzpos="0" horzsize="26948"',
          '<hp:run charPrIDRef="0"><hp:ctrl><hp:colPr id="" type="NEWSPAPER" layout="LEFT" colCount="1" sameSz="1" sameGap="0"/></hp:ctrl></hp:run><hp:run charPrIDRef="0"><hp:t>가</hp:t></hp:run><hp:linesegarray><hp:lineseg textpos="0" vertpos="0" vertsize="1000" textheight="1000" baseline="850" spacing="600" horzpos="0" horzsize="26948"'),
        table,
      ),
      part: 'Contents/section0.xml',
      want: /<hp:colPr [^>]*\/><\/hp:ctrl><\/hp:run><hp:run charPrIDRef="0"><hp:t>가<\/hp:t><\/hp:run>/,
      none: true,
    },
    {
      name: 'columns of their own widths, with a line between them',
      src: variant(
        edited('Contents/section0.xml', '<hp:colPr id="" type="NEWSPAPER" layout="LEFT" colCount="1" sameSz="1" sameGap="0"/>',
          '<hp:colPr id="" type="NEWSPAPER" layout="LEFT" colCount="2" sameSz="0" sameGap="0"><hp:colLine type="SOLID" width="0.12 mm" color="#000000"/><hp:colSz width="20000" gap="1000"/><hp:colSz width="21000" gap="0"/></hp:colPr>'),
      ),
      part: 'Contents/section0.xml',
      want: /<hp:colPr [^>]*colCount="2" sameSz="0"[^>]*><hp:colLine type="SOLID" width="0.12 mm" color="#000000"\/><hp:colSz width="20000" gap="1000"\/><hp:colSz width="21000" gap="0"\/><\/hp:colPr>/,
      none: true,
    },
    {
      name: 'memo shapes (in the memo shape records)',
      src: variant(edited('Contents/header.xml', '</hh:refList>', `${MEMO}</hh:refList>`)),
      part: 'Contents/header.xml',
      want: new RegExp(`</hh:styles>${MEMO}</hh:refList>`),
      none: true,
    },
    {
      name: "a section's memo shape",
      src: variant((f) => {
        edited('Contents/header.xml', '</hh:refList>', `${MEMO}</hh:refList>`)(f);
        edited('Contents/section0.xml', 'memoShapeIDRef="0"', 'memoShapeIDRef="1"')(f);
      }),
      part: 'Contents/section0.xml',
      want: /<hp:secPr [^>]*memoShapeIDRef="1"/,
    },
    {
      name: 'cell margins written -1',
      src: variant(edited('Contents/section0.xml', '<hp:cellMargin left="510" right="510" top="141" bottom="141"/>', '<hp:cellMargin left="4294967295" right="4294967295" top="4294967295" bottom="4294967295"/>'), table),
      part: 'Contents/section0.xml',
      want: /hasMargin="0"(?:(?!<hp:tc ).)*<hp:cellMargin left="4294967295" right="4294967295" top="4294967295" bottom="4294967295"\/>/,
    },
    {
      // Real documents: scripts (in the script stream), a memo shape and
      // cells with margins of -1; forbidden words and the change-tracking
      // password's algorithm.
      name: "a notice's scripts",
      src: readFileSync(join(REAL, 'legislative_notice.hwpx')),
      part: 'Contents/content.hpf',
      want: [/<opf:item id="headersc" href="Scripts\/headerScripts.js" media-type="application\/x-javascript ;charset=utf-16"\/><opf:item id="sourcesc"/, /<opf:itemref idref="sourcesc" linear="yes"\/><\/opf:spine>/],
      same: ['Scripts/headerScripts.js', 'Scripts/sourceScripts.js'],
    },
    {
      // Version 1.31, no underline, outline or shadow where there is none,
      // and three paragraph shapes with margins in characters.
      name: "the header of the word processor for Linux",
      src: readFileSync(join(REAL, 'district_rfp.hwpx')),
      same: ['Contents/header.xml'],
    },
    {
      // Group members with an id of their own (the word processor of 2018
      // gives them one), and a brush of colour "#FF000000".
      name: "group members' ids and a colour with its alpha byte",
      src: readFileSync(join(REAL, 'wildlife_system_rfp_hwpx_named_hwp.hwp')),
      same: ['Contents/header.xml', 'Contents/section1.xml'],
    },
    {
      name: "a template's forbidden words and change-tracking settings",
      src: readFileSync(join(REAL, 'project_plan_template.hwpx')),
      part: 'Contents/header.xml',
      want: [/<\/hh:refList><hh:forbiddenWordList itemCnt="4"><hh:forbiddenWord>IAA=<\/hh:forbiddenWord>/, /<hh:trackchageConfig flags="56"><config:config-item-set name="TrackChangePasswordInfo"><config:config-item name="algorithm-name" type="string">SHA1</],
      same: ['Scripts/headerScripts', 'Scripts/sourceScripts'],
    },
    {
      // The command stays in the field's own command string.
      name: "a hyperlink's target and kinds beside its command",
      src: variant(edited('Contents/section0.xml', '<hp:run charPrIDRef="0"><hp:t/></hp:run>', field(HYPERLINK, ''))),
      part: 'Contents/section0.xml',
      want: new RegExp(`<hp:fieldBegin id="5" type="HYPERLINK" name="" editable="0" dirty="0" zorder="-1" fieldid="627600491">${HYPERLINK.replace(/\\/g, '\\\\')}</hp:fieldBegin>`),
    },
    {
      name: "a field's meta tag",
      src: variant(edited('Contents/section0.xml', '<hp:run charPrIDRef="0"><hp:t/></hp:run>', field(HYPERLINK, ' metaTag="{&quot;name&quot;:&quot;#기관명&quot;}"'))),
      part: 'Contents/section0.xml',
      want: /fieldid="627600491" metaTag="\{&quot;name&quot;:&quot;#기관명&quot;\}">/,
    },
    {
      name: "a cell's meta tag",
      src: variant(edited('Contents/section0.xml', '<hp:subList ', '<hp:subList metatag="{&quot;name&quot;:&quot;#성명&quot;}" '), table),
      part: 'Contents/section0.xml',
      want: /<hp:tc [^>]*><hp:subList [^>]*metatag="\{&quot;name&quot;:&quot;#성명&quot;\}">/,
    },
    {
      name: "a picture's hyperlink",
      src: variant(edited('Contents/section0.xml', 'href=""', 'href="https://www.law.go.kr/?a=1&amp;b=2"'), join(PAIRS, 'picture', 'from.hwpx')),
      part: 'Contents/section0.xml',
      want: /<hp:pic [^>]*href="https:\/\/www.law.go.kr\/\?a=1&amp;b=2"/,
    },
    {
      name: 'a border of no colour',
      src: variant(edited('Contents/header.xml', /(<hh:borderFill id="1".*?<hh:leftBorder [^>]*color=)"#000000"/, '$1"none"')),
      part: 'Contents/header.xml',
      want: /<hh:borderFill id="1"(?:(?!<\/hh:borderFill>).)*<hh:leftBorder type="NONE" width="0.1 mm" color="none"\/>/,
      none: true,
    },
    // A pattern colour of none, as a public report form gives 18 border
    // fills, is HWP's "no colour"; the opaque white it cannot tell apart
    // from that comes from our record.
    ...[['none', true], ['#FFFFFFFF', false]].map(([hatch, none]) => ({
      name: `a pattern colour of ${hatch}`,
      src: variant(edited('Contents/header.xml', 'hatchColor="#999999"', `hatchColor="${hatch}"`)),
      part: 'Contents/header.xml',
      want: new RegExp(`<hh:borderFill id="2"(?:(?!</hh:borderFill>).)*<hc:winBrush faceColor="none" hatchColor="${hatch}" alpha="0"/>`),
      none,
    })),
    {
      name: "the manifest's hashkeys",
      src: variant(edited('Contents/content.hpf', '<opf:item id="header" href="Contents/header.xml" media-type="application/xml"/>', '<opf:item id="header" href="Contents/header.xml" media-type="application/xml" hashkey="q83vASNFZ4k="/>')),
      part: 'Contents/content.hpf',
      want: /<opf:item id="header" href="Contents\/header.xml" media-type="application\/xml" hashkey="q83vASNFZ4k="\/>/,
    },
    {
      // HWP -> HWPX -> HWP -> HWPX: a paragraph's empty last run of the
      // shape before it, as the word processor's HWP holds it.
      name: 'an empty run after a run of the same shape',
      src: zipBuffer((await hwpToPackage(readFileSync(join(HWP, 'hwplib', 'basic', '구버전(5.0.2.2) Picture 컨트롤.hwp')))).files),
      part: 'Contents/section0.xml',
      want: /<hp:t>이미지<\/hp:t><\/hp:run><hp:run charPrIDRef="0"\/><hp:linesegarray>/,
      none: true,
    },
    {
      // As the word processor writes them: a table's after its rows; a
      // rectangle's (a nested set of one unsigned number) last, as no
      // fixture shows its place.
      name: "a table's parameter set",
      src: variant(edited('Contents/section0.xml', '</hp:tr></hp:tbl>', `</hp:tr>${TABLE_SET}</hp:tbl>`), table),
      part: 'Contents/section0.xml',
      want: new RegExp(`</hp:tr>${TABLE_SET}</hp:tbl>`),
      none: true,
    },
    {
      name: "a rectangle's parameter set",
      src: variant(edited('Contents/section0.xml', '사각형입니다.</hp:shapeComment></hp:rect>', `사각형입니다.</hp:shapeComment>${RECT_SET}</hp:rect>`), join(PAIRS, 'rectangle', 'from.hwpx')),
      part: 'Contents/section0.xml',
      want: new RegExp(`사각형입니다.</hp:shapeComment>${RECT_SET}</hp:rect>`),
      none: true,
    },
    {
      name: "a table's label paper settings (in its control data)",
      src: variant(edited('Contents/section0.xml', '</hp:tr></hp:tbl>', `</hp:tr>${LABEL.replace('WIDELY', 'NARROWLY')}</hp:tbl>`), table),
      part: 'Contents/section0.xml',
      want: new RegExp(`</hp:tr>${LABEL.replace('WIDELY', 'NARROWLY')}</hp:tbl>`),
      none: true,
    },
    {
      name: "an object kept on its anchor's page",
      src: variant(edited('Contents/section0.xml', 'holdAnchorAndSO="0"', 'holdAnchorAndSO="1"'), table),
      part: 'Contents/section0.xml',
      want: /<hp:tbl (?:(?!<\/hp:tbl>).)*holdAnchorAndSO="1"/,
    },
    {
      name: "a text box's name",
      src: readFileSync(join(HWPX, 'hwpxlib_Table.hwpx')),
      part: 'Contents/section0.xml',
      want: /<hp:drawText lastWidth="20800" name="수정된_제목" editable="0">/,
    },
    {
      // In a cell and in the body, where runs and other texts stand around it.
      name: "texts' character styles",
      src: variant((f) => {
        edited('Contents/section0.xml', '<hp:t>&lt;&lt;TABLE_MERGE_01&gt;&gt;</hp:t>', '<hp:t charStyleIDRef="1">&lt;&lt;TABLE_</hp:t></hp:run><hp:run charPrIDRef="0"><hp:t>MERGE_01&gt;&gt;</hp:t>')(f);
        edited('Contents/section0.xml', /(<\/hp:tbl>)<hp:t\/>/, '$1<hp:t charStyleIDRef="2"/>')(f);
      }, table),
      part: 'Contents/section0.xml',
      want: [/<hp:t charStyleIDRef="1">&lt;&lt;TABLE_<\/hp:t><\/hp:run><hp:run charPrIDRef="0"><hp:t>MERGE_01/, /<\/hp:tbl><hp:t charStyleIDRef="2"\/>/],
    },
    {
      name: "a click-here field's meta tag element",
      src: variant(edited('Contents/section0.xml', /(type="CLICK_HERE"(?:(?!<\/hp:fieldBegin>).)*<\/hp:parameters>)/, '$1<hp:metaTag>{"name":"#과목명"}</hp:metaTag>'), join(HWPX, 'A_form.hwpx')),
      part: 'Contents/section0.xml',
      want: /type="CLICK_HERE"(?:(?!<\/hp:fieldBegin>).)*<\/hp:parameters><hp:metaTag>\{"name":"#과목명"\}<\/hp:metaTag><\/hp:fieldBegin>/,
    },
    {
      name: "a section's slide show settings",
      src: variant(edited('Contents/section0.xml', '</hp:secPr>', `${PRESENTATION}</hp:secPr>`)),
      part: 'Contents/section0.xml',
      want: new RegExp(`</hp:pageBorderFill>${PRESENTATION}</hp:secPr>`),
    },
    // An underline's and a strikeout's colour of none is HWP's "no colour";
    // the opaque white it cannot tell apart from that comes from our record.
    ...[['none', true], ['#FFFFFFFF', false]].map(([c, none]) => ({
      name: `lines of colour ${c}`,
      src: variant(edited('Contents/header.xml', '<hh:underline type="NONE" shape="SOLID" color="#000000"/><hh:strikeout shape="NONE" color="#000000"/>', `<hh:underline type="BOTTOM" shape="SOLID" color="${c}"/><hh:strikeout shape="NONE" color="${c}"/>`)),
      part: 'Contents/header.xml',
      want: new RegExp(`<hh:charPr id="0"(?:(?!</hh:charPr>).)*<hh:underline type="BOTTOM" shape="SOLID" color="${c}"/><hh:strikeout shape="NONE" color="${c}"/>`),
      none,
    })),
    {
      name: 'two runs of one shape',
      src: variant(edited('Contents/section0.xml', '<hp:t>&lt;&lt;TABLE_MERGE_01&gt;&gt;</hp:t>', '<hp:t>&lt;&lt;TABLE_</hp:t></hp:run><hp:run charPrIDRef="0"><hp:t>MERGE_01&gt;&gt;</hp:t>'), table),
      part: 'Contents/section0.xml',
      want: /<hp:t>&lt;&lt;TABLE_<\/hp:t><\/hp:run><hp:run charPrIDRef="0"><hp:t>MERGE_01&gt;&gt;<\/hp:t><\/hp:run>/,
      none: true,
    },
  ];
  for (const c of cases) {
    const { data, losses } = hwpxToHwp(c.src);
    assert.deepEqual(losses, [], c.name);
    assert.equal(docInfoOf(data).some((r) => r.tag === TAG.EXTRAS), !c.none, c.name);
    const back = await hwpToPackage(data);
    assert.deepEqual(back.losses, [], c.name);
    for (const want of c.part ? [c.want].flat() : []) assert.match(String(back.files.get(c.part)), want, c.name);
    // Members that come back byte for byte.
    for (const n of c.same || []) assert.deepEqual(Buffer.from(back.files.get(n)), openZip(c.src).read(n), `${c.name}: ${n}`);
  }
  // A document that needs none is the same stream it was before the record existed.
  const plain = hwpxToHwp(readFileSync(join(PAIRS, 'field', 'from.hwpx'))).data;
  assert.equal(docInfoOf(plain).at(-1).tag, TAG.TRACKCHANGE);
});

// The opening tag a path of element names leads to (each found after the
// one before it): [start, end], or null.
function tagAt(xml, path) {
  let at = 0;
  for (const name of path) {
    const re = new RegExp(`<${name}[\\s/>]`, 'g');
    re.lastIndex = at;
    const m = re.exec(xml);
    if (!m) return null;
    at = m.index;
  }
  return [at, xml.indexOf('>', at)];
}

function attrAt(xml, path, name) {
  const t = tagAt(xml, path);
  return t && new RegExp(`\\s${name}="([^"]*)"`).exec(xml.slice(...t))?.[1];
}

function withAttr(xml, path, name, value) {
  const [start, end] = tagAt(xml, path);
  const tag = xml.slice(start, end);
  const re = new RegExp(`(\\s${name}=)"[^"]*"`);
  const set = re.test(tag) ? tag.replace(re, `$1"${value}"`) : tag.replace(/(\/?)$/, ` ${name}="${value}"$1`);
  return xml.slice(0, start) + set + xml.slice(end);
}

// Where the fields with value tables stand in a package: [layout, its
// fields ("field" or "field:attribute" where the names differ), source
// (a pair's name, or Skeleton: "skel", "memo" with a memo shape added),
// part, path to the element].
const HEAD = 'Contents/header.xml';
const SEC = 'Contents/section0.xml';
const FIELD_PLACES = [
  ['FACE', 'type', 'skel', HEAD, 'hh:font'],
  ['SUBST_FACE', 'type', 'club_application', HEAD, 'hh:substFont'],
  ['FAMILY', 'familyType', 'skel', HEAD, 'hh:typeInfo'],
  ['BORDER_FILL', 'centerLine', 'skel', HEAD, 'hh:borderFill'],
  ['BORDER_FILL', 'slash:type', 'skel', HEAD, 'hh:borderFill hh:slash'],
  ['BORDER_FILL', 'backSlash:type', 'skel', HEAD, 'hh:borderFill hh:backSlash'],
  ['GRADATION', 'type', 'rectangle', SEC, 'hc:gradation'],
  ['HATCH', 'hatchStyle', 'skel', HEAD, 'hc:winBrush'],
  ['IMAGE_MODE', 'mode', 'picture', HEAD, 'hh:borderFill hc:imgBrush'],
  ['IMAGE_EFFECT', 'effect', 'picture', SEC, 'hp:pic hc:img'],
  ['EFFECT_SHADOW', 'style', 'picture', SEC, 'hp:effects hp:shadow'],
  ['EFFECT_ALIGN', 'alignStyle', 'picture', SEC, 'hp:effects hp:shadow'],
  ['TEXT_ART_FONT', 'fontType', 'textart', SEC, 'hp:textartPr'],
  ['TEXT_SHAPE', 'textShape', 'textart', SEC, 'hp:textartPr'],
  ['TEXT_ART_ALIGN', 'align', 'textart', SEC, 'hp:textartPr'],
  ['CHAR_SHAPE', 'symMark', 'skel', HEAD, 'hh:charPr'],
  ['CHAR_SHAPE', 'underline:type', 'skel', HEAD, 'hh:charPr hh:underline'],
  ['CHAR_SHAPE', 'outline:type', 'skel', HEAD, 'hh:charPr hh:outline'],
  ['CHAR_SHAPE', 'shadow:type', 'skel', HEAD, 'hh:charPr hh:shadow'],
  ['PARA_HEAD', 'align textOffsetType', 'skel', HEAD, 'hh:paraHead'],
  ['PARA_SHAPE', 'horizontal vertical', 'skel', HEAD, 'hh:paraPr hh:align'],
  ['PARA_SHAPE', 'heading:type', 'skel', HEAD, 'hh:paraPr hh:heading'],
  ['PARA_SHAPE', 'breakLatinWord breakNonLatinWord', 'skel', HEAD, 'hh:paraPr hh:breakSetting'],
  ['PARA_SHAPE2', 'lineWrap', 'skel', HEAD, 'hh:paraPr hh:breakSetting'],
  ['PARA_SHAPE3', 'lineSpacingType:type', 'skel', HEAD, 'hh:paraPr hp:default hh:lineSpacing'],
  ['TAB_ITEM', 'type', 'club_application', HEAD, 'hh:tabItem'],
  ['MEMO_SHAPE', 'memoType', 'memo', HEAD, 'hh:memoPr'],
  ['STYLE', 'type', 'skel', HEAD, 'hh:style'],
  ['COMPATIBLE_DOCUMENT', 'targetProgram', 'skel', HEAD, 'hh:compatibleDocument'],
  ['LIST', 'textDirection lineWrap vertAlign', 'header_footer', SEC, 'hp:header hp:subList'],
  ['CELL', 'textDirection lineWrap vertAlign', 'table', SEC, 'hp:tc hp:subList'],
  ['CAPTION', 'side', 'table_captions', SEC, 'hp:caption'],
  ['OBJECT', 'textWrap textFlow numberingType', 'table', SEC, 'hp:tbl'],
  ['OBJECT', 'widthRelTo heightRelTo', 'table', SEC, 'hp:tbl hp:sz'],
  ['OBJECT', 'vertRelTo vertAlign horzRelTo horzAlign', 'table', SEC, 'hp:tbl hp:pos'],
  ['TABLE', 'pageBreak', 'table', SEC, 'hp:tbl'],
  ['LINE', 'style endCap headStyle tailStyle headSz tailSz', 'line', SEC, 'hp:line hp:lineShape'],
  ['OUTLINE_STYLE', 'outlineStyle', 'line', SEC, 'hp:line hp:lineShape'],
  ['SHADOW', 'type', 'rectangle', SEC, 'hp:rect hp:shadow'],
  ['CONNECT', 'type', 'connect_line', SEC, 'hp:connectLine'],
  ['ELLIPSE', 'arcType', 'ellipse', SEC, 'hp:ellipse'],
  ['ARC', 'type', 'arc', SEC, 'hp:arc'],
  ['OLE', 'drawAspect objectType', 'ole', SEC, 'hp:ole'],
  ['EQUATION', 'lineMode', 'equation', SEC, 'hp:equation'],
  ['SECTION', 'textDirection', 'skel', SEC, 'hp:secPr'],
  ['SECTION', 'pageStartsOn', 'skel', SEC, 'hp:secPr hp:startNum'],
  ['PAGE_DEF', 'landscape gutterType', 'skel', SEC, 'hp:pagePr'],
  ['FOOTNOTE_SHAPE', 'place', 'skel', SEC, 'hp:footNotePr hp:placement'],
  ['FOOTNOTE_SHAPE', 'numbering:type', 'skel', SEC, 'hp:footNotePr hp:numbering'],
  ['ENDNOTE_SHAPE', 'place', 'skel', SEC, 'hp:endNotePr hp:placement'],
  ['ENDNOTE_SHAPE', 'numbering:type', 'skel', SEC, 'hp:endNotePr hp:numbering'],
  ['PAGE_BORDER_FILL', 'textBorder fillArea', 'skel', SEC, 'hp:pageBorderFill'],
  ['COLUMNS', 'type layout', 'skel', SEC, 'hp:colPr'],
  ['HEADER_FOOTER', 'applyPageType', 'header_footer', SEC, 'hp:header'],
  ['PAGE_NUM_CTRL', 'pageStartsOn', 'page_num', SEC, 'hp:pageNumCtrl'],
  ['AUTO_NUM', 'numType', 'footnote_endnote', SEC, 'hp:autoNum'],
  ['NEW_NUM', 'numType', 'new_number', SEC, 'hp:newNum'],
  ['PAGE_NUM', 'pos', 'page_num', SEC, 'hp:pageNum'],
  ['DUTMAL_POS', 'posType', 'dutmal', SEC, 'hp:dutmal'],
  ['DUTMAL_ALIGN', 'align', 'dutmal', SEC, 'hp:dutmal'],
  ['COMPOSE', 'composeType', 'compose', SEC, 'hp:compose'],
  ['COMPOSE_FRAME', 'circleType', 'compose', SEC, 'hp:compose'],
  ['FORM_VALUES', 'value backStyle', 'check_button', SEC, 'hp:checkBtn'],
  ['FORM_VALUES', 'scrollBars tabKeyBehavior alignText', 'editor', SEC, 'hp:edit'],
  ['codes', 'LINE_TYPES:type LINE_WIDTHS:width', 'skel', HEAD, 'hh:borderFill hh:leftBorder'],
  ['codes', 'NUMBER_FORMATS:type', 'skel', SEC, 'hp:footNotePr hp:autoNumFormat'],
  ['codes', 'FIELD_TYPES:type', 'field', SEC, 'hp:fieldBegin'],
].flatMap(([layout, fields, src, part, path]) =>
  fields.split(' ').map((f) => {
    const [field, attr = field] = f.split(':');
    return { key: `${layout}.${field}`, attr, src, part, path: path.split(' ') };
  }),
);
// Elements the pairs lack, added to their parts.
const ADDED = {
  memo: edited(HEAD, '</hh:refList>', `${MEMO}</hh:refList>`),
  page_num: edited(SEC, '<hp:ctrl><hp:pageNum ', '<hp:ctrl><hp:pageNumCtrl pageStartsOn="BOTH"/></hp:ctrl><hp:ctrl><hp:pageNum '),
  picture: edited(HEAD, '</hh:borderFill>', '<hc:fillBrush><hc:imgBrush mode="TILE"><hc:img binaryItemIDRef="image1" bright="0" contrast="0" effect="REAL_PIC" alpha="0"/></hc:imgBrush></hc:fillBrush></hh:borderFill>'),
};
// A binary item's kind follows from its part (a picture, an OLE storage);
// a linked one has no part to come from.
const NOT_IN_PACKAGES = new Set(['BIN_DATA.type']);

test('every value of every table of an HWP record comes back from HWPX -> HWP -> HWPX', async () => {
  // The records' value tables: each layout's fields that have one, the
  // form objects' settings and the code tables.
  const tables = [];
  for (const [name, fields] of Object.entries(layouts)) {
    if (name === 'FORM_VALUES') for (const [key, values] of Object.entries(fields)) tables.push({ name, field: key, values });
    else if (Array.isArray(fields)) for (const f of fields) if (f.values && !NOT_IN_PACKAGES.has(`${name}.${f.name}`)) tables.push({ name, field: f.name, values: f.values });
  }
  // The code tables whole fields are read and written by.
  const codes = {
    LINE_TYPES, LINE_WIDTHS, NUMBER_FORMATS: [...NUMBER_FORMATS, 'SYMBOL', 'USER_CHAR'], FIELD_TYPES: Object.values(FIELD_TYPES),
  };
  for (const [field, values] of Object.entries(codes)) tables.push({ name: 'codes', field, values });
  const cases = [];
  for (const t of tables) {
    const place = FIELD_PLACES.find((x) => x.key === `${t.name}.${t.field}`);
    assert.ok(place, `${t.name}.${t.field}: no place in a package`);
    for (const value of t.values) if (value !== null) cases.push({ ...place, value });
  }
  const source = (src) => (src === 'skel' || src === 'memo' ? join(HWPX, 'Skeleton.hwpx') : join(PAIRS, src, 'from.hwpx'));
  const failed = [];
  for (const c of cases) {
    const pkg = variant((f) => {
      ADDED[c.src]?.(f);
      f.set(c.part, withAttr(f.get(c.part).toString('utf8'), c.path, c.attr, c.value));
    }, source(c.src));
    const back = await hwpToPackage(hwpxToHwp(pkg).data);
    const got = attrAt(back.files.get(c.part), c.path, c.attr);
    if (got !== c.value) failed.push(`${c.key} ${c.value}: ${got}`);
  }
  console.log(`value table entries through HWP and back: ${cases.length - failed.length}/${cases.length}`);
  assert.deepEqual(failed, []);
});

// A value of each type that no neighbouring field could give back by chance.
const SAMPLES = { u8: 0xa5, i8: -91, u16: 0xbeef, i16: -12345, u32: 0xdeadbeef, i32: -123456789, f32: 1.5, f64: Math.PI, str: '가나다 ab' };
const sampleOf = (d) => {
  const one = typeof d.type === 'string' ? SAMPLES[d.type] : Object.fromEntries(d.type.filter((x) => x.type !== 'zeros').map((x) => [x.name, sampleOf(x)]));
  return d.count === 1 ? one : Array.from({ length: typeof d.count === 'number' ? d.count : 3 }, () => one);
};
// What a field reads as when nothing was set: zeros, empty texts and lists.
function zeroOf(d) {
  const one = typeof d.type === 'string' ? (d.type === 'str' ? '' : 0) : Object.fromEntries(d.type.filter((x) => x.type !== 'zeros').map((x) => [x.name, zeroOf(x)]));
  return d.count === 1 ? one : typeof d.count === 'number' ? Array.from({ length: d.count }, () => one) : [];
}

test('every field of every described HWP record is written and read back in its place', () => {
  const failed = [];
  let cases = 0;
  // The descriptions, and those kept by control id.
  const all = Object.entries(described).flatMap(([name, d]) =>
    Array.isArray(d) ? [[name, d]] : typeof d === 'object' ? Object.entries(d).map(([id, x]) => [`${name}.${id}`, x]) : [],
  );
  for (const [name, desc] of all) {
    for (const d of desc) {
      if (d.type === 'zeros') continue;
      // The field set alone; a count field stands with its list.
      const list = d.list && desc.find((x) => x.name === d.list);
      const set = list ? { [list.name]: sampleOf(list) } : { [d.name]: sampleOf(d) };
      const data = described.writeFields(desc, new Bytes(8), set).done();
      const back = described.readFields(desc, new Fields(data));
      const want = Object.fromEntries(
        desc.filter((x) => x.type !== 'zeros').map((x) => [x.name, x.name in set ? set[x.name] : x.list in set ? set[x.list].length : zeroOf(x)]),
      );
      cases += 1;
      try {
        assert.deepEqual(back, want);
      } catch {
        failed.push(`${name}.${d.name}`);
      }
      // A record cut anywhere still reads, as zeros past its end.
      for (let n = 0; n < data.length; n++) described.readFields(desc, new Fields(data.subarray(0, n)));
    }
  }
  console.log(`described record fields written and read back: ${cases - failed.length}/${cases}`);
  // Every field counted when the descriptions were made: a fall means one went missing.
  assert.ok(cases >= 457, `${cases}`);
  assert.deepEqual(failed, []);
});

// Fields of the described records that do not come back from HWP ->
// HWPX -> HWP as they were set, and why; "*" stands for any record.
const NOT_CARRIED = [
  // What the record is: the id it is read by, its layout's version.
  '*.ctrlId', '*.kind', '*.kind2', 'TOP_COMPONENT.version', 'MEMBER_COMPONENT.version',
  // Counts and sizes, written from what follows them.
  '*.paras', '*.matrixCount', 'TAB_DEF_RECORD.count', 'GEOMETRY.$col.count', 'GEOMETRY.$pol.count', 'PARA_HEADER.chars', 'PARA_HEADER.controlMask', 'PARA_HEADER.charShapes', 'PARA_HEADER.rangeTags',
  'PARA_HEADER.lineSegs', 'TABLE_RECORD.rowSizes.0', 'TABLE_RECORD.zoneCount', 'FORM_OBJECT.length', 'DOCUMENT_PROPERTIES.secCnt',
  // Written from other fields: the section and column definitions the
  // paragraph holds, a form object's settings text from its attributes, the
  // first character shape's place (0), older records' line spacing, a
  // cell's text width (its width).
  'PARA_HEADER.breaks', 'FORM_OBJECT.text', 'PARA_CHAR_SHAPE.shapes.0.pos', 'PARA_SHAPE_RECORD.oldLineSpacing', 'CELL_LIST.textWidth',
  // No place in OWPML: keeping an object with its page; a page number's
  // own symbol, prefix and suffix.
  'OBJECT_HEADER(tbl ).pageKeep', 'OBJECT_HEADER(gso ).pageKeep', 'OBJECT_HEADER(eqed).pageKeep', 'OBJECT_HEADER(form).pageKeep',
  'CTRL_HEADERS.pgnp.userChar', 'CTRL_HEADERS.pgnp.prefixChar', 'CTRL_HEADERS.pgnp.suffixChar',
  // A storage id names a binary item the document has; an object over or
  // under the text keeps no outer margins; an outline's transparency is
  // written only where the picture has an outline.
  'OLE_RECORD.binId', 'OBJECT_HEADER(gso ).margin.0', 'PICTURE.alpha',
  // Packed words and codes whose next number sets bits no field names or
  // is no code (their fields: the value tables' test); the line spacing
  // kind of older records (bits 0-1) is written from the newer one.
  'TABLE_RECORD.props', 'OBJECT_HEADER(tbl ).props', 'OBJECT_HEADER(eqed).props', 'OBJECT_HEADER(form).props', 'CTRL_HEADERS.%.props',
  'EQEDIT.props', 'GEOMETRY.$arc.type', 'PARA_SHAPE_RECORD.props1',
  // A form object's id, z-order and description are not read.
  'OBJECT_HEADER(form).zOrder', 'OBJECT_HEADER(form).id', 'OBJECT_HEADER(form).desc',
];

// Every number and text a description reads: [path, type], the first
// entry of each list.
function leavesOf(desc, at = []) {
  return desc.flatMap((d) => {
    if (d.type === 'zeros') return [];
    const path = d.count === 1 ? [...at, d.name] : [...at, d.name, 0];
    return typeof d.type === 'string' ? [[path, d.type]] : leavesOf(d.type, path);
  });
}
const LIMITS = { u8: 0xff, u16: 0xffff, u32: 0xffffffff, i8: 0x7f, i16: 0x7fff, i32: 0x7fffffff };
// Another value of a field: a text grows, a character code stays printable.
function another(path, type, v) {
  if (type === 'str') return `${v}가`;
  if (/Char$/.test(path.at(-1)) && v < 32) return 0x2a;
  return type in LIMITS && v >= LIMITS[type] ? v - 1 : v + 1;
}

test('every field of every described record comes back from HWP -> HWPX -> HWP, set in a real document in turn', async () => {
  // Each field's first record among the pairs' HWP documents.
  const firsts = new Map();
  for (const pair of readdirSync(PAIRS).sort()) {
    const streams = plainStreams(join(PAIRS, pair, 'from.hwp'));
    for (const stream of ['DocInfo', 'BodyText/Section0']) {
      const buf = streams.get(stream);
      for (const { r, name, desc } of await describedRecords(buf, stream === 'DocInfo')) {
        for (const [path, type] of leavesOf(desc)) {
          const key = `${name}.${path.join('.')}`;
          if (!firsts.has(key)) firsts.set(key, { streams, stream, r, name, desc, path, type });
        }
      }
    }
  }
  const at = (o, path) => path.reduce((x, k) => x?.[k], o);
  const failed = [];
  let carried = 0;
  for (const [key, c] of firsts) {
    const buf = c.streams.get(c.stream);
    const data = buf.subarray(c.r.body, c.r.body + c.r.size);
    const f = new Fields(data);
    const values = described.readFields(c.desc, f);
    const was = at(values, c.path);
    if (was === undefined || f.pos > data.length) continue;
    const want = another(c.path, c.type, was);
    const changed = structuredClone(values);
    at(changed, c.path.slice(0, -1))[c.path.at(-1)] = want;
    const head = described.writeFields(c.desc, new Bytes(64), changed).done();
    const body = Buffer.concat([head, data.subarray(f.pos)]);
    if (body.length >= 0xfff || c.r.size >= 0xfff) continue;
    const stream = Buffer.concat([buf.subarray(0, c.r.at), Buffer.alloc(4), body, buf.subarray(c.r.body + c.r.size)]);
    setHead(stream, c.r, { size: body.length });
    let got;
    try {
      const back = readCfb(hwpxToHwp(zipBuffer((await hwpToPackage(writeCfb([...new Map([...c.streams, [c.stream, stream]])]))).files)).data);
      const out = back.get('FileHeader').readUInt32LE(36) & 1 ? zlib.inflateRawSync(back.get(c.stream)) : back.get(c.stream);
      // The record in the same place among those of its description.
      const place = (await describedRecords(stream, c.stream === 'DocInfo')).filter((x) => x.name === c.name).findIndex((x) => x.r.at === c.r.at);
      const again = (await describedRecords(out, c.stream === 'DocInfo')).filter((x) => x.name === c.name)[place];
      got = again ? at(described.readRecord(c.desc, out.subarray(again.r.body, again.r.body + again.r.size)), c.path) : undefined;
    } catch (e) {
      // A count the reader checks: the document is refused.
      got = e.message;
    }
    const kept = got === want || (c.type === 'f32' && got === Math.fround(want));
    const known = NOT_CARRIED.includes(key) || NOT_CARRIED.includes(`*.${c.path.at(-1)}`);
    if (kept) carried += 1;
    if (kept === known) failed.push(`${key}: ${was} -> ${want}, back ${got}${known ? ' (listed as not carried)' : ''}`);
  }
  console.log(`described fields set in a real document and carried through HWPX and back: ${carried}/${firsts.size}`);
  assert.deepEqual(failed, []);
  assert.ok(carried >= 348, `${carried}`);
});

test('a damaged or hostile record of ours is ignored, never an error or XML of its own', async () => {
  const good = hwpxToHwp(readFileSync(join(PAIRS, 'ole', 'from.hwpx'))).data;
  const signed = (json) => Buffer.concat([Buffer.from('ZLBX\u0001', 'latin1'), Buffer.from(json, 'utf8')]);
  const cases = [
    ['no signature', Buffer.from('{"charStyleParaPr":{"9":5}}')],
    ['another version', Buffer.concat([Buffer.from('ZLBX\u0002', 'latin1'), Buffer.from('{}')])],
    ['garbled JSON', signed('{"charStyleParaPr":{"9":')],
    ['JSON that is no object', signed('[1,2,3]')],
    ['empty', Buffer.alloc(0)],
    [
      'wrong types and XML in strings',
      signed(JSON.stringify({
        charStyleParaPr: { 9: '"/><evil/>', 10: -1, x: 3 },
        oleInstid: { 1352244302: '1"/><evil/>' },
        spine: ['"/><evil/>', 'yes'],
        manifest: ['header"/><evil/>', 'section0'],
        cells: { '1:0:0': [1, '"/><evil/>', 0, 0, 0], '<evil/>': [0, 1, 1, 1, 1], '2:0:0': [2, 1, 1, 1, 1] },
        autoSpacingLast: '<evil/>',
        imgFirst: 1,
        emptyEnds: { 0: ['<evil/>'], '<evil/>': [1] },
        locked: ['"/><evil/>', -1, 1.5],
        strike3d: '<evil/>',
        memoShape: { 0: '"/><evil/>', '<evil/>': 1 },
        scripts: ['Scripts/<evil/>', null],
        forbiddenWords: ['<evil/>'],
        trackChangeAlgorithm: '</config:config-item><evil/>',
        hashkeys: { header: '"/><evil/>', '<evil/>': 'abc' },
        fields: { '0:1': { params: [['Path', 1], ['<evil/>', 'x']], metaTag: 7 }, '<evil/>': { metaTag: 'x' } },
        headVersion: '1.3"/><evil/>',
        noLineLeftOut: '<evil/>',
        charMargins: { 0: ['"/><evil/>'], '<evil/>': ['left'] },
        memberIds: { 1: '"/><evil/>', '<evil/>': 1 },
        cellMetaTags: { '<evil/>': 'x', '1:0:0': 7 },
        hrefs: { '<evil/>': 'x', 1: ['"/><evil/>'] },
      })),
    ],
  ];
  for (const [name, data] of cases) {
    const back = await hwpToPackage(withExtras(good, data));
    assert.deepEqual(back.losses, [], name);
    for (const [part, text] of back.files) {
      if (typeof text !== 'string') continue;
      assert.doesNotMatch(text, /evil/, `${name}: ${part}`);
      if (/\.(xml|hpf)$/.test(part)) assert.doesNotThrow(() => parseXml(text), `${name}: ${part}`);
    }
    // Values it does not take are the ones the HWP fields give.
    assert.match(back.files.get('Contents/section0.xml'), /<hp:ole [^>]*instid="0"/, name);
  }
});
