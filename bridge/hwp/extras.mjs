// Package details that HWP has no field for and the word processor does not
// need, kept so that our own reader gives back the HWPX an HWP copy was
// made from: one DocInfo record (level 0, at the end) in the tag range the
// format leaves to other applications, holding a signature, a version byte
// and UTF-8 JSON. It is written only when a package needs it.
//
// What it holds (every member optional):
//   charStyleParaPr { styleId: n }   paraPrIDRef of a character style (HWP keeps 0)
//   spine [ "yes" | "no" | null ]    linear of each spine itemref (null: absent)
//   manifest [ id ]                  the manifest's item order
//   cells { "tbl:col:row": [hasMargin, left, right, top, bottom] }
//                                    a cell's own flag and margins: in copies
//                                    written before the flag's bit was known
//                                    (read only), and where the margins do not
//                                    fit HWP's 16 bits (some packages write -1)
//   oleInstid { objectId: n }        an OLE object's instid (HWP keeps none)
//   locked [ objectId ]              objects with lock="1" (HWP has no bit the
//                                    word processor reads as that)
//   anchorPage [ objectId ]          objects kept on their anchor's page
//                                    (holdAnchorAndSO="1"; the format names no bit)
//   textBoxNames { instid: text }    a text box's name (drawText's name; HWP keeps
//                                    none), by its object's instance id
//   strike3d [ charPrId ]            character shapes whose strikeout the
//                                    package spells "3D" (HWP: shape 15, which
//                                    draws no line and reads as "NONE")
//   whiteHatch [ borderFillId ]      border fills whose pattern colour the package
//                                    spells "#FFFFFFFF" (HWP: 0xFFFFFFFF, its
//                                    "no colour", which reads as "none")
//   whiteLines { charPrId: [name] }  character shapes whose underline or strikeout
//                                    colour the package spells "#FFFFFFFF" (as
//                                    whiteHatch)
//   memoShape { section: n }         a section's memoShapeIDRef
//   forbiddenWords [ text ]          the header's forbidden word list (base64 texts)
//   trackChangeAlgorithm "SHA1"     the change-tracking password's algorithm name
//   hashkeys { itemId: text }       a manifest item's hashkey
//   fields { "section:id": { params: [[name, text]], metaTag: text, metaTagText: text } }
//                                    a field's parameters that its command does not
//                                    hold (a hyperlink's Path, Category, TargetType,
//                                    DocOpenType), its meta tag (attribute) and the
//                                    text of its hp:metaTag element
//   scripts [ header, source ]       the script parts' names (null: absent); their
//                                    text is in the document's script stream
//   emptyEnds { section: [n] }      paragraphs (by their number in the section's
//                                    stream) whose last run holds only an empty
//                                    <hp:t/>
//   textStyles { section: { n: [[k, style]] } }
//                                    the character style (charStyleIDRef) of the
//                                    k-th <hp:t> of paragraph n (numbered as
//                                    emptyEnds); HWP keeps none
//   presentation { section: element } a section's hp:presentation (slide show
//                                    settings; HWP keeps none), as [name, {attrs},
//                                    [children: element or text]]
//   imgFirst true                    a picture's hc:img before its outline and imgRect
//   autoSpacingLast true             paraPr's autoSpacing after its margins
//   noPreviewRoot true               container.xml names no preview text
//   headVersion "1.31"               the header's version, where the package marks
//                                    its form 1.3x (the word processor for Linux)
//   noLineLeftOut true               character shapes leave out their underline,
//                                    outline and shadow where there is none
//   charMargins { paraPrId: [name] } paragraph margins given in characters
//                                    (unit="CHAR"; HWP keeps the value only)
//   memberIds { instid: id }         a group member's id (HWP keeps none), by its
//                                    instance id
//   cellMetaTags { "tbl:col:row": text }  a cell's meta tag (its subList's metatag)
//   hrefs { instid: text }           a drawn object's hyperlink (href), by its
//                                    instance id
//
// Reading never fails: a record of another application, a wrong signature,
// bad JSON or a value of the wrong kind is dropped, member by member.
import { TAG } from './records.mjs';
import { elem, escText, OWPML_NAMESPACES } from './common.mjs';

