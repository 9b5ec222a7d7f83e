// How fast can a page read the first 7 bytes of every file in a chosen
// folder? The web page can do no better than this, so it is the floor its
// own timings are judged against, next to native velkin on the same files.
//
//   node bench/web/floor.mjs [FILES] [ROUNDS]     defaults: 10000 files, 5 rounds
//
// One browser session; each run chooses the folder afresh through an
// <input webkitdirectory> and the page times, with performance.now(), from
// its change event to the last read done. Runs are interleaved in rounds
// whose order turns, since this machine drifts more than some of the gaps
// being measured; medians over the rounds are reported. The files sit in the
// page cache throughout, as they do for native velkin here.
//
// After the table come three checks the page's design leans on: whether a
// worker made from a Blob URL runs in a file:// page, what reading gives for
// a file deleted or rewritten after it was chosen, and that a 4 GiB sparse
// file's first bytes come back without the rest being touched.
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, makeTempDir, removeTempDir } from '../../web/tests/browser.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const FILES = Number(process.argv[2] ?? 10_000);
const ROUNDS = Number(process.argv[3] ?? 5);
const FILE_SIZE = 64;
const STEP_MS = 120_000; // any single wait
const ROUNDS_MS = 25 * 60_000; // no new round starts after this; the table shows the rounds done
const WHOLE_MS = 40 * 60_000; // the whole script

const POOLS = [4, 16, 64, 256];
const WORKERS = [1, 2, 4];
const STREAM_POOL = 64;

// The page: one folder input, and a run armed before each choice. Every
// variant sums bytes 5 and 6 of each file, so each one is checked against
// what was written and none can skip its reads.
const PAGE = `<!doctype html><meta charset="utf-8"><title>floor</title>
<input type="file" id="pick" webkitdirectory>
<script>
const pick = document.getElementById('pick');
const fid = b => b.length === 7 ? b[5] * 256 + b[6] : NaN;
let armed = null;

async function sequential(files) {
  let sum = 0;
  for (const f of files) sum += fid(new Uint8Array(await f.slice(0, 7).arrayBuffer()));
  return sum;
}

const sliced = async f => new Uint8Array(await f.slice(0, 7).arrayBuffer());

// No slice, so no size to fetch and no new blob: but the browser may read a
// whole first chunk, not 7 bytes.
async function streamed(f) {
  const reader = f.stream().getReader();
  const head = new Uint8Array(7);
  let got = 0;
  while (got < 7) {
    const { done, value } = await reader.read();
    if (done) break;
    const take = Math.min(7 - got, value.length);
    head.set(value.subarray(0, take), got);
    got += take;
  }
  reader.cancel();
  return head.subarray(0, got);
}

async function pool(files, k, read) {
  let next = 0, sum = 0;
  async function lane() {
    while (next < files.length) {
      const f = files[next++];
      // Not sum += await ...: that reads sum before the other lanes add to it.
      const id = fid(await read(f));
      sum += id;
    }
  }
  await Promise.all(Array.from({ length: Math.min(k, files.length) }, lane));
  return sum;
}

// From a Blob URL so that a file:// page, whose origin is opaque, can start it.
const WORKER = \`
  const fid = b => b.length === 7 ? b[5] * 256 + b[6] : NaN;
  onmessage = e => {
    if (e.data === 'ping') { postMessage({ ready: typeof FileReaderSync === 'function' }); return; }
    const r = new FileReaderSync();
    let sum = 0;
    for (const f of e.data) sum += fid(new Uint8Array(r.readAsArrayBuffer(f.slice(0, 7))));
    postMessage({ sum });
  };\`;
const workers = [];

function ask(w, msg) {
  return new Promise((res, rej) => {
    w.onmessage = e => res(e.data);
    w.onerror = e => rej(new Error('worker: ' + (e.message || 'failed to start')));
    w.postMessage(msg);
  });
}

// Workers start with the page, as the real page's would, not on the choice.
window.startWorkers = async n => {
  const url = URL.createObjectURL(new Blob([WORKER], { type: 'text/javascript' }));
  while (workers.length < n) workers.push(new Worker(url));
  const replies = await Promise.all(workers.map(w => ask(w, 'ping')));
  return replies.every(r => r.ready);
};

async function inWorkers(files, n) {
  const per = Math.ceil(files.length / n);
  const parts = workers.slice(0, n).map((w, i) => ask(w, files.slice(i * per, (i + 1) * per)));
  return (await Promise.all(parts)).reduce((s, r) => s + r.sum, 0);
}

function run(variant, files) {
  const [kind, n] = variant.split(':');
  if (kind === 'seq') return sequential(files);
  if (kind === 'pool') return pool(files, Number(n), sliced);
  if (kind === 'stream') return pool(files, Number(n), streamed);
  if (kind === 'worker') return inWorkers(files, Number(n));
  return Promise.reject(new Error('no variant ' + variant));
}

window.arm = variant => {
  pick.value = '';
  window.pending = new Promise((resolve, reject) => { armed = { variant, resolve, reject }; });
};

pick.addEventListener('change', () => {
  const t0 = performance.now();
  const a = armed;
  armed = null;
  if (!a) return;
  if (a.variant === 'hold') {
    // A File's size is fetched on first use; 'early' files have theirs now.
    window.held = Array.from(pick.files);
    for (const f of window.held) if (f.name.startsWith('early')) f.size;
    a.resolve({ n: window.held.length });
    return;
  }
  const files = Array.from(pick.files);
  run(a.variant, files).then(sum => a.resolve({ ms: performance.now() - t0, sum, n: files.length }), a.reject);
});

// Reads each held file as the page would, keeping what failed and how.
window.readHeld = () => Promise.all(window.held.map(async f => {
  try {
    const b = new Uint8Array(await f.slice(0, 7).arrayBuffer());
    return { name: f.webkitRelativePath, size: f.size, bytes: Array.from(b) };
  } catch (e) {
    return { name: f.webkitRelativePath, size: f.size, error: e.name, message: e.message };
  }
}));
</script>`;

