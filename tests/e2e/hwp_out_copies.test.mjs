// The HWP copy of form_fill on every HWPX document we hold: the word
// processor's own packages, both sides of the pairs and the real documents
// from outside (an HWP form among them). Each copy is read
// back and compared with the HWPX result as the product does; the table
// says which pass. Those that pass must keep passing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { FIXTURES, SOURCE, connect, sandbox } from './harness.mjs';

const HWP = process.env.ZL_HWP_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwp');
const PAIRS = join(HWP, 'pairs');
const REAL = resolve(SOURCE, 'tests', 'data', 'fixtures', 'real');

const docs = [
  ...readdirSync(FIXTURES).filter((f) => f.endsWith('.hwpx')).sort().map((f) => [f, join(FIXTURES, f)]),
  ...readdirSync(PAIRS).sort().filter((c) => existsSync(join(PAIRS, c, 'from.hwpx'))).map((c) => [`pairs/${c}`, join(PAIRS, c, 'from.hwpx')]),
  ...readdirSync(REAL).filter((f) => /\.hwpx?$/.test(f)).sort().map((f) => [`real/${f}`, join(REAL, f)]),
];

// The documents whose copy passes today.
const PASSING = new Set([
  '30_table_merge_min.hwpx',
  'A_form.hwpx',
  'Skeleton.hwpx',
  'blank_form_1-2hak.hwpx',
  'form_002.hwpx',
  'hwpxlib_SimpleTable.hwpx',
  'hwpxlib_Table.hwpx',
  'hwpxlib_blank.hwpx',
  'seoul_sihaengmun.hwpx',
  'pairs/Multi_Run',
  'pairs/arc',
  'pairs/bookmark',
  'pairs/button',
  'pairs/check_button',
  'pairs/combo_box',
  'pairs/compose',
  'pairs/connect_line',
  'pairs/container',
  'pairs/curve',
  'pairs/dutmal',
  'pairs/editor',
  'pairs/ellipse',
  'pairs/equation',
  'pairs/field',
  'pairs/footnote_endnote',
  'pairs/header_footer',
  'pairs/hidden_comment',
  'pairs/line',
  'pairs/new_number',
  'pairs/ole',
  'pairs/page_hiding',
  'pairs/page_num',
  'pairs/picture',
  'pairs/polygon',
  'pairs/radio_button',
  'pairs/rectangle',
  'pairs/space_linebreak',
  'pairs/table',
  'pairs/textart',
  'pairs/빈파일',
  'pairs/여러섹션',
  'real/district_rfp.hwpx',
  'real/government_award_forms.hwp',
  'real/legislative_notice.hwpx',
  'real/project_plan_template.hwpx',
  'real/wildlife_system_rfp_hwpx_named_hwp.hwp',
  'real/work_report.hwp',
]);

// The copies are independent of each other: four servers, each in folders
// of its own, share the documents, where one alone took minutes.
const SERVERS = 4;

test('every document gets an HWP copy; the table says which pass the read-back check', async (t) => {
  const rows = new Array(docs.length);
  await Promise.all(Array.from({ length: SERVERS }, async (_, w) => {
    const { home, env } = sandbox(t);
    mkdirSync(join(home, 'Downloads'));
    const { client } = await connect(t, { env });
    for (let i = w; i < docs.length; i += SERVERS) {
      const [name, path] = docs[i];
      const input = join(home, 'Downloads', `문서${i}.${path.endsWith('.hwp') ? 'hwp' : 'hwpx'}`);
      copyFileSync(path, input);
      const r = await client.callTool({ name: 'form_fill', arguments: { path: input, values: {}, out_name: `결과${i}`, also_hwp: true } }, undefined, { timeout: 300000 });
      const text = r.content?.[0]?.text ?? '';
      assert.ok(!r.isError, `${name}: ${text}`);
      const line = text.slice(text.indexOf('HWP 저장'));
      rows[i] = { name, pass: /\(HWP 검사 통과\)$/.test(text), line };
    }
  }));
  const passing = rows.filter((r) => r.pass).length;
  console.log(`HWP copies passing the read-back check: ${passing}/${rows.length}\n${rows.map((r) => `  ${r.pass ? 'pass' : 'FAIL'} ${r.name}${r.pass ? '' : `: ${r.line.replace(/\s+/g, ' ')}`}`).join('\n')}`);
  for (const r of rows) if (PASSING.has(r.name)) assert.ok(r.pass, `${r.name}: ${r.line}`);
});
