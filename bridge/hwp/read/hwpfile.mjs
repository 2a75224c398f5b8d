// 본 제품은 한글과컴퓨터의 한/글 문서 파일(.hwp) 공개 문서를 참고하여 개발하였습니다.
//
// An HWP 5.0 document opened: its FileHeader (signature, version, flags),
// the DocInfo records, the records of each body section and the binary
// items. Compressed streams are raw deflate; each is inflated with a cap so
// that a small stream cannot unpack into an unbounded one. A distribution
// document keeps its sections in ViewText, encrypted with a key the stream
// itself carries (AES-128 ECB after a scrambled 256-byte record).
import zlib from 'node:zlib';
import crypto from 'node:crypto';
import { BridgeError } from '../../base.mjs';
import { readCfb } from '../cfb.mjs';
import { readRecords, isKnownTag, TAG, MAX_RECORDS } from '../records.mjs';
import { BIN_DATA, BIN_TYPES, numberOf, unpack } from '../layouts.mjs';

const SIGNATURE = 'HWP Document File';
const MAX_STREAM = 64 * 1024 * 1024;
const MAX_TOTAL = 256 * 1024 * 1024;
const MAX_SECTIONS = 1000;

function damaged(why) {
  throw new BridgeError(`HWP 파일이 손상되었습니다 (${why})`);
}

function readFileHeader(data) {
  if (!data || data.length < 40) damaged('파일 인식 정보가 없습니다');
  const sig = data.toString('latin1', 0, 32).replace(/\0.*$/s, '');
  if (sig !== SIGNATURE) throw new BridgeError('HWP 5.0 문서가 아닙니다');
  const v = data.readUInt32LE(32);
  const version = { major: v >>> 24, minor: (v >>> 16) & 0xff, build: (v >>> 8) & 0xff, revision: v & 0xff };
  version.text = `${version.major}.${version.minor}.${version.build}.${version.revision}`;
  const p = data.readUInt32LE(36);
  const bit = (n) => (p & (1 << n)) !== 0;
  const flags = {
    compressed: bit(0),
    password: bit(1),
    distribution: bit(2),
    script: bit(3),
    drm: bit(4),
    xmlTemplate: bit(5),
    history: bit(6),
    signature: bit(7),
    certEncrypted: bit(8),
    certDrm: bit(10),
    ccl: bit(11),
    trackChange: bit(14),
    kogl: bit(15),
  };
  if (version.major !== 5) throw new BridgeError(`HWP ${version.major}.x 문서는 읽을 수 없습니다. 한글에서 HWP 5.0 이상이나 HWPX로 저장해 주세요.`);
  return { version, flags };
}

// Inflating shares one budget over the whole document.
function inflater() {
  let total = 0;
  return (data, what) => {
    let out;
    try {
      out = zlib.inflateRawSync(data, { maxOutputLength: Math.min(MAX_STREAM, MAX_TOTAL - total) });
    } catch (e) {
      if (e && (e.code === 'ERR_BUFFER_TOO_LARGE' || e instanceof RangeError)) {
        throw new BridgeError(`HWP 파일의 압축을 풀면 너무 큽니다 (${what})`);
      }
      damaged(`${what}: 압축을 풀 수 없습니다`);
    }
    total += out.length;
    return out;
  };
}

// MS Visual C's rand(), which the distribution key scrambling is built on.
function msvcRand(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 214013) + 2531011) >>> 0;
    return (state >>> 16) & 0x7fff;
  };
}

// The AES key of a distribution stream, from its leading 256-byte record.
function distributionKey(record) {
  const seed = record.readUInt32LE(0);
  const rand = msvcRand(seed);
  const mask = Buffer.alloc(256);
  for (let i = 0; i < 256; ) {
    const value = rand() & 0xff;
    const times = (rand() & 0x0f) + 1;
    for (let k = 0; k < times && i < 256; k++) mask[i++] = value;
  }
  const plain = Buffer.alloc(256);
  for (let i = 0; i < 256; i++) plain[i] = record[i] ^ mask[i];
  const offset = (seed & 0x0f) + 4;
  return plain.subarray(offset, offset + 16);
}

function decryptDistribution(stream, what) {
  const recs = stream.length >= 4 ? readRecords(stream.subarray(0, Math.min(stream.length, 4 + 256)), what) : [];
  const first = recs[0];
  if (!first || first.tag !== TAG.DISTRIBUTE_DOC_DATA || first.data.length !== 256) damaged(`${what}: 배포용 문서 데이터가 없습니다`);
  const body = stream.subarray(4 + 256);
  const usable = body.length - (body.length % 16);
  const decipher = crypto.createDecipheriv('aes-128-ecb', distributionKey(first.data), null);
  decipher.setAutoPadding(false);
  return Buffer.concat([decipher.update(body.subarray(0, usable)), decipher.final()]);
}

