// What a conversion could not carry over is named, one entry per lost
// element, so the count the server shows ("잃은 요소 N개") is the number of
// elements lost: a table of documents through the bridge's "tohwpx" and
// "tohwp", and one HWP form through form_fill.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { DIST, FIXTURES, SOURCE, connect, hwpForm, sandbox } from './harness.mjs';
import { CONTROL_DATA, HWP_FIXTURES, withTableControlData, pairChanged, placed, readCfb, writeCfb } from '../../bridge/tests/hwp_in_files.mjs';

const BRIDGE = join(DIST, 'bridge', 'bridge.mjs');
const lib = (name) => import(pathToFileURL(join(SOURCE, 'bridge', name)).href);
const [{ openZip }, { zipBuffer }, { openHwp }, { TAG }] = await Promise.all(['package/zip.mjs', 'package/zipwrite.mjs', 'hwp/read/hwpfile.mjs', 'hwp/records.mjs'].map(lib));

function bridge(...args) {
  const r = spawnSync(process.execPath, [BRIDGE, ...args], { encoding: 'utf8', timeout: 120000 });
  assert.equal(r.signal, null, `bridge ended by ${r.signal}`);
  return JSON.parse(r.stdout);
}

const PICTURE_RECORD = 85;

// The picture pair with three pictures' effects unreadable: the shadow's
// and the glow's colour of a kind with no known layout, and a shadow the
// third picture's record has no room for.
const effectsLost = () =>
  pairChanged('picture', (b, recs) => {
    const pics = recs.filter((r) => r.tag === PICTURE_RECORD);
    b.writeInt32LE(2, pics[0].body + 126);
    b.writeInt32LE(2, pics[1].body + 90);
    b.writeUInt32LE(1, pics[2].body + 78);
  });

// The picture pair with one picture's stream gone and the other's not
// deflate data.
function picturesLost() {
  const s = readCfb(readFileSync(join(HWP_FIXTURES, 'pairs', 'picture', 'from.hwp')));
  s.delete('BinData/BIN0001.png');
  s.set('BinData/BIN0002.png', Buffer.alloc(16, 0xff));
  return writeCfb([...s]);
}

// A real form with three binary items whose extensions fit no HWP stream name.
function unfitItems() {
  const z = openZip(readFileSync(join(FIXTURES, 'Skeleton.hwpx')));
  const files = new Map(z.names.map((n) => [n, z.read(n)]));
  let items = '';
  for (let i = 1; i <= 3; i++) {
    files.set(`BinData/image${i}.averyveryverylongextension`, Buffer.from('x'));
    items += `<opf:item id="image${i}" href="BinData/image${i}.averyveryverylongextension" media-type="image/png"/>`;
  }
  files.set('Contents/content.hpf', files.get('Contents/content.hpf').toString('utf8').replace('</opf:manifest>', `${items}</opf:manifest>`));
  return zipBuffer(files);
}

test('each lost element is one entry of the loss list, both ways', (t) => {
  const { work } = sandbox(t);
  const rows = [
    ['tohwpx', 'a picture linked to a file outside the document', () => readFileSync(join(HWP_FIXTURES, 'hwplib', 'basic', 'etc.hwp')), ['문서 밖 파일에 연결된 그림']],
    ['tohwpx', 'three pictures whose effects cannot be read', effectsLost, ['그림 효과', '그림 효과', '그림 효과']],
    ['tohwpx', 'a picture stream missing, another that does not unpack', picturesLost, ['문서에 없는 그림 데이터', '압축이 풀리지 않는 그림 데이터']],
    ['tohwpx', 'nothing lost', () => readFileSync(join(HWP_FIXTURES, 'pairs', 'picture', 'from.hwp')), []],
    ['tohwp', 'three binary items whose names fit no stream name', unfitItems, ['그림 파일', '그림 파일', '그림 파일']],
  ];
  for (const [op, name, make, want] of rows) {
    const src = join(work, op === 'tohwpx' ? 'in.hwp' : 'in.hwpx');
    writeFileSync(src, make());
    const r = bridge(op, src, join(work, op === 'tohwpx' ? 'out.hwpx' : 'out.hwp'));
    assert.equal(r.ok, true, `${name}: ${r.error}`);
    assert.deepEqual(r.loss.losses, want, name);
  }
});

test('form_fill names as many lost elements as the HWP form lost', async (t) => {
  const { work, env } = sandbox(t);
  writeFileSync(join(work, '그림.hwp'), effectsLost());
  const { client } = await connect(t, { env });
  const r = await client.callTool({ name: 'form_fill', arguments: { path: '그림.hwp', values: {}, out_name: '그림_채움' } }, undefined, { timeout: 300000 });
  const text = r.content[0].text;
  assert.ok(!r.isError, text);
  assert.match(text, /^ {2}원본 HWP 변환 때 잃은 요소 3개: \["그림 효과", "그림 효과", "그림 효과"\]$/m);
  assert.match(text, /^저장: .*그림_채움_확인필요\.hwpx$/m);
});

// A table's control data (a set of thirteen numbers, as real requests for
// proposals keep one) is carried: the fill of a slot in that table is not
// tagged, its result holds the set and its HWP copy the record as it was.
test('form_fill of an HWP form whose table keeps control data loses nothing and keeps it in both copies', async (t) => {
  const { work, env } = sandbox(t);
  writeFileSync(join(work, 'plain.hwp'), await hwpForm());
  const form = withTableControlData(CONTROL_DATA.numbers, join(work, 'plain.hwp'));
  writeFileSync(join(work, '신청서.hwp'), form);
  const { client } = await connect(t, { env });
  const r = await client.callTool({ name: 'form_fill', arguments: { path: '신청서.hwp', values: { S1: '홍길동' }, out_name: '신청서_작성', also_hwp: true } }, undefined, { timeout: 300000 });
  const text = r.content[0].text;
  assert.ok(!r.isError, text);
  assert.match(text, /채움 1개, 실패 0개/);
  assert.doesNotMatch(text, /잃은 요소|확인필요/);
  assert.match(text, /서식 검사: 통과/);
  assert.match(text, /HWP 검사 통과/);
  const out = openZip(readFileSync(text.match(/^저장: (.*\.hwpx)$/m)[1])).text('Contents/section0.xml');
  assert.match(out, /<\/hp:tr><hp:parameterset cnt="1" name="539"><hp:listParam cnt="13" name="578">(?:(?!<\/hp:tbl>).)*<\/hp:tbl>/);
  assert.match(out, /홍길동/);
  const copy = readFileSync(text.match(/^HWP 저장: (.*\.hwp) /m)[1]);
  const records = (buf) => placed(openHwp(buf), [TAG.CTRL_DATA]);
  assert.deepEqual(records(copy), records(form));
});
