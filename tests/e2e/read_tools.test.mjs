// hwp_read and hwp_preview end to end: the real executable under the SDK
// client, on real forms copied into a fresh work folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { FIXTURES, connect, sandbox } from './harness.mjs';

async function server(t) {
  const { work, tmp, env } = sandbox(t);
  const { client } = await connect(t, { env });
  return { client, work, tmp };
}

test('hwp_read gives a real form as Markdown', async (t) => {
  const { client, work } = await server(t);
  copyFileSync(join(FIXTURES, 'hwpxlib_Table.hwpx'), join(work, '성적표.hwpx'));
  const r = await client.callTool({ name: 'hwp_read', arguments: { path: '성적표.hwpx' } });
  assert.ok(!r.isError, JSON.stringify(r.content));
  assert.match(r.content[0].text, /\| 이름 \| 국어 \| 영어 \| 수학 \|/);
  const bad = await client.callTool({ name: 'hwp_read', arguments: { path: 'none.hwpx' } });
  assert.equal(bad.isError, true);
  assert.match(bad.content[0].text, /파일이 없습니다: none\.hwpx/);
});

test('hwp_preview gives a page as PNG and leaves no temporary folder', async (t) => {
  const { client, work, tmp } = await server(t);
  copyFileSync(join(FIXTURES, 'form_002.hwpx'), join(work, 'form.hwpx'));
  const r = await client.callTool({ name: 'hwp_preview', arguments: { path: 'form.hwpx', page: 0 } });
  assert.ok(!r.isError, JSON.stringify(r.content).slice(0, 300));
  assert.equal(r.content[0].type, 'image');
  assert.equal(r.content[0].mimeType, 'image/png');
  const png = Buffer.from(r.content[0].data, 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.ok(png.length > 20000, 'a drawn page, not a blank one');
  const past = await client.callTool({ name: 'hwp_preview', arguments: { path: 'form.hwpx', page: 99 } });
  assert.equal(past.isError, true);
  assert.match(past.content[0].text, /^미리보기 실패: /);
  assert.deepEqual(readdirSync(tmp).filter((n) => n.startsWith('zl-preview-')), []);
});