const SIGNATURE = Buffer.from('ZLBX', 'latin1');
const VERSION = 1;
const MAX_BYTES = 1 << 20;

const isU32 = (v) => Number.isInteger(v) && v >= 0 && v <= 0xffffffff;
const isId = (v) => typeof v === 'string' && /^[A-Za-z0-9_.-]{1,64}$/.test(v);
// A manifest item's hashkey: base64 or hex text.
export const HASHKEY = /^[A-Za-z0-9+/=]{1,1024}$/;

// The field parameters kept, and the longest text kept of a field.
export const FIELD_PARAMS = new Set(['Path', 'Category', 'TargetType', 'DocOpenType']);
export const MAX_FIELD_TEXT = 4096;
const FIELD_KEY = /^\d{1,4}:\d{1,10}$/;
const fieldText = (v) => typeof v === 'string' && v.length <= MAX_FIELD_TEXT;

// The lines of a character shape whose colour may be spelled "#FFFFFFFF".
export const WHITE_LINES = ['underline', 'strikeout'];

// A forbidden word as the package holds it: base64, broken into lines.
export const FORBIDDEN_WORD = /^[A-Za-z0-9+/=\r\n]{0,65536}$/;
const CELL_KEY = /^\d{1,10}:\d{1,5}:\d{1,5}$/;
const MARGIN_NAMES = new Set(['intent', 'left', 'right', 'prev', 'next']);
// The header version of the word processor for Linux (1.3, 1.31).
export const HEAD_VERSION_13X = /^1\.3\d?$/;

// extras: the object described above; null or empty gives no record.
export function extrasRecord(extras) {
  const kept = Object.fromEntries(Object.entries(extras || {}).filter(([, v]) => v !== undefined && v !== null));
  if (!Object.keys(kept).length) return null;
  const json = Buffer.from(JSON.stringify(kept), 'utf8');
  return { tag: TAG.EXTRAS, level: 0, data: Buffer.concat([SIGNATURE, Buffer.from([VERSION]), json]) };
}

