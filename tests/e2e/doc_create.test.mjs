// doc_create through a real MCP client: the answer text, free result names
// that never replace a file, the composer's refusals as tool errors with
// nothing left behind, and a created report read back by hwp_read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { connect, sandbox } from './harness.mjs';

const REPORT = [
  '# 2025년 상반기 사업 보고',
  '',
  '## 1. 추진 개요',
  '- 목적: 민원 서식 작성 시간 단축',
  '  - 대상: 본청 및 사업소',
  '1. 첫째 단계',
  '**핵심 성과는 다음과 같다**',
  '',
  '| 구분 | 계획 | 실적 |',
  '|---|---:|---:|',
  '| 서식 | 120 | 134 |',
  '| 교육 | 4 |',
].join('\n');

async function server(t) {
  const { work, env } = sandbox(t);
  const { client, errors } = await connect(t, { env });
  const call = (args) => client.callTool({ name: 'doc_create', arguments: args });
  // The work folder's files and the cache folder's, each sorted.
  const files = () => ({
    work: readdirSync(work).filter((n) => n !== '.변환').sort(),
    cache: existsSync(join(work, '.변환')) ? readdirSync(join(work, '.변환')).sort() : [],
  });
  return { client, call, work, files, errors };
}

test('doc_create publishes under free names and answers with the path', async (t) => {
  const { call, work, files, errors } = await server(t);

  const first = await call({ markdown: REPORT, out_name: '주간 보고' });
  assert.deepEqual(first.content, [{ type: 'text', text: `저장: ${join(work, '주간 보고.hwpx')}` }]);
  assert.equal(first.isError, false);
  const again = await call({ markdown: '# 다른 글', out_name: '주간 보고.hwpx' });
  assert.equal(again.content[0].text, `저장: ${join(work, '주간 보고_2.hwpx')}`);

  // A file already there is never replaced, whatever its extension.
  writeFileSync(join(work, '기존.hwp'), 'hwp bytes');
  writeFileSync(join(work, '그대로.hwpx'), 'kept');
  const beside = await call({ markdown: '본문', out_name: '기존.HWPX' });
  assert.equal(beside.content[0].text, `저장: ${join(work, '기존_2.hwpx')}`);
  const kept = await call({ markdown: '본문', out_name: '그대로', style: '화려함' });
  assert.equal(kept.isError, false);
  assert.equal(kept.content[0].text, `저장: ${join(work, '그대로_2.hwpx')}`);
  assert.equal(readFileSync(join(work, '그대로.hwpx'), 'utf8'), 'kept');
  assert.equal(readFileSync(join(work, '기존.hwp'), 'utf8'), 'hwp bytes');

  const unnamed = await call({ markdown: '', out_name: '', style: '깔끔' });
  assert.equal(unnamed.content[0].text, `저장: ${join(work, '결과.hwpx')}`);

  assert.deepEqual(files(), {
    work: ['결과.hwpx', '그대로.hwpx', '그대로_2.hwpx', '기존.hwp', '기존_2.hwpx', '주간 보고.hwpx', '주간 보고_2.hwpx'],
    cache: [],
  });
  const made = readFileSync(join(work, '주간 보고.hwpx'));
  assert.equal(made.subarray(0, 2).toString(), 'PK');
  assert.deepEqual(errors.map(String), []);
});

test('overlapping calls with one name get one file each', async (t) => {
  const { call, work, files } = await server(t);
  const answers = await Promise.all([1, 2, 3, 4, 5].map((n) => call({ markdown: `# 보고 ${n}\n${REPORT}`, out_name: '동시' })));
  assert.ok(answers.every((a) => a.isError === false), JSON.stringify(answers.map((a) => a.content)));
  const names = ['동시.hwpx', '동시_2.hwpx', '동시_3.hwpx', '동시_4.hwpx', '동시_5.hwpx'];
  assert.deepEqual(answers.map((a) => a.content[0].text).sort(), names.map((n) => `저장: ${join(work, n)}`).sort());
  assert.deepEqual(files(), { work: names.sort(), cache: [] });
});

test('doc_create refusals are tool errors and leave no file', async (t) => {
  const { call, files } = await server(t);
  const before = files();

  const long = await call({ markdown: '가'.repeat(300001), out_name: '긴 글' });
  assert.deepEqual(long.content, [{ type: 'text', text: '글이 너무 깁니다 (최대 300,000자). 나눠서 만들어 주세요.' }]);
  assert.equal(long.isError, true);
  const wide = await call({ markdown: `# 표\n\n|${'칸|'.repeat(31)}\n`, out_name: '넓은 표' });
  assert.deepEqual(wide.content, [{ type: 'text', text: '표가 너무 큽니다 (열 30개, 칸 3000개까지). 표를 나눠 주세요.' }]);
  assert.equal(wide.isError, true);
  const tall = await call({ markdown: '|a|\n'.repeat(3001), out_name: '긴 표' });
  assert.equal(tall.content[0].text, '표가 너무 큽니다 (열 30개, 칸 3000개까지). 표를 나눠 주세요.');
  // A character XML cannot hold is the document library's refusal, one sentence.
  const control = await call({ markdown: '제어\u0001문자', out_name: '제어' });
  assert.equal(control.isError, true);
  assert.doesNotMatch(control.content[0].text, /^Error executing tool/);
  assert.match(control.content[0].text, /[가-힣]/);

  assert.deepEqual(files(), { work: before.work, cache: [] });
});

test('a cache folder that leads outside is refused before composing', async (t) => {
  const { call, work } = await server(t);
  const outside = mkdtempSync(join(tmpdir(), 'zl-e2e-outside-'));
  t.after(() => rmSync(outside, { recursive: true, force: true }));
  symlinkSync(outside, join(work, '.변환'));
  const r = await call({ markdown: REPORT, out_name: '밖' });
  assert.equal(r.isError, true);
  assert.equal(r.content[0].text, "작업 폴더의 '.변환' 폴더가 바깥을 가리키는 링크입니다. 그 폴더를 지우고 다시 해 주세요.");
  assert.deepEqual(readdirSync(outside), []);
  assert.deepEqual(readdirSync(work), ['.변환']);
});

test('a created report reads back as the Markdown it came from', async (t) => {
  const { client, call, work } = await server(t);
  const r = await call({ markdown: REPORT, out_name: '읽기' });
  assert.equal(r.isError, false);
  const read = await client.callTool({ name: 'hwp_read', arguments: { path: join(work, '읽기.hwpx') } });
  assert.equal(read.isError, false, JSON.stringify(read.content));
  const md = read.content[0].text;
  for (const line of ['2025년 상반기 사업 보고', '□ 목적: 민원 서식 작성 시간 단축', '○ 대상: 본청 및 사업소', '1. 첫째 단계',
    '핵심 성과는 다음과 같다', '| 구분 | 계획 | 실적 |', '| 서식 | 120 | 134 |']) {
    assert.ok(md.includes(line), `${line}\n---\n${md}`);
  }
});
