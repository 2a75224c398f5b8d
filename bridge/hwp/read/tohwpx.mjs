// An HWP document as an HWPX package, member by member as the word
// processor writes it: mimetype, version.xml, Contents/ (header, sections,
// content.hpf), BinData/, settings.xml, Preview/PrvText.txt, META-INF/.
// The header and the sections come from header.mjs and section.mjs; this
// module opens the document, assembles the package and gathers what the
// conversion could not carry over into one list of losses.
import zlib from 'node:zlib';
import { openHwp } from './hwpfile.mjs';
import { TAG, Fields } from '../records.mjs';
import { DOCUMENT_PROPERTIES, readRecord } from '../fields.mjs';
import { attrs, elem, escText, spaceAttr, lossEntries } from '../common.mjs';
import { headerPart } from './header.mjs';
import { sectionPart } from './section.mjs';
import { inRecordedOrder } from '../extras.mjs';
import { gifToPng } from './gifpng.mjs';
import { SCRIPT_IDS, SUMMARY_TEXTS, SUMMARY_TIMES } from '../codes.mjs';

const XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>';
const NS = {
  ha: 'http://www.hancom.co.kr/hwpml/2011/app',
  hp: 'http://www.hancom.co.kr/hwpml/2011/paragraph',
  hp10: 'http://www.hancom.co.kr/hwpml/2016/paragraph',
  hs: 'http://www.hancom.co.kr/hwpml/2011/section',
  hc: 'http://www.hancom.co.kr/hwpml/2011/core',
  hh: 'http://www.hancom.co.kr/hwpml/2011/head',
  hhs: 'http://www.hancom.co.kr/hwpml/2011/history',
  hm: 'http://www.hancom.co.kr/hwpml/2011/master-page',
  hpf: 'http://www.hancom.co.kr/schema/2011/hpf',
  dc: 'http://purl.org/dc/elements/1.1/',
  opf: 'http://www.idpf.org/2007/opf/',
  ooxmlchart: 'http://www.hancom.co.kr/hwpml/2016/ooxmlchart',
  hwpunitchar: 'http://www.hancom.co.kr/hwpml/2016/HwpUnitChar',
  epub: 'http://www.idpf.org/2007/ops',
  config: 'urn:oasis:names:tc:opendocument:xmlns:config:1.0',
};
const nsAttrs = (names) => names.map((n) => [`xmlns:${n}`, NS[n]]);

// Binary items as the package names them: DocInfo BIN_DATA item n is
// "image<n>" (an OLE object "ole<n>"), stored as BinData/<id>.<ext>.
function binaryItems(hwp) {
  const out = [];
  for (const [n, b] of hwp.binData) {
    // The name keeps the extension as the document spells it ("JPG"), as
    // the header does; the media type is lower-case.
    const ext = (b.ext || 'bin').toLowerCase();
    const ole = ext === 'ole';
    out.push({
      id: `${ole ? 'ole' : 'image'}${n}`,
      href: `BinData/${ole ? 'ole' : 'image'}${n}.${ole ? 'ole' : b.ext || 'bin'}`,
      type: ole ? 'application/ole' : `image/${ext}`,
      embedded: ole ? '0' : '1',
      data: b.data,
    });
  }
  return out;
}

// The document summary (an OLE property set): property id -> text, for
// the strings and times the package's metadata names. Anything out of
// bounds reads as absent.
const FILETIME_EPOCH_MS = 11644473600000;
function summaryOf(buf) {
  const out = new Map();
  if (!buf || buf.length < 48) return out;
  const at = buf.readUInt32LE(44);
  const head = new Fields(buf, at + 4);
  const count = Math.min(head.u32(), 256);
  for (let i = 0; i < count; i++) {
    const pid = head.u32();
    const f = new Fields(buf, at + head.u32());
    const type = f.u32();
    if (type === 0x1f) out.set(pid, f.wchars(Math.min(f.u32(), 4096)).replace(/\0+$/, ''));
    else if (type === 0x40) {
      const lo = f.u32();
      const ms = (f.u32() * 0x100000000 + lo) / 10000 - FILETIME_EPOCH_MS;
      // The epoch itself is a date the word processor writes.
      if (ms >= 0) out.set(pid, new Date(Math.floor(ms / 1000) * 1000).toISOString().replace('.000Z', 'Z'));
    }
  }
  return out;
}

