// HWP body sections against the word processor's own HWPX of the same
// document (tests/data/fixtures/hwp/pairs/<case>/from.hwp and from.hwpx):
// the paragraphs with their runs and texts, every table and cell attribute,
// every object and control a run holds, and the stored line segments.
// Prints the share of equal items per pair.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
const HWP = process.env.ZL_HWP_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwp');
const PAIRS = join(HWP, 'pairs');

const { openHwp } = await import('../hwp/read/hwpfile.mjs');
const { sectionPart } = await import('../hwp/read/section.mjs');
const { formProps } = await import('../hwp/read/section_objects.mjs');
const { parseXml, findAll, child, kids } = await import('../package/xml.mjs');
const { openZip } = await import('../package/zip.mjs');
const { effectsOfUnknownColour, withTableControlData, CONTROL_DATA, SETTINGS_OUT_OF_RANGE, withBookmarkData, bookmarkData, nestedItem } = await import('./hwp_in_files.mjs');
const { olderForm, asOlderForm, roundMatrices } = await import('./hwp_older_form.mjs');

const ELEMENTS = (el) => el.children.filter((c) => typeof c !== 'string');

// Objects we count as losses instead of writing: left out of the word
// processor's side, with the paragraphs they hold.
const LOST = new Set(['chart', 'video']);

function dropLost(el) {
  el.children = el.children.filter((c) => typeof c === 'string' || !LOST.has(c.local));
  for (const c of el.children) if (typeof c !== 'string') dropLost(c);
  return el;
}

// A paragraph as compared: its attributes, then its runs (neighbouring runs
// of the same character shape joined: the word processor sometimes cuts a
// run where the shape does not change) with text, inline controls and the
// objects they hold.
function paraItem(p) {
  const a = p.attrs;
  const runs = [];
  for (const r of kids(p, 'run')) {
    let s = '';
    for (const c of ELEMENTS(r)) {
      if (c.local === 't') for (const x of c.children) s += typeof x === 'string' ? x : `<${x.local}>`;
      else s += `[${c.local}]`;
    }
    const last = runs[runs.length - 1];
    if (last && last.cp === r.attrs.charPrIDRef) last.s += s;
    else runs.push({ cp: r.attrs.charPrIDRef, s });
  }
  return `p ${a.paraPrIDRef}/${a.styleIDRef}/${a.pageBreak}/${a.columnBreak} ` + runs.map((r) => `{${r.cp}}${r.s}`).join('');
}

const attrText = (el) => (el ? Object.entries(el.attrs).map(([k, v]) => `${k}=${v}`).join(' ') : '-');

function tableItem(t) {
  return ['', 'sz', 'pos', 'outMargin', 'inMargin'].map((n) => `${n || 'tbl'}(${attrText(n ? child(t, n) : t)})`).join(' ');
}

function cellItem(tc) {
  const parts = [`tc(${attrText(tc)})`];
  for (const n of ['subList', 'cellAddr', 'cellSpan', 'cellSz', 'cellMargin']) parts.push(`${n}(${attrText(child(tc, n))})`);
  return parts.join(' ');
}

// Everything a run holds besides its text (section and column settings,
// tables, pictures, drawings, form objects, fields, headers, notes,
// numbers, text art, pictures with their effects), whole with every
// attribute; the paragraphs inside are compared as text. Left out: the OLE
// object's instance id, which its HWP records do not hold.
function objectText(el) {
  if (el.local === 'p') return '';
  const a = Object.entries(el.attrs).filter(([k]) => !(el.local === 'ole' && k === 'instid'));
  const inner = ELEMENTS(el).map(objectText).join('');
  const text = el.children.filter((c) => typeof c === 'string').join('');
  return `<${el.local} ${a.map(([k, v]) => `${k}=${v}`).join(' ')}>${text}${inner}</>`;
}

const objectItems = (root) => findAll(root, 'run').flatMap((r) => ELEMENTS(r).filter((c) => c.local !== 't').map(objectText));

function segItem(p) {
  const arr = child(p, 'linesegarray');
  return arr ? kids(arr, 'lineseg').map(attrText).join(' | ') : '-';
}

