// From a law's name to a form ready to fill, end to end: the real executable
// under the SDK client, talking HTTPS to a fake law site and a fake relay on
// 127.0.0.1 (certificate made here with the openssl tool). The program is
// pointed at them only by its testing aids ZLBR_TEST_CONNECT_TO and
// ZLBR_TEST_CA; nothing leaves the machine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';

import { EXE, FIXTURES, connect, hwpForm, sandbox } from './harness.mjs';

const NAMES = ['www.law.go.kr', 'law.go.kr', 'relay.test'];
const KEY = 'E2E-OWN-KEY';
const HWPX = readFileSync(join(FIXTURES, 'form_002.hwpx'));
const HWP = await hwpForm();

// A certificate authority and a certificate for the site's names.
function certificates(dir) {
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  run('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Fake Test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign');
  run('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-keyout', 'site.key', '-out', 'site.csr', '-subj', '/CN=www.law.go.kr');
  writeFileSync(join(dir, 'ext.cnf'),
    `subjectAltName=${NAMES.map((n) => `DNS:${n}`).join(',')}\nextendedKeyUsage=serverAuth\n`);
  run('x509', '-req', '-in', 'site.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'site.pem', '-days', '2', '-extfile', 'ext.cnf');
  return { key: readFileSync(join(dir, 'site.key')), cert: readFileSync(join(dir, 'site.pem')) };
}

// Rows as the site gives them: every value a string, the search term in
// <strong>, relative links.
function rows() {
  const row = (serial, kind, no, name, link) => ({
    별표일련번호: String(serial), 관련법령명: '<strong>건축법</strong> 시행규칙', 별표명: name,
    별표번호: no, 별표종류: kind, 공포일자: '20240101', 소관부처명: '국토교통부',
    별표서식파일링크: link, 별표서식PDF파일링크: '',
  });
  return [
    row(7001, '별지', '000100', '건축허가 신청서', '/LSW/flDownload.do?flSeq=5001'),
    row(7002, '별표', '000100', '건축기준표', ''),
    row(7003, '별지', '000402', '건축신고서', '/LSW/flDownload.do?flSeq=5002'),
    row(7004, '서식', '000300', '삭제 <2023.1.1>', ''),
  ];
}

async function lawSite(t, dir) {
  const seen = [];
  const server = createServer(certificates(dir), (req, res) => {
    const url = new URL(req.url, `https://${req.headers.host}`);
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      seen.push({ host: req.headers.host, method: req.method, url, body });
      const json = (o) => { res.setHeader('Content-Type', 'application/json'); res.end(JSON.stringify(o)); };
      if (url.pathname === '/api/law/search' && req.headers.host === 'relay.test') {
        return json({ total: '4', items: rows() });
      }
      if (url.pathname === '/DRF/lawSearch.do') {
        if (url.searchParams.get('OC') !== KEY) {
          return json({ result: '사용자 정보 검증에 실패하였습니다.', msg: '등록된 OC가 아닙니다.' });
        }
        return json({ licBylSearch: { totalCnt: '4', page: url.searchParams.get('page'), licbyl: rows() } });
      }
      if (url.pathname === '/LSW/flDownload.do') {
        const seq = url.searchParams.get('flSeq');
        if (seq === '5001') return res.end(HWPX);
        if (seq === '5002') return res.end(HWP);
      }
      res.statusCode = 404;
      res.end('<html>없음</html>');
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  t.after(() => new Promise((ok) => server.close(ok)));
  const { port } = server.address();
  return { seen, connectTo: NAMES.map((n) => `${n}:443:127.0.0.1:${port}`).join(',') };
}

async function setup(t, extraEnv = {}) {
  const { root, env } = sandbox(t);
  mkdirSync(join(root, 'certs'));
  const site = await lawSite(t, join(root, 'certs'));
  Object.assign(env, {
    ZLBR_TEST_CONNECT_TO: site.connectTo,
    ZLBR_TEST_CA: join(root, 'certs', 'ca.pem'),
    ...extraEnv,
  });
  return { root, env, site };
}

// A server under the SDK client; calls answer { error, text }.
async function tools(t, env) {
  const { client } = await connect(t, { env });
  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    return { error: r.isError === true, text: r.content?.[0]?.text ?? '' };
  };
  return call;
}

test('relay search, download into the forms library, then the slots of the form', async (t) => {
  const { env, site } = await setup(t, { ZLBR_RELAY_URL: 'https://relay.test' });
  const call = await tools(t, env);

  const found = await call('form_search', { law_name: '건축법' });
  assert.ok(!found.error, found.text);
  assert.equal(found.text,
    "검색 번호 Q1 — '건축법' 관련 2개 (form_get에 search_id='Q1'와 목록 번호를 넣으세요)\n"
    + '\n[건축법 시행규칙]\n  1. 건축허가 신청서\n  2. 건축신고서');
  const relay = site.seen.find((r) => r.url.pathname === '/api/law/search');
  assert.deepEqual(JSON.parse(relay.body), { query: '건축법', kind: '법령', by_law: true, page: 1 });
  assert.ok(!site.seen.some((r) => r.url.pathname === '/DRF/lawSearch.do'), 'no own key: no open-API call');

  const got = await call('form_get', { numbers: [1], category: '건축' });
  assert.ok(!got.error, got.text);
  const file = join(env.ZLBR_WORKDIR, '서식함', '건축', '건축법 시행규칙', '별지1_건축허가 신청서_7001.hwpx');
  assert.equal(got.text, `- 건축허가 신청서 (건축법 시행규칙 별지1, 공포 20240101)\n  채울 파일: ${file}`);
  assert.deepEqual(readFileSync(file), HWPX);
  const catalog = JSON.parse(readFileSync(join(env.ZLBR_WORKDIR, '서식함', 'catalog.json'), 'utf8'));
  assert.equal(catalog.forms['법령:7001'].원본형식, 'hwpx');
  assert.equal(catalog.forms['법령:7001'].출처, 'https://www.law.go.kr/LSW/flDownload.do?flSeq=5001');

  // The HWP form is kept as downloaded and converted once: the HWPX copy
  // is the file to fill.
  const hwp = await call('form_get', { numbers: [2], search_id: 'Q1' });
  assert.ok(!hwp.error, hwp.text);
  const copy = hwp.text.match(/채울 파일: (.*\.hwpx)$/m)?.[1];
  assert.ok(copy, hwp.text);
  assert.ok(existsSync(join(env.ZLBR_WORKDIR, '서식함', '미분류', '건축법 시행규칙', '별지4의2_건축신고서_7003.hwp')));
  const hwpSlots = await call('form_slots', { path: copy });
  assert.ok(!hwpSlots.error, hwpSlots.text);
  assert.match(hwpSlots.text, /^S1\tput\t성명$/m);

  const slots = await call('form_slots', { path: file });
  assert.ok(!slots.error, slots.text);
  assert.match(slots.text, /^S1\t/m);

  const bad = await call('form_get', { numbers: [9], search_id: 'Q1' });
  assert.deepEqual(bad, { error: true, text: '번호가 목록 범위를 벗어났습니다.' });
  const kind = await call('form_search', { law_name: '건축법', kind: 'law' });
  assert.deepEqual(kind, { error: true, text: 'kind는 법령/행정규칙/자치법규 중 하나' });
});

test('without a key or a relay the search says how to store a key', async (t) => {
  const { env, site } = await setup(t);
  const call = await tools(t, env);
  const r = await call('form_search', { law_name: '건축법' });
  assert.equal(r.error, true);
  assert.match(r.text, /^법령 검색 실패: 서식 찾기 실패: .*--set-oc/);
  assert.equal(site.seen.length, 0);
});

// A private X display for the clipboard; null when Xvfb is missing.
async function display(t) {
  if (!existsSync('/usr/bin/Xvfb')) return null;
  const x = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  t.after(() => x.kill());
  const number = await new Promise((ok) => {
    let got = '';
    x.stdio[3].on('data', (d) => { got += d; if (got.includes('\n')) ok(got.trim()); });
    x.on('exit', () => ok(null));
  });
  return number === null ? null : `:${number}`;
}

test('a key stored with --set-oc is used for the open API and never shown', async (t) => {
  const DISPLAY = await display(t);
  if (!DISPLAY) return t.skip('no Xvfb');
  const { env, site } = await setup(t, { DISPLAY });
  // xclip stays behind to serve the selection: it must not hold our pipes.
  execFileSync('xclip', ['-selection', 'clipboard', '-i'], { input: `  ${KEY}\n`, env, stdio: ['pipe', 'ignore', 'ignore'] });
  for (let i = 0; i < 100; i++) {
    const now = execFileSync('xclip', ['-selection', 'clipboard', '-o'], { env }).toString();
    if (now === `  ${KEY}\n`) break;
    await new Promise((ok) => setTimeout(ok, 20));
  }
  const stored = execFileSync(EXE, ['--set-oc'], { env }).toString();
  assert.equal(stored, '법령 API 인증키를 이 PC에 암호화해 저장했습니다 (클립보드는 비웠습니다).\n');
  assert.equal(execFileSync('xclip', ['-selection', 'clipboard', '-o'], { env }).toString(), ' ');
  const keyFile = join(env.HOME, '.secrets', 'law-oc.dpapi');
  assert.ok(!readFileSync(keyFile, 'utf8').includes(KEY), 'the key file holds no clear key');
  assert.match(execFileSync(EXE, ['--status'], { env }).toString(), /^법령 API 인증키: 저장됨\n/);

  const call = await tools(t, env);
  const found = await call('form_search', { law_name: '건축 법', kind: '법령' });
  assert.ok(!found.error, found.text);
  assert.ok(!found.text.includes(KEY));
  const api = site.seen.find((r) => r.url.pathname === '/DRF/lawSearch.do');
  assert.equal(api.url.search,
    `?OC=${KEY}&target=licbyl&type=JSON&search=2&query=%EA%B1%B4%EC%B6%95+%EB%B2%95&display=100&page=1`);
});
