// The bridge on documents made outside the project: the Markdown keeps
// every paragraph of the document's own text, in reading order; a document
// saved by the word processor both as HWP and as HWPX lays out in as many
// pages from either as the word processor broke it into; captions, text
// boxes and every table of a page are drawn.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
const FIXTURES = join(SOURCE, 'tests', 'data', 'fixtures');
const HWP = process.env.ZL_HWP_FIXTURES_DIR || join(FIXTURES, 'hwp');
const PAIRS = join(HWP, 'pairs');
const { openDocument, sectionParagraphs } = await import('../package/doc.mjs');
const { toMarkdown } = await import('../draw/markdown.mjs');
const { Paginator, measurePages } = await import('../draw/pages.mjs');
const { pageSvg } = await import('../draw/svg.mjs');
const { storedPages, lineBreaks } = await import('./stored_pages.mjs');
const { child, kids, findAll, parseXml } = await import('../package/xml.mjs');
const { isHwpBinary } = await import('../package/doc.mjs');
const { openHwp } = await import('../hwp/read/hwpfile.mjs');
const { hwpToPackage } = await import('../hwp/read/tohwpx.mjs');
const { TAG } = await import('../hwp/records.mjs');

function documents(dir, out = []) {
  for (const n of readdirSync(dir).sort()) {
    const p = join(dir, n);
    if (statSync(p).isDirectory()) documents(p, out);
    else if (/\.hwpx?$/i.test(n)) out.push(p);
  }
  return out;
}

// The fixtures split once for good into the half that widths and rules
// read from stored line breaks may be fitted on ('fitted') and the half
// they are only judged on ('held back'): by the first byte of the SHA-256
// of the path under the fixtures folder ('/' between folders), even or odd.
function half(f) {
  const name = relative(FIXTURES, f).split(sep).join('/');
  return createHash('sha256').update(name).digest()[0] & 1 ? 'held back' : 'fitted';
}
const HALVES = ['fitted', 'held back'];
const share = (a, b) => `${a}/${b} (${((100 * a) / b).toFixed(2)}%)`;

// What the word processor shows of a paragraph, as its XML holds it: the
// text of its runs and its automatic numbers, without what it holds in
// sub-lists (cells, captions, text boxes, notes, headers), which are
// paragraphs of their own. A note's own number is its Markdown label.
const NESTED = new Set(['subList', 'tbl', 'drawText', 'caption', 'footNote', 'endNote', 'header', 'footer', 'hiddenComment', 'memo']);
function ownText(p) {
  let s = '';
  const walk = (el) => {
    for (const c of el.children) {
      if (typeof c === 'string' || NESTED.has(c.local)) continue;
      if (c.local === 't') for (const x of c.children) s += typeof x === 'string' ? x : x.children.filter((y) => typeof y === 'string').join('');
      else if (c.local === 'autoNum') s += /NOTE$/.test(c.attrs.numType || '') ? '' : c.attrs.num ?? '';
      else walk(c);
    }
  };
  walk(p);
  return s;
}

// Every paragraph of the document's text, hidden comments and memos (which
// the word processor does not show) left out.
function allParagraphs(el, out = []) {
  for (const c of el.children) {
    if (typeof c === 'string' || c.local === 'hiddenComment' || c.local === 'memo') continue;
    if (c.local === 'p') out.push(c);
    allParagraphs(c, out);
  }
  return out;
}

// Compared without white space, Markdown escapes, line breaks in cells and
// footnote labels.
const squeeze = (s) => s.replace(/\\\|/g, '|').replace(/<br>/g, '').replace(/\[\^(미주)?\d+\]:?/g, '').replace(/[\s\u00a0\u3000]+/g, '');

// The paragraphs of `reference` missing from the Markdown of `doc`, and
// the top-level paragraphs found out of order.
function missing(reference, md) {
  const text = squeeze(md);
  const lost = [];
  const order = [];
  let at = 0;
  for (const sec of reference.sections) {
    const top = new Set(sectionParagraphs(sec));
    for (const p of allParagraphs(sec)) {
      const s = squeeze(ownText(p));
      if (!s) continue;
      if (!text.includes(s)) lost.push(ownText(p).slice(0, 50));
      else if (top.has(p)) {
        const k = text.indexOf(s, at);
        if (k < 0) order.push(ownText(p).slice(0, 50));
        else at = k + s.length;
      }
    }
  }
  return { lost, order, count: reference.sections.reduce((n, sec) => n + allParagraphs(sec).filter((p) => squeeze(ownText(p))).length, 0) };
}

