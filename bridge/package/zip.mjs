// ZIP reading for HWPX packages: the central directory is read directly and
// members are inflated by Node's own zlib, never past their declared size,
// and checked against their CRC. Only what a caller asks for is unpacked.
import zlib from 'node:zlib';
import { crc32 } from '../base.mjs';

// The archive's fixed records: their signatures and sizes before the
// variable parts (name, extra field, comment). The writer uses the same.
export const LOCAL_SIG = 0x04034b50;
export const CENTRAL_SIG = 0x02014b50;
export const END_SIG = 0x06054b50;
export const LOCAL_SIZE = 30;
export const CENTRAL_SIZE = 46;
export const END_SIZE = 22;
// Version 2.0 (deflate), the one needed to extract and the one made by.
export const ZIP_VERSION = 20;
const MAX_COMMENT = 65535;

const MAX_ENTRIES = 3000;
// Members past this are refused: the page layout of a larger section would
// not fit in Node's memory. The package guard allows more (300 MiB in all),
// so the message names this limit.
const MAX_MEMBER_MIB = 64;
const MAX_MEMBER = MAX_MEMBER_MIB * 1024 * 1024;

export class ZipError extends Error {}

function fail(msg) {
  throw new ZipError(msg);
}

// Returns { names: [...], has(name), read(name) -> Buffer, text(name) -> string }.
export function openZip(buf) {
  if (buf.length < END_SIZE) fail('ZIP 파일이 아닙니다');
  // End of central directory: within the last record and comment.
  let eocd = -1;
  for (let p = buf.length - END_SIZE, stop = Math.max(0, buf.length - END_SIZE - MAX_COMMENT); p >= stop; p--) {
    if (buf[p] === 0x50 && buf.readUInt32LE(p) === END_SIG) {
      eocd = p;
      break;
    }
  }
  if (eocd < 0) fail('ZIP 파일이 아닙니다');
  const count = buf.readUInt16LE(eocd + 10);
  const cdSize = buf.readUInt32LE(eocd + 12);
  const cdOff = buf.readUInt32LE(eocd + 16);
  if (count === 0xffff || cdOff === 0xffffffff) fail('ZIP64 파일은 다루지 않습니다');
  if (count > MAX_ENTRIES) fail('파일 안 항목이 너무 많음');
  if (cdOff + cdSize > buf.length) fail('ZIP 목차가 잘려 있습니다');
  const entries = new Map();
  let p = cdOff;
  for (let i = 0; i < count; i++) {
    if (p + CENTRAL_SIZE > buf.length || buf.readUInt32LE(p) !== CENTRAL_SIG) fail('ZIP 목차가 손상되었습니다');
    const e = {
      flags: buf.readUInt16LE(p + 8),
      method: buf.readUInt16LE(p + 10),
      crc: buf.readUInt32LE(p + 16),
      csize: buf.readUInt32LE(p + 20),
      size: buf.readUInt32LE(p + 24),
      local: buf.readUInt32LE(p + 42),
    };
    const nl = buf.readUInt16LE(p + 28), el = buf.readUInt16LE(p + 30), cl = buf.readUInt16LE(p + 32);
    if (p + CENTRAL_SIZE + nl > buf.length) fail('ZIP 목차가 손상되었습니다');
    const name = buf.toString('utf8', p + CENTRAL_SIZE, p + CENTRAL_SIZE + nl);
    if (!entries.has(name)) entries.set(name, e);
    p += CENTRAL_SIZE + nl + el + cl;
  }

  function read(name) {
    const e = entries.get(name);
    if (!e) fail(`항목이 없습니다: ${name}`);
    if (e.flags & 1) fail(`암호가 걸린 항목입니다: ${name}`);
    if (e.size > MAX_MEMBER) {
      const mib = Math.ceil(e.size / (1024 * 1024));
      fail(`항목이 너무 큽니다: ${name} (풀면 ${mib} MiB, 쪽 계산과 미리보기는 항목 하나에 ${MAX_MEMBER_MIB} MiB까지)`);
    }
    const lp = e.local;
    if (lp + LOCAL_SIZE > buf.length || buf.readUInt32LE(lp) !== LOCAL_SIG) fail(`항목이 손상되었습니다: ${name}`);
    const start = lp + LOCAL_SIZE + buf.readUInt16LE(lp + 26) + buf.readUInt16LE(lp + 28);
    if (start + e.csize > buf.length) fail(`항목이 잘려 있습니다: ${name}`);
    const raw = buf.subarray(start, start + e.csize);
    let data;
    if (e.method === 0) data = raw;
    else if (e.method === 8) {
      try {
        data = zlib.inflateRawSync(raw, { maxOutputLength: Math.max(e.size, 1) });
      } catch {
        fail(`항목을 풀지 못했습니다: ${name}`);
      }
    } else fail(`지원하지 않는 압축 방식입니다: ${name}`);
    if (data.length !== e.size) fail(`항목 크기가 맞지 않습니다: ${name}`);
    if (crc32(data) !== e.crc) fail(`항목이 손상되었습니다: ${name}`);
    return data;
  }

  return {
    names: [...entries.keys()],
    has: (name) => entries.has(name),
    read,
    text: (name) => read(name).toString('utf8'),
  };
}
