// A stand-in for the Node bridge, named by ZLBR_BRIDGE in tests that need a
// bridge to fail or to report something our layout would not. What it does
// is chosen by ZL_FAKE (comma-separated behaviours, inherited from the
// server's environment); every operation it does not fake goes to the real
// bridge named by ZL_REAL_BRIDGE.
//
//   nomeasure  "bottoms" fails
//   push       "bottoms" of the filled file (_작업중_*) lies 53 px lower
//   overflow   "bottoms" of the filled file reaches past the page margin
//   push12     twelve pages, each of the filled file 53 px lower
//   backpush7  seven pages, each of a read-back HWP copy (back.hwpx) lower
//   hwpback    "tohwpx" of a copy (out.hwp) fails
//   hwp        "tohwp"/"tohwpx" copy the bytes (a lossless round trip); an
//              HWP form is converted for real
//   hwploss    "tohwp" also reports three lost elements
//   hwpfail    "tohwp" fails with an error
//   hwpnoobj   "tohwp" prints JSON that is no object
//   convloss   "tohwpx" also reports two lost elements
//   convkinds  "tohwpx" also reports 44 lost elements, 41 of one kind first
//
// "bottoms" of several files answers each file as "bottoms" of it alone. With
// ZL_BRIDGE_LOG set, each run adds a line to that file: the operation, and
// for "bottoms" the number of files, for "text" and "svg" the kind of
// document read ("hwp" or "hwpx", by its first bytes).
import { execFileSync } from 'node:child_process';
import { appendFileSync, copyFileSync, readFileSync } from 'node:fs';
import { basename, dirname } from 'node:path';

const modes = new Set((process.env.ZL_FAKE ?? '').split(',').filter(Boolean));
const [op, ...args] = process.argv.slice(2);
const HEIGHT = 1122.6;
const CFB_SIGNATURE = Buffer.from([0xd0, 0xcf, 0x11, 0xe0]);
const isHwp = (file) => readFileSync(file).subarray(0, 4).equals(CFB_SIGNATURE);

function pages(n, bottom) {
  return Array.from({ length: n }, () => ({ bottom, height: HEIGHT }));
}

function convLosses() {
  if (modes.has('convloss')) return ['그림', { 종류: '글상자' }];
  if (modes.has('convkinds')) return [...Array(40).fill('변경 추적'), '메모', '변경 추적', { 종류: '차트' }, '메모'];
  return [];
}

function real() {
  const bridge = process.env.ZL_REAL_BRIDGE;
  const out = execFileSync(process.execPath, [bridge, op, ...args], { cwd: dirname(bridge), timeout: 110000 });
  return out.toString('utf8');
}

// The faked measure of one file; nothing when no measuring mode is set.
function measure(file) {
  const filled = basename(file).startsWith('_작업중_');
  if (modes.has('nomeasure')) return { ok: false, error: '측정 실패' };
  if (modes.has('push')) return { ok: true, pages: [{ bottom: filled ? 420 : 367, height: HEIGHT }] };
  if (modes.has('overflow')) return { ok: true, pages: [{ bottom: filled ? 1100 : 367, height: HEIGHT }] };
  if (modes.has('push12')) return { ok: true, pages: pages(12, filled ? 420 : 367) };
  if (modes.has('backpush7')) return { ok: true, pages: pages(7, basename(file) === 'back.hwpx' ? 420 : 367) };
  return null;
}

function reply() {
  const first = op === 'bottoms' ? measure(args[0]) : null;
  if (first) return args.length === 1 ? first : { ok: true, files: args.map(measure) };
  if (op === 'tohwp') {
    if (modes.has('hwpfail')) return { ok: false, error: '변환기가 멈춤' };
    if (modes.has('hwpnoobj')) return [];
    if (modes.has('hwp') || modes.has('hwploss')) {
      copyFileSync(args[0], args[1]);
      return { ok: true, loss: { losses: modes.has('hwploss') ? ['그림', '글상자', '수식'] : [] } };
    }
  }
  if (op === 'tohwpx' && modes.has('hwpback') && basename(args[0]) === 'out.hwp') {
    return { ok: false, error: '다시 열 수 없음' };
  }
  if (op === 'tohwpx' && (modes.has('hwp') || modes.has('hwploss'))) {
    // An HWP form is converted for real; a copy the fake "tohwp" made (the
    // HWPX bytes themselves) comes back as it is.
    const done = isHwp(args[0]) ? JSON.parse(real()) : (copyFileSync(args[0], args[1]), { ok: true });
    return { ...done, loss: { losses: convLosses() } };
  }
  return null;
}

function logged() {
  if (op === 'bottoms') return `${op} ${args.length}`;
  if (op === 'text' || op === 'svg') return `${op} ${isHwp(args[0]) ? 'hwp' : 'hwpx'}`;
  return op;
}

if (process.env.ZL_BRIDGE_LOG) appendFileSync(process.env.ZL_BRIDGE_LOG, `${logged()}\n`);
const r = reply();
process.stdout.write(r === null ? real() : JSON.stringify(r));
