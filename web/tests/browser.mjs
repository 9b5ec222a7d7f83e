// Starts Debian's Chromium through playwright-core, for the page's tests and
// the web benchmarks. Playwright never downloads a browser of its own here.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = '/usr/bin/chromium';

// Chromium refuses to start its sandbox as root, and CI runs as root.
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;

// Nothing here may reach out: no updates, sync, QUIC probes or first-run
// pages. /dev/shm can be small in containers, so shared memory goes to /tmp.
// Playwright adds --headless and a fresh profile dir that it removes on close.
const ARGS = [
  ...(asRoot ? ['--no-sandbox'] : []),
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];

export function launchBrowser(options = {}) {
  return chromium.launch({
    executablePath: CHROMIUM,
    timeout: 60_000,
    ...options,
    args: [...ARGS, ...(options.args ?? [])],
  });
}

export function makeTempDir(prefix = 'velkin-web-') {
  return mkdtemp(join(tmpdir(), prefix));
}

export function removeTempDir(dir) {
  return rm(dir, { recursive: true, force: true });
}
