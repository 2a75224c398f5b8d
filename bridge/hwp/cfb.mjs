// 본 제품은 한글과컴퓨터의 한/글 문서 파일(.hwp) 공개 문서를 참고하여 개발하였습니다.
//
// Compound file (the container HWP 5.0 documents are stored in, as
// Microsoft's public compound file format describes it): header, FAT with
// its DIFAT extension, mini FAT and mini stream, and the directory tree.
// Every chain is checked as it is followed: a chain that loops, points past
// the end of the file or shares a sector with another chain is refused, as
// is a directory whose tree holds a cycle. A hostile file therefore costs at
// most one pass over its own sectors.
import { BridgeError } from '../base.mjs';

// The format's own values, shared with the writer (write/cfbwrite.mjs).
export const SIGNATURE = Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
export const ENDOFCHAIN = 0xfffffffe;
export const FREESECT = 0xffffffff;
const MAXREGSECT = 0xfffffffa;
export const NOSTREAM = 0xffffffff;
const MAX_ENTRIES = 100000;

export const TYPE_STORAGE = 1;
export const TYPE_STREAM = 2;
export const TYPE_ROOT = 5;

function damaged(why) {
  throw new BridgeError(`HWP 파일이 손상되었습니다 (${why})`);
}

// Sectors of one chain, in order. `owner` marks sectors already used by an
// earlier chain, so a loop and a crossing are both caught by one test.
// `count` limits the chain to the sectors a stream needs (null: to its end).
function chain(fat, start, count, owner, what) {
  const out = [];
  let s = start;
  while (s !== ENDOFCHAIN && (count === null || out.length < count)) {
    if (s > MAXREGSECT) {
      if (s === FREESECT && count === null && out.length === 0) break;
      damaged(`${what}: 섹터 연결이 끊어져 있습니다`);
    }
    if (s >= fat.length) damaged(`${what}: 섹터가 파일 끝을 넘습니다`);
    if (owner[s]) damaged(owner[s] === owner.mark ? `${what}: 섹터 연결이 되돌아옵니다` : `${what}: 다른 데이터와 섹터가 겹칩니다`);
    owner[s] = owner.mark;
    out.push(s);
    s = fat[s];
  }
  if (count !== null && out.length < count) damaged(`${what}: 데이터가 잘려 있습니다`);
  return out;
}

// A fresh marker for each chain; a sector keeps the marker of its first chain.
const RESERVED = 0xffffffff;
function nextMark(owner) {
  owner.mark += 1;
  return owner;
}
function marks(n) {
  const owner = new Uint32Array(n);
  owner.mark = 0;
  return owner;
}

function gather(sectors, size, sectorSize, at) {
  const out = Buffer.alloc(size);
  let done = 0;
  for (const s of sectors) {
    if (done >= size) break;
    const n = Math.min(sectorSize, size - done);
    at(s).copy(out, done, 0, n);
    done += n;
  }
  return out;
}

// The file as read: header, FAT, directory, mini stream, then the tree of
// storages and streams. Returns a Map of stream path ("BodyText/Section0")
// to its bytes.
export function readCfb(buf) {
  const head = readHeader(buf);
  const file = sectorsOf(buf, head.sectorSize);
  const { fat, owner } = readFat(buf, head, file);
  const dir = readDirectory(fat, owner, head, file);
  const mini = readMini(fat, owner, head, file, dir.root);
  return walkTree(dir, (e, path) => streamOf(e, path, { head, file, fat, owner, mini }));
}

