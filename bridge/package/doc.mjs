// An HWPX document as the bridge sees it: the header's shapes (characters,
// paragraphs, borders and fills, tabs, fonts), the sections in reading
// order and the binary items (pictures) the package holds.
import { readFileSync, statSync } from 'node:fs';
import { openZip } from './zip.mjs';
import { parseXml, emptyElement, child, kids, find } from './xml.mjs';
import { BridgeError, LANGS } from '../base.mjs';

const MAX_INPUT = 64 * 1024 * 1024;

function num(v, d = 0) {
  const n = Number(v);
  return Number.isFinite(n) ? n : d;
}

// Some attributes are written as unsigned 32-bit numbers for negative values.
export function sint(v, d = 0) {
  let n = num(v, d);
  if (n > 0x7fffffff) n -= 0x100000000;
  return n;
}

function perLang(el, d) {
  const out = {};
  for (const l of LANGS) out[l] = el ? sint(el.attrs[l], d) : d;
  return out;
}

// hp:switch holds the same settings twice; the case branch is in the
// current unit, the default branch in an older one.
function unswitch(el) {
  const out = [];
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    if (c.local === 'switch') {
      const pick = child(c, 'case') || child(c, 'default');
      if (pick) out.push(...unswitch(pick));
    } else out.push(c);
  }
  return out;
}

function firstOf(list, lname) {
  return list.find((e) => e.local === lname) || null;
}

function parseBorder(el) {
  if (!el) return { type: 'NONE', width: 0, color: '#000000' };
  const w = parseFloat(el.attrs.width) || 0.1;
  return { type: el.attrs.type || 'NONE', width: w, color: el.attrs.color || '#000000' };
}

