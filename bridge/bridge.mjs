// Node bridge: the server's road to document conversion, text and page
// layout. One run does one operation and prints one JSON object on
// standard output:
//
//   node bridge.mjs text    <document> [<copy.hwpx>]        -> { ok, markdown }
//   node bridge.mjs svg     <document> <target.svg> <page> [<copy.hwpx>]  -> { ok, pages, width, height }
//                                         (page from 0; its size in pixels as drawn)
//   node bridge.mjs bottoms <document>                      -> { ok, pages: [{ bottom, height }] }
//   node bridge.mjs bottoms <document> <document>...        -> { ok, files: [{ ok, pages } | { ok, error }] }
//   node bridge.mjs tohwpx  <hwp> <target.hwpx>              -> { ok, loss }
//   node bridge.mjs tohwp   <hwpx> <target.hwp>              -> { ok, loss }
//
// With <copy.hwpx>, an HWP document, converted in memory to be read, is
// also written there as "tohwpx" writes it, and the reply adds its `loss`:
// the server keeps it as the document's converted copy.
//
// Several documents are measured in one run (a fill measures the form and
// its result together), each answered as it would be alone, in their order.
// Paths must be absolute. The bridge reads only the document named, writes
// only the target named, and never runs anything a document carries.
import { writeFileSync, renameSync, rmSync, statSync } from 'node:fs';
import { isAbsolute, dirname, basename, join, resolve } from 'node:path';
import { randomUUID } from 'node:crypto';
import { openDocument, readInput, isHwpBinary, isOldHwp, OLD_HWP } from './package/doc.mjs';
import { BridgeError, wellFormed } from './base.mjs';

// Each operation loads only the modules it uses: a run does one operation,
// and loading is a good part of a short run.
const markdown = () => import('./draw/markdown.mjs');
const pages = () => import('./draw/pages.mjs');
const svg = () => import('./draw/svg.mjs');
const tohwpx = () => import('./hwp/read/tohwpx.mjs');
const zipwrite = () => import('./package/zipwrite.mjs');

// What an operation that keeps the converted copy adds to its reply: the
// package written at `copy` and its losses, once an HWP was read. A copy
// that cannot be written is left out of the reply; the answer stands.
function keeper(copy) {
  let loss = null;
  return {
    package: copy
      ? async (files, losses) => {
          const { zipBuffer } = await zipwrite();
          try {
            writeTarget(copy, zipBuffer(files));
            loss = { losses };
          } catch (e) {
            if (!(e instanceof BridgeError)) throw e;
          }
        }
      : null,
    reply: (r) => (loss ? { ...r, loss } : r),
  };
}

const OPS = {
  text: {
    args: 1,
    keeps: true,
    run: async ([src], copy) => {
      const { toMarkdown } = await markdown();
      const keep = keeper(copy);
      const doc = await openDocument(src, keep.package);
      return keep.reply({ ok: true, markdown: toMarkdown(doc) });
    },
  },
  bottoms: {
    args: 1,
    more: true,
    run: async (srcs) => {
      const { measurePages } = await pages();
      const measure = async (src) => ({ ok: true, pages: measurePages(await openDocument(src)) });
      if (srcs.length === 1) return measure(srcs[0]);
      const files = [];
      for (const src of srcs) files.push(await measure(src).catch((e) => failure('bottoms', e)));
      return { ok: true, files };
    },
  },
  svg: {
    args: 3,
    target: true,
    keeps: true,
    run: async ([src, target, pageText], copy) => {
      if (!/^\d+$/.test(pageText)) throw new BridgeError('쪽 번호가 올바르지 않습니다');
      const index = Number(pageText);
      const [{ Paginator }, { pageSvg, pageSize }] = await Promise.all([pages(), svg()]);
      const keep = keeper(copy);
      const doc = await openDocument(src, keep.package);
      const laid = new Paginator(doc).run();
      if (index >= laid.length) throw new BridgeError(`${index + 1}쪽이 없습니다 (전체 ${laid.length}쪽)`);
      writeTarget(target, pageSvg(doc, laid[index]));
      return keep.reply({ ok: true, pages: laid.length, ...pageSize(laid[index]) });
    },
  },
  tohwpx: {
    args: 2,
    target: true,
    run: async ([src, target]) => {
      const [{ hwpToPackage }, { zipBuffer }] = await Promise.all([tohwpx(), zipwrite()]);
      const buf = readInput(src);
      if (!isHwpBinary(buf)) throw new BridgeError(isOldHwp(buf) ? OLD_HWP : 'HWP 문서가 아닙니다');
      const { files, losses } = hwpToPackage(buf);
      writeTarget(target, zipBuffer(files));
      return { ok: true, loss: { losses } };
    },
  },
  tohwp: {
    args: 2,
    target: true,
    run: async ([src, target]) => {
      const { hwpxToHwp } = await import('./hwp/write/tohwp.mjs');
      const { data, losses } = hwpxToHwp(readInput(src));
      writeTarget(target, data);
      return { ok: true, loss: { losses } };
    },
  },
};

