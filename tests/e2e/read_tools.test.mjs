// hwp_read and hwp_preview end to end: the real executable under the SDK
// client, on real forms copied into a fresh work folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, utimesSync, writeFileSync } from 'node:fs';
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
  // A lone UTF-16 half in a path (sent as the escape \udcff) is answered
  // under the call's own id, not left to the client's time-out.
  const half = await client.callTool({ name: 'hwp_read', arguments: { path: 'x\udcff.hwpx' } }, undefined, { timeout: 20000 });
  assert.equal(half.isError, true);
  assert.match(half.content[0].text, /파일이 없습니다: x\ufffd\.hwpx/);
});

test('hwp_preview gives a page as PNG and leaves no temporary folder', async (t) => {
  // A name in the cache that is not UTF-8 stops no start; an old preview
  // folder a killed call left there goes.
  const { work, tmp, env } = sandbox(t);
  const cache = join(work, '.변환');
  mkdirSync(cache);
  writeFileSync(Buffer.concat([Buffer.from(cache + '/_작업중_'), Buffer.from([0xfe, 0xff]), Buffer.from('.hwpx')]), 'x');
  const left = join(cache, '_미리보기_Ab12Cd');
  mkdirSync(left);
  writeFileSync(join(left, 'form.hwpx'), 'a copy of the form');
  utimesSync(left, new Date(Date.now() - 7200e3), new Date(Date.now() - 7200e3));
  const { client } = await connect(t, { env });
  assert.equal(existsSync(left), false);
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
  assert.deepEqual(readdirSync(cache).filter((n) => /^_(미리보기|읽기)_/.test(n)), []);
});
