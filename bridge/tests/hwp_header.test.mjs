// The header an HWP document converts to, against the header.xml the word
// processor wrote when it saved the same document as HWPX: item by item by
// id, every attribute our layout, slot finder, writer and fit checks read
// must be equal; the share of items equal in every attribute is printed.
// Pairs saved in the older form of 2018 are compared in that form
// (hwp_older_form.mjs).
// Every HWP fixture's header must parse and hold as many items as it says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { join, resolve, dirname, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openHwp } from '../hwp/read/hwpfile.mjs';
import { headerPart } from '../hwp/read/header.mjs';
import { TAG } from '../hwp/records.mjs';
import { parseXml, child, kids } from '../package/xml.mjs';
import { openZip } from '../package/zip.mjs';
import { openDocument } from '../package/doc.mjs';
import { BridgeError } from '../base.mjs';
import { olderForm, asOlderForm } from './hwp_older_form.mjs';
import { hwpFiles } from './hwp_in_files.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
const HWP = process.env.ZL_HWP_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwp');
const PAIRS = join(HWP, 'pairs');
const HWPX = process.env.ZL_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwpx');

// An item flattened to "path@attr" -> value; hp:switch resolved to its case
// branch (the one our layout reads), repeated children numbered, text kept.
function flatten(el, path = '', out = new Map()) {
  for (const [k, v] of Object.entries(el.attrs)) out.set(`${path}@${k}`, String(v));
  const text = el.children.filter((c) => typeof c === 'string').join('');
  if (text) out.set(`${path}#text`, text);
  const seen = new Map();
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    if (c.local === 'switch') {
      const pick = child(c, 'case') || child(c, 'default');
      if (pick) for (const k of pick.children) if (typeof k !== 'string') flattenChild(k, path, seen, out);
    } else flattenChild(c, path, seen, out);
  }
  return out;
}

function flattenChild(c, path, seen, out) {
  const i = (seen.get(c.local) || 0) + 1;
  seen.set(c.local, i);
  const p = `${path}/${c.local}${i > 1 ? `[${i}]` : ''}`;
  out.set(p, '');
  flatten(c, p, out);
}