// Documents from format 5.1.1 on come from the newer word processor, which
// writes the 1.5 form of the package (and an RDF list of its parts); the
// header follows the same line.
const newerForm = (v) => ((v.major << 16) | (v.minor << 8) | v.build) >= 0x050101;
// The RDF list of parts already comes with format 5.1.0, whose header and
// package still say 1.4.
const listsParts = (v) => ((v.major << 16) | (v.minor << 8)) >= 0x050100;

function versionXml(v, summary) {
  const app = summary.get(9) || '9, 1, 1, 5656 WIN32LEWindows_Unknown_Version';
  return (
    XML_DECL +
    elem('hv:HCFVersion', [
      ['xmlns:hv', 'http://www.hancom.co.kr/hwpml/2011/version'],
      ['tagetApplication', 'WORDPROCESSOR'],
      ['major', v.major],
      ['minor', v.minor],
      ['micro', v.build],
      ['buildNumber', v.revision],
      ['os', /MAC/.test(app) ? '10' : '1'],
      ['xmlVersion', newerForm(v) ? '1.5' : '1.4'],
      ['application', 'Hancom Office Hangul'],
      ['appVersion', app],
    ])
  );
}

// The caret as the document properties record keeps it.
function settingsXml(hwp) {
  const props = hwp.docInfo.find((r) => r.tag === TAG.DOCUMENT_PROPERTIES);
  const { list, para, pos } = readRecord(DOCUMENT_PROPERTIES, props ? props.data : Buffer.alloc(0)).caret;
  const caret = elem('ha:CaretPosition', [['listIDRef', list], ['paraIDRef', para], ['pos', pos]]);
  return XML_DECL + elem('ha:HWPApplicationSetting', nsAttrs(['ha', 'config']), caret);
}

// The package's scripts, where our record names them (`extras.scripts`,
// their parts' names): the header and source of the document's script
// stream (4-byte lengths in UTF-16 units, each text after its length).
// A stream that does not read so gives none.
const MAX_SCRIPT = 1 << 20;
function scriptParts(hwp, names) {
  if (!names) return [];
  let data = hwp.streams.get('Scripts/DefaultJScript');
  if (!data) return [];
  try {
    if (hwp.flags.compressed) data = zlib.inflateRawSync(data, { maxOutputLength: MAX_SCRIPT });
  } catch {
    return [];
  }
  const out = [];
  let at = 0;
  for (let i = 0; i < 2; i++) {
    if (at + 4 > data.length) return [];
    const n = data.readUInt32LE(at) * 2;
    if (at + 4 + n > data.length) return [];
    if (names[i]) out.push({ id: SCRIPT_IDS[i], href: names[i], data: Buffer.from(data.subarray(at + 4, at + 4 + n)) });
    at += 4 + n;
  }
  return out;
}

