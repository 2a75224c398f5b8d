// The real executable over stdio, as MCP hosts see it: the official
// TypeScript SDK client (initialize handshake) and the 2.x client (the
// stateless 2026-07-28 form). Any client `onerror` fails the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';

import { Client as ClientV2 } from '@modelcontextprotocol/client';
import { StdioClientTransport as StdioV2 } from '@modelcontextprotocol/client/stdio';

import { EXE, collect, connect, errorsOf, sandbox } from './harness.mjs';

const NAME = '벨보로 누리결';
const INSTRUCTIONS =
  "한글(HWP/HWPX) 문서 도구. 양식 채우기: form_search → form_get → form_slots → form_fill → hwp_preview 순서. " +
  'form_slots의 자리 번호(S1…)에만 값을 넣고, 사용자가 주지 않은 값은 지어내지 말고 비워 두거나 물어볼 것. ' +
  "'어두운 난은 신청인이 작성하지 않음' 칸(허가번호·접수일자·처리일자 등)은 채우지 말 것. " +
  "sign 자리에는 이름만 (서명·도장은 사용자가 출력해서 직접), 체크에 '(여러 개면 쉼표로)'가 있을 때만 쉼표로 여러 개, " +
  'oparen은 그 선택지를 골랐을 때만 괄호 안 내용을 넣는다. ' +
  '새 문서 쓰기: doc_create에 마크다운(# 제목, ## 항목, - 글머리, | 표 |)을 넘기면 한글 보고서 서식으로 만든다. ' +
  '기존 문서 읽기: hwp_read. 결과 파일은 작업 폴더에 HWPX로 저장된다 (최종 모양은 한글에서 확인하라고 안내할 것). ' +
  'form_fill의 also_hwp는 사용자가 HWP 파일을 직접 요청할 때만 켤 것. ' +
  "PDF·엑셀·사진 등 다른 자료에서 옮긴 값은 채운 뒤 '칸 | 넣은 값 | 출처(자료 이름·쪽)' 표로 사용자에게 보여 주고 " +
  '대조를 부탁할 것. 흐리거나 읽기 어려운 숫자는 추측하지 말고 물어볼 것.';

const str = { type: 'string' };
const TEXT_OUT = { type: 'object', properties: { result: { type: 'string' } }, required: ['result'] };
const TOOLS = [
  {
    name: 'hwp_read',
    description: 'HWP/HWPX 문서를 읽어 마크다운(표 포함)으로 돌려준다.',
    inputSchema: { type: 'object', properties: { path: str }, required: ['path'] },
    outputSchema: TEXT_OUT,
  },
  {
    name: 'form_search',
    description: '법령 이름(예: 건축법, 식품위생법)으로 관련 정부 서식 목록을 찾는다. kind: 법령/행정규칙/자치법규.',
    inputSchema: {
      type: 'object',
      properties: {
        law_name: str,
        kind: { type: 'string', default: '법령' },
        only_forms: { type: 'boolean', default: true },
      },
      required: ['law_name'],
    },
    outputSchema: TEXT_OUT,
  },
  {
    name: 'form_get',
    description:
      'form_search 목록 번호로 서식을 받아 서식함에 저장하고 HWPX로 바꾼다. search_id에는 form_search가 준 검색 번호(Q1 등)를 넣는다. 채울 때 쓸 파일 경로를 돌려준다.',
    inputSchema: {
      type: 'object',
      properties: {
        numbers: { type: 'array', items: { type: 'integer' } },
        category: { type: 'string', default: '미분류' },
        search_id: { type: 'string', default: '' },
      },
      required: ['numbers'],
    },
    outputSchema: TEXT_OUT,
  },
  {
    name: 'form_slots',
    description:
      "양식의 '쓸 자리' 목록. 각 줄: 자리번호, 종류(in 칸 안/put 빈칸/unit 단위 앞 숫자/check 선택/paren 괄호/date 날짜), 위치.",
    inputSchema: { type: 'object', properties: { path: str }, required: ['path'] },
    outputSchema: TEXT_OUT,
  },
  {
    name: 'form_fill',
    description: 'form_slots의 자리번호→값으로 양식을 채워 작업 폴더에 저장한다. 원본 서식은 그대로 둔다.',
    inputSchema: {
      type: 'object',
      properties: {
        path: str,
        values: { type: 'object', additionalProperties: { type: 'string' } },
        out_name: str,
        also_hwp: { type: 'boolean', default: false },
      },
      required: ['path', 'values', 'out_name'],
    },
    outputSchema: TEXT_OUT,
  },
  {
    name: 'doc_create',
    description:
      '새 한글 문서를 HWPX로 만든다. 마크다운: # 제목, ## 큰 항목, ### 작은 항목, - 글머리(들여쓰기로 □○-· 단계), | 표 |. style: 보고서/깔끔.',
    inputSchema: {
      type: 'object',
      properties: { markdown: str, out_name: str, style: { type: 'string', default: '보고서' } },
      required: ['markdown', 'out_name'],
    },
    outputSchema: TEXT_OUT,
  },
  {
    name: 'hwp_preview',
    description: '문서 한 쪽을 그림으로 보여 준다 (채운 결과 확인용).',
    inputSchema: {
      type: 'object',
      properties: { path: str, page: { type: 'integer', default: 1 } },
      required: ['path'],
    },
  },
];