// The items of one section part by kind; `older`: our part in the older
// form of 2018, both sides' matrices to five decimals (hwp_older_form.mjs).
function items(xml, older = null) {
  const root = dropLost(parseXml(xml));
  if (older === 'ours') asOlderForm(root);
  if (older) roundMatrices(root);
  const ps = findAll(root, 'p');
  return {
    text: ps.map(paraItem),
    tables: findAll(root, 'tbl').map(tableItem),
    cells: findAll(root, 'tc').map(cellItem),
    objects: objectItems(root),
    segs: ps.map(segItem),
  };
}

function compare(ours, theirs) {
  const n = Math.max(ours.length, theirs.length);
  let equal = 0;
  const diffs = [];
  for (let i = 0; i < n; i++) {
    if (ours[i] === theirs[i]) equal++;
    else if (diffs.length < 3) diffs.push(`#${i}\n    ours:   ${ours[i] ?? '(none)'}\n    theirs: ${theirs[i] ?? '(none)'}`);
  }
  return { equal, n, diffs };
}

function pairSections(name) {
  const dir = join(PAIRS, name);
  const hwp = openHwp(readFileSync(join(dir, 'from.hwp')));
  const zip = openZip(readFileSync(join(dir, 'from.hwpx')));
  const out = [];
  for (let i = 0; i < hwp.sections.length; i++) {
    const part = `Contents/section${i}.xml`;
    let theirs;
    try {
      theirs = zip.read(part).toString('utf8');
    } catch {
      continue;
    }
    out.push({ i, ours: sectionPart(hwp, i, { masterPages: true }), theirs, older: olderForm(zip) });
  }
  return out;
}

const pairs = readdirSync(PAIRS)
  .filter((d) => existsSync(join(PAIRS, d, 'from.hwp')) && existsSync(join(PAIRS, d, 'from.hwpx')))
  .sort();

test('sections of every pair match the word processor: paragraphs, runs, texts, tables, cells, objects, line segments', () => {
  assert.ok(pairs.length >= 30, `pairs: ${pairs.length}`);
  const failures = [];
  const lines = [];
  for (const name of pairs) {
    const tally = { text: [0, 0], tables: [0, 0], cells: [0, 0], objects: [0, 0], segs: [0, 0] };
    for (const { i, ours, theirs, older } of pairSections(name)) {
      assert.match(ours.xml, /^<\?xml version="1.0" encoding="UTF-8" standalone="yes" \?><hs:sec /);
      const a = items(ours.xml, older && 'ours');
      const b = items(theirs, older && 'theirs');
      for (const kind of Object.keys(tally)) {
        const r = compare(a[kind], b[kind]);
        tally[kind][0] += r.equal;
        tally[kind][1] += r.n;
        if (r.diffs.length) failures.push(`${name} section${i} ${kind}: ${r.equal}/${r.n} equal\n  ${r.diffs.join('\n  ')}`);
      }
    }
    const share = Object.entries(tally)
      .map(([k, [e, n]]) => `${k} ${n ? Math.round((100 * e) / n) : 100}% (${e}/${n})`)
      .join(', ');
    lines.push(`${name}: ${share}`);
  }
  console.log(lines.join('\n'));
  assert.deepEqual(failures, [], failures.join('\n'));
});