// sections: [{ masterPages: [{ id }] }]: each section's master pages stand
// just before it in the manifest, as the word processor lists them. Our
// record (`extras`) may give another item order and the spine's linear
// attributes.
function contentHpf(sections, bins, summary, extras, scripts = []) {
  const xmlItem = (id) => ({ id, xml: elem('opf:item', [['id', id], ['href', `Contents/${id}.xml`], ['media-type', 'application/xml']]) });
  let items = [xmlItem('header')];
  for (const b of bins) items.push({ id: b.id, xml: elem('opf:item', [['id', b.id], ['href', b.href], ['media-type', b.type], ['isEmbeded', b.embedded]]) });
  const spineIds = ['header'];
  for (let i = 0; i < sections.length; i++) {
    for (const m of sections[i].masterPages || []) items.push(xmlItem(m.id));
    items.push(xmlItem(`section${i}`));
    spineIds.push(`section${i}`);
  }
  for (const sc of scripts) {
    items.push({ id: sc.id, xml: elem('opf:item', [['id', sc.id], ['href', sc.href], ['media-type', 'application/x-javascript ;charset=utf-16']]) });
    spineIds.push(sc.id);
  }
  items.push({ id: 'settings', xml: elem('opf:item', [['id', 'settings'], ['href', 'settings.xml'], ['media-type', 'application/xml']]) });
  // A hashkey our record keeps goes last on its item.
  items = items.map((it) => (extras?.hashkeys?.has(it.id) ? { id: it.id, xml: it.xml.replace(/\/>$/, `${attrs([['hashkey', extras.hashkeys.get(it.id)]])}/>`) } : it));
  items = inRecordedOrder(items, extras?.manifest);
  const linear = extras?.spine?.length === spineIds.length ? extras.spine : spineIds.map(() => 'yes');
  const spine = spineIds.map((id, i) => elem('opf:itemref', [['idref', id], ...(linear[i] ? [['linear', linear[i]]] : [])]));
  const pids = new Map([...SUMMARY_TEXTS, ...SUMMARY_TIMES]);
  const value = (name) => summary.get(pids.get(name)) || '';
  const meta = (name) => elem('opf:meta', [['name', name], ['content', 'text'], ...spaceAttr(value(name))], escText(value(name)));
  const metadata =
    '<opf:metadata>' +
    elem('opf:title', [], escText(value('title'))) +
    '<opf:language>ko</opf:language>' +
    ['creator', 'subject', 'description', 'lastsaveby', 'CreatedDate', 'ModifiedDate', 'date', 'keyword'].map(meta).join('') +
    '</opf:metadata>';
  const names = ['ha', 'hp', 'hp10', 'hs', 'hc', 'hh', 'hhs', 'hm', 'hpf', 'dc', 'opf', 'ooxmlchart', 'hwpunitchar', 'epub', 'config'];
  return (
    XML_DECL +
    elem('opf:package', [...nsAttrs(names), ['version', ''], ['unique-identifier', ''], ['id', '']], metadata + `<opf:manifest>${items.map((it) => it.xml).join('')}</opf:manifest><opf:spine>${spine.join('')}</opf:spine>`)
  );
}

function containerXml(rdf, preview = true) {
  const root = (path, type) => elem('ocf:rootfile', [['full-path', path], ['media-type', type]]);
  return (
    XML_DECL +
    '<ocf:container xmlns:ocf="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:hpf="http://www.hancom.co.kr/schema/2011/hpf">' +
    '<ocf:rootfiles>' +
    root('Contents/content.hpf', 'application/hwpml-package+xml') +
    (preview ? root('Preview/PrvText.txt', 'text/plain') : '') +
    (rdf ? root('META-INF/container.rdf', 'application/rdf+xml') : '') +
    '</ocf:rootfiles></ocf:container>'
  );
}

// The RDF list of the header and section parts.
function containerRdf(sectionCount) {
  const PKG = 'http://www.hancom.co.kr/hwpml/2016/meta/pkg#';
  const part = (href, type) =>
    `<rdf:Description rdf:about=""><ns0:hasPart xmlns:ns0="${PKG}" rdf:resource="${href}"/></rdf:Description>` +
    `<rdf:Description rdf:about="${href}"><rdf:type rdf:resource="${PKG}${type}"/></rdf:Description>`;
  let out = part('Contents/header.xml', 'HeaderFile');
  for (let i = 0; i < sectionCount; i++) out += part(`Contents/section${i}.xml`, 'SectionFile');
  return (
    XML_DECL +
    `<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">${out}` +
    `<rdf:Description rdf:about=""><rdf:type rdf:resource="${PKG}Document"/></rdf:Description></rdf:RDF>`
  );
}
const MANIFEST_XML = XML_DECL + '<odf:manifest xmlns:odf="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"/>';

