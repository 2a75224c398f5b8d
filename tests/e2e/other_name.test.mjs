// A document under the other format's name, through the real executable
// and MCP client: an HWPX package published as ".hwp" (a real download)
// reads, lists its slots and fills as the package it is, the result saved
// as ".hwpx"; HWP content under an ".hwpx" name is refused by every tool
// with one sentence that says what it is.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { SOURCE, connect, sandbox } from './harness.mjs';
import { HWP_FIXTURES } from '../../bridge/tests/hwp_in_files.mjs';

const NAMED_HWP = join(SOURCE, 'tests', 'data', 'fixtures', 'real', 'wildlife_system_rfp_hwpx_named_hwp.hwp');
const LONG = { timeout: 300000 };

test('an HWPX package named .hwp lists its slots, fills and reads as the package it is', async (t) => {
  const { work, env } = sandbox(t);
  const form = join(work, '제안요청서.hwp');
  copyFileSync(NAMED_HWP, form);
  copyFileSync(NAMED_HWP, join(work, '같은 문서.hwpx'));
  const { client, errors } = await connect(t, { env });
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, LONG);

  const slots = await call('form_slots', { path: '제안요청서.hwp' });
  const text = slots.content[0].text;
  assert.ok(!slots.isError, text);
  // The package is read where it lies, as under its own name: no converted copy.
  const same = await call('form_slots', { path: '같은 문서.hwpx' });
  assert.deepEqual(text.split('\n').slice(1), same.content[0].text.split('\n').slice(1));
  assert.equal(text.split('\n')[0], `파일: ${form}`);
  assert.equal(existsSync(join(work, '.변환')), false);

  const slot = text.match(/^(S\d+)\tput\t/m)?.[1];
  assert.ok(slot, text.slice(0, 400));
  const fill = await call('form_fill', { path: form, values: { [slot]: '홍길동' }, out_name: '제안요청서_작성' });
  const report = fill.content[0].text;
  assert.ok(!fill.isError, report);
  assert.match(report, /^채움 1개, 실패 0개$/m);
  assert.match(report, /^서식 검사: 통과 /m);
  const out = report.match(/^저장: (.*)$/m)[1];
  assert.equal(out, join(work, '제안요청서_작성.hwpx'));
  assert.equal(readFileSync(out).subarray(0, 2).toString(), 'PK');
  const back = await call('hwp_read', { path: out });
  assert.ok(back.content[0].text.includes('홍길동'), back.content[0].text.slice(0, 300));

  // hwp_read: the same Markdown under either name.
  const [a, b] = [await call('hwp_read', { path: '제안요청서.hwp' }), await call('hwp_read', { path: '같은 문서.hwpx' })];
  assert.ok(!a.isError, a.content[0].text);
  assert.match(a.content[0].text, /야생동물 종합관리 시스템 고도화/);
  assert.equal(a.content[0].text, b.content[0].text);
  assert.deepEqual(readFileSync(form), readFileSync(NAMED_HWP));
  assert.deepEqual(errors, []);
});

test('HWP content under an .hwpx name is refused by every tool with what it is', async (t) => {
  const { work, env } = sandbox(t);
  const src = join(HWP_FIXTURES, 'pairs', 'table', 'from.hwp');
  copyFileSync(src, join(work, '표.hwpx'));
  const { client } = await connect(t, { env });
  const want = '열 수 없는 HWPX입니다: 내용은 HWP 문서입니다. 파일 이름 끝을 .hwp로 바꿔 열어 주세요.';
  const calls = [
    ['form_slots', { path: '표.hwpx' }],
    ['form_fill', { path: '표.hwpx', values: {}, out_name: '결과' }],
    ['hwp_read', { path: '표.hwpx' }],
    ['hwp_preview', { path: '표.hwpx' }],
  ];
  for (const [name, args] of calls) {
    const r = await client.callTool({ name, arguments: args }, undefined, LONG);
    assert.equal(r.isError, true, name);
    assert.deepEqual(r.content, [{ type: 'text', text: want }], name);
  }
  assert.deepEqual(readdirSync(work), ['표.hwpx']);
  assert.deepEqual(readFileSync(join(work, '표.hwpx')), readFileSync(src));
});