test('the Markdown of every HWP and HWPX fixture keeps every paragraph, in reading order', async () => {
  const files = documents(FIXTURES);
  assert.ok(files.length > 100, `documents under ${FIXTURES}`);
  let total = 0;
  let kept = 0;
  let worst = { share: 2, name: '' };
  const faults = [];
  for (const f of files) {
    const doc = await openDocument(f);
    // An HWP saved by the word processor also as HWPX is held against the
    // paragraphs of that HWPX, not against our own reading of it.
    const pairHwpx = f.endsWith('from.hwp') && join(dirname(f), 'from.hwpx');
    const reference = pairHwpx && existsSync(pairHwpx) && !f.includes('여러섹션') ? await openDocument(pairHwpx) : doc;
    const { lost, order, count } = missing(reference, toMarkdown(doc));
    total += count;
    kept += count - lost.length;
    const share = count ? (count - lost.length) / count : 1;
    if (count && share < worst.share) worst = { share, name: `${relative(FIXTURES, f)} (${count - lost.length}/${count})` };
    if (lost.length || order.length) faults.push(`${relative(FIXTURES, f)}: lost ${JSON.stringify(lost.slice(0, 3))} out of order ${JSON.stringify(order.slice(0, 3))}`);
  }
  console.log(`문단 보존: ${kept}/${total} (${((100 * kept) / total).toFixed(2)}%), 문서 ${files.length}개, 가장 낮은 문서 ${worst.name} ${(100 * worst.share).toFixed(2)}%`);
  // The floor: every paragraph of every document.
  assert.equal(worst.share, 1, worst.name);
  assert.deepEqual(faults, []);
});

// Captions in an HWP file's records: a LIST_HEADER among the children of a
// table's, drawing's or equation's control before the object's own record.
const CAPTIONED = { 'tbl ': TAG.TABLE, 'gso ': TAG.SHAPE_COMPONENT, eqed: TAG.EQEDIT };
function recordCaptions(hwp) {
  let n = 0;
  for (const recs of hwp.sections) {
    recs.forEach((r, i) => {
      const own = r.tag === TAG.CTRL_HEADER && CAPTIONED[String.fromCharCode(r.data[3], r.data[2], r.data[1], r.data[0])];
      for (let j = i + 1; own && j < recs.length && recs[j].level > r.level; j++) {
        if (recs[j].level !== r.level + 1) continue;
        if (recs[j].tag === own) break;
        if (recs[j].tag === TAG.LIST_HEADER) n++;
      }
    });
  }
  return n;
}

test('every caption of every HWP fixture reaches the package and the Markdown', async () => {
  const files = documents(FIXTURES).filter((f) => /\.hwp$/i.test(f) && isHwpBinary(readFileSync(f)));
  let stored = 0;
  let kept = 0;
  const faults = [];
  for (const f of files) {
    const buf = readFileSync(f);
    const n = recordCaptions(openHwp(buf));
    const md = squeeze(toMarkdown(await openDocument(f)));
    const { files: parts } = hwpToPackage(buf);
    const ours = [...parts].filter(([k]) => /^Contents\/section\d+\.xml$/.test(k)).flatMap(([, xml]) => findAll(parseXml(xml), 'caption'));
    const shown = ours.filter((c) => md.includes(squeeze(findAll(c, 'p').map(ownText).join(''))));
    stored += n;
    kept += Math.min(n, shown.length);
    if (shown.length !== n) faults.push(`${relative(FIXTURES, f)}: ${shown.length} of ${n}`);
  }
  console.log(`캡션 보존: ${kept}/${stored}, HWP 문서 ${files.length}개`);
  assert.ok(stored >= 12, `captions in the records: ${stored}`);
  // The floor: every caption.
  assert.equal(kept, stored, faults.join('; '));
  assert.deepEqual(faults, []);
});