// What the bridge's layout and the C++ finder, writer and fit checks read.
const READ = {
  font: [/^@face$/],
  borderFill: [/^\/(left|right|top|bottom)Border@/, /^\/diagonal@/, /^\/(slash|backSlash)@type$/, /^\/fillBrush\/winBrush@faceColor$/],
  charPr: [/^@(height|textColor|shadeColor)$/, /^\/(fontRef|ratio|spacing|relSz|offset)@/, /^\/(bold|italic|supscript|subscript)$/,
    /^\/underline@(type|color)$/, /^\/strikeout@(shape|color)$/],
  tabPr: [/^@autoTabRight$/, /^\/tabItem(\[\d+\])?@(pos|type)$/],
  paraHead: [/@(level|charPrIDRef|autoIndent|textOffsetType|textOffset|start)$/, /#text$/],
  paraPr: [/^@tabPrIDRef$/, /^\/align@horizontal$/, /^\/heading@/, /^\/breakSetting@(breakLatinWord|breakNonLatinWord|pageBreakBefore)$/,
    /^\/margin\/\w+@value$/, /^\/lineSpacing@(type|value)$/],
  style: [/^@(type|name|engName|paraPrIDRef|charPrIDRef)$/],
};

// Items of a header by kind and id: kind -> Map(id -> element).
function items(head) {
  const ref = child(head, 'refList');
  const out = new Map();
  const add = (kind, id, el) => {
    if (!out.has(kind)) out.set(kind, new Map());
    out.get(kind).set(String(id), el);
  };
  for (const ff of kids(child(ref, 'fontfaces'), 'fontface')) for (const f of kids(ff, 'font')) add('font', `${ff.attrs.lang}/${f.attrs.id}`, f);
  for (const [list, kind] of [['borderFills', 'borderFill'], ['charProperties', 'charPr'], ['tabProperties', 'tabPr'],
    ['numberings', 'numbering'], ['bullets', 'bullet'], ['paraProperties', 'paraPr'], ['styles', 'style']]) {
    const l = child(ref, list);
    if (l) for (const e of kids(l, kind)) add(kind, e.attrs.id, e);
  }
  return out;
}

// The word processor writes leftover memory as a character style's
// paragraph shape; nothing reads it.
function excused(kind, key, ours) {
  return kind === 'style' && key === '@paraPrIDRef' && ours.get('@type') === 'CHAR';
}

// Font references compared by the face they name: a word processor that
// drops unused fonts when it saves renumbers them.
function facesOf(el, faces) {
  const m = flatten(el);
  for (const [k, v] of m) {
    const lang = /^\/fontRef@(\w+)$/.exec(k)?.[1];
    if (lang) m.set(k, faces.get(`${lang.toUpperCase()}/${v}`) ?? `?${v}`);
  }
  return m;
}

function compareItem(kind, id, ours, theirs, errors, faces = null) {
  const rules = READ[kind] || [];
  const a = faces ? facesOf(ours, faces.ours) : flatten(ours);
  const b = faces ? facesOf(theirs, faces.theirs) : flatten(theirs);
  for (const [k, v] of b) {
    if (!a.has(k) || !rules.some((r) => r.test(k)) || excused(kind, k, a)) continue;
    if (a.get(k) !== v) errors.push(`${kind} ${id} ${k}: ours ${a.get(k)}, the word processor's ${v}`);
  }
  for (const [k] of a) if (rules.some((r) => r.test(k)) && !b.has(k) && /^\/(bold|italic|supscript|subscript)$/.test(k)) errors.push(`${kind} ${id} ${k}: ours only`);
  for (const [k] of b) if (rules.some((r) => r.test(k)) && !a.has(k) && /^\/(bold|italic|supscript|subscript)$/.test(k)) errors.push(`${kind} ${id} ${k}: theirs only`);
  const same = a.size === b.size && [...b].every(([k, v]) => a.get(k) === v || excused(kind, k, a));
  return same;
}

// Item counts must match the itemCnt (and fontCnt) the header declares.
function checkCounts(head, where) {
  const ref = child(head, 'refList');
  assert.ok(ref, `${where}: refList`);
  for (const list of ref.children) {
    if (typeof list === 'string') continue;
    const n = list.children.filter((c) => typeof c !== 'string').length;
    assert.equal(Number(list.attrs.itemCnt), n, `${where}: ${list.local} itemCnt`);
  }
  for (const ff of kids(child(ref, 'fontfaces'), 'fontface')) assert.equal(Number(ff.attrs.fontCnt), kids(ff, 'font').length, `${where}: fontCnt ${ff.attrs.lang}`);
  assert.equal(Number(head.attrs.secCnt) > 0, true, `${where}: secCnt`);
}

const pairs = readdirSync(PAIRS).filter((c) => existsSync(join(PAIRS, c, 'from.hwpx'))).sort();
let itemsAll = 0;
let itemsEqual = 0;

test('there are pairs to compare', () => {
  assert.ok(pairs.length >= 20, `pairs in ${PAIRS}`);
});

for (const c of pairs) {
  test(`${c}: header items equal the word processor's by id`, () => {
    const { xml } = headerPart(openHwp(readFileSync(join(PAIRS, c, 'from.hwp'))));
    const ours = parseXml(xml);
    checkCounts(ours, c);
    const zip = openZip(readFileSync(join(PAIRS, c, 'from.hwpx')));
    if (olderForm(zip)) asOlderForm(ours);
    const theirs = parseXml(zip.text('Contents/header.xml'));
    const a = items(ours);
    const b = items(theirs);
    const errors = [];
    const faceMap = (its) => new Map([...(its.get('font') || [])].map(([id, f]) => [id, f.attrs.face]));
    const faces = { ours: faceMap(a), theirs: faceMap(b) };
    // Fonts by id where both wrote as many per language; where the word
    // processor wrote fewer it left out unused ones: each of its faces must
    // still be ours.
    const perLang = (its, lang) => [...(its.get('font') || new Map()).keys()].filter((k) => k.startsWith(`${lang}/`));
    for (const lang of new Set([...faces.theirs.keys()].map((k) => k.split('/')[0]))) {
      const mine = perLang(a, lang);
      const theirsIds = perLang(b, lang);
      if (mine.length === theirsIds.length) continue;
      const have = new Set(mine.map((k) => faces.ours.get(k)));
      for (const k of theirsIds) if (!have.has(faces.theirs.get(k))) errors.push(`font ${k}: ${faces.theirs.get(k)} missing`);
      for (const k of [...theirsIds, ...mine]) {
        a.get('font').delete(k);
        b.get('font').delete(k);
      }
    }
    for (const [kind, byId] of b) {
      const mine = a.get(kind) || new Map();
      if (mine.size !== byId.size) errors.push(`${kind}: ${mine.size} items, the word processor's ${byId.size}`);
      for (const [id, el] of byId) {
        const m = mine.get(id);
        itemsAll++;
        if (!m) {
          errors.push(`${kind} ${id}: missing`);
          continue;
        }
        if (kind === 'numbering' || kind === 'bullet') {
          // Paragraph heads by level, for the levels both write.
          const heads = new Map(kids(m, 'paraHead').map((h) => [h.attrs.level, h]));
          for (const h of kids(el, 'paraHead')) if (heads.has(h.attrs.level)) compareItem('paraHead', `${kind} ${id} level ${h.attrs.level}`, heads.get(h.attrs.level), h, errors);
        }
        if (compareItem(kind, id, m, el, errors, kind === 'charPr' ? faces : null)) itemsEqual++;
      }
    }
    for (const n of ['beginNum']) assert.deepEqual({ ...child(ours, n).attrs }, { ...child(theirs, n).attrs }, `${c}: ${n}`);
    assert.equal(ours.attrs.secCnt, theirs.attrs.secCnt, `${c}: secCnt`);
    assert.deepEqual(errors, [], `${c}: ${errors.slice(0, 20).join('; ')}`);
  });
}

// The floor is the share measured when it was set: a fall fails.
const HEADER_ITEMS_EQUAL_FLOOR = 99.2;
test('share of header items equal in every attribute', () => {
  assert.ok(itemsAll > 0);
  const percent = (100 * itemsEqual) / itemsAll;
  console.log(`header items equal in every attribute: ${itemsEqual}/${itemsAll} (${percent.toFixed(1)}%)`);
  assert.ok(percent >= HEADER_ITEMS_EQUAL_FLOOR, `${percent.toFixed(1)}% below the floor of ${HEADER_ITEMS_EQUAL_FLOOR}%`);
});

// Underline and strikeout bits of a character shape (underline kind 2-3,
// shape 4-7; strikeout 18-20, shape 26-29) as the word processor writes
// them: real documents carry kind 2 / shape 15 and strikeout shape 15 on
// text it shows plain.
test('underline and strikeout bits convert as the word processor writes them', async () => {
  const hwp = openHwp(readFileSync(join(PAIRS, 'table', 'from.hwp')));
  const bits = ({ kind = 0, shape = 0, strike = 0, sshape = 0 }) => ((kind << 2) | (shape << 4) | (strike << 18) | (sshape << 26)) >>> 0;
  // [bits, underline type/shape, strikeout shape]
  const cases = [
    [{}, 'NONE/SOLID', 'NONE'],
    [{ kind: 2, shape: 15, strike: 1, sshape: 15 }, 'NONE/SOLID', 'NONE'],
    [{ kind: 1, strike: 1, sshape: 15 }, 'BOTTOM/SOLID', 'NONE'],
    [{ kind: 2, shape: 15 }, 'NONE/SOLID', 'NONE'],
    [{ kind: 1, shape: 2 }, 'BOTTOM/DASH', 'NONE'],
    [{ kind: 3, shape: 1 }, 'TOP/DOT', 'NONE'],
    [{ kind: 2 }, 'CENTER/SOLID', 'NONE'],
    [{ strike: 1 }, 'NONE/SOLID', 'SOLID'],
    [{ strike: 1, sshape: 2 }, 'NONE/SOLID', 'DASH'],
  ];
  for (const [b, underline, strikeout] of cases) {
    const docInfo = hwp.docInfo.map((r) => ({ ...r }));
    const i = docInfo.findIndex((r) => r.tag === TAG.CHAR_SHAPE);
    const data = Buffer.from(docInfo[i].data);
    data.writeUInt32LE(((data.readUInt32LE(46) & 0xc3e3ff03) | bits(b)) >>> 0, 46);
    docInfo[i] = { ...docInfo[i], data };
    const cp = kids(child(child(parseXml(headerPart({ ...hwp, docInfo }).xml), 'refList'), 'charProperties'), 'charPr')[0];
    const ul = child(cp, 'underline').attrs;
    assert.deepEqual([`${ul.type}/${ul.shape}`, child(cp, 'strikeout').attrs.shape], [underline, strikeout], JSON.stringify(b));
  }
  // The word processor's own HWPX spells such a strikeout "3D" and shows the
  // text plain: no line is drawn.
  const doc = await openDocument(join(HWPX, 'form_002.hwpx'));
  assert.equal(doc.charPr(78).strike, null);
});

// Every HWP fixture, of every version: the header parses, counts hold and
// ids are one to one with the DocInfo records.
test('every HWP fixture gives a header that parses, with its declared counts', () => {
  let done = 0;
  for (const f of hwpFiles(HWP)) {
    const where = relative(HWP, f);
    let hwp;
    try {
      hwp = openHwp(readFileSync(f));
    } catch (e) {
      if (e instanceof BridgeError) continue; // refused by design (password, DRM)
      throw e;
    }
    const { xml, ctx, losses } = headerPart(hwp);
    const head = parseXml(xml);
    checkCounts(head, where);
    const ref = child(head, 'refList');
    assert.equal(kids(child(ref, 'charProperties'), 'charPr').length, ctx.counts.charShapes, `${where}: character shapes`);
    assert.equal(kids(child(ref, 'paraProperties'), 'paraPr').length, ctx.counts.paraShapes, `${where}: paragraph shapes`);
    assert.equal(kids(child(ref, 'borderFills'), 'borderFill')[0]?.attrs.id ?? '1', '1', `${where}: border fills count from 1`);
    assert.equal(ctx.binItems.length, ctx.counts.binData, `${where}: binary items`);
    for (const [name, n] of losses) assert.ok(/[가-힣]/.test(name) && n > 0, `${where}: loss ${name}`);
    done++;
  }
  assert.ok(done >= 50, `${done} HWP fixtures read`);
});

// Older versions write shorter records, and a damaged file may cut any of
// them short or give counts that lie: the header still parses, with what
// could be read.
test('records cut short and counts that lie still give a header that parses', () => {
  const hwp = openHwp(readFileSync(join(HWP, 'hwplib', 'basic', 'etc.hwp')));
  const cuts = [(d) => d.subarray(0, 0), (d) => d.subarray(0, d.length >> 1), (d) => d.subarray(0, d.length - 1)];
  for (const cut of cuts) {
    const docInfo = hwp.docInfo.map((r) => ({ ...r, data: cut(r.data) }));
    const head = parseXml(headerPart({ ...hwp, docInfo }).xml);
    checkCounts(head, 'cut');
  }
  const counted = (value) => hwp.docInfo.map((r) => (r.tag === TAG.ID_MAPPINGS ? { ...r, data: Buffer.alloc(r.data.length, value) } : r));
  checkCounts(parseXml(headerPart({ ...hwp, docInfo: counted(0x7f) }).xml), 'counts too large');
  const { xml, losses } = headerPart({ ...hwp, docInfo: counted(0) });
  checkCounts(parseXml(xml), 'counts of zero');
  assert.ok(losses.get('글꼴') > 0, 'faces without a language are counted as lost');
});