// Binary items named by DocInfo: BIN_DATA record n (from 1) is stream
// BinData/BIN<n in hex, 4 digits>.<ext>.
function readBinData(docInfo, streams, flags, inflate) {
  const out = new Map();
  let n = 0;
  for (const r of docInfo) {
    if (r.tag !== TAG.BIN_DATA) continue;
    n += 1;
    const d = r.data;
    if (d.length < 4) continue;
    const props = d.readUInt16LE(0);
    // A link to an outside file (or a kind no table names): nothing stored.
    const type = BIN_TYPES[numberOf(BIN_DATA, 'type', props)];
    if (type !== 'EMBEDDING' && type !== 'STORAGE') continue;
    const id = d.readUInt16LE(2);
    let ext = '';
    if (d.length >= 6) {
      const len = d.readUInt16LE(4);
      ext = d.toString('utf16le', 6, Math.min(d.length, 6 + len * 2));
    }
    const name = `BIN${id.toString(16).toUpperCase().padStart(4, '0')}${ext ? '.' + ext : ''}`;
    let raw = streams.get(`BinData/${name}`);
    if (!raw) {
      // Some writers vary the letter case of the extension.
      const want = `binData/${name}`.toLowerCase();
      for (const [k, v] of streams) if (k.toLowerCase() === want) raw = v;
    }
    if (!raw) continue;
    const { compression } = unpack(BIN_DATA, props);
    const packed = compression === 1 || (compression === 0 && flags.compressed);
    let data = raw;
    let broken = false;
    if (packed) {
      try {
        data = inflate(raw, name);
      } catch (e) {
        // A picture that does not unpack is kept as stored (and named as
        // lost) rather than losing the document; a bomb is still refused.
        if (/너무 큽니다/.test(e.message)) throw e;
        broken = true;
      }
    }
    out.set(n, { name, id, ext, type: type === 1 ? 'embedding' : 'storage', data, broken });
  }
  return out;
}

// The counts DocInfo declares (ID_MAPPINGS: binary items, fonts per
// language, border fills, character shapes, tab definitions, numberings,
// bullets, paragraph shapes, styles, memo shapes) and the section count must
// not claim more than the file holds: readers index by them.
const MAPPED = [
  [0, 1, TAG.BIN_DATA],
  [1, 7, TAG.FACE_NAME],
  [8, 1, TAG.BORDER_FILL],
  [9, 1, TAG.CHAR_SHAPE],
  [10, 1, TAG.TAB_DEF],
  [11, 1, TAG.NUMBERING],
  [12, 1, TAG.BULLET],
  [13, 1, TAG.PARA_SHAPE],
  [14, 1, TAG.STYLE],
  [15, 1, TAG.MEMO_SHAPE],
];
function checkCounts(docInfo, sectionCount) {
  const present = new Map();
  for (const r of docInfo) present.set(r.tag, (present.get(r.tag) || 0) + 1);
  const idm = docInfo.find((r) => r.tag === TAG.ID_MAPPINGS);
  if (idm) {
    for (const [at, n, tag] of MAPPED) {
      if ((at + n) * 4 > idm.data.length) continue;
      let declared = 0;
      for (let i = 0; i < n; i++) declared += idm.data.readInt32LE((at + i) * 4);
      if (declared < 0 || declared > (present.get(tag) || 0)) damaged('문서 정보의 항목 수가 실제와 다릅니다');
    }
  }
  const props = docInfo.find((r) => r.tag === TAG.DOCUMENT_PROPERTIES);
  if (props && props.data.length >= 2 && props.data.readUInt16LE(0) > sectionCount) damaged('구역 수가 실제와 다릅니다');
}

export function openHwp(buf) {
  const streams = readCfb(buf);
  const { version, flags } = readFileHeader(streams.get('FileHeader'));
  if (flags.password) throw new BridgeError('암호가 걸린 HWP 문서는 열 수 없습니다. 한글에서 암호를 해제하고 저장한 뒤 다시 시도해 주세요.');
  if (flags.drm || flags.certDrm || flags.certEncrypted) {
    throw new BridgeError('보안(DRM)이 적용된 HWP 문서는 열 수 없습니다. 보안을 해제한 문서를 써 주세요.');
  }
  const inflate = inflater();
  const unpack = (data, what) => (flags.compressed ? inflate(data, what) : data);
  let unknown = 0;
  // One budget of records over the whole document.
  let budget = MAX_RECORDS;
  const records = (data, what) => {
    const list = readRecords(data, what, budget);
    budget -= list.length;
    for (const r of list) if (!isKnownTag(r.tag)) unknown += 1;
    return list;
  };

  const docInfoRaw = streams.get('DocInfo');
  if (!docInfoRaw) damaged('문서 정보(DocInfo)가 없습니다');
  const docInfo = records(unpack(docInfoRaw, 'DocInfo'), 'DocInfo');

  const storage = flags.distribution ? 'ViewText' : 'BodyText';
  const sections = [];
  for (let i = 0; streams.has(`${storage}/Section${i}`); i++) {
    if (i >= MAX_SECTIONS) damaged('구역이 너무 많습니다');
    const what = `${storage}/Section${i}`;
    let data = streams.get(what);
    if (flags.distribution) data = decryptDistribution(data, what);
    sections.push(records(unpack(data, what), what));
  }
  if (!sections.length) damaged('본문 구역이 없습니다');
  checkCounts(docInfo, sections.length);

  const binData = readBinData(docInfo, streams, flags, inflate);
  return { version, flags, docInfo, sections, binData, streams, unknownRecords: unknown };
}