// Older documents keep their preview picture as a GIF; the package takes
// it as a PNG of the same size whose chunks check.
test('every GIF preview of an HWP fixture reaches the package as a PNG', async () => {
  const { crc32 } = await import('../base.mjs');
  assert.equal(crc32(Buffer.from('123456789')), 0xcbf43926);
  const faults = [];
  let gifs = 0;
  for (const f of documents(FIXTURES).filter((n) => /\.hwp$/i.test(n))) {
    const buf = readFileSync(f);
    if (!isHwpBinary(buf)) continue;
    const gif = openHwp(buf).streams.get('PrvImage');
    if (!gif || gif.toString('latin1', 0, 4) !== 'GIF8') continue;
    gifs++;
    const png = hwpToPackage(buf).files.get('Preview/PrvImage.png');
    const size = png && png.toString('latin1', 12, 16) === 'IHDR' ? [png.readUInt32BE(16), png.readUInt32BE(20)] : null;
    let bad = !size || JSON.stringify(size) !== JSON.stringify([gif.readUInt16LE(6), gif.readUInt16LE(8)]);
    for (let at = 8; !bad && at < png.length; ) {
      const len = png.readUInt32BE(at);
      bad = crc32(png.subarray(at + 4, at + 8 + len)) !== png.readUInt32BE(at + 8 + len);
      at += 12 + len;
    }
    if (bad) faults.push(`${relative(FIXTURES, f)}: ${size ? `${size.join('x')}, chunks do not check` : 'no PNG'}`);
  }
  console.log(`GIF 미리보기 → PNG: ${gifs - faults.length}/${gifs}`);
  assert.ok(gifs >= 10, `GIF previews in the fixtures: ${gifs}`);
  assert.deepEqual(faults, []);
});

test('control data of every HWP fixture: every record that reads is carried through HWPX and back, any other named lost, none added', async () => {
  const { hwpxToHwp } = await import('../hwp/write/tohwp.mjs');
  const { zipBuffer } = await import('../package/zipwrite.mjs');
  const { recordSet } = await import('../hwp/paramset.mjs');
  const { placed, withTableControlData, REAL_CONTROL_DATA } = await import('./hwp_in_files.mjs');
  const files = documents(FIXTURES).filter((f) => /\.hwp$/i.test(f) && isHwpBinary(readFileSync(f)));
  // Real forms' table settings, each put in a small document.
  const made = Object.entries(REAL_CONTROL_DATA).map(([name, data]) => [name, withTableControlData(data)]);
  let stored = 0;
  let read = 0;
  let carried = 0;
  let lost = 0;
  let added = 0;
  const faults = [];
  for (const [f, buf] of [...files.map((f) => [relative(FIXTURES, f), readFileSync(f)]), ...made]) {
    const hwp = openHwp(buf);
    const before = placed(hwp, [TAG.CTRL_DATA]);
    const reads = hwp.sections.flat().filter((r) => r.tag === TAG.CTRL_DATA && recordSet(r.data)).length;
    const pkg = hwpToPackage(buf);
    const named = pkg.losses.filter((x) => x === '개체 데이터').length;
    const back = placed(openHwp(hwpxToHwp(zipBuffer(pkg.files)).data), [TAG.CTRL_DATA]);
    let kept = 0;
    for (const r of before) {
      const at = back.indexOf(r);
      if (at >= 0) {
        back.splice(at, 1);
        kept += 1;
      }
    }
    // What is left was not in the source.
    if (back.length) faults.push(`${f}: ${back.length} added: ${back.slice(0, 2).join(', ')}`);
    added += back.length;
    stored += before.length;
    read += reads;
    carried += kept;
    lost += named;
    if (kept !== reads || kept + named !== before.length) faults.push(`${f}: ${kept} carried, ${reads} read, ${named} named lost of ${before.length}`);
  }
  console.log(`개체 데이터 레코드: ${carried}/${read} 옮김 (읽히는 것), ${lost} 잃음으로 표시, ${added} 더함, 전체 ${stored}, HWP 문서 ${files.length}개와 실제 표 설정 ${made.length}개`);
  // The floors: the records seen (the fixtures' and the real tables'), every one of the real tables' carried.
  assert.ok(stored >= 36 + made.length, `control-data records: ${stored}`);
  assert.ok(carried >= 36 + made.length, `carried: ${carried}`);
  // The floor: every record that reads is carried; none goes unnamed.
  assert.deepEqual(faults, []);
});