function parse(data) {
  if (data.length < 6 || data.length > MAX_BYTES || !data.subarray(0, 4).equals(SIGNATURE) || data[4] !== VERSION) return null;
  try {
    const v = JSON.parse(data.subarray(5).toString('utf8'));
    return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

const plainObject = (v) => v && typeof v === 'object' && !Array.isArray(v);

// docInfo: the DocInfo records. Returns the checked extras: { charStyleParaPr:
// Map<number, number>, oleInstid: Map<number, number>, locked: Set<number>,
// strike3d: Set<number>, whiteHatch: Set<number>, memoShape: Map<number, number>, scripts: array|null,
// forbiddenWords: array|null, trackChangeAlgorithm: string|null, fields:
// Map<string, { params, metaTag }>, hashkeys: Map<string, string>, spine:
// array|null, manifest: array|null, cells: Map<string, number[]>, emptyEnds:
// Map<number, Set<number>>, autoSpacingLast, imgFirst, noPreviewRoot,
// headVersion: string|null, noLineLeftOut, charMargins: Map<number, Set<string>>,
// memberIds: Map<number, number>, cellMetaTags: Map<string, string>, hrefs:
// Map<number, string>, anchorPage: Set<number>, textBoxNames: Map<number, string>,
// textStyles: Map<number, Map<number, Map<number, number>>>, presentation:
// Map<number, element>, whiteLines: Map<number, Set<string>> }.
export function readExtras(docInfo) {
  const out = { charStyleParaPr: new Map(), oleInstid: new Map(), locked: new Set(), anchorPage: new Set(), textBoxNames: new Map(), strike3d: new Set(), whiteHatch: new Set(), memoShape: new Map(), scripts: null, forbiddenWords: null, trackChangeAlgorithm: null, fields: new Map(), hashkeys: new Map(), spine: null, manifest: null, cells: new Map(), emptyEnds: new Map(), autoSpacingLast: false, imgFirst: false, noPreviewRoot: false, headVersion: null, noLineLeftOut: false, charMargins: new Map(), memberIds: new Map(), cellMetaTags: new Map(), hrefs: new Map(), textStyles: new Map(), presentation: new Map(), whiteLines: new Map() };
  const rec = (docInfo || []).find((r) => r.tag === TAG.EXTRAS);
  const raw = rec && parse(rec.data);
  if (!raw) return out;
  if (plainObject(raw.charStyleParaPr)) {
    for (const [k, v] of Object.entries(raw.charStyleParaPr)) if (/^\d{1,5}$/.test(k) && isU32(v)) out.charStyleParaPr.set(Number(k), v);
  }
  if (plainObject(raw.oleInstid)) {
    for (const [k, v] of Object.entries(raw.oleInstid)) if (/^\d{1,10}$/.test(k) && isU32(Number(k)) && isU32(v)) out.oleInstid.set(Number(k), v);
  }
  for (const k of ['locked', 'anchorPage', 'strike3d', 'whiteHatch']) if (Array.isArray(raw[k])) for (const v of raw[k]) if (isU32(v)) out[k].add(v);
  if (Array.isArray(raw.spine) && raw.spine.every((v) => v === null || v === 'yes' || v === 'no')) out.spine = raw.spine;
  if (Array.isArray(raw.manifest) && raw.manifest.every(isId)) out.manifest = raw.manifest;
  if (plainObject(raw.cells)) {
    for (const [k, v] of Object.entries(raw.cells)) {
      if (CELL_KEY.test(k) && Array.isArray(v) && v.length === 5 && (v[0] === 0 || v[0] === 1) && v.slice(1).every(isU32)) out.cells.set(k, v);
    }
  }
  if (Array.isArray(raw.forbiddenWords) && raw.forbiddenWords.length <= 1000 && raw.forbiddenWords.every((w) => typeof w === 'string' && FORBIDDEN_WORD.test(w))) out.forbiddenWords = raw.forbiddenWords;
  if (typeof raw.trackChangeAlgorithm === 'string' && /^[A-Za-z0-9-]{1,32}$/.test(raw.trackChangeAlgorithm)) out.trackChangeAlgorithm = raw.trackChangeAlgorithm;
  if (plainObject(raw.hashkeys)) {
    for (const [k, v] of Object.entries(raw.hashkeys)) if (isId(k) && typeof v === 'string' && HASHKEY.test(v)) out.hashkeys.set(k, v);
  }
  if (plainObject(raw.fields)) {
    for (const [k, v] of Object.entries(raw.fields)) {
      if (!FIELD_KEY.test(k) || !plainObject(v)) continue;
      const params = Array.isArray(v.params) && v.params.length <= FIELD_PARAMS.size && v.params.every((x) => Array.isArray(x) && x.length === 2 && FIELD_PARAMS.has(x[0]) && fieldText(x[1])) ? v.params : [];
      const metaTag = fieldText(v.metaTag) ? v.metaTag : null;
      const metaTagText = fieldText(v.metaTagText) ? v.metaTagText : null;
      if (params.length || metaTag !== null || metaTagText !== null) out.fields.set(k, { params, metaTag, metaTagText });
    }
  }
  const scriptName = (v, kind) => v === null || v === `Scripts/${kind}Scripts` || v === `Scripts/${kind}Scripts.js`;
  if (Array.isArray(raw.scripts) && raw.scripts.length === 2 && scriptName(raw.scripts[0], 'header') && scriptName(raw.scripts[1], 'source') && raw.scripts.some(Boolean)) out.scripts = raw.scripts;
  if (plainObject(raw.memoShape)) {
    for (const [k, v] of Object.entries(raw.memoShape)) if (/^\d{1,4}$/.test(k) && isU32(v)) out.memoShape.set(Number(k), v);
  }
  if (plainObject(raw.emptyEnds)) {
    for (const [k, v] of Object.entries(raw.emptyEnds)) if (/^\d{1,4}$/.test(k) && Array.isArray(v) && v.every(isU32)) out.emptyEnds.set(Number(k), new Set(v));
  }
  if (plainObject(raw.textStyles)) {
    for (const [sec, paras] of Object.entries(raw.textStyles)) {
      if (!/^\d{1,4}$/.test(sec) || !plainObject(paras)) continue;
      const m = new Map();
      for (const [n, list] of Object.entries(paras)) {
        if (/^\d{1,10}$/.test(n) && Array.isArray(list) && list.every((x) => Array.isArray(x) && x.length === 2 && isU32(x[0]) && isU32(x[1]))) m.set(Number(n), new Map(list));
      }
      out.textStyles.set(Number(sec), m);
    }
  }
  if (plainObject(raw.whiteLines)) {
    for (const [k, v] of Object.entries(raw.whiteLines)) if (/^\d{1,5}$/.test(k) && Array.isArray(v) && v.every((n) => WHITE_LINES.includes(n))) out.whiteLines.set(Number(k), new Set(v));
  }
  if (plainObject(raw.presentation)) {
    for (const [k, v] of Object.entries(raw.presentation)) if (/^\d{1,4}$/.test(k) && isElement(v, 0)) out.presentation.set(Number(k), v);
  }
  out.autoSpacingLast = raw.autoSpacingLast === true;
  out.imgFirst = raw.imgFirst === true;
  out.noPreviewRoot = raw.noPreviewRoot === true;
  if (typeof raw.headVersion === 'string' && HEAD_VERSION_13X.test(raw.headVersion)) out.headVersion = raw.headVersion;
  out.noLineLeftOut = raw.noLineLeftOut === true;
  if (plainObject(raw.memberIds)) {
    for (const [k, v] of Object.entries(raw.memberIds)) if (/^\d{1,10}$/.test(k) && isU32(Number(k)) && isU32(v)) out.memberIds.set(Number(k), v);
  }
  if (plainObject(raw.cellMetaTags)) {
    for (const [k, v] of Object.entries(raw.cellMetaTags)) if (CELL_KEY.test(k) && fieldText(v)) out.cellMetaTags.set(k, v);
  }
  for (const k of ['hrefs', 'textBoxNames']) {
    if (plainObject(raw[k])) for (const [id, v] of Object.entries(raw[k])) if (/^\d{1,10}$/.test(id) && isU32(Number(id)) && fieldText(v)) out[k].set(Number(id), v);
  }
  if (plainObject(raw.charMargins)) {
    for (const [k, v] of Object.entries(raw.charMargins)) {
      if (/^\d{1,5}$/.test(k) && Array.isArray(v) && v.every((n) => MARGIN_NAMES.has(n))) out.charMargins.set(Number(k), new Set(v));
    }
  }
  return out;
}

// An element kept as [name, {attrs}, [children]] (a child is an element or
// a text): names as XML has them, attributes and texts as strings, at
// most eight deep.
// Element names carry a prefix our parts declare; attributes may carry none.
const PREFIXES = [...OWPML_NAMESPACES.matchAll(/xmlns:(\w+)=/g)].map((m) => m[1]);
const ELEMENT_NAME = new RegExp(`^(?:${PREFIXES.join('|')}):[A-Za-z_][\\w.-]*$`);
const ATTR_NAME = new RegExp(`^(?:(?:${[...PREFIXES, 'xml'].join('|')}):)?[A-Za-z_][\\w.-]*$`);
export function isElement(v, depth = 0) {
  return (
    depth <= 8 && Array.isArray(v) && v.length === 3 && typeof v[0] === 'string' && ELEMENT_NAME.test(v[0]) && plainObject(v[1]) &&
    Object.entries(v[1]).every(([k, x]) => ATTR_NAME.test(k) && typeof x === 'string') && Array.isArray(v[2]) &&
    v[2].every((c) => typeof c === 'string' || isElement(c, depth + 1))
  );
}

// An element tree (package/xml) as kept, and kept as XML.
export const keptElement = (el) => [el.name, { ...el.attrs }, el.children.map((c) => (typeof c === 'string' ? c : keptElement(c)))];
export function keptXml([name, a, children]) {
  const inner = children.map((c) => (typeof c === 'string' ? escText(c) : keptXml(c))).join('');
  return elem(name, Object.entries(a), inner || null);
}

export const cellKey = (tableId, col, row) => `${tableId}:${col}:${row}`;
export const fieldKey = (section, id) => `${section}:${id}`;

// items: [{ id, ... }] in the reader's order; the recorded order, when it
// names each of them once.
export function inRecordedOrder(items, order) {
  if (!order || new Set(order).size !== order.length) return items;
  const at = new Map(order.map((id, i) => [id, i]));
  if (!items.every((it) => at.has(it.id))) return items;
  return [...items].sort((a, b) => at.get(a.id) - at.get(b.id));
}