// The header's fields; a file of another sector size, byte order or mini
// stream cut-off is refused.
function readHeader(buf) {
  if (buf.length < 512 || !buf.subarray(0, 8).equals(SIGNATURE)) throw new BridgeError('HWP 문서가 아닙니다');
  const major = buf.readUInt16LE(26);
  const shift = buf.readUInt16LE(30);
  const miniShift = buf.readUInt16LE(32);
  if (buf.readUInt16LE(28) !== 0xfffe) damaged('바이트 순서 표시가 틀립니다');
  if (!((major === 3 && shift === 9) || (major === 4 && shift === 12)) || miniShift !== 6) damaged('섹터 크기가 올바르지 않습니다');
  const cutoff = buf.readUInt32LE(56);
  if (cutoff !== 4096) damaged('작은 스트림 기준 크기가 올바르지 않습니다');
  return {
    major,
    sectorSize: 1 << shift,
    miniSize: 1 << miniShift,
    cutoff,
    nFat: buf.readUInt32LE(44),
    dirStart: buf.readUInt32LE(48),
    miniFatStart: buf.readUInt32LE(60),
    nMiniFat: buf.readUInt32LE(64),
    difat: buf.readUInt32LE(68),
    nDifat: buf.readUInt32LE(72),
  };
}

// Sectors that exist in the file, and sector s as a buffer; a truncated
// last sector still counts for the bytes it holds.
function sectorsOf(buf, sectorSize) {
  const nSectors = Math.ceil((buf.length - sectorSize) / sectorSize);
  if (nSectors <= 0) damaged('파일이 잘려 있습니다');
  const at = (s) => {
    const off = (s + 1) * sectorSize;
    if (off + sectorSize > buf.length) {
      if (off >= buf.length) damaged('섹터가 파일 끝을 넘습니다');
      return Buffer.concat([buf.subarray(off), Buffer.alloc(off + sectorSize - buf.length)]);
    }
    return buf.subarray(off, off + sectorSize);
  };
  return { nSectors, at };
}

// The FAT, only as long as the file has sectors, and the sector owners with
// the FAT's and DIFAT's own sectors reserved.
function readFat(buf, head, { nSectors, at }) {
  const { nFat, sectorSize } = head;
  // FAT sector list: 109 entries in the header, the rest in DIFAT sectors.
  if (nFat > nSectors) damaged('FAT 섹터 수가 파일보다 큽니다');
  const fatSectors = [];
  for (let i = 0; i < 109 && fatSectors.length < nFat; i++) fatSectors.push(buf.readUInt32LE(76 + i * 4));
  const perDifat = sectorSize / 4 - 1;
  const seenDifat = new Set();
  let difat = head.difat;
  for (let i = 0; i < head.nDifat && fatSectors.length < nFat; i++) {
    if (difat >= nSectors || seenDifat.has(difat)) damaged('DIFAT 연결이 올바르지 않습니다');
    seenDifat.add(difat);
    const sec = at(difat);
    for (let j = 0; j < perDifat && fatSectors.length < nFat; j++) fatSectors.push(sec.readUInt32LE(j * 4));
    difat = sec.readUInt32LE(perDifat * 4);
  }
  if (fatSectors.length < nFat) damaged('FAT 섹터 목록이 모자랍니다');

  const fat = new Uint32Array(nSectors);
  const perSector = sectorSize / 4;
  const owner = marks(nSectors);
  for (let i = 0; i < fatSectors.length; i++) {
    const s = fatSectors[i];
    if (s >= nSectors) damaged('FAT 섹터가 파일 끝을 넘습니다');
    if (owner[s]) damaged('FAT 섹터가 겹칩니다');
    owner[s] = RESERVED;
    const sec = at(s);
    for (let j = 0; j < perSector; j++) {
      const k = i * perSector + j;
      if (k >= nSectors) break;
      fat[k] = sec.readUInt32LE(j * 4);
    }
  }
  for (const s of seenDifat) {
    if (owner[s]) damaged('DIFAT 섹터가 겹칩니다');
    owner[s] = RESERVED;
  }
  return { fat, owner };
}