test('a document saved both ways lays out in as many pages from either, the word processor\'s', async () => {
  const rows = [];
  let agree = 0;
  const pairs = readdirSync(PAIRS).filter((c) => existsSync(join(PAIRS, c, 'from.hwpx'))).sort();
  for (const c of pairs) {
    const [hwp, hwpx] = [await openDocument(join(PAIRS, c, 'from.hwp')), await openDocument(join(PAIRS, c, 'from.hwpx'))];
    const [a, b] = [measurePages(hwp).length, measurePages(hwpx).length];
    if (a === b) agree++;
    else rows.push(`${c}: HWP ${a}, HWPX ${b}`);
  }
  console.log(`쪽 수가 같은 짝: ${agree}/${pairs.length}\n${rows.map((r) => `  ${r}`).join('\n')}`);
  assert.deepEqual(rows, []);
  // The two outside pairs; a request for proposals whose table of
  // contents sets its page numbers' right tab past the cell's edge and
  // whose second section starts with a page break; forms whose tables run
  // over several pages, one of them starting right after the table before
  // it, one below a line of text of its own paragraph; a request for
  // proposals with footnotes, spaced headings at page feet and tables that
  // run over pages with the next paragraph right below their end.
  const outside = [['club_application/from.hwp', 12], ['club_application/from.hwpx', 12], ['table_captions/from.hwp', 1], ['table_captions/from.hwpx', 1]]
    .map(([f, n]) => [join(PAIRS, f), n])
    .concat([['district_rfp.hwpx', 39], ['government_award_forms.hwp', 13], ['legislative_notice.hwpx', 6], ['wildlife_system_rfp_hwpx_named_hwp.hwp', 93]].map(([f, n]) => [join(FIXTURES, 'real', f), n]));
  for (const [f, pages] of outside) {
    const doc = await openDocument(f);
    assert.equal(storedPages(doc).length, pages, `${f}: the stored lines`);
    assert.equal(measurePages(doc).length, pages, `${f}: our layout`);
  }
});

// Where our own breaking (stored lines left aside) breaks lines, judged by
// the line layout the word processor stored in every fixture that has one:
// the body's and the cells' paragraphs, each break after a paragraph's
// first line; over the fitted and the held-back half apart.
test('lines break where the stored line layout breaks them', async () => {
  const by = Object.fromEntries(HALVES.map((h) => [h, { agree: 0, breaks: 0 }]));
  let worst = { share: 2, name: '' };
  for (const f of documents(FIXTURES)) {
    const r = lineBreaks(await openDocument(f));
    if (!r.breaks) continue;
    by[half(f)].agree += r.agree;
    by[half(f)].breaks += r.breaks;
    const part = r.agree / r.breaks;
    if (r.breaks >= 20 && part < worst.share) worst = { share: part, name: `${relative(FIXTURES, f)} (${r.agree}/${r.breaks})`, para: r.worst };
  }
  const agree = by.fitted.agree + by['held back'].agree;
  const breaks = by.fitted.breaks + by['held back'].breaks;
  console.log(`저장된 줄 나눔과 같은 곳: ${share(agree, breaks)}, 맞춘 쪽 ${share(by.fitted.agree, by.fitted.breaks)}, 남겨 둔 쪽 ${share(by['held back'].agree, by['held back'].breaks)}, 가장 낮은 문서 ${worst.name}`);
  assert.ok(breaks > 2000 && by.fitted.breaks > 400 && by['held back'].breaks > 1500, `${breaks} breaks`);
  // The floors: measured 58.8%, the fitted half 52.7%, the held-back half
  // 60.3% (all 10% with a quarter-em space for every face, no condense
  // share, Latin words apart from their Korean endings, middle dots a full
  // em wide).
  // The lowest document's paragraph whose breaks disagree most: the line
  // starts the word processor stored and ours.
  const para = worst.para?.off ? `; in ${worst.name} a paragraph with ${worst.para.off} breaks apart, stored ${JSON.stringify(worst.para.stored)}, ours ${JSON.stringify(worst.para.ours)}` : '';
  assert.ok(agree / breaks >= 0.58, `${agree}/${breaks}${para}`);
  assert.ok(by.fitted.agree / by.fitted.breaks >= 0.52, `fitted ${by.fitted.agree}/${by.fitted.breaks}`);
  assert.ok(by['held back'].agree / by['held back'].breaks >= 0.6, `held back ${by['held back'].agree}/${by['held back'].breaks}`);
});

