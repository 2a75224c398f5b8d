// HWPX package -> HWP 5.0 document ("tohwp"). The package's header and
// sections become the DocInfo and BodyText/SectionN record streams (raw
// deflate, in the version the package's form tells: see `formVersion`), its binary items BinData/BINxxxx streams, and
// the streams every document carries are built as the word processor
// builds them: summary information from the package's metadata, preview
// text and image from its Preview folder, empty link and script streams.
import zlib from 'node:zlib';
import { openZip } from '../../package/zip.mjs';
import { parseXml, child, kids } from '../../package/xml.mjs';
import { BridgeError } from '../../base.mjs';
import { writeCfb } from './cfbwrite.mjs';
import { packRecords, num } from './bytes.mjs';
import { LINK_DOC, pack } from '../layouts.mjs';
import { SCRIPT_IDS } from '../codes.mjs';
import { docInfoRecords, binaryItems } from './docinfo.mjs';
import { sectionRecords } from './section.mjs';
import { summaryInformation } from './summary.mjs';
import { packageExtras, presentationLost } from './extras.mjs';
import { extrasRecord, fieldKey } from '../extras.mjs';
import { lossEntries } from '../common.mjs';

// The word processor writes its newer package form (the RDF list of parts,
// runs ended after the section's controls) for documents of format 5.1 and
// later, the header marked "1.5" from 5.1.1 on; the older form for 5.0.
// The version written is the one whose form the package has, so that
// reading the HWP back gives the same package.
// The word processor of 2024 also names each paragraph's text direction
// (5.1.2).
export const VERSIONS = { older: 0x05000500, newer: 0x05010001, newest: 0x05010100, textDir: 0x05010200 };

export function formVersion(zip, head, paraPrs) {
  if (!zip.has('META-INF/container.rdf')) return VERSIONS.older;
  if (head.attrs.version === '1.4') return VERSIONS.newer;
  return paraPrs.some((p) => p.attrs.textDir) ? VERSIONS.textDir : VERSIONS.newest;
}

// The word processor's change-tracking settings of a new document (the
// flags are replaced by the package's own).
const TRACK_CHANGE = zlib.inflateRawSync(
  Buffer.from(
    's2CAACYoZmBgaGVgYG50YBBjYEDBDAwNOGXk2nHJPMCphxFMODCwQUUQLjiF07SADgYGJkZMGU6GkF0rdikwKG80WKfBoMYQwqDJ' +
      '8P/////sDC5nNhyDiHkyaEL9ii7KwsDAsLgLl8kTjt/crADVocCwclfsDtwuX4DDFAaGhThlQO7kYQhYK3pCgaFhr8U1hC/C4C7G' +
      'LQ8yI7EDV3jl45TJwymThFMmGacMA0MdA0Pd9BohBocdjEwGSz4zMoyCIQUA',
    'base64',
  ),
);

function fileHeader(version) {
  const b = Buffer.alloc(256);
  b.write('HWP Document File', 0, 'latin1');
  b.writeUInt32LE(version, 32);
  b.writeUInt32LE(1, 36); // compressed
  b.writeUInt32LE(4, 44); // encryption version the word processor writes
  return b;
}

const deflate = (buf) => zlib.deflateRawSync(buf);

// A member that cannot be read or parsed: the reader's own reason after the
// member's name, as the other operations give it.
const unreadable = (name, e) => new BridgeError(`HWPX 파일의 ${name}을(를) 읽지 못했습니다: ${e.message}`);

function readMember(zip, name) {
  try {
    return zip.read(name);
  } catch (e) {
    throw unreadable(name, e);
  }
}

function readXml(zip, name) {
  const data = readMember(zip, name);
  try {
    return parseXml(data.toString('utf8'));
  } catch (e) {
    throw unreadable(name, e);
  }
}

