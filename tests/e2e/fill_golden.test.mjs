// The golden run: every real form of the fixtures folder, through the SDK
// client over stdio with the shipped bridge. Its slots are listed, every
// slot gets a plausible value, and the result must pass every check
// untagged unless our page layout finds pages pushed by the filling; then
// the page check's lines are the only problems. The comparison must never
// see a change outside the written cells, every page must be measured, and
// each value must be in the result.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, realpathSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';

import { DIST, FIXTURES, connect, sandbox } from './harness.mjs';

const BRIDGE = join(DIST, 'bridge', 'bridge.mjs');
const forms = readdirSync(FIXTURES).filter((f) => f.toLowerCase().endsWith('.hwpx')).sort();

// A value the way a user would give it for a slot of this kind and label.
function plausible(kind, path, options) {
  const label = path.split(' > ').pop();
  switch (kind) {
    case 'date':
      return '2026-11-01';
    case 'unit':
    case 'munit':
    case 'bunit':
    case 'iunit':
      return '12';
    case 'check':
      return options[0];
    case 'sign':
      return '홍길동';
    case 'slash':
      return '3/4';
    case 'in':
      return '내용을 적습니다';
    case 'oparen':
    case 'tparen':
    case 'paren':
      return '기타';
    default:
      if (/성명|이름|담당|교장|교감|부장/.test(label) || label.trim() === '계') return '홍길동';
      if (/주소|소재지/.test(label)) return '서울특별시 중구';
      if (/전화|연락처|휴대/.test(label)) return '010-1234-5678';
      if (/일자|날짜|기간/.test(label)) return '2026. 11. 1.';
      return '예시 값';
  }
}

// The listing's slots: id, kind, path and the options of a check.
function parseSlots(listing) {
  return listing
    .split('\n')
    .filter((l) => /^S\d+\t/.test(l))
    .map((l) => {
      const [id, kind, rest] = l.split('\t');
      const m = rest.match(/ 선택지=\[(.*)\]/);
      const options = m ? [...m[1].matchAll(/'([^']*)'/g)].map((x) => x[1]) : [];
      const path = rest.replace(/ 선택지=\[.*$/, '').replace(/ 단위=.*$/, '').replace(/ \(여러 개면 쉼표로\)$/, '');
      return { id, kind, path, options };
    });
}

test('golden run on every real form', async (t) => {
  assert.ok(forms.length >= 5, `forms in ${FIXTURES}`);
  const { home, work, env } = sandbox(t);
  const downloads = join(home, 'Downloads');
  mkdirSync(downloads);
  const { client } = await connect(t, { env });
  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args }, undefined, { timeout: 300000 });
    assert.ok(!r.isError, `${name}: ${r.content?.[0]?.text}`);
    return r.content[0].text;
  };

  const summary = [];
  for (const f of forms) {
    await t.test(f, async () => {
      const input = join(downloads, f);
      copyFileSync(join(FIXTURES, f), input);
      const slots = parseSlots(await call('form_slots', { path: input }));
      const values = Object.fromEntries(slots.map((s) => [s.id, plausible(s.kind, s.path, s.options)]));
      const stem = basename(f, '.hwpx');
      const text = await call('form_fill', { path: input, values, out_name: `${stem}_채움` });
      const lines = text.split('\n');

      assert.equal(lines[1], `채움 ${slots.length}개, 실패 0개`, text);
      assert.ok(!text.includes('그 칸에서 값이 확인되지 않음'), text);
      const at = lines.findIndex((l) => l.startsWith('서식 검사: '));
      const probs = [];
      for (let i = at + 1; i < lines.length && lines[i].startsWith('  '); i++) probs.push(lines[i].slice(2));
      const layout = probs.filter((p) => /^(\d+쪽 (밀림|넘침): |쪽 수가 바뀜: )/.test(p));
      // Nothing outside the written cells changed and every page was
      // measured; what our layout found is the only thing allowed to remain.
      assert.deepEqual(probs, layout, text);
      const out = join(realpathSync(work), `${stem}_채움${probs.length ? '_확인필요' : ''}.hwpx`);
      assert.equal(lines[0], `저장: ${out}`);
      if (!probs.length) assert.equal(lines[at], '서식 검사: 통과 (값을 쓴 칸 말고 바뀐 것 없음, 쪽 아래로 밀림 없음 — 최종 모양은 한글에서 확인)');

      const md = JSON.parse(execFileSync(process.execPath, [BRIDGE, 'text', out], { cwd: dirname(BRIDGE) }).toString('utf8')).markdown;
      const squeeze = (s) => s.replace(/\s+/g, '');
      for (const s of slots) {
        if (s.kind === 'put' || s.kind === 'in' || s.kind === 'sign') assert.ok(squeeze(md).includes(squeeze(values[s.id])), `${s.id} not in the result`);
      }
      assert.ok(readFileSync(input).equals(readFileSync(join(FIXTURES, f))), 'the input was changed');
      summary.push(`${f.padEnd(28)} slots ${String(slots.length).padStart(3)}  ${probs.length ? `tagged by the page check: ${probs.join('; ')}` : 'passed'}`);
    });
  }
  console.log(['golden run:', ...summary].join('\n'));
  const cache = join(work, '.변환');
  assert.deepEqual(readdirSync(cache).filter((n) => n.startsWith('_')), [], 'temporary files left');
});