// A fixture opened, laid out and drawn, and its stored pages read, once for
// the two tests below that look at every fixture's pages: the Paginator
// `pg`, its `pages`, and `stored` (storedPages). Laying out reads the
// document and leaves it as it is.
const laidOutFiles = new Map();
async function laidOut(f) {
  if (!laidOutFiles.has(f)) {
    const doc = await openDocument(f);
    const pg = new Paginator(doc);
    const pages = pg.run();
    laidOutFiles.set(f, { doc, pg, pages, stored: storedPages(doc) });
  }
  return laidOutFiles.get(f);
}

// Every page of every fixture as drawn: no text stands off the paper, past
// any of its four edges, and no page draws nothing (no text, no picture)
// but as many as the line layout the word processor stored leaves blank.
// Both figures have the floor 0.
test('drawn text stays on the paper and no empty page is drawn that the stored layout does not make', async () => {
  const files = documents(FIXTURES);
  let pages = 0;
  let compared = 0;
  const off = [];
  const blank = [];
  const draws = (p) => p.items.some((t) => ((t.k === 'text' || t.k === 'control') && t.s.trim()) || t.k === 'image');
  for (const f of files) {
    const { pages: laid, stored } = await laidOut(f);
    pages += laid.length;
    laid.forEach((p, i) => {
      const out = p.items.filter((t) => t.k === 'text' && t.s.trim() && (t.y - t.size < 0 || t.y > p.height || t.x < 0 || t.x + t.w > p.width));
      if (out.length) off.push(`${relative(FIXTURES, f)} p${i + 1}: ${out.length}, ${JSON.stringify(out[0])}`);
    });
    if (!stored) continue;
    compared++;
    const extra = laid.filter((p) => !draws(p)).length - stored.filter((p) => p.blank).length;
    if (extra > 0) blank.push(`${relative(FIXTURES, f)}: ${extra}`);
  }
  console.log(`쪽 밖으로 나간 글이 있는 쪽: ${off.length}/${pages} (하한 0)\n저장된 배치에 없는 빈 쪽: ${blank.length} (문서 ${compared}개 비교, 하한 0)`);
  assert.ok(pages > 300 && compared > 50, `${pages} pages, ${compared} documents with stored lines`);
  assert.deepEqual(off, [], off.join('\n'));
  assert.deepEqual(blank, [], blank.join('\n'));
});

// A table in a cell that the word processor set 193 above its paragraph,
// the offset stored as an unsigned number: drawn once, on the paper, not
// billions of units below.
test('a table at a negative offset is drawn on the paper', async () => {
  const { pages } = await laidOut(join(FIXTURES, 'real', 'legislative_notice.hwpx'));
  const at = pages.flatMap((p, i) => p.items.filter((t) => t.k === 'text' && t.s.startsWith('노선번호 구성')).map((t) => ({ ...t, page: i, p })));
  assert.equal(at.length, 1);
  const [t] = at;
  assert.ok(t.y - t.size >= 0 && t.y <= t.p.height && t.x >= 0 && t.x + t.w <= t.p.width, JSON.stringify(t));
});

// Headers and footers stand in their areas of the page, between the paper's
// margin and the body, and footnotes at the body's foot, on the paper; the
// stored layout counts their pages as showing text.
test('headers, footers and footnotes are drawn in their areas', async () => {
  const { sectionGeometry } = await import('../draw/pages.mjs');
  const areas = {
    head: (g) => [g.head.y, g.head.y + g.head.h],
    foot: (g) => [g.foot.y, g.foot.y + g.foot.h],
    notes: (g) => [g.bottom - 3000, g.bottom],
  };
  const cases = [
    ...['hwp', 'hwpx'].map((x) => [join(PAIRS, 'header_footer', `from.${x}`), [['header2', 'head'], ['풋터', 'foot']]]),
    ...['hwp', 'hwpx'].map((x) => [join(PAIRS, 'footnote_endnote', `from.${x}`), [['1) 12345', 'notes']]]),
    [join(HWP, 'hwplib', 'basic', '각주미주.hwp'), [['<1>', 'notes'], ['<2>', 'notes']]],
  ];
  for (const [f, texts] of cases) {
    const { doc, pages, stored } = await laidOut(f);
    const g = sectionGeometry(doc.sections[0]);
    for (const [s, area] of texts) {
      const at = pages.flatMap((p) => p.items.filter((t) => t.k === 'text' && t.s.trim() === s).map((t) => ({ ...t, p })));
      assert.ok(at.length > 0, `${f}: ${s}`);
      const [y0, y1] = areas[area](g);
      for (const t of at) assert.ok(t.y > y0 && t.y <= y1 && t.x >= 0 && t.x + t.w <= t.p.width, `${f}: ${s} at ${t.x},${t.y}, ${area} ${y0}-${y1}`);
    }
    assert.ok(stored && stored.every((p) => !p.blank), `${f}: stored pages ${JSON.stringify(stored?.map((p) => p.blank))}`);
  }
});

