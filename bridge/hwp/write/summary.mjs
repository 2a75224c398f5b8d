// The "\005HwpSummaryInformation" stream: an OLE property set (the word
// processor's own format id) holding the document's title, subject,
// author, keywords, comments, last author and dates, taken from the
// package's metadata.
import { child, kids } from '../../package/xml.mjs';
import { SUMMARY_TEXTS, SUMMARY_TIMES } from '../codes.mjs';

const FMTID = Buffer.from('60b6a29f6110d411b4c6006097c09d8c', 'hex');
const VT_LPWSTR = 0x1f;
const VT_FILETIME = 0x40;

function metadata(hpf) {
  const out = new Map();
  const md = hpf && child(hpf, 'metadata');
  if (!md) return out;
  const text = (el) => el.children.filter((c) => typeof c === 'string').join('');
  const title = child(md, 'title');
  if (title) out.set('title', text(title));
  for (const m of kids(md, 'meta')) if (m.attrs.name) out.set(m.attrs.name, text(m));
  return out;
}

function lpwstr(s) {
  const body = Buffer.from(`${s}\0`, 'utf16le');
  const b = Buffer.alloc(8 + Math.ceil(body.length / 4) * 4);
  b.writeUInt32LE(VT_LPWSTR, 0);
  b.writeUInt32LE(s.length + 1, 4);
  body.copy(b, 8);
  return b;
}

function filetime(iso) {
  const ms = Date.parse(iso);
  const b = Buffer.alloc(12);
  b.writeUInt32LE(VT_FILETIME, 0);
  if (Number.isFinite(ms)) b.writeBigUInt64LE((BigInt(ms) + 11644473600000n) * 10000n, 4);
  return b;
}

export function summaryInformation(hpf) {
  const meta = metadata(hpf);
  const props = [];
  for (const [key, id] of SUMMARY_TEXTS) props.push([id, lpwstr(meta.get(key) ?? '')]);
  for (const [key, id] of SUMMARY_TIMES) if (meta.has(key)) props.push([id, filetime(meta.get(key))]);
  const tableSize = 8 + props.length * 8;
  let size = tableSize;
  const offsets = props.map(([, v]) => {
    const at = size;
    size += v.length;
    return at;
  });
  const section = Buffer.alloc(size);
  section.writeUInt32LE(size, 0);
  section.writeUInt32LE(props.length, 4);
  props.forEach(([id, v], i) => {
    section.writeUInt32LE(id, 8 + i * 8);
    section.writeUInt32LE(offsets[i], 12 + i * 8);
    v.copy(section, offsets[i]);
  });
  const head = Buffer.alloc(48);
  head.writeUInt16LE(0xfffe, 0);
  head.writeUInt32LE(0x00020206, 4);
  FMTID.copy(head, 8);
  head.writeUInt32LE(1, 24);
  FMTID.copy(head, 28);
  head.writeUInt32LE(48, 44);
  return Buffer.concat([head, section]);
}