// Directory entries (128 bytes each) as records, read when asked for; the
// first is the root.
function readDirectory(fat, owner, { dirStart, major }, { at }) {
  const dirSectors = chain(fat, dirStart, null, nextMark(owner), '디렉터리');
  const dir = Buffer.concat(dirSectors.map(at));
  const nEntries = Math.min(dir.length / 128, MAX_ENTRIES);
  if (nEntries < 1) damaged('디렉터리가 비어 있습니다');
  const entry = (i) => {
    const o = i * 128;
    const nameLen = Math.min(dir.readUInt16LE(o + 64), 64);
    let size = dir.readUInt32LE(o + 120);
    if (major === 4) size += dir.readUInt32LE(o + 124) * 0x100000000;
    return {
      name: dir.toString('utf16le', o, o + Math.max(0, nameLen - 2)),
      type: dir[o + 66],
      left: dir.readUInt32LE(o + 68),
      right: dir.readUInt32LE(o + 72),
      child: dir.readUInt32LE(o + 76),
      start: dir.readUInt32LE(o + 116),
      size,
    };
  };
  const root = entry(0);
  if (root.type !== TYPE_ROOT) damaged('루트 항목이 없습니다');
  return { entry, nEntries, root };
}

// The mini FAT and the mini stream (held by the root entry), with their
// own sector owners.
function readMini(fat, owner, head, { nSectors, at }, root) {
  const { sectorSize, miniSize } = head;
  let miniFat = new Uint32Array(0);
  let miniStream = Buffer.alloc(0);
  if (root.size > 0 && root.start !== ENDOFCHAIN) {
    if (root.size > nSectors * sectorSize) damaged('작은 스트림 영역이 파일보다 큽니다');
    const secs = chain(fat, root.start, Math.ceil(root.size / sectorSize), nextMark(owner), '작은 스트림 영역');
    miniStream = gather(secs, root.size, sectorSize, at);
    if (head.nMiniFat > nSectors) damaged('미니 FAT 섹터 수가 파일보다 큽니다');
    const mfSecs = chain(fat, head.miniFatStart, head.nMiniFat, nextMark(owner), '미니 FAT');
    const mf = Buffer.concat(mfSecs.map(at));
    miniFat = new Uint32Array(Math.min(mf.length / 4, Math.ceil(root.size / miniSize)));
    for (let i = 0; i < miniFat.length; i++) miniFat[i] = mf.readUInt32LE(i * 4);
  }
  const miniAt = (s) => {
    const off = s * miniSize;
    return off + miniSize <= miniStream.length
      ? miniStream.subarray(off, off + miniSize)
      : Buffer.concat([miniStream.subarray(off), Buffer.alloc(off + miniSize - miniStream.length)]);
  };
  return { fat: miniFat, owner: marks(miniFat.length), at: miniAt };
}

// One stream's bytes: from the mini stream below the cut-off, else from
// the file's sectors.
function streamOf(e, path, { head, file, fat, owner, mini }) {
  if (e.size === 0) return Buffer.alloc(0);
  if (e.size < head.cutoff) {
    const secs = chain(mini.fat, e.start, Math.ceil(e.size / head.miniSize), nextMark(mini.owner), `스트림 ${path}`);
    return gather(secs, e.size, head.miniSize, mini.at);
  }
  if (e.size > file.nSectors * head.sectorSize) damaged(`스트림 ${path}: 파일보다 큽니다`);
  const secs = chain(fat, e.start, Math.ceil(e.size / head.sectorSize), nextMark(owner), `스트림 ${path}`);
  return gather(secs, e.size, head.sectorSize, file.at);
}

// The tree, walked with a stack: each storage's children form a red-black
// tree of siblings. An entry reached twice is a cycle.
function walkTree({ entry, nEntries, root }, read) {
  const streams = new Map();
  const seen = new Uint8Array(nEntries);
  seen[0] = 1;
  const stack = [];
  if (root.child !== NOSTREAM) stack.push([root.child, '']);
  while (stack.length) {
    const [id, prefix] = stack.pop();
    if (id >= nEntries) damaged('디렉터리 항목 번호가 범위를 벗어납니다');
    if (seen[id]) damaged('디렉터리가 순환합니다');
    seen[id] = 1;
    const e = entry(id);
    if (e.left !== NOSTREAM) stack.push([e.left, prefix]);
    if (e.right !== NOSTREAM) stack.push([e.right, prefix]);
    const path = prefix + e.name;
    if (e.type === TYPE_STORAGE) {
      if (e.child !== NOSTREAM) stack.push([e.child, path + '/']);
    } else if (e.type === TYPE_STREAM) {
      streams.set(path, read(e, path));
    }
  }
  return streams;
}