// Fails the test on any error the client reported.
function clean(errors) {
  assert.deepEqual(errors.map(String), [], 'the client reported errors');
}

function strip(tools) {
  return tools.map(({ name, description, inputSchema, outputSchema }) =>
    outputSchema ? { name, description, inputSchema, outputSchema } : { name, description, inputSchema },
  );
}

async function checkToolError(client, stderr) {
  const r = await client.callTool({ name: 'form_slots', arguments: { path: 'x.hwpx' } });
  assert.equal(r.isError, true);
  assert.deepEqual(r.content, [{ type: 'text', text: '파일이 없습니다: x.hwpx' }]);
  await stderr.waitFor(/\[zelbrin\] form_slots end \d+\.\ds\n/);
  const lines = stderr.text.split('\n').filter((l) => l.startsWith('[zelbrin] form_slots'));
  assert.equal(lines.length, 2);
  assert.equal(lines[0], '[zelbrin] form_slots start');
  assert.match(lines[1], /^\[zelbrin\] form_slots end 0\.\ds$/);

  // Arguments that fail the schema never reach the tool: no log lines.
  const bad = await client.callTool({ name: 'form_fill', arguments: { path: 'x.hwpx', out_name: 'y' } });
  assert.equal(bad.isError, true);
  assert.equal(bad.content[0].text, "Error executing tool form_fill: missing required argument 'values'");
  assert.ok(!stderr.text.includes('[zelbrin] form_fill'));
}

test('SDK client: handshake, the seven tools, a tool error and its log lines', async (t) => {
  const box = sandbox(t);
  const { client, errors, stderr } = await connect(t, { env: box.env });

  assert.equal(client.getServerVersion().name, NAME);
  assert.equal(client.getInstructions(), INSTRUCTIONS);
  assert.ok(client.getServerCapabilities().tools);
  const { tools } = await client.listTools();
  assert.deepEqual(strip(tools), TOOLS);
  await checkToolError(client, stderr);
  await client.ping();
  clean(errors);
});

for (const mode of [{ pin: '2026-07-28' }, 'auto']) {
  test(`2.x client (${JSON.stringify(mode)}): the stateless form`, async (t) => {
    const box = sandbox(t);
    const transport = new StdioV2({ command: EXE, args: ['--serve'], env: box.env, stderr: 'pipe' });
    const stderr = collect(transport.stderr);
    const client = new ClientV2({ name: 'e2e', version: '1.0.0' }, { versionNegotiation: { mode } });
    const errors = errorsOf(client);
    await client.connect(transport);
    t.after(() => client.close());

    assert.equal(client.getNegotiatedProtocolVersion(), '2026-07-28');
    assert.equal(client.getServerVersion()?.name, NAME);
    assert.equal(client.getInstructions(), INSTRUCTIONS);
    const { tools } = await client.listTools();
    assert.deepEqual(strip(tools), TOOLS);
    await checkToolError(client, stderr);
    clean(errors);
  });
}

// Started without arguments on pipes (as Claude Desktop starts it): server
// mode, and every line on standard output is a JSON-RPC message.
test('no argument on a pipe: server mode, nothing but protocol on stdout', async (t) => {
  const box = sandbox(t);
  const child = spawn(EXE, [], { env: box.env, stdio: ['pipe', 'pipe', 'pipe'] });
  const out = collect(child.stdout);
  const err = collect(child.stderr);
  const send = (m) => child.stdin.write(JSON.stringify({ jsonrpc: '2.0', ...m }) + '\n');
  send({
    id: 1,
    method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
  });
  send({ method: 'notifications/initialized' });
  send({ id: 2, method: 'tools/call', params: { name: 'hwp_read', arguments: { path: 'a.hwp' } } });
  send({ id: 3, method: 'tools/call', params: { name: 'hwp_preview', arguments: { path: 'a.hwpx', page: 2 } } });
  send({ id: 4, method: 'ping' });
  child.stdin.end();
  const code = await new Promise((r) => child.on('close', r));
  assert.equal(code, 0, err.text);
  const lines = out.text.split('\n');
  assert.equal(lines.pop(), '', 'stdout ends with a line break');
  const msgs = lines.map((l) => JSON.parse(l));
  assert.ok(msgs.every((m) => m.jsonrpc === '2.0' && 'id' in m));
  assert.deepEqual(msgs.map((m) => m.id).sort(), [1, 2, 3, 4]);
  assert.equal(msgs.find((m) => m.id === 1).result.serverInfo.name, NAME);
  assert.equal(msgs.find((m) => m.id === 2).result.isError, true);
  for (const tool of ['hwp_read', 'hwp_preview']) {
    assert.ok(err.text.includes(`[zelbrin] ${tool} start\n`), err.text);
    assert.match(err.text, new RegExp(`\\[zelbrin\\] ${tool} end \\d+\\.\\ds\\n`));
  }
});
