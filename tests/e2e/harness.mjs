// Starting the shipped executable for an end-to-end test: a fresh folder
// tree per server, and the MCP SDK client connected to it over stdio.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = process.env.ZL_DIST_DIR;
assert.ok(DIST, 'ZL_DIST_DIR must name the shipped folder');
export const EXE = join(DIST, 'Vastelo');
export const SOURCE = process.env.ZL_SOURCE_DIR || resolve(here, '..', '..');
export const FIXTURES = process.env.ZL_FIXTURES_DIR || resolve(SOURCE, 'tests', 'data', 'fixtures', 'hwpx');

// An HWP form: the fill tests' application form written as HWP by the
// bridge's own writer (the HWP fixtures hold no form with blanks to fill).
// The writer is loaded by the tests that ask for the form, not by every one.
export async function hwpForm() {
  const { hwpxToHwp } = await import('../../bridge/hwp/write/tohwp.mjs');
  return hwpxToHwp(readFileSync(join(here, 'data', 'apply_form.hwpx'))).data;
}

// A temporary root, removed after the test, holding the home, work and
// temporary folders (made) and the settings and data folders (left to the
// program). `env` is a clean environment that points the program at them.
export function sandbox(t) {
  const root = mkdtempSync(join(tmpdir(), 'zl-e2e-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const home = join(root, 'home');
  const work = join(root, 'work');
  const tmp = join(root, 'tmp');
  for (const d of [home, work, tmp]) mkdirSync(d);
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: home,
    APPDATA: join(root, 'appdata'),
    XDG_CONFIG_HOME: join(root, 'xdg'),
    XDG_DATA_HOME: join(root, 'data'),
    TMPDIR: tmp,
    ZLBR_WORKDIR: work,
  };
  return { root, home, work, tmp, env };
}

// Collects a stream's text; `waitFor` resolves once a pattern shows up.
export function collect(stream) {
  const box = { text: '' };
  stream.setEncoding('utf8');
  stream.on('data', (d) => {
    box.text += d;
  });
  box.waitFor = async (re, ms = 5000) => {
    const end = Date.now() + ms;
    while (!re.test(box.text)) {
      if (Date.now() > end) throw new Error(`not seen on stderr: ${re}\n---\n${box.text}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  return box;
}

// The errors a client reports through `onerror`, as text.
export function errorsOf(client) {
  const errors = [];
  client.onerror = (e) => errors.push(String(e));
  return errors;
}

// The executable in server mode under the SDK client, closed after the test.
// Its standard error is read throughout (so it never fills the pipe) into
// `stderr`; `errors` holds what the client reported.
export async function connect(t, { env }) {
  const transport = new StdioClientTransport({ command: EXE, args: ['--serve'], env, stderr: 'pipe' });
  const stderr = collect(transport.stderr);
  const client = new Client({ name: 'e2e', version: '1.0.0' });
  const errors = errorsOf(client);
  await client.connect(transport);
  t.after(() => client.close());
  return { client, errors, stderr };
}
