// A small XML reader for the parts of an HWPX package. It builds a plain
// element tree: elements { name, local, attrs, children } with text as
// strings among the children. Document type declarations are refused, so no
// entity is ever expanded beyond the five predefined ones and character
// references.
//
// A section part repeats the same attribute text thousands of times (cell
// margins, spans, runs), so each distinct text is read once and its
// attribute object, frozen, is shared by the elements that carry it.

export class XmlError extends Error {}

const ENT = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

function decode(s) {
  if (s.indexOf('&') < 0) return s;
  return s.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);/g, (m, g) => {
    if (g[0] === '#') {
      const cp = g[1] === 'x' ? parseInt(g.slice(2), 16) : parseInt(g.slice(1), 10);
      return cp > 0 && cp <= 0x10ffff ? String.fromCodePoint(cp) : '';
    }
    const v = ENT[g];
    if (v === undefined) throw new XmlError(`알 수 없는 엔터티: ${m}`);
    return v;
  });
}

const ATTR = /([^\s=]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;

function readAttrs(raw) {
  const attrs = {};
  ATTR.lastIndex = 0;
  let m;
  while ((m = ATTR.exec(raw))) attrs[m[1]] = decode(m[2] ?? m[3]);
  return Object.freeze(attrs);
}

const NO_ATTRS = Object.freeze({});

// Local name without the namespace prefix.
export function local(name) {
  const k = name.indexOf(':');
  return k < 0 ? name : name.slice(k + 1);
}

// Children of every element without content (never changed).
const NO_CHILDREN = Object.freeze([]);

class Element {
  constructor(tag, attrs, children) {
    this.name = tag.name;
    this.local = tag.local;
    this.attrs = attrs;
    this.children = children;
  }
}

// An element whose content is read only when first asked for: parts a
// caller rarely reads (the stored line layout of every paragraph) cost
// nothing until then.
class LaterElement {
  constructor(tag, attrs, src, from, to) {
    this.name = tag.name;
    this.local = tag.local;
    this.attrs = attrs;
    this.content = { src, from, to };
    this.read = null;
  }

  get children() {
    if (this.read === null) {
      const { src, from, to } = this.content;
      this.read = readContent(src, from, to, new Element(this, NO_ATTRS, NO_CHILDREN), new Map(), new Map(), null).children;
    }
    return this.read;
  }
}

// Elements whose white space is text (a parameter's string among them).
function keepsSpace(lname) {
  return lname === 't' || lname === 'stringParam' || lname.endsWith('paraHead');
}

// A start tag from just after its '<': name, attribute text (quoted values
// may hold '>') and the closing '/' of an empty element.
const START = /([^\s/>]+)((?:[^>"']|"[^"]*"|'[^']*')*?)(\/?)>/y;

// Reads an XML part into an element tree and returns its top element.
// `later` names (local names) elements whose content is read on first use;
// such an element must not hold another of the same name.
export function parseXml(src, { later = null } = {}) {
  const root = new Element({ name: '#document', local: '#document' }, NO_ATTRS, NO_CHILDREN);
  readContent(src, src.charCodeAt(0) === 0xfeff ? 1 : 0, src.length, root, new Map(), new Map(), later);
  const top = root.children.find((x) => typeof x !== 'string');
  if (!top) throw new XmlError('요소가 없는 XML');
  return top;
}

// Reads src[from, to) as the content of `root`. Tag names and attribute
// texts repeat throughout a part; each distinct one is read once. The
// children of open elements wait in one list and each element gets its own
// exact-sized list when it closes.
function readContent(src, from, to, root, tags, attrCache, later) {
  const pending = [];
  const stack = [root];
  const starts = [0]; // where each open element's children begin in `pending`
  const keeps = [keepsSpace(root.local)];
  let cur = root;
  let keep = keeps[0];
  let i = from;
  while (i < to) {
    let lt = src.indexOf('<', i);
    if (lt >= to) lt = -1;
    if (lt < 0) {
      const t = src.slice(i, to);
      if (keep || /\S/.test(t)) pending.push(decode(t));
      break;
    }
    if (lt > i) {
      // White space between elements is kept only where it can be text.
      const t = src.slice(i, lt);
      if (keep || /\S/.test(t)) pending.push(decode(t));
    }
    const c = src.charCodeAt(lt + 1);
    if (c === 0x2f /* / */) {
      const name = cur.name;
      if (src.startsWith(name, lt + 2) && src.charCodeAt(lt + 2 + name.length) === 0x3e) {
        i = lt + 3 + name.length;
      } else {
        const gt = src.indexOf('>', lt);
        if (gt < 0 || gt >= to) throw new XmlError('닫히지 않은 태그');
        const closing = src.slice(lt + 2, gt).trim();
        if (closing !== name) throw new XmlError(`태그 짝이 맞지 않음: ${closing}`);
        i = gt + 1;
      }
      if (stack.length === 1) throw new XmlError(`태그 짝이 맞지 않음: ${name}`);
      const start = starts.pop();
      if (start < pending.length) {
        cur.children = pending.slice(start);
        pending.length = start;
      }
      stack.pop();
      keeps.pop();
      cur = stack[stack.length - 1];
      keep = keeps[keeps.length - 1];
    } else if (c === 0x3f /* ? */) {
      const e = src.indexOf('?>', lt);
      if (e < 0 || e + 2 > to) throw new XmlError('닫히지 않은 처리 명령');
      i = e + 2;
    } else if (c === 0x21 /* ! */) {
      if (src.startsWith('<!--', lt)) {
        const e = src.indexOf('-->', lt + 4);
        if (e < 0 || e + 3 > to) throw new XmlError('닫히지 않은 주석');
        i = e + 3;
      } else if (src.startsWith('<![CDATA[', lt)) {
        const e = src.indexOf(']]>', lt + 9);
        if (e < 0 || e + 3 > to) throw new XmlError('닫히지 않은 CDATA');
        pending.push(src.slice(lt + 9, e));
        i = e + 3;
      } else {
        throw new XmlError('문서 형식 선언(DOCTYPE)은 받지 않습니다');
      }
    } else {
      START.lastIndex = lt + 1;
      const m = START.exec(src);
      if (!m || START.lastIndex > to) throw new XmlError(c === 0x3e || c === 0x20 || c === 0x2f ? '이름 없는 태그' : '닫히지 않은 태그');
      i = START.lastIndex;
      let tag = tags.get(m[1]);
      if (tag === undefined) {
        tag = { name: m[1], local: local(m[1]) };
        tag.keep = keepsSpace(tag.local);
        tag.later = later !== null && later.has(tag.local);
        tags.set(tag.name, tag);
      }
      const raw = m[2];
      let attrs = NO_ATTRS;
      if (raw) {
        attrs = attrCache.get(raw);
        if (attrs === undefined) {
          attrs = readAttrs(raw);
          attrCache.set(raw, attrs);
        }
      }
      if (m[3]) {
        pending.push(new Element(tag, attrs, NO_CHILDREN));
      } else if (tag.later) {
        const end = src.indexOf(`</${tag.name}>`, i);
        if (end < 0 || end >= to) throw new XmlError('닫히지 않은 요소가 있음');
        pending.push(new LaterElement(tag, attrs, src, i, end));
        i = end + tag.name.length + 3;
      } else {
        const el = new Element(tag, attrs, NO_CHILDREN);
        pending.push(el);
        stack.push(el);
        starts.push(pending.length);
        // xml:space="preserve" makes any element's white space text.
        keep = tag.keep || (attrs !== NO_ATTRS && attrs['xml:space'] === 'preserve');
        keeps.push(keep);
        cur = el;
      }
    }
  }
  if (stack.length !== 1) throw new XmlError('닫히지 않은 요소가 있음');
  root.children = pending;
  return root;
}

// A stand-in element with no content.
export function emptyElement(name = '') {
  return new Element({ name, local: local(name) }, NO_ATTRS, NO_CHILDREN);
}

// Indexed loops: the readers call these for nearly every element.
export function child(el, lname) {
  const list = el.children;
  for (let i = 0; i < list.length; i++) if (typeof list[i] !== 'string' && list[i].local === lname) return list[i];
  return null;
}

export function kids(el, lname) {
  const out = [];
  const list = el.children;
  for (let i = 0; i < list.length; i++) if (typeof list[i] !== 'string' && list[i].local === lname) out.push(list[i]);
  return out;
}

// First descendant (depth first) with this local name.
export function find(el, lname) {
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    if (c.local === lname) return c;
    const r = find(c, lname);
    if (r) return r;
  }
  return null;
}

export function findAll(el, lname, out = []) {
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    if (c.local === lname) out.push(c);
    findAll(c, lname, out);
  }
  return out;
}