// The oldest Node the bridge is tested on (Debian 12's); an older one is
// refused rather than trusted to lack nothing the bridge uses.
const NODE_MIN = 18;

// A run on a small document is over before the engine's optimizing
// compiler pays: compiling in the background costs more than it saves.
// Such a run keeps to the interpreter and the baseline compiler; on larger
// documents (measured: a 1.9 MB form) the optimized code pays.
const BASELINE_MAX = 1024 * 1024;

async function tierForInput(paths) {
  let size = 0;
  for (const path of paths) {
    try {
      size += statSync(path).size;
    } catch {
      // reported by the operation
    }
  }
  if (size > BASELINE_MAX) return;
  const v8 = await import('node:v8');
  // V8 before 11 (Node 18 and 19) knows that limit only as --no-opt.
  v8.setFlagsFromString(Number(process.versions.v8.split('.')[0]) >= 11 ? '--max-opt=1' : '--no-opt');
}

// The target appears whole or not at all: written under a temporary name
// beside it, then renamed.
function writeTarget(target, data) {
  const temp = join(dirname(target), `.${basename(target)}.${randomUUID()}.tmp`);
  try {
    writeFileSync(temp, data, typeof data === 'string' ? { encoding: 'utf8' } : undefined);
    renameSync(temp, target);
  } catch {
    rmSync(temp, { force: true });
    throw new BridgeError('결과 파일을 쓸 수 없습니다');
  }
}

// The reply for an operation that failed. Anything unexpected: a short
// Korean sentence for the user; the detail goes to standard error only.
function failure(op, e) {
  if (e instanceof BridgeError) return { ok: false, error: e.message };
  process.stderr.write(`bridge: ${op}: ${e && e.message}\n`);
  return { ok: false, error: '문서를 처리하지 못했습니다' };
}

async function main(argv) {
  if (Number(process.versions.node.split('.')[0]) < NODE_MIN) {
    return { ok: false, error: `변환 도구를 실행할 수 없습니다: Node.js ${NODE_MIN} 이상이 필요합니다 (지금 ${process.version})` };
  }
  const [op, ...given] = argv;
  const op_def = OPS[op];
  if (!op_def) return { ok: false, error: `알 수 없는 작업입니다: ${String(op ?? '').slice(0, 40)}` };
  const copy = op_def.keeps && given.length === op_def.args + 1 ? given[op_def.args] : null;
  const args = copy ? given.slice(0, op_def.args) : given;
  if (op_def.more ? args.length < op_def.args : args.length !== op_def.args) return { ok: false, error: '작업에 넘긴 인자 수가 맞지 않습니다' };
  // An operation with a target reads its first path and writes its second.
  const inputs = op_def.target ? [args[0]] : args;
  const written = [...(op_def.target ? [args[1]] : []), ...(copy ? [copy] : [])];
  if ([...inputs, ...written].some((p) => !p || p.includes('\0') || !isAbsolute(p))) return { ok: false, error: '파일 경로는 절대 경로여야 합니다' };
  // The input is never written: a target that names the input is refused.
  const same = (a, b) => (process.platform === 'win32' ? a.toLowerCase() === b.toLowerCase() : a === b);
  if (written.some((w) => same(resolve(inputs[0]), resolve(w)))) return { ok: false, error: '결과 파일이 원본 파일과 같습니다' };
  await tierForInput(inputs);
  return op_def.run(args, copy);
}

// Whatever fails once the modules are loaded is answered in the reply. (A
// module that cannot load stops Node before this runs; the server's door
// reads its error.)
async function answer(argv) {
  try {
    return await main(argv);
  } catch (e) {
    return failure(argv[0], e);
  }
}

const reply = await answer(process.argv.slice(2));
// The process ends once the reply is out: left to end by itself, Node first
// waits for the engine's background work (compiling, marking) that no one
// needs any more (measured after a "tohwp": 40 to 60 ms with the optimizing
// compiler, 5 to 9 ms without).
// A lone UTF-16 half (the word processor sometimes stores one) would go out
// as a "\udb80" escape that a strict reader refuses with the whole reply:
// it goes out as U+FFFD.
process.stdout.write(JSON.stringify(reply, (k, v) => (typeof v === 'string' ? wellFormed(v) : v)), () => process.exit());
