// form_fill with also_hwp end to end: the real executable and the shipped
// bridge publish the HWPX result and an HWP copy beside it, the copy read
// back through our HWP reader and compared with the result.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, realpathSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { SOURCE, connect, sandbox } from './harness.mjs';
import { openHwp } from '../../bridge/hwp/read/hwpfile.mjs';

const HWP = process.env.ZL_HWP_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwp');

async function fill(t, form, args) {
  const { home, work, env } = sandbox(t);
  mkdirSync(join(home, 'Downloads'));
  const input = join(home, 'Downloads', '신청서.hwpx');
  copyFileSync(form, input);
  const { client, errors } = await connect(t, { env });
  const r = await client.callTool({ name: 'form_fill', arguments: { path: input, ...args } }, undefined, { timeout: 300000 });
  assert.ok(!r.isError, r.content?.[0]?.text);
  assert.deepEqual(errors, []);
  return { text: r.content[0].text, work: realpathSync(work), input };
}

test('form_fill with also_hwp publishes an HWP copy that passes its read-back check', async (t) => {
  // A document the word processor saved, with click-here fields.
  const form = join(HWP, 'pairs', 'field', 'from.hwpx');
  const before = readFileSync(form);
  const { text, work, input } = await fill(t, form, { values: {}, out_name: '표', also_hwp: true });
  const hwp = join(work, '표.hwp');
  assert.match(text, /^저장: .*표\.hwpx$/m);
  assert.ok(text.endsWith(`HWP 저장: ${hwp} (HWP 검사 통과)`), text);
  assert.deepEqual(readdirSync(work).filter((n) => n !== '.변환').sort(), ['표.hwp', '표.hwpx']);
  const doc = openHwp(readFileSync(hwp));
  assert.equal(doc.version.text, '5.0.5.0');
  assert.ok(readFileSync(input).equals(before), 'the input form was changed');
});
