// Compound file (MS-CFB version 3) writer for HWP documents: 512-byte
// sectors, one FAT chained through the header's DIFAT (and DIFAT sectors
// past 109 FAT sectors), a mini stream for streams under 4096 bytes, and a
// directory whose sibling trees are balanced and all black (a valid
// red-black tree). It writes exactly the streams it is given, nothing of
// its own.

import { SIGNATURE, ENDOFCHAIN, FREESECT, NOSTREAM, TYPE_STORAGE, TYPE_STREAM, TYPE_ROOT } from '../cfb.mjs';

const SECTOR = 512;
const MINI = 64;
const CUTOFF = 4096;
const FATSECT = 0xfffffffd;
const DIFSECT = 0xfffffffc;

// Sibling order of the directory: shorter names first, then by upper-cased
// UTF-16 code units.
function compareNames(a, b) {
  if (a.length !== b.length) return a.length - b.length;
  const ua = a.toUpperCase(), ub = b.toUpperCase();
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

// streams: [[path, Buffer]] with storage names joined by "/". The file is
// planned (directory, mini stream, sectors), then written part by part.
export function writeCfb(streams) {
  const { root, entries } = directory(streams);
  const mini = packMini(entries);
  const plan = planSectors(root, entries, mini);
  const out = Buffer.alloc(SECTOR * (1 + plan.total));
  writeHeader(out, plan);
  writeDifat(out, plan);
  writeData(out, root, plan, mini);
  writeDirectory(out, plan, entries, root, mini);
  return out;
}

const sectorAt = (sector) => SECTOR * (1 + sector);
const sectorsOf = (bytes) => Math.ceil(bytes / SECTOR);

// The directory as a tree of storages, numbered depth first, each
// storage's children linked as a balanced binary tree.
function directory(streams) {
  const root = { name: 'Root Entry', type: TYPE_ROOT, kids: new Map() };
  for (const [path, data] of streams) {
    const parts = path.split('/');
    let at = root;
    for (let i = 0; i < parts.length - 1; i++) {
      let next = at.kids.get(parts[i]);
      if (!next) {
        next = { name: parts[i], type: TYPE_STORAGE, kids: new Map() };
        at.kids.set(parts[i], next);
      }
      at = next;
    }
    const name = parts[parts.length - 1];
    if (!name || name.length > 31 || at.kids.has(name)) throw new Error(`bad stream name ${path}`);
    at.kids.set(name, { name, type: TYPE_STREAM, data });
  }
  const entries = [];
  const number = (node) => {
    node.id = entries.length;
    entries.push(node);
    if (node.kids) for (const k of node.kids.values()) number(k);
  };
  number(root);
  const link = (sorted, lo, hi) => {
    if (lo > hi) return NOSTREAM;
    const mid = (lo + hi) >> 1;
    const n = sorted[mid];
    n.left = link(sorted, lo, mid - 1);
    n.right = link(sorted, mid + 1, hi);
    return n.id;
  };
  for (const e of entries) {
    e.left = e.left ?? NOSTREAM;
    e.right = e.right ?? NOSTREAM;
    if (!e.kids) continue;
    const sorted = [...e.kids.values()].sort((a, b) => compareNames(a.name, b.name));
    e.child = link(sorted, 0, sorted.length - 1);
  }
  return { root, entries };
}

// Mini stream: small streams in 64-byte pieces; the others (`big`) get
// sectors of their own.
function packMini(entries) {
  const miniFat = [];
  const miniChunks = [];
  const big = [];
  for (const e of entries) {
    if (e.type !== TYPE_STREAM) continue;
    const size = e.data.length;
    if (size === 0) {
      e.start = ENDOFCHAIN;
    } else if (size < CUTOFF) {
      const n = Math.ceil(size / MINI);
      e.start = miniFat.length;
      for (let i = 0; i < n; i++) miniFat.push(i === n - 1 ? ENDOFCHAIN : miniFat.length + 1);
      miniChunks.push(e.data, Buffer.alloc(n * MINI - size));
    } else big.push(e);
  }
  return { miniFat, miniStream: Buffer.concat(miniChunks), big };
}

// Sector counts and places: big streams, mini stream, mini FAT, directory,
// then the FAT and DIFAT sectors, which hold their own entries too.
function planSectors(root, entries, { miniFat, miniStream, big }) {
  const bigSectors = big.reduce((s, e) => s + sectorsOf(e.data.length), 0);
  const miniStreamSectors = sectorsOf(miniStream.length);
  const miniFatSectors = sectorsOf(miniFat.length * 4);
  const dirSectors = sectorsOf(entries.length * 128);
  const content = bigSectors + miniStreamSectors + miniFatSectors + dirSectors;
  let fatSectors = 1, difatSectors = 0;
  for (;;) {
    const need = sectorsOf((content + fatSectors + difatSectors) * 4);
    const needDifat = need > 109 ? Math.ceil((need - 109) / 127) : 0;
    if (need === fatSectors && needDifat === difatSectors) break;
    fatSectors = need;
    difatSectors = needDifat;
  }
  const fat = new Array(fatSectors * (SECTOR / 4)).fill(FREESECT);
  let next = 0;
  const chain = (count) => {
    if (count === 0) return ENDOFCHAIN;
    const start = next;
    for (let i = 0; i < count; i++) fat[next + i] = i === count - 1 ? ENDOFCHAIN : next + i + 1;
    next += count;
    return start;
  };
  for (const e of big) e.start = chain(sectorsOf(e.data.length));
  root.start = chain(miniStreamSectors);
  const miniFatStart = chain(miniFatSectors);
  const dirStart = chain(dirSectors);
  const fatStart = next;
  for (let i = 0; i < fatSectors; i++) fat[next++] = FATSECT;
  const difatStart = next;
  for (let i = 0; i < difatSectors; i++) fat[next++] = DIFSECT;
  return {
    total: content + fatSectors + difatSectors,
    fat, fatSectors, fatStart, difatSectors, difatStart,
    miniStreamSectors, miniFatSectors, miniFatStart, dirSectors, dirStart,
  };
}

// The header with the first 109 FAT sector numbers.
function writeHeader(out, { fatSectors, fatStart, difatSectors, difatStart, miniFatSectors, miniFatStart, dirStart }) {
  SIGNATURE.copy(out, 0);
  out.writeUInt16LE(0x3e, 24);
  out.writeUInt16LE(3, 26);
  out.writeUInt16LE(0xfffe, 28);
  out.writeUInt16LE(9, 30);
  out.writeUInt16LE(6, 32);
  out.writeUInt32LE(fatSectors, 44);
  out.writeUInt32LE(dirStart, 48);
  out.writeUInt32LE(CUTOFF, 56);
  out.writeUInt32LE(miniFatSectors ? miniFatStart : ENDOFCHAIN, 60);
  out.writeUInt32LE(miniFatSectors, 64);
  out.writeUInt32LE(difatSectors ? difatStart : ENDOFCHAIN, 68);
  out.writeUInt32LE(difatSectors, 72);
  for (let i = 0; i < 109; i++) out.writeUInt32LE(i < fatSectors ? fatStart + i : FREESECT, 76 + 4 * i);
}

// DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
function writeDifat(out, { fatSectors, fatStart, difatSectors, difatStart }) {
  for (let d = 0; d < difatSectors; d++) {
    const base = sectorAt(difatStart + d);
    for (let i = 0; i < 127; i++) {
      const n = 109 + d * 127 + i;
      out.writeUInt32LE(n < fatSectors ? fatStart + n : FREESECT, base + 4 * i);
    }
    out.writeUInt32LE(d === difatSectors - 1 ? ENDOFCHAIN : difatStart + d + 1, base + 508);
  }
}

// Stream data, the mini stream (its sectors start at the root's), the mini
// FAT and the FAT.
function writeData(out, root, { fat, fatStart, miniStreamSectors, miniFatSectors, miniFatStart }, { miniFat, miniStream, big }) {
  for (const e of big) e.data.copy(out, sectorAt(e.start));
  if (miniStreamSectors) miniStream.copy(out, sectorAt(root.start));
  for (let i = 0; i < miniFatSectors * (SECTOR / 4); i++) {
    out.writeUInt32LE(i < miniFat.length ? miniFat[i] : FREESECT, sectorAt(miniFatStart) + 4 * i);
  }
  for (let i = 0; i < fat.length; i++) out.writeUInt32LE(fat[i], sectorAt(fatStart) + 4 * i);
}

// Directory entries; unused slots are empty entries with no siblings.
function writeDirectory(out, { dirSectors, dirStart }, entries, root, { miniStream }) {
  const dir = sectorAt(dirStart);
  for (let i = 0; i < dirSectors * 4; i++) {
    const p = dir + 128 * i;
    const e = entries[i];
    if (!e) {
      out.writeUInt32LE(NOSTREAM, p + 68);
      out.writeUInt32LE(NOSTREAM, p + 72);
      out.writeUInt32LE(NOSTREAM, p + 76);
      continue;
    }
    const name = Buffer.from(e.name, 'utf16le');
    name.copy(out, p);
    out.writeUInt16LE(name.length + 2, p + 64);
    out[p + 66] = e.type;
    out[p + 67] = 1; // black
    out.writeUInt32LE(e.left, p + 68);
    out.writeUInt32LE(e.right, p + 72);
    out.writeUInt32LE(e.kids ? e.child : NOSTREAM, p + 76);
    if (e.type === TYPE_STREAM) {
      out.writeUInt32LE(e.start, p + 116);
      out.writeUInt32LE(e.data.length, p + 120);
    } else if (e.type === TYPE_ROOT) {
      out.writeUInt32LE(miniStream.length ? root.start : ENDOFCHAIN, p + 116);
      out.writeUInt32LE(miniStream.length, p + 120);
    }
  }
}