test('what is not mapped is counted under Korean names, and the text around it stays', () => {
  // [document, loss, its count, what the section still holds]
  const cases = [
    [readFileSync(join(PAIRS, '여러섹션', 'from.hwp')), '바탕쪽', 2, (xml) => xml.includes('<hp:secPr ')],
    // the picture with the glow's effects lost stays, the other pictures keep theirs
    [effectsOfUnknownColour(), '그림 효과', 1, (xml) => !xml.includes('<hp:glow') && ['<hp:shadow ', '<hp:reflection '].every((e) => xml.includes(e))],
    // a table's control data cut short, holding a number of a width the
    // word processor does not give that item (8 bits), or an 8-bit item
    // holding more than 8 bits: named lost, the caption read all the same
    ...[CONTROL_DATA.numbers.subarray(0, -1), Buffer.from(CONTROL_DATA.numbers).fill(2, 18, 19), SETTINGS_OUT_OF_RANGE].map((data) => [
      withTableControlData(data), '개체 데이터', 1,
      (xml) => xml.match(/<hp:caption /g).length === 8 && /<hp:caption [^>]*>(?:(?!<\/hp:caption>).)*위 캡션/.test(xml) && !xml.includes('<hp:parameterset'),
    ]),
  ];
  // a bookmark's name ("cfgh") in a set that does not read to its end (an
  // item of a type no one knows, sets nested nine deep) or holds more:
  // named lost, the name read where it stands before what does not read
  const unknownItem = Buffer.from('01403000ffffffff', 'hex');
  cases.push(
    ...[
      [{ after: unknownItem }, 'cfgh'],
      [{ after: nestedItem(9) }, 'cfgh'],
      [{ after: nestedItem(2) }, 'cfgh'],
      [{ before: nestedItem(9) }, ''],
      [{ before: unknownItem }, ''],
    ].map(([items, name]) => [withBookmarkData(bookmarkData(items)), '개체 데이터', 1, (xml) => xml.includes(`<hp:bookmark name="${name}"/>`)]),
  );
  for (const [buf, loss, count, kept] of cases) {
    const r = sectionPart(openHwp(buf), 0, {});
    assert.equal(r.losses.get(loss), count, `${loss}: ${[...r.losses].join(', ')}`);
    assert.doesNotThrow(() => parseXml(r.xml), loss);
    assert.ok(kept(r.xml), loss);
  }
  // a control of a kind no one knows, in place of the field in
  // pairs/field: counted by its id; the field's text and the rest stay
  const hwp = openHwp(readFileSync(join(PAIRS, 'field', 'from.hwp')));
  for (const rec of hwp.sections[0]) {
    for (let i = 0; i + 4 <= rec.data.length; i++) if (rec.data.toString('latin1', i, i + 4) === 'klc%') rec.data.write('zzzz', i, 'latin1');
  }
  const r = sectionPart(hwp, 0, {});
  assert.equal(r.losses.get('알 수 없는 컨트롤 zzzz'), 2);
  assert.equal(findAll(parseXml(r.xml), 't').map((t) => t.children.join('')).join(''), '가나다라마바사아자카타');
});

test('master pages, when the package takes them, equal the word processor parts byte for byte', () => {
  const dir = join(PAIRS, '여러섹션');
  const hwp = openHwp(readFileSync(join(dir, 'from.hwp')));
  const zip = openZip(readFileSync(join(dir, 'from.hwpx')));
  const ids = [];
  for (let i = 0; i < hwp.sections.length; i++) {
    const r = sectionPart(hwp, i, { masterPages: true });
    assert.equal(r.losses.size, 0);
    const refs = [...r.xml.matchAll(/<hp:masterPage idRef="([^"]+)"\/>/g)].map((m) => m[1]);
    assert.deepEqual(refs, r.masterPages.map((m) => m.id), `section${i}`);
    for (const m of r.masterPages) {
      assert.equal(m.xml, zip.read(`Contents/${m.id}.xml`).toString('utf8'), m.id);
      ids.push(m.id);
    }
  }
  assert.deepEqual(ids, Array.from({ length: 9 }, (_, n) => `masterpage${n}`));
});

// tab_in_para has no HWPX copy: its tabs are checked as the word processor
// writes tabs elsewhere (width, leader, kind from the inline control).
test('tabs keep their width, leader and kind in the text', () => {
  const hwp = openHwp(readFileSync(join(PAIRS, 'tab_in_para', 'from.hwp')));
  const t = findAll(parseXml(sectionPart(hwp, 0, {}).xml), 't').find((x) => x.children.length > 1);
  const parts = t.children.map((c) => (typeof c === 'string' ? c : `${c.local}(${attrText(c)})`));
  const tab = (w) => `tab(width=${w} leader=0 type=1)`;
  assert.deepEqual(parts, [tab(4000), 'abc', tab(2284), 'def', tab(2512)]);
});

test('form object properties: strings keep their spaces, sets nest', () => {
  const set = (key, items) => `${key}:set:${items.length}:${items}`;
  const common = 'Name:wstring:9:CheckBox1 TabOrder:int:1 ';
  const button = 'Caption:wstring:8:선택 상자445 Value:int:1 ';
  const p = formProps(`${set('CommonSet', common)} ${set('ButtonSet', button)} `);
  assert.deepEqual(p, { CommonSet: { Name: 'CheckBox1', TabOrder: '1' }, ButtonSet: { Caption: '선택 상자445', Value: '1' } });
});

