// form_fill end to end: the real executable under the SDK client over stdio,
// with our bridge or, where a case needs the bridge to fail or to report a
// pushed page, the fake bridge named by ZLBR_BRIDGE (fake_bridge.mjs). Every
// case checks the result's name, the exact answer, the written cells, that
// the input is unchanged and that no temporary file is left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { DIST, SOURCE, connect, hwpForm, sandbox } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const REAL_BRIDGE = join(DIST, 'bridge', 'bridge.mjs');
const FAKE_BRIDGE = join(here, 'fake_bridge.mjs');
const FORM = join(here, 'data', 'apply_form.hwpx');
const FORM_BYTES = readFileSync(FORM);
const HWP_FORM = await hwpForm();

const PASS = '서식 검사: 통과 (값을 쓴 칸 말고 바뀐 것 없음, 쪽 아래로 밀림 없음 — 최종 모양은 한글에서 확인)';
const TAGGED = "→ 파일 이름에 '_확인필요'를 붙였습니다. 미리보기로 확인하거나 값을 고쳐 다시 채우세요.";
const NO_MEASURE = '넘침 검사를 하지 못함 (미리보기로 직접 확인 필요)';
const PUSHED = '1쪽 밀림: 칸이 늘어나 아래 내용이 약 14mm 내려감';
const OVERFLOW = '1쪽 넘침: 값이 길어 칸이 쪽 밖으로 밀림 — 값을 줄이거나 나눠 쓰세요';
const NEWLINE_REFUSED = "줄바꿈은 '칸 안 쓰기(in)' 자리에만 쓸 수 있음";

// The slots of the test form, as form_slots lists them.
const PATHS = { S1: '성명', S2: '생년월일', S3: '주소', S4: '신청일', S5: '구분', S6: '신청 사유' };
const LONG = `첫째 줄\n${'가'.repeat(70)}`; // cut in the table after the line break is shown
const GOOD = { S1: '홍길동', S2: '1990-01-01', S3: '서울특별시 중구 세종대로 110', S4: '2026-11-01', S5: '신규', S6: '사업 확장' };

// A server in a fresh home and work folder. `fake` picks the fake bridge's
// behaviours; without it the shipped bridge runs.
async function server(t, fake) {
  const { root, home, work, env } = sandbox(t);
  mkdirSync(join(home, 'Downloads'));
  const log = join(root, 'bridge-runs');
  if (fake) Object.assign(env, { ZLBR_BRIDGE: FAKE_BRIDGE, ZL_FAKE: fake, ZL_REAL_BRIDGE: REAL_BRIDGE, ZL_BRIDGE_LOG: log });
  const { client, errors } = await connect(t, { env });
  const box = {
    work: realpathSync(work),
    downloads: realpathSync(join(home, 'Downloads')),
    errors,
    async fill(args) {
      const r = await client.callTool({ name: 'form_fill', arguments: args }, undefined, { timeout: 300000 });
      assert.ok(!r.isError, r.content?.[0]?.text);
      assert.equal(r.content.length, 1);
      assert.equal(r.structuredContent.result, r.content[0].text);
      return r.content[0].text;
    },
    async call(name, args) {
      return client.callTool({ name, arguments: args }, undefined, { timeout: 300000 });
    },
    // The fake bridge's runs since the last look, one line each ("bottoms 2":
    // one run measuring two files).
    runs() {
      if (!existsSync(log)) return [];
      const lines = readFileSync(log, 'utf8').split('\n').filter(Boolean);
      rmSync(log);
      return lines;
    },
    // The input form, placed in the Downloads folder unless told otherwise;
    // under an ".hwp" name, the same form as HWP.
    place(name = '신청서.hwpx', folder = box.downloads) {
      const p = join(folder, name);
      if (name.endsWith('.hwp')) writeFileSync(p, HWP_FORM);
      else copyFileSync(FORM, p);
      return p;
    },
  };
  return box;
}

// The answer as the tool words it, from its parts.
function answer({ out, done = [], errors = [], missing = [], probs = [], tail = [] }) {
  const lines = [`저장: ${out}`, `채움 ${done.length}개, 실패 ${errors.length}개`, ...errors.map((e) => `  ${e}`)];
  if (done.length) {
    lines.push('채운 값 확인표 (원본 자료와 대조하세요)', '| 자리 | 칸 | 넣은 값 |', '|---|---|---|');
    const cut = (text, n) => Array.from(text).slice(0, n).join('');
    for (const [id, value] of done) lines.push(`| ${id} | ${cut(PATHS[id], 40)} | ${cut(value.replaceAll('\n', ' / '), 60)} |`);
  }
  if (missing.length) lines.push(`그 칸에서 값이 확인되지 않음: ${missing.join(', ')}`);
  lines.push(probs.length ? `서식 검사: 확인 필요\n  ${probs.slice(0, 10).join('\n  ')}` : PASS);
  const passed = !errors.length && !missing.length && !probs.length;
  if (!passed) lines.push(TAGGED);
  lines.push(...tail);
  return lines.join('\n');
}