// Binary items the package cannot hold: a picture linked to a file outside
// the document, an item whose stream is missing, one that does not unpack
// (the pictures and fills that name them show nothing).
function binaryLosses(hwp, binItems) {
  const lost = new Map();
  const lose = (name) => lost.set(name, (lost.get(name) || 0) + 1);
  for (const b of binItems) {
    const what = b.type === 'STORAGE' ? 'OLE 개체' : '그림';
    const stored = hwp.binData.get(b.n);
    if (b.type === 'LINK') lose(`문서 밖 파일에 연결된 ${what}`);
    else if (!stored) lose(`문서에 없는 ${what} 데이터`);
    else if (stored.broken) lose(`압축이 풀리지 않는 ${what} 데이터`);
  }
  return lost;
}

// Streams of an HWP file that have no place in the package, each kind
// named once.
const UNCARRIED = [
  [/^DocHistory\//, '문서 이력'],
  [/^XMLTemplate\//, 'XML 서식'],
  [/^DocOptions\/_?DigitalSignature$/, '전자 서명'],
];

// buf: the HWP file's bytes. Returns { files: Map<name, Buffer|string>, losses: string[] }.
// Older documents keep their preview as a GIF; the package holds a PNG. A
// picture that does not read is left out.
function previewPng(image) {
  try {
    return gifToPng(image);
  } catch {
    return null;
  }
}

export function hwpToPackage(buf) {
  const hwp = openHwp(buf);
  const head = headerPart(hwp);
  // The package takes master pages as parts of their own.
  const ctx = { ...head.ctx, masterPages: true };
  const sections = hwp.sections.map((_, i) => sectionPart(hwp, i, ctx));
  const bins = binaryItems(hwp);
  const own = binaryLosses(hwp, head.ctx.binItems);
  if (hwp.flags.script) own.set('스크립트', 1);
  if (hwp.unknownRecords) own.set('알 수 없는 레코드', hwp.unknownRecords);
  for (const [stream, name] of UNCARRIED) if ([...hwp.streams.keys()].some((k) => stream.test(k))) own.set(name, 1);

  const summary = summaryOf(hwp.streams.get('\u0005HwpSummaryInformation'));
  const files = new Map();
  files.set('mimetype', 'application/hwp+zip');
  files.set('version.xml', versionXml(hwp.version, summary));
  files.set('Contents/header.xml', head.xml);
  for (const b of bins) files.set(b.href, b.data);
  sections.forEach((s, i) => {
    for (const m of s.masterPages || []) files.set(`Contents/${m.id}.xml`, m.xml);
    files.set(`Contents/section${i}.xml`, s.xml);
  });
  const prv = hwp.streams.get('PrvText');
  files.set('Preview/PrvText.txt', prv ? prv.toString('utf16le').replace(/\0+$/, '') : '');
  const scripts = scriptParts(hwp, head.ctx.extras.scripts);
  for (const sc of scripts) files.set(sc.href, sc.data);
  files.set('settings.xml', settingsXml(hwp));
  const image = hwp.streams.get('PrvImage');
  const png = image && (image.subarray(1, 4).toString('latin1') === 'PNG' ? image : previewPng(image));
  if (png) files.set('Preview/PrvImage.png', png);
  const rdf = listsParts(hwp.version);
  if (rdf) {
    files.set('META-INF/container.rdf', containerRdf(sections.length));
    files.set('Contents/content.hpf', contentHpf(sections, bins, summary, head.ctx.extras, scripts));
    files.set('META-INF/container.xml', containerXml(true, !head.ctx.extras.noPreviewRoot));
  } else {
    files.set('META-INF/container.xml', containerXml(false, !head.ctx.extras.noPreviewRoot));
    files.set('Contents/content.hpf', contentHpf(sections, bins, summary, head.ctx.extras, scripts));
  }
  files.set('META-INF/manifest.xml', MANIFEST_XML);
  return { files, losses: lossEntries([head.losses, ...sections.map((s) => s.losses), own]) };
}
