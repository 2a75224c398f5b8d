// Node bridge: the server's road to document conversion, text and page
// layout. One run does one operation and prints one JSON object on
// standard output:
//
//   node bridge.mjs text    <document>                      -> { ok, markdown }
//   node bridge.mjs svg     <document> <target.svg> <page>   -> { ok }  (page from 0)
//   node bridge.mjs bottoms <document>                      -> { ok, pages: [{ bottom, height }] }
//   node bridge.mjs tohwpx  <hwp> <target.hwpx>              -> { ok, loss }
//   node bridge.mjs tohwp   <hwpx> <target.hwp>              -> { ok, loss }
//
// Paths must be absolute. The bridge reads only the document named, writes
// only the target named, and never runs anything a document carries.
import { writeFileSync } from 'node:fs';
import { isAbsolute } from 'node:path';
import { openDocument, BridgeError } from './bridge_lib/doc.mjs';
import { toMarkdown } from './bridge_lib/markdown.mjs';
import { Paginator, measurePages } from './bridge_lib/pages.mjs';
import { pageSvg } from './bridge_lib/svg.mjs';

const NO_HWP = 'HWP 변환 기능은 아직 준비되지 않았습니다.';

const OPS = {
  text: { args: 1, run: ([src]) => ({ ok: true, markdown: toMarkdown(openDocument(src)) }) },
  bottoms: { args: 1, run: ([src]) => ({ ok: true, pages: measurePages(openDocument(src)) }) },
  svg: {
    args: 3,
    run: ([src, target, pageText]) => {
      if (!/^\d+$/.test(pageText)) throw new BridgeError('쪽 번호가 올바르지 않습니다');
      const index = Number(pageText);
      const doc = openDocument(src);
      const pages = new Paginator(doc).run();
      if (index >= pages.length) throw new BridgeError(`${index + 1}쪽이 없습니다 (전체 ${pages.length}쪽)`);
      writeTarget(target, pageSvg(doc, pages[index]));
      return { ok: true, pages: pages.length };
    },
  },
  tohwpx: { args: 2, run: () => ({ ok: false, error: NO_HWP }) },
  tohwp: { args: 2, run: () => ({ ok: false, error: NO_HWP }) },
};

function writeTarget(target, text) {
  try {
    writeFileSync(target, text, { encoding: 'utf8' });
  } catch {
    throw new BridgeError('결과 파일을 쓸 수 없습니다');
  }
}

function main(argv) {
  const [op, ...args] = argv;
  const op_def = OPS[op];
  if (!op_def) return { ok: false, error: `알 수 없는 작업입니다: ${String(op ?? '').slice(0, 40)}` };
  if (args.length !== op_def.args) return { ok: false, error: '작업에 넘긴 인자 수가 맞지 않습니다' };
  const paths = op === 'svg' ? args.slice(0, 2) : args;
  if (paths.some((p) => !p || p.includes('\0') || !isAbsolute(p))) return { ok: false, error: '파일 경로는 절대 경로여야 합니다' };
  try {
    return op_def.run(args);
  } catch (e) {
    if (e instanceof BridgeError) return { ok: false, error: e.message };
    // Anything unexpected: a short Korean sentence for the user; the detail
    // goes to standard error only.
    process.stderr.write(`bridge: ${op}: ${e && e.message}\n`);
    return { ok: false, error: '문서를 처리하지 못했습니다' };
  }
}

const reply = main(process.argv.slice(2));
process.stdout.write(JSON.stringify(reply));