function withTimeout(promise, what, ms = STEP_MS) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function fidOf(i) {
  return [i & 0xff, (i >> 8) & 0xff];
}

// map00001.tdb ... each FILE_SIZE bytes, its ID bytes taken from its number.
function makeMaps(dir, n) {
  mkdirSync(dir);
  let sum = 0;
  for (let i = 1; i <= n; i++) {
    const b = Buffer.alloc(FILE_SIZE, i & 0x7f);
    const [lo, hi] = fidOf(i);
    b[5] = lo;
    b[6] = hi;
    sum += lo * 256 + hi;
    writeFileSync(join(dir, `map${String(i).padStart(5, '0')}.tdb`), b);
  }
  return sum;
}

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { cwd: root, encoding: 'utf8', timeout: 600_000, ...opts });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed:\n${r.stdout ?? ''}${r.stderr ?? ''}${r.error ?? ''}`);
  return r;
}

function nativeVelkin() {
  const exe = join(root, 'build/release/velkin');
  if (!existsSync(exe)) {
    console.error('building velkin (release) ...');
    run('cmake', ['--preset', 'release']);
    run('cmake', ['--build', '--preset', 'release']);
  }
  return exe;
}

// One native run: every name as an argument, output to a file.
function timeNative(exe, paths, out) {
  const fd = openSync(out, 'w');
  try {
    const t0 = process.hrtime.bigint();
    const r = spawnSync(exe, paths, { stdio: ['ignore', fd, 'pipe'], timeout: STEP_MS });
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (r.status !== 0) throw new Error(`velkin exited ${r.status}: ${r.stderr}${r.error ?? ''}`);
    return ms;
  } finally {
    closeSync(fd);
  }
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

function table(rows) {
  const best = Math.min(...rows.map(r => r.median));
  const lines = [['variant', 'median ms', 'x fastest', 'min', 'max']];
  for (const r of rows) {
    lines.push([r.name, r.median.toFixed(1), (r.median / best).toFixed(2),
      Math.min(...r.ms).toFixed(1), Math.max(...r.ms).toFixed(1)]);
  }
  const w = lines[0].map((_, c) => Math.max(...lines.map(l => l[c].length)));
  return lines.map(l => l.map((x, c) => (c ? x.padStart(w[c]) : x.padEnd(w[c]))).join('  ')).join('\n');
}

async function main(tmp, state) {
  const maps = join(tmp, 'maps');
  const expected = makeMaps(maps, FILES);
  const paths = Array.from({ length: FILES }, (_, i) => join(maps, `map${String(i + 1).padStart(5, '0')}.tdb`));
  const exe = nativeVelkin();
  const out = join(tmp, 'out.txt');
  timeNative(exe, paths, out);
  const fidLines = readFileSync(out, 'latin1').split('\r\n').filter(l => l.startsWith('  FID: ')).length;
  if (fidLines !== FILES) throw new Error(`native velkin reported ${fidLines} IDs for ${FILES} files`);

  const pageFile = join(tmp, 'page.html');
  writeFileSync(pageFile, PAGE);
  state.browser = await launchBrowser();
  const page = await state.browser.newPage();
  const pageErrors = [];
  page.on('pageerror', e => pageErrors.push(e.message));
  await page.goto(pathToFileURL(pageFile).href, { timeout: STEP_MS });
  const pick = page.locator('#pick');

  let workersOk = false;
  let workerNote = '';
  try {
    workersOk = await withTimeout(page.evaluate(n => window.startWorkers(n), Math.max(...WORKERS)), 'worker start', 15_000);
    if (!workersOk) workerNote = 'started, but FileReaderSync is missing';
  } catch (e) {
    workerNote = e.message;
  }

  async function choose(variant, folder) {
    await withTimeout(page.evaluate(v => window.arm(v), variant), 'arm');
    await pick.setInputFiles(folder, { timeout: STEP_MS });
    return withTimeout(page.evaluate(() => window.pending), `run ${variant}`);
  }

  const variants = [
    { name: 'seq', label: 'a. sequential' },
    ...POOLS.map(k => ({ name: `pool:${k}`, label: `b. pool of ${k}` })),
    ...(workersOk ? WORKERS.map(n => ({ name: `worker:${n}`, label: `c. ${n} worker${n > 1 ? 's' : ''}, FileReaderSync` })) : []),
    { name: `stream:${STREAM_POOL}`, label: `d. pool of ${STREAM_POOL}, stream() first chunk` },
    { name: 'native', label: 'native velkin' },
  ];
  for (const v of variants) v.ms = [];

  const load = () => loadavg().map(x => x.toFixed(1)).join(' ');
  const loadBefore = load();
  const roundsEnd = Date.now() + ROUNDS_MS;
  let rounds = 0;
  for (let r = 0; r < ROUNDS && Date.now() < roundsEnd; r++, rounds++) {
    for (let i = 0; i < variants.length; i++) {
      const v = variants[(i + r) % variants.length];
      if (v.name === 'native') {
        v.ms.push(timeNative(exe, paths, out));
        continue;
      }
      const res = await choose(v.name, maps);
      if (res.n !== FILES || res.sum !== expected) {
        throw new Error(`${v.name}: read ${res.n} files, sum ${res.sum}, expected ${FILES} and ${expected}`);
      }
      v.ms.push(res.ms);
    }
    process.stderr.write(`round ${r + 1}/${ROUNDS}: ${variants.map(v => `${v.name} ${v.ms.at(-1).toFixed(0)}`).join(', ')} ms\n`);
  }

  console.log(`${FILES} files of ${FILE_SIZE} bytes, first 7 bytes each; ${rounds} of ${ROUNDS} rounds; ` +
    `Chromium ${state.browser.version()}, file:// page, timed from change to last read`);
  console.log(`load average before ${loadBefore}, after ${load()} (2 cores: above 2 means the runs shared the machine)`);
  console.log(table(variants.map(v => ({ name: v.label, median: median(v.ms), ms: v.ms }))));
  console.log(`\nBlob-URL worker in a file:// page: ${workersOk ? 'works (FileReaderSync present)' : 'FAILS: ' + workerNote}`);

  // A file gone, or rewritten, between choosing and reading; 'late' files
  // have their size first asked for by the read itself.
  const gone = join(tmp, 'gone');
  mkdirSync(gone);
  const cases = ['kept', 'deleted', 'rewritten'];
  for (const when of ['early', 'late']) {
    for (const c of cases) writeFileSync(join(gone, `${when}-${c}.tdb`), Buffer.alloc(FILE_SIZE, 1));
  }
  await choose('hold', gone);
  // A later modification time is what marks a file as changed: keep it apart.
  await new Promise(r => setTimeout(r, 20));
  for (const when of ['early', 'late']) {
    unlinkSync(join(gone, `${when}-deleted.tdb`));
    writeFileSync(join(gone, `${when}-rewritten.tdb`), Buffer.alloc(FILE_SIZE, 2));
  }
  const held = await withTimeout(page.evaluate(() => window.readHeld()), 'read held files');
  console.log('\nchosen, then changed on disk, then read (file.slice(0,7).arrayBuffer()):');
  for (const h of held.sort((a, b) => a.name.localeCompare(b.name))) {
    const what = h.error ? `rejects, ${h.error} ("${h.message}")` : `resolves, ${h.bytes.length} bytes`;
    console.log(`  ${h.name}: ${what}; size then ${h.size}`);
  }

  // 4 GiB, all hole: reading its first bytes must not touch the rest.
  const big = join(tmp, 'big');
  mkdirSync(big);
  run('truncate', ['-s', '4G', join(big, 'big.tdb')]);
  const bigSize = [];
  console.log('');
  for (const variant of ['seq', `stream:${STREAM_POOL}`]) {
    const bigMs = [];
    for (let i = 0; i < 3; i++) {
      const res = await choose(variant, big);
      if (res.n !== 1 || res.sum !== 0) throw new Error(`sparse file: read ${res.n} files, sum ${res.sum}`);
      bigMs.push(res.ms);
    }
    bigSize.push(await withTimeout(page.evaluate(() => document.getElementById('pick').files[0].size), 'size'));
    const how = variant === 'seq' ? 'slice(0,7).arrayBuffer()' : 'stream() first chunk';
    console.log(`4 GiB sparse file, ${how}: ${bigMs.map(x => x.toFixed(1)).join(', ')} ms`);
  }
  console.log(`  (its File.size in the page: ${bigSize.join(', ')})`);
  if (pageErrors.length) console.log(`page errors: ${pageErrors.join('; ')}`);
}

const state = { browser: null };
const tmp = await makeTempDir('velkin-floor-');
const cleanUp = () => rmSync(tmp, { recursive: true, force: true });
const watchdog = setTimeout(() => {
  console.error(`floor: gave up after ${WHOLE_MS / 60_000} minutes`);
  cleanUp();
  process.exit(2); // Playwright kills the browser it started as node exits
}, WHOLE_MS);
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => { cleanUp(); process.exit(130); });

let failed = false;
try {
  await main(tmp, state);
} catch (e) {
  console.error(`floor: ${e.stack ?? e}`);
  failed = true;
} finally {
  if (state.browser) await withTimeout(state.browser.close(), 'browser close', 30_000).catch(() => {});
  await removeTempDir(tmp);
  clearTimeout(watchdog);
}
process.exitCode = failed ? 1 : 0;