// Where the stored line layout puts each top-level paragraph, over every
// document that has one, laid out on the lines each paragraph stores (as
// drawn) and with every line broken here (as the page measures are, and as
// a document without stored lines is): the share drawn on that page and
// the documents as long as the stored layout, for the fitted and the
// held-back half apart; the worst document named, and the real documents
// whose page count is not the stored one.
test('paragraphs are drawn on the pages the stored layout puts them on', async () => {
  const ways = { stored: '저장된 줄', own: '우리 줄 나눔' };
  const by = {};
  for (const w of Object.keys(ways)) for (const h of HALVES) by[`${w} ${h}`] = { paras: 0, on: 0, docs: 0, equal: 0 };
  let worst = { share: 2, name: '' };
  const counts = [];
  for (const f of documents(FIXTURES)) {
    const { doc, pg, stored } = await laidOut(f);
    if (!stored) continue;
    const own = new Paginator(doc, { own: true, draw: false });
    own.run();
    for (const [w, laid] of [['stored', pg], ['own', own]]) {
      const r = by[`${w} ${half(f)}`];
      let n = 0;
      let on = 0;
      stored.forEach((page, i) => {
        for (const p of page.paras) {
          n++;
          if (laid.paraPage.get(p) === i) on++;
        }
      });
      r.paras += n;
      r.on += on;
      r.docs++;
      if (laid.pages.length === stored.length) r.equal++;
      if (w === 'stored' && n && on / n < worst.share) worst = { share: on / n, name: `${relative(FIXTURES, f)} (${on}/${n})` };
      if (/[\\/](real|pairs)[\\/]/.test(f) && laid.pages.length !== stored.length) counts.push(`${ways[w]}: ${relative(FIXTURES, f)}: ${laid.pages.length} / ${stored.length}`);
    }
  }
  const rows = Object.entries(by).map(([k, r]) => {
    const [w, ...h] = k.split(' ');
    return `  ${ways[w]}, ${h.join(' ') === 'fitted' ? '맞춘 쪽' : '남겨 둔 쪽'}: 문단 ${share(r.on, r.paras)}, 쪽 수가 같은 문서 ${r.equal}/${r.docs}`;
  });
  const all = by['stored fitted'].on + by['stored held back'].on;
  const paras = by['stored fitted'].paras + by['stored held back'].paras;
  console.log(`저장된 쪽에 놓인 문단: ${share(all, paras)}, 가장 낮은 문서 ${worst.name}\n${rows.join('\n')}\n쪽 수가 저장된 배치와 다른 실제 문서: ${counts.length}\n${counts.map((c) => `  ${c}`).join('\n')}`);
  // The floors: what the layout reaches (measured on the stored lines
  // 99.70%, the worst document 181/184, the fitted half 1099/1099 and 65/65
  // documents, the held-back half 99.50% and 73/73; with every line broken
  // here the fitted half the same, the held-back half 99.32% and 72/73);
  // every real document has the stored page count either way.
  const floors = { 'stored fitted': [0.999, 65], 'stored held back': [0.995, 73], 'own fitted': [0.999, 65], 'own held back': [0.993, 72] };
  for (const [k, [part, equal]] of Object.entries(floors)) {
    const r = by[k];
    assert.ok(r.on / r.paras >= part && r.equal >= equal, `${k}: ${r.on}/${r.paras}, ${r.equal}/${r.docs}`);
  }
  assert.ok(paras > 2500, `${paras} paragraphs`);
  assert.ok(all / paras >= 0.997, `${all}/${paras}`);
  assert.ok(worst.share >= 0.98, worst.name);
  assert.deepEqual(counts, []);
});

