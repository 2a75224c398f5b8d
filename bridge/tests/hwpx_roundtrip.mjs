// HWPX -> HWP -> HWPX, part by part, as the fill's read-back check of an
// HWP copy sees it: every XML part compared as elements, attributes and
// text (line layouts left out, as the check leaves them), every other part
// byte for byte. Parts the check does not compare (previews, the manifest,
// settings, version) are left out here too.
import { hwpxToHwp } from '../hwp/write/tohwp.mjs';
import { hwpToPackage } from '../hwp/read/tohwpx.mjs';
import { openZip } from '../package/zip.mjs';
import { parseXml } from '../package/xml.mjs';

const VOLATILE = /^(Preview\/|META-INF\/manifest)|settings\.xml$|version\.xml$/;
const isXml = (n) => /\.(xml|hpf)$/.test(n);
const elements = (el) => el.children.filter((c) => typeof c !== 'string' && c.local !== 'linesegarray');
const text = (el) => el.children.filter((c) => typeof c === 'string').join('');

// Each difference between two element trees, as "path: what".
function diffTree(a, b, path, out) {
  const where = `${path}/${a.name}`;
  for (const [k, v] of Object.entries(a.attrs)) if (b.attrs[k] !== v) out.push(`${where}@${k}: ${JSON.stringify(v)} → ${b.attrs[k] === undefined ? '없음' : JSON.stringify(b.attrs[k])}`);
  for (const k of Object.keys(b.attrs)) if (!(k in a.attrs)) out.push(`${where}@${k}: 없음 → ${JSON.stringify(b.attrs[k])}`);
  if (text(a) !== text(b)) out.push(`${where} 글: ${JSON.stringify(text(a).slice(0, 40))} → ${JSON.stringify(text(b).slice(0, 40))}`);
  const [ka, kb] = [elements(a), elements(b)];
  if (ka.map((c) => c.name).join() !== kb.map((c) => c.name).join()) {
    out.push(`${where} 자식: ${ka.map((c) => c.name).join(',').slice(0, 200)} → ${kb.map((c) => c.name).join(',').slice(0, 200)}`);
    return;
  }
  ka.forEach((c, i) => diffTree(c, kb[i], where, out));
}

// The differences of the package `src` (HWPX bytes) against itself read
// back from its HWP: { losses (of either way), changes: ["part: path: what"] }.
export async function roundTrip(src) {
  const { data, losses } = hwpxToHwp(src);
  const back = await hwpToPackage(data);
  const zip = openZip(src);
  const changes = [];
  const names = new Set([...zip.names, ...back.files.keys()]);
  for (const n of [...names].sort()) {
    if (VOLATILE.test(n) || n.endsWith('/')) continue;
    if (!zip.has(n)) changes.push(`${n}: 새로 생김`);
    else if (!back.files.has(n)) changes.push(`${n}: 빠짐`);
    else {
      const [a, b] = [zip.read(n), Buffer.from(back.files.get(n))];
      if (a.equals(b)) continue;
      if (!isXml(n)) changes.push(`${n}: 바뀜`);
      else {
        const out = [];
        diffTree(parseXml(a.toString('utf8')), parseXml(b.toString('utf8')), '', out);
        for (const d of out) changes.push(`${n}: ${d}`);
      }
    }
  }
  return { losses: [...losses, ...back.losses], changes };
}
