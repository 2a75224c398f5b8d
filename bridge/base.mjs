// What every part of the bridge shares and nothing of its own imports: the
// error whose message is shown to the user as it stands, the language
// slots of a character shape, and the few helpers that stand in for what
// only newer Node versions have (the bridge runs on Node 18 and later). The HWP reader and writer take these from
// here, not from the document model that loads them, so every import
// points one way.
import zlib from 'node:zlib';

export class BridgeError extends Error {}

export const LANGS = ['hangul', 'latin', 'hanja', 'japanese', 'other', 'symbol', 'user'];

// The text with every lone UTF-16 half as U+FFFD (a whole pair stays):
// String.prototype.toWellFormed where Node has it (from 20), else by
// pattern.
const LONE_HALF = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
export const wellFormed = String.prototype.toWellFormed
  ? (s) => s.toWellFormed()
  : (s) => s.replace(LONE_HALF, '\ufffd');

// CRC-32 as ZIP and PNG take it: zlib's own where Node has it (from 20.15),
// else by table.
let crcTable = null;
export function crc32(buf) {
  if (zlib.crc32) return zlib.crc32(buf) >>> 0;
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (let i = 0; i < buf.length; i++) c = crcTable[(c ^ buf[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
