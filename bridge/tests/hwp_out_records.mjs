// The HWP we write for each pair's HWPX against the HWP the word processor
// wrote for the same document, record by record: used by the HWP-out test
// and, run as a script, by the benchmark that prints the share of equal
// records.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { hwpxToHwp } from '../hwp/write/tohwp.mjs';
import { openHwp } from '../hwp/read/hwpfile.mjs';
import { TAG } from '../hwp/records.mjs';

// Bytes of a record the OWPML form does not carry, or that vary between
// saves of one document: [from, to) per tag, masked before comparing.
const MASKS = {
  [TAG.DOCUMENT_PROPERTIES]: [[14, 26]], // caret position
  [TAG.PARA_HEADER]: [[16, 20]], // instance id
  [TAG.TRACKCHANGE]: [[4, 1 << 20]], // change-tracking state past the flags
};

function masked(r) {
  let d = Buffer.from(r.data);
  const m = [...(MASKS[r.tag] || [])];
  const ctrl = r.tag === TAG.CTRL_HEADER ? ctrlName(d) : '';
  if (/^(tbl |gso |form)$/.test(ctrl)) m.push([36, 40]); // instance id
  if (ctrl === 'form') m.push([24, 28]); // z-order: not in OWPML for form objects
  for (const [a, b] of m) d.fill(0, Math.min(a, d.length), Math.min(b, d.length));
  // A page border fill's upper property bits are left unset by the word
  // processor (they hold whatever was in memory).
  if (r.tag === TAG.PAGE_BORDER_FILL && d.length >= 4) d.writeUInt32LE(d.readUInt32LE(0) & 0x1f, 0);
  return d;
}

const ctrlName = (d) => String.fromCharCode(d[3], d[2], d[1], d[0]);

// A face name: the name, the substitute and the type information OWPML
// keeps (not the serif style, not the default font the format adds).
function faceKey(d) {
  const p = d[0];
  let at = 1;
  const str = () => {
    const n = d.readUInt16LE(at);
    const s = d.toString('utf16le', at + 2, at + 2 + 2 * n);
    at += 2 + 2 * n;
    return s;
  };
  const name = str();
  let subst = '';
  if (p & 0x80) {
    at += 1;
    subst = str();
  }
  const info = p & 0x40 ? [d[at], ...d.subarray(at + 2, at + 10)].join(',') : '';
  return `${p & 0xc3}|${name}|${subst}|${info}`;
}

// Equal in tag, level and every byte both records hold (a newer version
// writes longer records).
function sameRecord(a, b) {
  if (a.tag !== b.tag || a.level !== b.level) return false;
  if (a.tag === TAG.FACE_NAME) return faceKey(a.data) === faceKey(b.data);
  const x = masked(a), y = masked(b);
  const n = Math.min(x.length, y.length);
  return x.subarray(0, n).equals(y.subarray(0, n));
}

// Records matched in order by tag and level (a control we do not write
// leaves a gap, not a shift), then compared.
export function compareStream(ours, theirs) {
  const n = ours.length, m = theirs.length;
  const key = (r) => r.tag * 1024 + r.level;
  const L = Array.from({ length: n + 1 }, () => new Int32Array(m + 1));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      L[i][j] = key(ours[i]) === key(theirs[j]) ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
    }
  }
  let equal = 0;
  for (let i = 0, j = 0; i < n && j < m; ) {
    if (key(ours[i]) === key(theirs[j])) {
      if (sameRecord(ours[i], theirs[j])) equal += 1;
      i++;
      j++;
    } else if (L[i + 1][j] >= L[i][j + 1]) i++;
    else j++;
  }
  return { equal, ours: n, theirs: m };
}

// Every pair of `pairsDir` that has an HWPX: [{ name, equal, total, losses, ours, theirs }].
export function comparePairs(pairsDir) {
  const out = [];
  for (const name of readdirSync(pairsDir).sort()) {
    if (!existsSync(join(pairsDir, name, 'from.hwpx'))) continue;
    const { data, losses } = hwpxToHwp(readFileSync(join(pairsDir, name, 'from.hwpx')));
    const ours = openHwp(data);
    const theirs = openHwp(readFileSync(join(pairsDir, name, 'from.hwp')));
    const parts = [compareStream(ours.docInfo, theirs.docInfo), ...ours.sections.map((s, i) => compareStream(s, theirs.sections[i] || []))];
    out.push({
      name,
      equal: parts.reduce((n, p) => n + p.equal, 0),
      total: parts.reduce((n, p) => n + p.theirs, 0),
      losses,
      ours,
      theirs,
    });
  }
  return out;
}

export function share(rows) {
  const equal = rows.reduce((n, r) => n + r.equal, 0);
  const total = rows.reduce((n, r) => n + r.total, 0);
  return { equal, total, percent: (100 * equal) / total };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const { equal, total, percent } = share(comparePairs(process.argv[2]));
  console.log(`records equal to the word processor's HWP: ${equal}/${total} = ${percent.toFixed(1)}%`);
}
