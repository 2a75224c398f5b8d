// ZIP writing for HWPX packages: "mimetype" first and stored, so a reader
// can recognise the package from its first bytes; every other member
// deflated, except data that is already compressed (pictures), which is
// stored as the word processor stores it. No ZIP64: a package is small.
import zlib from 'node:zlib';
import { crc32 } from '../base.mjs';
import { CENTRAL_SIG, CENTRAL_SIZE, END_SIG, END_SIZE, LOCAL_SIG, LOCAL_SIZE, ZIP_VERSION } from './zip.mjs';

const STORED_EXT = /\.(png|jpe?g|gif|zip|hwpx?|ole)$/i;
// 1980-01-01 00:00, as the word processor writes every member.
const DOS_TIME = 0;
const DOS_DATE = (0 << 9) | (1 << 5) | 1;

// The fields a local header and a central directory entry share, in the
// same order in both, from `at`.
function describe(buf, at, m) {
  buf.writeUInt16LE(ZIP_VERSION, at);
  buf.writeUInt16LE(m.flags, at + 2);
  buf.writeUInt16LE(m.method, at + 4);
  buf.writeUInt16LE(DOS_TIME, at + 6);
  buf.writeUInt16LE(DOS_DATE, at + 8);
  buf.writeUInt32LE(m.crc, at + 10);
  buf.writeUInt32LE(m.csize, at + 14);
  buf.writeUInt32LE(m.size, at + 18);
  buf.writeUInt16LE(m.nameLen, at + 22);
}

// files: Map (or [name, data] pairs) of member name to Buffer or string
// (written as UTF-8). Returns the whole archive as one Buffer.
export function zipBuffer(files) {
  const entries = [...files].map(([name, data]) => [name, Buffer.isBuffer(data) ? data : Buffer.from(String(data), 'utf8')]);
  const first = entries.findIndex(([n]) => n === 'mimetype');
  if (first > 0) entries.unshift(...entries.splice(first, 1));
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [name, data] of entries) {
    const nameBuf = Buffer.from(name, 'utf8');
    const store = name === 'mimetype' || data.length === 0 || STORED_EXT.test(name);
    let body = store ? data : zlib.deflateRawSync(data);
    let method = store ? 0 : 8;
    if (!store && body.length >= data.length) {
      body = data;
      method = 0;
    }
    const crc = crc32(data);
    // Bit 11: the name is UTF-8.
    const flags = /[^\x20-\x7e]/.test(name) ? 0x0800 : 0;
    const local = Buffer.alloc(LOCAL_SIZE);
    local.writeUInt32LE(LOCAL_SIG, 0);
    describe(local, 4, { flags, method, crc, csize: body.length, size: data.length, nameLen: nameBuf.length });
    const cd = Buffer.alloc(CENTRAL_SIZE);
    cd.writeUInt32LE(CENTRAL_SIG, 0);
    cd.writeUInt16LE(ZIP_VERSION, 4);
    describe(cd, 6, { flags, method, crc, csize: body.length, size: data.length, nameLen: nameBuf.length });
    cd.writeUInt32LE(offset, 42);
    parts.push(local, nameBuf, body);
    central.push(cd, nameBuf);
    offset += LOCAL_SIZE + nameBuf.length + body.length;
  }
  const cdSize = central.reduce((n, b) => n + b.length, 0);
  const end = Buffer.alloc(END_SIZE);
  end.writeUInt32LE(END_SIG, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(cdSize, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, ...central, end]);
}
