// form_slots through a real MCP client: the listing of a real form, and a
// refusal as a tool error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { DIST, FIXTURES, SOURCE, connect, sandbox } from './harness.mjs';

assert.ok(DIST && FIXTURES && SOURCE, 'ZL_DIST_DIR, ZL_FIXTURES_DIR and ZL_SOURCE_DIR must be set');

test('form_slots lists the numbered slots of a real form', async (t) => {
  const { work, env } = sandbox(t);
  copyFileSync(join(FIXTURES, 'form_002.hwpx'), join(work, '신청서.hwpx'));

  const { client, errors } = await connect(t, { env });

  const listing = readFileSync(join(SOURCE, 'tests/cellmap/data/form_002.slots.txt'), 'utf8').replace(/\n$/, '');
  const count = listing.split('\n').length;
  const r = await client.callTool({ name: 'form_slots', arguments: { path: '신청서.hwpx' } });
  assert.equal(r.isError, false);
  assert.equal(
    r.content[0].text,
    `파일: ${join(work, '신청서.hwpx')}\n자리 ${count}개. check는 선택지 글자 그대로, unit은 숫자만, date는 2026-11-01 형식으로.\n` +
      listing,
  );

  const bad = await client.callTool({ name: 'form_slots', arguments: { path: 'notes.pdf' } });
  assert.equal(bad.isError, true);
  assert.deepEqual(bad.content, [{ type: 'text', text: 'HWP/HWPX 파일만 다룹니다.' }]);
  assert.deepEqual(errors.map(String), []);
});
