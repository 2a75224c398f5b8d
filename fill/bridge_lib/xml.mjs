// A small XML reader for the parts of an HWPX package. It builds a plain
// element tree: { name, attrs, children } with text as strings among the
// children. Document type declarations are refused, so no entity is ever
// expanded beyond the five predefined ones and character references.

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

export function parseXml(src) {
  const root = { name: '#document', attrs: {}, children: [] };
  const stack = [root];
  let cur = root;
  let i = 0;
  const n = src.length;
  if (src.charCodeAt(0) === 0xfeff) i = 1;
  while (i < n) {
    const lt = src.indexOf('<', i);
    if (lt < 0) {
      if (i < n) cur.children.push(decode(src.slice(i)));
      break;
    }
    if (lt > i) {
      // White space between elements is kept only where it can be text.
      const t = src.slice(i, lt);
      if (cur.keepSpace || /\S/.test(t)) cur.children.push(decode(t));
    }
    const c = src.charCodeAt(lt + 1);
    if (c === 0x2f /* / */) {
      const gt = src.indexOf('>', lt);
      if (gt < 0) throw new XmlError('닫히지 않은 태그');
      const name = src.slice(lt + 2, gt).trim();
      if (name !== cur.name) throw new XmlError(`태그 짝이 맞지 않음: ${name}`);
      stack.pop();
      cur = stack[stack.length - 1];
      i = gt + 1;
    } else if (c === 0x3f /* ? */) {
      const e = src.indexOf('?>', lt);
      if (e < 0) throw new XmlError('닫히지 않은 처리 명령');
      i = e + 2;
    } else if (c === 0x21 /* ! */) {
      if (src.startsWith('<!--', lt)) {
        const e = src.indexOf('-->', lt + 4);
        if (e < 0) throw new XmlError('닫히지 않은 주석');
        i = e + 3;
      } else if (src.startsWith('<![CDATA[', lt)) {
        const e = src.indexOf(']]>', lt + 9);
        if (e < 0) throw new XmlError('닫히지 않은 CDATA');
        cur.children.push(src.slice(lt + 9, e));
        i = e + 3;
      } else {
        throw new XmlError('문서 형식 선언(DOCTYPE)은 받지 않습니다');
      }
    } else {
      // Start tag: find its end outside quoted attribute values.
      let j = lt + 1;
      let q = 0;
      for (; j < n; j++) {
        const ch = src.charCodeAt(j);
        if (q) {
          if (ch === q) q = 0;
        } else if (ch === 0x22 || ch === 0x27) q = ch;
        else if (ch === 0x3e) break;
      }
      if (j >= n) throw new XmlError('닫히지 않은 태그');
      const selfClose = src.charCodeAt(j - 1) === 0x2f;
      const body = src.slice(lt + 1, selfClose ? j - 1 : j);
      let k = 0;
      for (let ch = body.charCodeAt(0); k < body.length && ch !== 0x20 && ch !== 0x0a && ch !== 0x09 && ch !== 0x0d; ch = body.charCodeAt(++k));
      const name = body.slice(0, k);
      if (!name) throw new XmlError('이름 없는 태그');
      const attrs = {};
      if (k < body.length) {
        ATTR.lastIndex = k;
        let m;
        while ((m = ATTR.exec(body))) attrs[m[1]] = decode(m[2] ?? m[3]);
      }
      const el = { name, attrs, children: [] };
      if (name === 'hp:t' || name.endsWith(':t') || name === 't' || name.endsWith('paraHead')) el.keepSpace = true;
      cur.children.push(el);
      if (!selfClose) {
        stack.push(el);
        cur = el;
      }
      i = j + 1;
    }
  }
  if (stack.length !== 1) throw new XmlError('닫히지 않은 요소가 있음');
  const top = root.children.find((x) => typeof x !== 'string');
  if (!top) throw new XmlError('요소가 없는 XML');
  return top;
}

// Local name without the namespace prefix.
export function local(name) {
  const k = name.indexOf(':');
  return k < 0 ? name : name.slice(k + 1);
}

export function* elements(el) {
  for (const c of el.children) if (typeof c !== 'string') yield c;
}

export function child(el, lname) {
  for (const c of el.children) if (typeof c !== 'string' && local(c.name) === lname) return c;
  return null;
}

export function kids(el, lname) {
  const out = [];
  for (const c of el.children) if (typeof c !== 'string' && local(c.name) === lname) out.push(c);
  return out;
}

// First descendant (depth first) with this local name.
export function find(el, lname) {
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    if (local(c.name) === lname) return c;
    const r = find(c, lname);
    if (r) return r;
  }
  return null;
}

export function findAll(el, lname, out = []) {
  for (const c of el.children) {
    if (typeof c === 'string') continue;
    if (local(c.name) === lname) out.push(c);
    findAll(c, lname, out);
  }
  return out;
}