// Rows grow as the word processor grows them: a table one of whose cells
// holds more lines than its stored height is as tall as the line its
// paragraph stored for it (laid out on the stored lines, so that only the
// rows' rule is checked). Then a weekly report whose remarks column is
// filled with values that wrap: each row grows, the text stays inside its
// cell, and the page's bottom moves down by what the rows grew, past the
// 3 px the page-push check forgives (a text box fixed at the foot of the
// page does not hide it).
test('rows grow with their lines, as the stored line layout shows, and the page bottom sees it', async () => {
  const { Layout } = await import('../draw/layout.mjs');
  const { paragraphAtoms, subParagraphs, tableCells } = await import('../package/doc.mjs');
  const segsOf = (p) => kids(child(p, 'linesegarray') || { children: [] }, 'lineseg').map((x) => x.attrs);
  let tables = 0;
  let worst = 0;
  for (const f of documents(FIXTURES)) {
    const doc = await openDocument(f);
    const L = new Layout(doc, { stored: true });
    for (const sec of doc.sections) {
      for (const p of sectionParagraphs(sec)) {
        const tbl = paragraphAtoms(p).filter((a) => a.t === 'obj' && a.kind === 'tbl' && child(a.el, 'pos')?.attrs.treatAsChar === '1');
        const segs = segsOf(p);
        if (tbl.length !== 1 || segs.length !== 1) continue;
        const t = L.table(tbl[0].el);
        const grown = t.cells.some((c) => {
          const last = subParagraphs(c.tc).flatMap(segsOf).at(-1);
          return last && Number(last.vertpos) + Number(last.vertsize) + c.m.t + c.m.b > c.hDecl;
        });
        if (!grown) continue;
        const om = child(tbl[0].el, 'outMargin')?.attrs || {};
        const want = Number(segs[0].vertsize) - Number(om.top || 0) - Number(om.bottom || 0);
        tables++;
        worst = Math.max(worst, Math.abs(t.height - want) / want);
      }
    }
  }
  console.log(`늘어난 칸이 있는 표: ${tables}개, 저장된 높이와의 차이 최대 ${(worst * 100).toFixed(3)}%`);
  assert.ok(tables >= 40, `${tables} tables`);
  assert.ok(worst < 0.001, `${worst}`);

  const doc = await openDocument(join(FIXTURES, 'real', 'work_report.hwp'));
  const before = measurePages(doc);
  const remarks = [];
  for (const tbl of findAll(doc.sections[0], 'tbl')) {
    for (const { tc, r, c } of tableCells(tbl)) {
      if (c !== 3 || r < 2) continue;
      // Written as the fill writes: the paragraph loses its stored lines.
      const para = subParagraphs(tc)[0];
      const run = kids(para, 'run')[0];
      run.children = [...run.children, { name: 'hp:t', local: 't', attrs: {}, children: ['담당자 확인 후 다음 주 재검토 예정'] }];
      para.children = para.children.filter((x) => x.local !== 'linesegarray');
      remarks.push(tc);
    }
  }
  assert.equal(remarks.length, 14);
  const after = measurePages(doc);
  const [page] = new Paginator(doc).run();
  const rows = page.items.filter((i) => i.k === 'cell' && Math.abs(i.x - 44792) < 2);
  for (const cell of rows) {
    const inside = page.items.filter((i) => i.k === 'text' && i.x >= cell.x && i.x < cell.x + cell.w && i.y > cell.y && i.y <= cell.y + cell.h);
    if (cell.h > 2200) assert.equal(inside.map((t) => t.s).join(''), '담당자 확인 후 다음 주 재검토 예정', `row at ${cell.y}`);
  }
  assert.equal(rows.filter((cell) => cell.h > 2200).length, 14);
  console.log(`비고 14칸을 채운 뒤 1쪽 아래 끝: ${before[0].bottom} → ${after[0].bottom} px`);
  assert.equal(after.length, before.length);
  assert.ok(after[0].bottom > before[0].bottom + 3, JSON.stringify([before, after]));
});