// The package's section parts in order: the spine's, else by number.
function sectionNames(zip, hpf) {
  const manifest = hpf && child(hpf, 'manifest');
  const spine = hpf && child(hpf, 'spine');
  const hrefs = new Map();
  for (const it of manifest ? kids(manifest, 'item') : []) hrefs.set(it.attrs.id, it.attrs.href);
  const fromSpine = (spine ? kids(spine, 'itemref') : [])
    .map((r) => hrefs.get(r.attrs.idref))
    .filter((h) => h && /section\d+\.xml$/.test(h) && zip.has(h));
  if (fromSpine.length) return fromSpine;
  return zip.names
    .filter((n) => /^Contents\/section\d+\.xml$/.test(n))
    .sort((a, b) => num(/(\d+)\.xml$/.exec(a)[1]) - num(/(\d+)\.xml$/.exec(b)[1]));
}

function caretOf(zip) {
  if (!zip.has('settings.xml')) return { list: 0, para: 0, pos: 0 };
  const c = child(readXml(zip, 'settings.xml'), 'CaretPosition')?.attrs || {};
  return { list: num(c.listIDRef), para: num(c.paraIDRef), pos: num(c.pos) };
}

// The linked document: its path (260 UTF-16 units, NUL-ended) and what it
// passes on (bit 0 page numbers, bit 1 footnote numbers).
function linkDoc(head) {
  const opt = child(head, 'docOption');
  const a = (opt && child(opt, 'linkinfo'))?.attrs || {};
  const b = Buffer.alloc(524);
  b.write(String(a.path ?? '').slice(0, 259), 0, 'utf16le');
  b.writeUInt32LE(pack(LINK_DOC, a), 520);
  return b;
}

// The package's header and source scripts (manifest items "headersc" and
// "sourcesc", UTF-16 text under their usual names): [href|null, href|null].
const SCRIPT_NAME = [/^Scripts\/headerScripts(\.js)?$/, /^Scripts\/sourceScripts(\.js)?$/];
function scriptNames(zip, hpf) {
  const items = hpf && child(hpf, 'manifest') ? kids(child(hpf, 'manifest'), 'item') : [];
  return SCRIPT_IDS.map((id, i) => {
    const href = items.find((it) => it.attrs.id === id)?.attrs.href;
    return href && SCRIPT_NAME[i].test(href) && zip.has(href) && readMember(zip, href).length % 2 === 0 ? href : null;
  });
}

// The script stream: the header's and the source's length (UTF-16 units)
// and text, no pre and post source, the end mark.
function scriptStream(zip, names) {
  const parts = names.map((n) => (n ? readMember(zip, n) : Buffer.alloc(0)));
  const len = (n) => Buffer.from(new Uint32Array([n]).buffer);
  return Buffer.concat([len(parts[0].length / 2), parts[0], len(parts[1].length / 2), parts[1], Buffer.from('0000000000000000ffffffff', 'hex')]);
}

