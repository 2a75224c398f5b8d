// form_slots through a real MCP client: the listing of a real form, and a
// refusal as a tool error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const DIST = process.env.ZL_DIST_DIR;
const FIXTURES = process.env.ZL_FIXTURES_DIR;
const SOURCE = process.env.ZL_SOURCE_DIR;
assert.ok(DIST && FIXTURES && SOURCE, 'ZL_DIST_DIR, ZL_FIXTURES_DIR and ZL_SOURCE_DIR must be set');

test('form_slots lists the numbered slots of a real form', async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'zl-e2e-slots-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const home = join(root, 'home');
  const work = join(root, 'work');
  mkdirSync(home);
  mkdirSync(work);
  copyFileSync(join(FIXTURES, 'form_002.hwpx'), join(work, '신청서.hwpx'));

  const transport = new StdioClientTransport({
    command: join(DIST, 'Vastelo'),
    args: ['--serve'],
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: home,
      APPDATA: join(root, 'appdata'),
      XDG_CONFIG_HOME: join(root, 'xdg'),
      ZLBR_WORKDIR: work,
    },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'e2e', version: '1.0.0' });
  const errors = [];
  client.onerror = (e) => errors.push(e);
  await client.connect(transport);
  t.after(() => client.close());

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