// The page-push check holds a form's page measures against its filled
// result's. A written paragraph has lost its stored lines, the others keep
// theirs in both. Two fills of every form among the fixtures that make
// nothing taller: a short value written into every empty cell, and every
// cell's own text written again as it stands. Neither moves a page's
// bottom by more than the 3 px the check forgives, nor changes a page count.
test('a fill that makes nothing taller pushes no page', async () => {
  const { paragraphAtoms, subParagraphs, tableCells } = await import('../package/doc.mjs');
  const fills = {
    short: (para, run) => {
      if (paragraphAtoms(para).length) return false;
      run.children = [...run.children, { name: 'hp:t', local: 't', attrs: {}, children: ['1'] }];
      return true;
    },
    same: (para) => paragraphAtoms(para).some((a) => a.t === 'text' && a.s.trim()),
  };
  for (const [name, write] of Object.entries(fills)) {
    let forms = 0;
    let cells = 0;
    const pushed = [];
    for (const f of documents(FIXTURES)) {
      const doc = await openDocument(f);
      const before = measurePages(doc);
      let written = 0;
      for (const sec of doc.sections) {
        for (const tbl of findAll(sec, 'tbl')) {
          for (const { tc } of tableCells(tbl)) {
            const para = subParagraphs(tc)[0];
            const run = para && kids(para, 'run')[0];
            if (!run || !child(para, 'linesegarray') || !write(para, run)) continue;
            para.children = para.children.filter((x) => x.local !== 'linesegarray');
            written++;
          }
        }
      }
      if (!written) continue;
      forms++;
      cells += written;
      const after = measurePages(doc);
      const moved = after.filter((p, i) => !before[i] || p.bottom > before[i].bottom + 3);
      if (moved.length || after.length !== before.length) pushed.push(`${relative(FIXTURES, f)}: ${before.length} → ${after.length} pages, ${moved.length} pushed`);
    }
    console.log(`채운 양식 (${name}): ${forms}개, 칸 ${cells}개, 밀린 쪽이 있는 양식 ${pushed.length}`);
    assert.ok(forms >= 20 && cells >= 500, `${name}: ${forms} forms, ${cells} cells`);
    assert.deepEqual(pushed, [], name);
  }
});

const drawnTexts = (page) => page.items.filter((i) => i.k === 'text').map((t) => t.s).join('');

test('captions, every table of a paragraph, text boxes and half-width brackets are drawn', async () => {
  for (const ext of ['hwp', 'hwpx']) {
    const doc = await openDocument(join(PAIRS, 'table_captions', `from.${ext}`));
    const [page] = new Paginator(doc).run();
    const texts = squeeze(drawnTexts(page));
    for (const cap of ['표1위캡션', '표2아래캡션', '표3왼쪽', '표4오른쪽', '표5왼쪽위', '표6오른쪽아래', '표7여백까지확대', '표8한줄로입력']) assert.ok(texts.includes(cap), `${ext}: ${cap}`);
    // Eight one-cell tables; the last paragraph holds two of them.
    const cells = page.items.filter((i) => i.k === 'cell');
    assert.equal(cells.length, 8, ext);
    // A caption above its table, one below it, one to its left.
    const textAt = (s) => page.items.filter((i) => i.k === 'text').find((i) => squeeze(i.s).includes(s));
    assert.ok(textAt('위캡션').y < cells[0].y, `${ext}: the top caption above its table`);
    assert.ok(textAt('아래캡션').y > cells[1].y + cells[1].h, `${ext}: the bottom caption below its table`);
    assert.ok(textAt('왼쪽').x < cells[2].x, `${ext}: the left caption left of its table`);
  }
  // Two text boxes of one group.
  const group = await openDocument(join(HWP, 'hwp-rs', 'group_with_draw_text.hwp'));
  assert.equal(squeeze(drawnTexts(new Paginator(group).run()[0])), '테스트1테스트2');
  // A table of contents: the page number after a right tab stands apart
  // at the cell's right edge, not stretched with its title over the tab.
  const rfp = await openDocument(join(FIXTURES, 'real', 'district_rfp.hwpx'));
  const toc = new Paginator(rfp).run()[1].items.filter((i) => i.k === 'text');
  const title = toc.find((i) => i.s.includes('과업안내'));
  const number = toc.find((i) => i.s.trim() === '1');
  assert.ok(title && number && number.x > title.x + title.w + 20000, JSON.stringify([title, number]));
  // ｢수여증명서｣: no Korean font has the half-width brackets.
  const awards = await openDocument(join(FIXTURES, 'real', 'government_award_forms.hwp'));
  const pages = new Paginator(awards).run();
  const at = pages.findIndex((p) => drawnTexts(p).includes('\uff62수여증명서\uff63'));
  assert.ok(at >= 0);
  const svg = pageSvg(awards, pages[at]);
  assert.match(svg, /\u300c수여증명서\u300d/);
  assert.doesNotMatch(svg, /[\uff62\uff63]/);
  assert.match(svg, /font-family="[^"]*DejaVu Sans/);
});