// Returns { data: Buffer (the HWP file), losses: string[] (one Korean name per lost element, by name) }.
export function hwpxToHwp(buf) {
  let zip;
  try {
    zip = openZip(buf);
  } catch (e) {
    throw new BridgeError(`HWPX 파일을 열 수 없습니다: ${e.message}`);
  }
  if (!zip.has('Contents/header.xml')) throw new BridgeError('HWPX 파일에 header.xml이 없습니다');
  const hpf = zip.has('Contents/content.hpf') ? readXml(zip, 'Contents/content.hpf') : null;
  const names = sectionNames(zip, hpf);
  if (!names.length) throw new BridgeError('HWPX 파일에 본문 구역이 없습니다');
  const losses = new Map();
  const merge = (m) => {
    for (const [k, v] of m) losses.set(k, (losses.get(k) || 0) + v);
  };

  // A stream name holds at most 31 characters: an extension that does not
  // fit (or is no plain extension) keeps its item out, counted as lost.
  const listed = binaryItems(hpf).filter((it) => zip.has(it.href));
  const items = listed.filter((it) => /^[A-Za-z0-9]{1,8}$/.test(it.ext));
  if (items.length < listed.length) losses.set('그림 파일', listed.length - items.length);
  if (items.length > 0xffff) throw new BridgeError('HWPX 파일의 그림이 너무 많습니다');
  // BIN_DATA record n (from 1) stores item n of the list.
  const numbers = new Map(items.map((it, i) => [it.ref, i + 1]));
  const binIndex = (ref) => numbers.get(ref) ?? 0;
  const head = readXml(zip, 'Contents/header.xml');
  const refList = child(head, 'refList');
  const paraPrs = refList && child(refList, 'paraProperties') ? kids(child(refList, 'paraProperties'), 'paraPr') : [];
  const version = formVersion(zip, head, paraPrs);
  const docInfo = docInfoRecords(head, items, caretOf(zip), TRACK_CHANGE, names.length, binIndex, version);
  merge(docInfo.losses);
  const sections = names.map((name) => readXml(zip, name));
  // Master pages are parts of their own, named by the manifest.
  const hrefs = new Map();
  const manifest = hpf && child(hpf, 'manifest');
  for (const it of manifest ? kids(manifest, 'item') : []) hrefs.set(it.attrs.id, it.attrs.href);
  const masterPage = (id) => {
    const href = hrefs.get(id) ?? `Contents/${id}.xml`;
    return zip.has(href) ? readXml(zip, href) : null;
  };
  const bodies = sections.map((tree) => sectionRecords(tree, binIndex, masterPage));
  const emptyEnds = {};
  const textStyles = {};
  const fields = {};
  bodies.forEach((sec, i) => {
    merge(sec.losses);
    if (sec.emptyEnds.length) emptyEnds[i] = sec.emptyEnds;
    if (sec.textStyles.length) textStyles[i] = Object.fromEntries(sec.textStyles);
    // A field its section's id does not name alone is lost.
    const n = new Map();
    for (const [id] of sec.fields) n.set(id, (n.get(id) || 0) + 1);
    for (const [id, v] of sec.fields) {
      if (n.get(id) === 1) fields[fieldKey(i, id)] = v;
      else losses.set('필드 설정', (losses.get('필드 설정') || 0) + 1);
    }
  });
  const container = zip.has('META-INF/container.xml') ? readXml(zip, 'META-INF/container.xml') : null;
  const kept = packageExtras({ head, hpf, binIds: items.map((it) => it.ref), sections, container });
  const lostShows = presentationLost(sections);
  if (lostShows) losses.set('프레젠테이션 설정', lostShows);
  const scripts = scriptNames(zip, hpf);
  const hasScripts = scripts.some(Boolean);
  const extras = extrasRecord({ ...kept, emptyEnds: Object.keys(emptyEnds).length ? emptyEnds : undefined, textStyles: Object.keys(textStyles).length ? textStyles : undefined, scripts: hasScripts ? scripts : undefined, fields: Object.keys(fields).length ? fields : undefined });
  if (extras) docInfo.records.push(extras);

  const streams = [
    ['FileHeader', fileHeader(version)],
    ['DocInfo', deflate(packRecords(docInfo.records))],
  ];
  bodies.forEach((sec, i) => streams.push([`BodyText/Section${i}`, deflate(sec.data)]));
  items.forEach((it, i) => {
    const id = (i + 1).toString(16).toUpperCase().padStart(4, '0');
    const ext = it.ext.toLowerCase() === 'ole' ? 'OLE' : it.ext;
    streams.push([`BinData/BIN${id}.${ext}`, deflate(readMember(zip, it.href))]);
  });
  streams.push(['\u0005HwpSummaryInformation', summaryInformation(hpf)]);
  const prvText = zip.has('Preview/PrvText.txt') ? readMember(zip, 'Preview/PrvText.txt').toString('utf8') : '\r\n';
  streams.push(['PrvText', Buffer.from(prvText, 'utf16le')]);
  if (zip.has('Preview/PrvImage.png')) streams.push(['PrvImage', readMember(zip, 'Preview/PrvImage.png')]);
  streams.push(['DocOptions/_LinkDoc', linkDoc(head)]);
  streams.push(['Scripts/DefaultJScript', deflate(hasScripts ? scriptStream(zip, scripts) : Buffer.from('00000000000000000000000000000000ffffffff', 'hex'))]);
  streams.push(['Scripts/JScriptVersion', deflate(Buffer.from('0100000000000000', 'hex'))]);
  for (const n of zip.names) if (/^Scripts\//.test(n) && !scripts.includes(n)) losses.set('스크립트', (losses.get('스크립트') || 0) + 1);

  return { data: writeCfb(streams), losses: lossEntries([losses]) };
}