// The files of the work folder (the cache folder aside) and what the cache
// folder still holds besides converted copies and their records.
function workFiles(box) {
  return readdirSync(box.work).filter((n) => n !== '.변환').sort();
}
function leftovers(box) {
  const cache = join(box.work, '.변환');
  if (!existsSync(cache)) return [];
  return readdirSync(cache).filter((n) => !/_[0-9a-f]{12}\.hwpx(\.loss\.json)?$/.test(n));
}

// The rows of the document's tables as the bridge reads them.
function tableText(path) {
  const out = execFileSync(process.execPath, [REAL_BRIDGE, 'text', path], { cwd: dirname(REAL_BRIDGE) });
  const reply = JSON.parse(out.toString('utf8'));
  assert.equal(reply.ok, true, reply.error);
  return reply.markdown;
}

function unchanged(path) {
  assert.ok(readFileSync(path).equals(path.endsWith('.hwp') ? HWP_FORM : FORM_BYTES), `${path} was changed`);
}

const cases = [
  {
    name: 'a clean pass with every slot written',
    values: GOOD,
    out_name: '신청서_작성',
    file: '신청서_작성.hwpx',
    expect: (out) => answer({ out, done: Object.entries(GOOD) }),
    cells: [/\| 성명 \| 홍길동 \| 생년월일 \| 1990-01-01 \|/, /\| 주소 \| 서울특별시 중구 세종대로 110 \|/, /2026 ?년 11 ?월 1 ?일/, /사업 확장/],
  },
  {
    name: 'page measures unavailable: the result is tagged',
    fake: 'nomeasure',
    runs: ['bottoms 2'],  // the form and the result in one run
    values: { S1: '홍길동' },
    out_name: '측정',
    file: '측정_확인필요.hwpx',
    expect: (out) => answer({ out, done: [['S1', '홍길동']], probs: [NO_MEASURE] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    name: 'a page push is forgiven when every value fits on one line',
    fake: 'push',
    values: { S1: '홍길동', S3: '서울특별시 중구' },
    out_name: '밀림',
    file: '밀림.hwpx',
    expect: (out) => answer({ out, done: [['S1', '홍길동'], ['S3', '서울특별시 중구']] }),
    cells: [/\| 성명 \| 홍길동 \|/, /\| 주소 \| 서울특별시 중구 \|/],
  },
  {
    name: 'a page push is kept after a multi-line in value',
    fake: 'push',
    values: { S1: '홍길동', S6: '첫째 줄\n둘째 줄' },
    out_name: '밀림',
    file: '밀림_확인필요.hwpx',
    expect: (out) => answer({ out, done: [['S1', '홍길동'], ['S6', '첫째 줄\n둘째 줄']], probs: [PUSHED] }),
    cells: [/\| 성명 \| 홍길동 \|/, /첫째 줄<br>둘째 줄/],
  },
  {
    name: 'twelve problem lines: the first ten are shown',
    fake: 'push12',
    values: { S6: '첫째 줄\n둘째 줄' },
    out_name: '열둘',
    file: '열둘_확인필요.hwpx',
    expect: (out) => answer({ out, done: [['S6', '첫째 줄\n둘째 줄']], probs: Array.from({ length: 12 }, (_, i) => `${i + 1}${PUSHED.slice(1)}`) }),
    cells: [/첫째 줄<br>둘째 줄/],
  },
  {
    name: 'an overflow is never forgiven',
    fake: 'overflow',
    values: { S1: '홍길동' },
    out_name: '넘침',
    file: '넘침_확인필요.hwpx',
    expect: (out) => answer({ out, done: [['S1', '홍길동']], probs: [OVERFLOW] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    name: 'unknown, lower-case, blank and multi-line ids and values',
    values: { S1: '  홍길동  ', S99: 'x', s2: 'y', '': 'z', S3: ' \n\t ', S2: '1990\n01', S4: '내일', S6: LONG },
    out_name: '여러',
    file: '여러_확인필요.hwpx',
    expect: (out) =>
      answer({
        out,
        done: [['S1', '  홍길동  '], ['S6', LONG]],
        errors: ['S99: 없는 자리', 's2: 없는 자리', ': 없는 자리', `S2: ${NEWLINE_REFUSED}`, "S4: 날짜 형식이 아님: '내일' (예: 2026-11-01)"],
      }),
    cells: [/\| 성명 \| 홍길동 \| 생년월일 \| {2,}\|/, /첫째 줄<br>가{70}/],
  },
  {
    name: 'a value longer than one cell may hold is refused before it is written',
    values: { S1: '홍길동', S6: '가'.repeat(2_000_000) },
    out_name: '긴값',
    file: '긴값_확인필요.hwpx',
    expect: (out) =>
      answer({ out, done: [['S1', '홍길동']], errors: ['S6: 값이 너무 긺 — 한 칸에 20000자까지 쓸 수 있음 (줄 하나는 100자로 셈), 이 값은 2000000자'] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    name: 'no values: the unchanged form is published',
    values: {},
    out_name: '',
    file: '결과.hwpx',
    expect: (out) => answer({ out }),
    cells: [/\| 성명 \| {2,}\| 생년월일 \|/],
  },
  {
    name: 'a NUL and path separators in out_name stay inside the work folder',
    values: { S1: '홍길동' },
    out_name: '../../밖/이름\u0000끝.hwpx',
    file: '이름_끝.hwpx',
    expect: (out) => answer({ out, done: [['S1', '홍길동']] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    name: 'also_hwp: the copy is made, read back and passes',
    fake: 'hwp',
    runs: ['bottoms 2', 'tohwp', 'tohwpx', 'bottoms 1'],  // the result is not measured again for its copy
    values: { S1: '홍길동' },
    out_name: '한글',
    also_hwp: true,
    file: '한글.hwpx',
    others: ['한글.hwp'],
    expect: (out, work) => answer({ out, done: [['S1', '홍길동']], tail: [`HWP 저장: ${join(work, '한글.hwp')} (HWP 검사 통과)`] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    name: 'also_hwp: a copy that lost elements is tagged',
    fake: 'hwploss',
    values: { S1: '홍길동' },
    out_name: '한글',
    also_hwp: true,
    file: '한글.hwpx',
    others: ['한글_확인필요.hwp'],
    expect: (out, work) =>
      answer({
        out,
        done: [['S1', '홍길동']],
        tail: [`HWP 저장: ${join(work, '한글_확인필요.hwp')}\n  HWP 검사: 확인 필요 — HWP 저장 중 잃은 요소 3개 (HWPX 파일 사용 권장)`],
      }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    name: 'also_hwp: the conversion fails, the result stands',
    fake: 'hwpfail',
    values: { S1: '홍길동' },
    out_name: '한글',
    also_hwp: true,
    file: '한글.hwpx',
    expect: (out) => answer({ out, done: [['S1', '홍길동']], tail: ['HWP 저장 실패: 변환기가 멈춤 (HWPX 파일을 쓰세요)'] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    name: 'also_hwp: a failure let out of the copy still shows the published result',
    fake: 'hwpnoobj',
    values: { S1: '홍길동' },
    out_name: '한글',
    also_hwp: true,
    file: '한글.hwpx',
    // The bridge client's own sentence for a reply that is no object.
    expect: (out) =>
      answer({ out, done: [['S1', '홍길동']], tail: ['HWP 저장 실패: 변환 도구의 응답 형식이 올바르지 않습니다. (HWPX 파일을 쓰세요)'] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    name: 'also_hwp after a failed check: no copy',
    fake: 'nomeasure,hwp',
    values: { S1: '홍길동' },
    out_name: '한글',
    also_hwp: true,
    file: '한글_확인필요.hwpx',
    expect: (out) => answer({ out, done: [['S1', '홍길동']], probs: [NO_MEASURE] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    name: 'an HWP input whose conversion lost elements',
    fake: 'hwp,convloss',
    runs: ['tohwpx', 'bottoms 2'],
    input: '신청서.hwp',
    values: { S1: '홍길동' },
    out_name: '변환',
    file: '변환_확인필요.hwpx',
    expect: (out) => answer({ out, done: [['S1', '홍길동']], probs: ['원본 HWP 변환 때 잃은 요소 2개: ["그림", {"종류": "글상자"}]'] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    // The form converted when it was listed: the fill measures in one run
    // and converts only its copy.
    name: 'an HWP input listed first, with an HWP copy',
    fake: 'hwp',
    input: '신청서.hwp',
    slots: true,
    runs: ['bottoms 2', 'tohwp', 'tohwpx', 'bottoms 1'],
    values: { S1: '홍길동' },
    out_name: '변환',
    also_hwp: true,
    file: '변환.hwpx',
    others: ['변환.hwp'],
    expect: (out, work) => answer({ out, done: [['S1', '홍길동']], tail: [`HWP 저장: ${join(work, '변환.hwp')} (HWP 검사 통과)`] }),
    cells: [/\| 성명 \| 홍길동 \|/],
  },
  {
    // One entry per element, the first of each kind first, so that the
    // line cut at 200 characters still names every kind.
    name: 'an HWP input that lost many elements of one kind and a few of others',
    fake: 'hwp,convkinds',
    input: '신청서.hwp',
    values: { S1: '홍길동' },
    out_name: '변환',
    file: '변환_확인필요.hwpx',
    expect: (out) => {
      const list = '["변경 추적", "메모", {"종류": "차트"}' + ', "변경 추적"'.repeat(40) + ', "메모"]';
      return answer({ out, done: [['S1', '홍길동']], probs: [`원본 HWP 변환 때 잃은 요소 44개: ${Array.from(list).slice(0, 200).join('')}`] });
    },
    cells: [/\| 성명 \| 홍길동 \|/],
  },
];

for (const c of cases) {
  test(`form_fill: ${c.name}`, async (t) => {
    const box = await server(t, c.fake);
    const input = box.place(c.input);
    if (c.slots) assert.ok(!(await box.call('form_slots', { path: input })).isError);
    box.runs();
    const text = await box.fill({ path: input, values: c.values, out_name: c.out_name, also_hwp: c.also_hwp ?? false });
    const out = join(box.work, c.file);
    const want = c.expect(out, box.work);
    assert.equal(text, want);
    if (c.runs) assert.deepEqual(box.runs(), c.runs);
    assert.deepEqual(workFiles(box), [c.file, ...(c.others ?? [])].sort());
    const cells = tableText(out);
    for (const re of c.cells) assert.match(cells, re);
    unchanged(input);
    assert.deepEqual(leftovers(box), []);
    assert.deepEqual(box.errors, []);
  });
}

// A real weekly report whose remarks column is filled with values that
// wrap: its rows grow, the page's content moves down, and the check says
// so (the report's text box fixed at the page's foot does not hide it).
test('form_fill: remarks that wrap on a real weekly report push its page and the result is tagged', async (t) => {
  const box = await server(t);
  const src = join(SOURCE, 'tests', 'data', 'fixtures', 'real', 'work_report.hwp');
  const input = join(box.downloads, '주간보고.hwp');
  copyFileSync(src, input);
  const listing = await box.call('form_slots', { path: input });
  const ids = [...listing.content[0].text.matchAll(/^(S\d+)\tput\t비고/gm)].map((m) => m[1]);
  assert.equal(ids.length, 14, listing.content[0].text);
  const text = await box.fill({ path: input, values: Object.fromEntries(ids.map((id) => [id, '담당자 확인 후 다음 주 재검토 예정'])), out_name: '주간보고_작성' });
  assert.match(text, /^서식 검사: 확인 필요\n {2}1쪽 밀림: 칸이 늘어나 아래 내용이 약 \d+mm 내려감$/m);
  assert.deepEqual(workFiles(box), ['주간보고_작성_확인필요.hwpx']);
  assert.ok(readFileSync(input).equals(readFileSync(src)), 'the input was changed');
  assert.deepEqual(leftovers(box), []);
});

test('form_fill: the same out_name twice and from two overlapping calls', async (t) => {
  const box = await server(t);
  const input = box.place();
  const args = { path: input, values: { S1: '홍길동' }, out_name: '같은이름' };
  const [a, b] = await Promise.all([box.fill(args), box.fill({ ...args, values: { S1: '김철수' } })]);
  const firsts = [a, b].map((s) => s.split('\n')[0]).sort();
  assert.deepEqual(firsts, [`저장: ${join(box.work, '같은이름.hwpx')}`, `저장: ${join(box.work, '같은이름_2.hwpx')}`]);
  const before = readFileSync(join(box.work, '같은이름.hwpx'));
  const c = await box.fill({ ...args, values: { S1: '이영희' } });
  assert.equal(c, answer({ out: join(box.work, '같은이름_3.hwpx'), done: [['S1', '이영희']] }));
  assert.ok(readFileSync(join(box.work, '같은이름.hwpx')).equals(before), 'an earlier result was replaced');
  assert.deepEqual(workFiles(box), ['같은이름.hwpx', '같은이름_2.hwpx', '같은이름_3.hwpx']);
  const names = new Set(['같은이름.hwpx', '같은이름_2.hwpx'].map((f) => tableText(join(box.work, f)).match(/\| 성명 \| (\S+) \|/)[1]));
  assert.deepEqual(names, new Set(['홍길동', '김철수']));
  unchanged(input);
  assert.deepEqual(leftovers(box), []);
});

test('form_fill: out_name equal to the input name never touches the input', async (t) => {
  const box = await server(t);
  const input = box.place('신청서.hwpx', box.work);
  const text = await box.fill({ path: '신청서.hwpx', values: { S1: '홍길동' }, out_name: '신청서.hwpx' });
  assert.equal(text, answer({ out: join(box.work, '신청서_2.hwpx'), done: [['S1', '홍길동']] }));
  assert.deepEqual(workFiles(box), ['신청서.hwpx', '신청서_2.hwpx']);
  unchanged(input);
  assert.match(tableText(join(box.work, '신청서_2.hwpx')), /\| 성명 \| 홍길동 \|/);
  assert.deepEqual(leftovers(box), []);
});

// Values of many characters together are written as any others: a fill
// has no limit of its own beyond each value's.
test('form_fill: values over 50,000 characters together are published', async (t) => {
  const box = await server(t);
  const input = box.place();
  const values = { S1: '가'.repeat(18000), S3: '나'.repeat(18000), S6: `${'다'.repeat(13900)}\n라` };
  const r = await box.call('form_fill', { path: input, values, out_name: '많음' });
  assert.ok(!r.isError, r.content[0].text);
  assert.match(r.content[0].text, /^저장: .*많음(_확인필요)?\.hwpx\n채움 3개, 실패 0개\n/);
  const made = workFiles(box);
  assert.equal(made.length, 1, made.join(', '));
  const text = tableText(join(box.work, made[0]));
  for (const v of ['가'.repeat(18000), '나'.repeat(18000), '다'.repeat(13900)]) assert.ok(text.includes(v));
  assert.deepEqual(leftovers(box), []);
  unchanged(input);
});

// A result the package guard would refuse (a form whose section packs
// extremely well and stands just under the size from which the packing
// ratio is judged) is a tool error and leaves nothing.
test('form_fill: a result the package guard would refuse is a tool error and leaves nothing', async (t) => {
  const box = await server(t);
  const input = box.place();
  const { openZip } = await import(pathToFileURL(join(SOURCE, 'bridge', 'package', 'zip.mjs')).href);
  const { zipBuffer } = await import(pathToFileURL(join(SOURCE, 'bridge', 'package', 'zipwrite.mjs')).href);
  const zip = openZip(FORM_BYTES);
  const section = zip.text('Contents/section0.xml');
  const open = section.indexOf('>', section.indexOf('<hs:sec')) + 1;
  const filler = `<!--${'x'.repeat(1024 * 1024 - 4000 - Buffer.byteLength(section))}-->`;
  const packed = zipBuffer(zip.names.map((n) => [n, n === 'Contents/section0.xml' ? section.slice(0, open) + filler + section.slice(open) : zip.read(n)]));
  const near = join(box.downloads, '가득.hwpx');
  writeFileSync(near, packed);
  assert.match((await box.call('form_slots', { path: near })).content[0].text, /^S1\tput\t성명$/m);
  const r = await box.call('form_fill', { path: near, values: { S1: 'a'.repeat(10000) }, out_name: '가득' });
  assert.equal(r.isError, true);
  assert.equal(r.content[0].text, '채운 결과가 이 프로그램이 여는 파일의 한도를 넘어 저장하지 않았습니다 (압축률이 비정상적으로 높음: Contents/section0.xml). 값을 줄여 다시 채우세요.');
  assert.deepEqual(workFiles(box), []);
  assert.deepEqual(leftovers(box), []);
  unchanged(input);
  assert.ok(readFileSync(near).equals(packed), 'the input was changed');
});

test('form_fill: refusals of the gate are tool errors and leave nothing', async (t) => {
  const box = await server(t);
  const r = await box.call('form_fill', { path: '//server/share/a.hwpx', values: { S1: 'x' }, out_name: 'x' });
  assert.equal(r.isError, true);
  assert.equal(r.content[0].text, '네트워크·장치 경로는 열 수 없습니다. 파일을 PC 폴더(문서·다운로드 등)로 옮겨 주세요.');
  assert.deepEqual(workFiles(box), []);
  assert.deepEqual(leftovers(box), []);
});