// What a fill brush paints: `fill`, a plain colour, and `grad`, a
// gradation ({ type: LINEAR | RADIAL | CONICAL | SQUARE, angle in degrees,
// cx and cy the centre in per cent of the box, step the number of colour
// steps, stepCenter where the colours meet in per cent, colors }); either
// is null. A gradation is painted over the plain colour.
export function readBrush(fb) {
  const wb = fb && child(fb, 'winBrush');
  const fill = wb && wb.attrs.faceColor && wb.attrs.faceColor !== 'none' ? wb.attrs.faceColor : null;
  const g = fb && child(fb, 'gradation');
  const colors = g ? kids(g, 'color').map((c) => c.attrs.value).filter((v) => /^#[0-9a-fA-F]{6}$/.test(v || '')) : [];
  if (!colors.length) return { fill, grad: null };
  const a = g.attrs;
  const grad = {
    type: a.type || 'LINEAR', angle: num(a.angle), cx: num(a.centerX), cy: num(a.centerY),
    step: num(a.step, 255), stepCenter: num(a.stepCenter, 50), colors,
  };
  return { fill, grad };
}

// A header of the older form (version 1.2, the word processor of 2018: no
// HwpUnitChar namespace) keeps paragraph margins, line spacings other than
// percentages and tab positions without the switch, in the older unit:
// twice the current one.
const UNITCHAR = 'http://www.hancom.co.kr/hwpml/2016/HwpUnitChar';

function parseHeader(root) {
  const older = Number(root.attrs.version) < 1.3 && !Object.values(root.attrs).includes(UNITCHAR);
  const unit = (v) => (older ? Math.trunc(v / 2) : v);
  const h = { fonts: {}, charPr: new Map(), paraPr: new Map(), borderFill: new Map(), tabPr: new Map(), styles: new Map() };
  const refList = child(root, 'refList') || root;
  const faces = child(refList, 'fontfaces');
  if (faces) {
    for (const ff of kids(faces, 'fontface')) {
      const lang = String(ff.attrs.lang || '').toLowerCase();
      const m = new Map();
      for (const f of kids(ff, 'font')) m.set(String(f.attrs.id), f.attrs.face || '');
      h.fonts[lang] = m;
    }
  }
  const bfs = child(refList, 'borderFills');
  if (bfs) {
    for (const bf of kids(bfs, 'borderFill')) {
      const { fill, grad } = readBrush(child(bf, 'fillBrush'));
      h.borderFill.set(String(bf.attrs.id), {
        left: parseBorder(child(bf, 'leftBorder')),
        right: parseBorder(child(bf, 'rightBorder')),
        top: parseBorder(child(bf, 'topBorder')),
        bottom: parseBorder(child(bf, 'bottomBorder')),
        slash: (child(bf, 'slash')?.attrs.type || 'NONE') !== 'NONE',
        backSlash: (child(bf, 'backSlash')?.attrs.type || 'NONE') !== 'NONE',
        diagonal: parseBorder(child(bf, 'diagonal')),
        fill,
        grad,
      });
    }
  }
  const cps = child(refList, 'charProperties');
  if (cps) {
    for (const cp of kids(cps, 'charPr')) {
      const a = cp.attrs;
      const ul = child(cp, 'underline');
      const so = child(cp, 'strikeout');
      h.charPr.set(String(a.id), {
        height: num(a.height, 1000),
        color: a.textColor || '#000000',
        shade: a.shadeColor && a.shadeColor !== 'none' ? a.shadeColor : null,
        fontRef: perLang(child(cp, 'fontRef'), 0),
        ratio: perLang(child(cp, 'ratio'), 100),
        spacing: perLang(child(cp, 'spacing'), 0),
        relSz: perLang(child(cp, 'relSz'), 100),
        offset: perLang(child(cp, 'offset'), 0),
        bold: !!child(cp, 'bold'),
        italic: !!child(cp, 'italic'),
        underline: ul && ul.attrs.type && ul.attrs.type !== 'NONE' ? ul.attrs.color || '#000000' : null,
        // The word processor's own HWPX spells a strikeout that draws no
        // line "3D" (its pages show such text plain: form_002.hwpx).
        strike: so && so.attrs.shape && so.attrs.shape !== 'NONE' && so.attrs.shape !== '3D' ? so.attrs.color || '#000000' : null,
        sup: !!child(cp, 'supscript'),
        sub: !!child(cp, 'subscript'),
      });
    }
  }
  const tps = child(refList, 'tabProperties');
  if (tps) {
    for (const tp of kids(tps, 'tabPr')) {
      const items = unswitch(tp)
        .filter((e) => e.local === 'tabItem')
        .map((e) => ({ pos: unit(num(e.attrs.pos)), type: e.attrs.type || 'LEFT' }))
        .sort((x, y) => x.pos - y.pos);
      h.tabPr.set(String(tp.attrs.id), { items, autoRight: tp.attrs.autoTabRight === '1' });
    }
  }
  const pps = child(refList, 'paraProperties');
  if (pps) {
    for (const pp of kids(pps, 'paraPr')) {
      const flat = unswitch(pp);
      const margin = firstOf(flat, 'margin');
      const mflat = margin ? unswitch(margin) : [];
      const mv = (n) => unit(num(firstOf(mflat, n)?.attrs.value, 0));
      const ls = firstOf(flat, 'lineSpacing');
      const bs = firstOf(flat, 'breakSetting');
      const al = firstOf(flat, 'align');
      const hd = firstOf(flat, 'heading');
      h.paraPr.set(String(pp.attrs.id), {
        align: al?.attrs.horizontal || 'JUSTIFY',
        indent: mv('intent'),
        left: mv('left'),
        right: mv('right'),
        prev: mv('prev'),
        next: mv('next'),
        lsType: ls?.attrs.type || 'PERCENT',
        lsValue: (ls?.attrs.type || 'PERCENT') === 'PERCENT' ? num(ls?.attrs.value, 160) : unit(num(ls?.attrs.value, 160)),
        breakLatin: bs?.attrs.breakLatinWord || 'KEEP_WORD',
        // The word processor writes KEEP_WORD where Korean text breaks
        // between any two characters and BREAK_WORD where its words are kept
        // whole: the line layouts it stores break inside short words only
        // under KEEP_WORD.
        nonLatinByChar: (bs?.attrs.breakNonLatinWord || 'KEEP_WORD') === 'KEEP_WORD',
        pageBreakBefore: bs?.attrs.pageBreakBefore === '1',
        condense: num(pp.attrs.condense, 0),
        tabPr: String(pp.attrs.tabPrIDRef ?? '0'),
        heading: hd && hd.attrs.type && hd.attrs.type !== 'NONE' ? { type: hd.attrs.type, id: String(hd.attrs.idRef ?? '0'), level: num(hd.attrs.level, 0) } : null,
      });
    }
  }
  // Paragraph heads: numbering formats and bullet characters per level.
  h.numberings = new Map();
  h.bullets = new Map();
  const head = (ph) => ({
    level: num(ph.attrs.level, 0),
    text: ph.children.filter((x) => typeof x === 'string').join(''),
    cp: ph.attrs.charPrIDRef,
    autoIndent: ph.attrs.autoIndent === '1',
    offType: ph.attrs.textOffsetType || 'PERCENT',
    offset: num(ph.attrs.textOffset, 50),
    start: num(ph.attrs.start, 1),
  });
  const nbs = child(refList, 'numberings');
  if (nbs) for (const nb of kids(nbs, 'numbering')) h.numberings.set(String(nb.attrs.id), kids(nb, 'paraHead').map(head));
  const bls = child(refList, 'bullets');
  if (bls) {
    for (const bl of kids(bls, 'bullet')) {
      const ph = child(bl, 'paraHead');
      h.bullets.set(String(bl.attrs.id), { ...(ph ? head(ph) : { autoIndent: true, offType: 'PERCENT', offset: 50 }), char: bl.attrs.char || '\u2022' });
    }
  }
  const sts = child(refList, 'styles');
  if (sts) for (const s of kids(sts, 'style')) h.styles.set(String(s.attrs.id), s.attrs);
  return h;
}

const DEFAULT_CHAR = {
  height: 1000, color: '#000000', shade: null,
  fontRef: Object.fromEntries(LANGS.map((l) => [l, 0])),
  ratio: Object.fromEntries(LANGS.map((l) => [l, 100])),
  spacing: Object.fromEntries(LANGS.map((l) => [l, 0])),
  relSz: Object.fromEntries(LANGS.map((l) => [l, 100])),
  offset: Object.fromEntries(LANGS.map((l) => [l, 0])),
  bold: false, italic: false, underline: null, strike: null, sup: false, sub: false,
};
const DEFAULT_PARA = {
  align: 'JUSTIFY', indent: 0, left: 0, right: 0, prev: 0, next: 0, lsType: 'PERCENT', lsValue: 160,
  breakLatin: 'KEEP_WORD', nonLatinByChar: true, pageBreakBefore: false, tabPr: '0',
};

export function readInput(path) {
  let st;
  try {
    st = statSync(path);
  } catch {
    throw new BridgeError('파일을 찾을 수 없습니다');
  }
  if (!st.isFile()) throw new BridgeError('파일이 아닙니다');
  if (st.size > MAX_INPUT) throw new BridgeError('파일이 너무 큽니다');
  try {
    return readFileSync(path);
  } catch {
    throw new BridgeError('파일을 읽을 수 없습니다');
  }
}

export function isHwpBinary(buf) {
  return buf.length >= 8 && buf.readUInt32BE(0) === 0xd0cf11e0 && buf.readUInt32BE(4) === 0xa1b11ae1;
}

// HWP 3.x and older are no compound files: their signature comes first.
export const OLD_HWP = 'HWP 3.0 이전 형식의 문서는 읽을 수 없습니다. 한글에서 HWPX나 HWP 5.0 형식으로 저장해 주세요.';
export const isOldHwp = (buf) => buf.length >= 17 && buf.toString('latin1', 0, 17) === 'HWP Document File';

// An HWP document is converted in memory and read as the package it
// becomes; `onPackage(files, losses)`, when given, is handed that package
// first. The converter is loaded only for HWP input.
async function openHwpPackage(buf, onPackage) {
  const { hwpToPackage } = await import('../hwp/read/tohwpx.mjs');
  const { files, losses } = hwpToPackage(buf);
  if (onPackage) await onPackage(files, losses);
  const read = (name) => {
    if (!files.has(name)) throw new BridgeError(`항목이 없습니다: ${name}`);
    const d = files.get(name);
    return Buffer.isBuffer(d) ? d : Buffer.from(d, 'utf8');
  };
  return {
    names: [...files.keys()],
    has: (name) => files.has(name),
    read,
    text: (name) => {
      const d = files.get(name);
      return typeof d === 'string' ? d : read(name).toString('utf8');
    },
  };
}

export async function openDocument(path, onPackage = null) {
  const buf = readInput(path);
  if (isOldHwp(buf)) throw new BridgeError(OLD_HWP);
  const hwp = isHwpBinary(buf);
  let z;
  if (hwp) {
    // The converter's own refusals are Korean sentences; anything else is a
    // fault of ours and goes to the bridge's general reply.
    z = await openHwpPackage(buf, onPackage);
  } else {
    try {
      z = openZip(buf);
    } catch (e) {
      throw new BridgeError(`HWPX 문서를 열 수 없습니다: ${e.message}`);
    }
  }
  try {
    return loadPackage(z);
  } catch (e) {
    if (e instanceof BridgeError) throw e;
    throw new BridgeError(`${hwp ? 'HWP' : 'HWPX'} 문서를 읽을 수 없습니다: ${e.message}`);
  }
}

const STORED_LINES = new Set(['linesegarray']);

function loadPackage(z) {
  let sectionNames = [];
  const bin = new Map();
  let headerName = 'Contents/header.xml';
  const hpfName = z.names.find((n) => /(^|\/)content\.hpf$/i.test(n));
  if (hpfName) {
    const pkg = parseXml(z.text(hpfName));
    const manifest = child(pkg, 'manifest');
    const items = new Map();
    const base = hpfName.includes('/') ? hpfName.slice(0, hpfName.lastIndexOf('/') + 1) : '';
    const resolve = (href) => (z.has(href) ? href : z.has(base + href) ? base + href : href);
    if (manifest) {
      for (const it of kids(manifest, 'item')) {
        const href = resolve(it.attrs.href || '');
        items.set(it.attrs.id, href);
        if (/^BinData\//i.test(href) || it.attrs.isEmbeded === '1') {
          bin.set(it.attrs.id, { name: href, type: it.attrs['media-type'] || '' });
        }
        if (it.attrs.id === 'header') headerName = href;
      }
    }
    const spine = child(pkg, 'spine');
    if (spine) {
      for (const ref of kids(spine, 'itemref')) {
        const href = items.get(ref.attrs.idref);
        if (href && /section\d+\.xml$/i.test(href)) sectionNames.push(href);
      }
    }
  }
  if (!sectionNames.length) {
    sectionNames = z.names
      .filter((n) => /^Contents\/section\d+\.xml$/i.test(n))
      .sort((a, b) => parseInt(a.match(/(\d+)\.xml$/i)[1], 10) - parseInt(b.match(/(\d+)\.xml$/i)[1], 10));
  }
  if (!sectionNames.length) throw new BridgeError('HWPX 문서에 본문(section)이 없습니다');
  const header = z.has(headerName) ? parseHeader(parseXml(z.text(headerName))) : parseHeader(emptyElement('head'));
  // The stored line layout is read only by the layout check.
  const sections = sectionNames.map((n) => parseXml(z.text(n), { later: STORED_LINES }));
  return {
    header,
    sections,
    charPr: (id) => header.charPr.get(String(id)) || DEFAULT_CHAR,
    paraPr: (id) => header.paraPr.get(String(id)) || DEFAULT_PARA,
    borderFill: (id) => header.borderFill.get(String(id)) || null,
    tabPr: (id) => header.tabPr.get(String(id)) || { items: [], autoRight: false },
    numbering: (id) => header.numberings.get(String(id)) || null,
    bullet: (id) => header.bullets.get(String(id)) || null,
    font: (lang, id) => header.fonts[lang]?.get(String(id)) || header.fonts.hangul?.get(String(id)) || '',
    binary: (id) => {
      const b = bin.get(id);
      if (!b) return null;
      try {
        return { data: z.read(b.name), name: b.name, type: b.type };
      } catch {
        return null;
      }
    },
  };
}

// The content of one paragraph as a flat list of atoms:
//   { t: 'text', s, cp }  { t: 'tab', cp }  { t: 'br', cp }
//   { t: 'obj', kind, el, cp }   (tables, pictures, drawing objects, equations)
//   { t: 'sub', kind, el, cp }   (footnotes, endnotes, headers, footers: text
//                                 kept apart from the line it stands in)
// An automatic number (a caption's "표 1", a note's number) is text. Other
// controls (section settings, fields, page numbers) are not content and are
// left out. Each atom's `pos` is where it starts in the paragraph's text as
// the stored line layout counts it (textpos): a character is one unit (two
// for a character outside the basic plane), a line break, hyphen or fixed
// space one, a tab and every control eight, range marks none.
const OBJECTS = new Set([
  'tbl', 'pic', 'rect', 'ellipse', 'line', 'arc', 'polygon', 'curve', 'connectLine', 'container', 'equation',
  'textart', 'ole', 'video', 'chart', 'checkBtn', 'radioBtn', 'comboBox', 'listBox', 'edit', 'btn', 'scrollBar',
]);
export const FORM_CONTROLS = new Set(['checkBtn', 'radioBtn', 'comboBox', 'listBox', 'edit', 'btn', 'scrollBar']);
export const CONTROL_UNITS = 8;
const ONE_UNIT = new Set(['lineBreak', 'nbSpace', 'fwSpace', 'hyphen']);

// What a form control shows as text: a box for check and radio buttons.
export function controlText(kind, el) {
  const a = el.attrs;
  if (kind === 'checkBtn' || kind === 'radioBtn') {
    const on = a.value === 'CHECKED';
    const box = kind === 'checkBtn' ? (on ? '\u2611' : '\u2610') : on ? '\u25c9' : '\u25cb';
    return a.caption ? `${box} ${a.caption}` : box;
  }
  if (kind === 'btn') return a.caption || '';
  if (kind === 'edit' || kind === 'comboBox' || kind === 'listBox') {
    const t = find(el, 'text');
    const s = t ? t.children.filter((x) => typeof x === 'string').join('') : '';
    return s || a.selectedValue || '';
  }
  return '';
}

// A page number shows `pageNumber` where one is given (the page a header
// or footer is drawn on), else the number stored.
export function paragraphAtoms(p, pageNumber = null) {
  const atoms = [];
  let pos = 0;
  for (const run of p.children) {
    if (typeof run === 'string' || run.local !== 'run') continue;
    const cp = run.attrs.charPrIDRef ?? '0';
    for (const c of run.children) {
      if (typeof c === 'string') continue;
      const ln = c.local;
      if (ln === 't') {
        for (const x of c.children) {
          if (typeof x === 'string') {
            if (x) atoms.push({ t: 'text', s: x, cp, pos });
            pos += x.length;
            continue;
          }
          const xl = x.local;
          if (xl === 'tab') atoms.push({ t: 'tab', cp, pos });
          else if (xl === 'lineBreak') atoms.push({ t: 'br', cp, pos });
          else if (xl === 'nbSpace' || xl === 'fwSpace') atoms.push({ t: 'text', s: xl === 'fwSpace' ? '\u3000' : '\u00a0', cp, pos });
          else if (xl === 'hyphen') atoms.push({ t: 'text', s: '-', cp, pos });
          if (ONE_UNIT.has(xl)) pos += 1;
          else if (xl === 'tab' || xl === 'titleMark') pos += CONTROL_UNITS;
          // markpen, title marks and similar carry no text of their own
          for (const y of x.children) {
            if (typeof y !== 'string' || !y) continue;
            atoms.push({ t: 'text', s: y, cp, pos });
            pos += y.length;
          }
        }
      } else if (OBJECTS.has(ln)) {
        atoms.push({ t: 'obj', kind: ln, el: c, cp, pos });
        pos += CONTROL_UNITS;
      } else if (ln === 'ctrl') {
        for (const k of c.children) {
          if (typeof k === 'string') continue;
          if (k.local === 'autoNum') atoms.push({ t: 'text', s: autoNumText(k, k.attrs.numType === 'PAGE' ? pageNumber : null), cp, numType: k.attrs.numType || '', pos });
          else if (SUB_TEXTS.has(k.local)) atoms.push({ t: 'sub', kind: k.local, el: k, cp, pos });
          pos += CONTROL_UNITS;
        }
      } else pos += CONTROL_UNITS;
    }
  }
  return atoms;
}

const SUB_TEXTS = new Set(['footNote', 'endNote', 'header', 'footer']);

// An automatic number as the word processor shows it: its number between
// the format's prefix and suffix.
function autoNumText(el, num = null) {
  const f = child(el, 'autoNumFormat')?.attrs || {};
  return `${f.prefixChar || ''}${num ?? sint(el.attrs.num, 1)}${f.suffixChar || ''}`;
}

// The paragraphs of every text box of a drawing object, in order: a group
// (container) holds its shapes, each of which may have one. A caption is
// not a text box.
export function drawTextParagraphs(el, out = []) {
  for (const c of el.children) {
    if (typeof c === 'string' || c.local === 'caption') continue;
    if (c.local === 'drawText') out.push(...subParagraphs(c));
    else if (c.local !== 'subList' && c.local !== 'tbl') drawTextParagraphs(c, out);
  }
  return out;
}

// An object's caption: its side (LEFT, RIGHT, TOP, BOTTOM), the gap to the
// object, its width for side captions and its paragraphs; null without one.
export function captionOf(el) {
  const c = child(el, 'caption');
  if (!c) return null;
  const paras = subParagraphs(c);
  if (!paras.length) return null;
  return { side: c.attrs.side || 'BOTTOM', gap: sint(c.attrs.gap), width: sint(c.attrs.width), full: c.attrs.fullSz === '1', paras };
}

// The cells of a table with their grid places: { tc, r, c, rs, cs }. A
// cell without an address takes the next free place of its row (places a
// merged cell above covers are not free); one without a span covers one.
export function tableCells(tbl) {
  const cells = [];
  const taken = new Set();
  const key = (r, c) => r * 1024 + c;
  kids(tbl, 'tr').forEach((tr, ri) => {
    let free = 0;
    for (const tc of kids(tr, 'tc')) {
      const addr = child(tc, 'cellAddr')?.attrs || {};
      const span = child(tc, 'cellSpan')?.attrs || {};
      const r = addr.rowAddr !== undefined ? Math.max(0, sint(addr.rowAddr)) : ri;
      let c;
      if (addr.colAddr !== undefined) c = Math.max(0, sint(addr.colAddr));
      else {
        while (free < 1024 && taken.has(key(r, free))) free++;
        c = free;
      }
      const rs = Math.min(10000, Math.max(1, sint(span.rowSpan, 1)));
      const cs = Math.min(1000, Math.max(1, sint(span.colSpan, 1)));
      free = c + cs;
      // Places are marked only where addresses are missing, and only so
      // many: a hostile table cannot make this walk large.
      if ((addr.colAddr === undefined || addr.rowAddr === undefined) && taken.size < 100000) {
        for (let y = r; y < r + Math.min(rs, 64); y++) for (let x = c; x < Math.min(c + cs, 1024); x++) taken.add(key(y, x));
      }
      cells.push({ tc, r, c, rs, cs });
    }
  });
  return cells;
}

// The paper and margins of a section that states none: A4, as the word
// processor sets a new document.
export const A4_PAGE = Object.freeze({ width: 59528, height: 84188, left: 8504, right: 8504, top: 5668, bottom: 4252, header: 4252, footer: 4252, gutter: 0 });

// The paragraphs of a section, in order. A table or other object that
// stands directly in the section, outside any paragraph, is read as a
// paragraph holding only that object, where it stands.
export function sectionParagraphs(sec) {
  const out = [];
  for (const c of sec.children) {
    if (typeof c === 'string') continue;
    if (c.local === 'p') out.push(c);
    else if (OBJECTS.has(c.local)) out.push({ name: 'p', local: 'p', attrs: {}, children: [{ name: 'run', local: 'run', attrs: {}, children: [c] }] });
  }
  return out;
}

// The paragraphs of a sub-list (cell, text box), in order. Packages written
// by hand may put a cell's paragraphs straight into it, without a sub-list.
export function subParagraphs(el) {
  if (!el) return [];
  const sl = el.local === 'subList' ? el : child(el, 'subList');
  return kids(sl || el, 'p');
}