// A table inside a cell: the fixtures have none, so one is made from
// pairs/table by putting a copy of its table into the first cell's first
// paragraph (one more extended control in the text, its records a level
// deeper).
test('a nested table is written inside its cell with every cell of its own', () => {
  const hwp = openHwp(readFileSync(join(PAIRS, 'table', 'from.hwp')));
  const recs = hwp.sections[0];
  const ti = recs.findIndex((r) => r.tag === 71 && r.data.toString('latin1', 0, 4) === ' lbt');
  let end = ti + 1;
  while (end < recs.length && recs[end].level > recs[ti].level) end++;
  const tableRecs = recs.slice(ti, end);
  // the first cell's first paragraph: the PARA_HEADER after the first LIST_HEADER
  const ph = recs.findIndex((r, i) => i > ti && r.tag === 66);
  const text = recs[ph + 1];
  assert.equal(text.tag, 67);
  const ext = Buffer.alloc(16);
  ext.writeUInt16LE(11, 0);
  ext.write(' lbt', 2, 'latin1');
  ext.writeUInt16LE(11, 14);
  const newText = { tag: 67, level: text.level, data: Buffer.concat([ext, text.data]) };
  const head = Buffer.from(recs[ph].data);
  head.writeUInt32LE((head.readUInt32LE(0) & 0x80000000) | ((text.data.length + 16) >> 1), 0);
  // the copy's records go after the paragraph's own (text, shapes, segments)
  let after = ph + 1;
  while (after < recs.length && recs[after].level > recs[ph].level) after++;
  const shift = text.level - tableRecs[0].level;
  const nested = tableRecs.map((r) => ({ ...r, level: r.level + shift }));
  hwp.sections[0] = [...recs.slice(0, ph), { ...recs[ph], data: head }, newText, ...recs.slice(ph + 2, after), ...nested, ...recs.slice(after)];
  const xml = sectionPart(hwp, 0, {}).xml;
  const root = parseXml(xml);
  const outer = findAll(root, 'tbl');
  assert.equal(outer.length, 2);
  const inner = findAll(child(child(outer[0], 'tr'), 'tc'), 'tbl');
  assert.equal(inner.length, 1, 'the copy sits in the first cell');
  const own = (t) => kids(t, 'tr').flatMap((tr) => kids(tr, 'tc'));
  assert.deepEqual(own(inner[0]).map(cellItem), own(outer[0]).map(cellItem));
  assert.equal(findAll(outer[0], 'tc').length, 4 + 4, 'outer cells and the nested ones');
  // the cell text after the nested table stays
  const firstP = findAll(child(child(outer[0], 'tr'), 'tc'), 'p')[0];
  assert.match(paraItem(firstP), /\[tbl\]1$/);
});

// A table in the cell of a table in the cell of ... down to the deepest
// level records allow: refused with a sentence, never a stack overflow.
test('tables nested beyond any real document are refused cleanly', () => {
  const text = Buffer.alloc(18);
  text.writeUInt16LE(11, 0);
  text.write(' lbt', 2, 'latin1');
  text.writeUInt16LE(11, 14);
  text.writeUInt16LE(13, 16);
  const ctrl = Buffer.alloc(46);
  ctrl.write(' lbt', 0, 'latin1');
  const table = Buffer.alloc(24);
  table.writeUInt16LE(1, 4); // one row
  table.writeUInt16LE(1, 6); // one column
  table.writeUInt16LE(1, 18); // one cell in the row
  const cell = Buffer.alloc(47);
  const records = [];
  for (let level = 0; level + 3 < 1023; level += 2) {
    records.push({ tag: 66, level, data: Buffer.alloc(24) }, { tag: 67, level: level + 1, data: text }, { tag: 71, level: level + 1, data: ctrl });
    records.push({ tag: 77, level: level + 2, data: table }, { tag: 72, level: level + 2, data: cell });
  }
  assert.throws(() => sectionPart({ sections: [records], flags: {} }, 0, {}), (e) => e.constructor.name === 'BridgeError' && /HWP 파일이 손상/.test(e.message));
  // a few levels are fine
  const xml = sectionPart({ sections: [records.slice(0, 5 * 10)], flags: {} }, 0, {}).xml;
  assert.equal(findAll(parseXml(xml), 'tbl').length, 10);
});
