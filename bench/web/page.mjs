// The page against its floor: 10,000 TDB files in one folder, chosen with
// the folder button, in one browser session.
//
//   node bench/web/page.mjs [FILES] [ROUNDS]   defaults: 10000 files, 5 rounds
//   (from the repository's top; needs build/wasm/velkin.html and
//   build/release/velkin, and web/'s npm packages)
//
// - page: build/wasm/velkin.html, from its change event to its last row
//   (the performance marks velkin-change and velkin-done);
// - floor: a bare page that only reads the first 7 bytes of each file, the
//   fastest way found (bench/web/floor.mjs compares the ways): the first
//   chunk of file.stream(), 64 files in flight;
// - slice floor: the same with file.slice(0, 7).arrayBuffer(), 16 in flight;
// - native: build/release/velkin over the same files, output to a file.
// Runs interleave in rounds whose order turns; medians over the rounds.
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, makeTempDir, removeTempDir } from '../../web/tests/browser.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const FILES = Number(process.argv[2] ?? 10_000);
const ROUNDS = Number(process.argv[3] ?? 5);
const RUN_MS = 180_000;  // any one run
const page = pathToFileURL(join(root, 'build/wasm/velkin.html')).href;
const native = join(root, 'build/release/velkin');

// Each variant adds bytes 5 and 6 of every file, so none can skip a read.
const FLOOR = `<!doctype html><meta charset="utf-8"><title>floor</title>
<input type="file" id="pick" webkitdirectory>
<script>
async function streamed(file) {
  const reader = file.stream().getReader();
  const head = new Uint8Array(7);
  let got = 0;
  while (got < 7) {
    const { done, value } = await reader.read();
    if (done) break;
    const part = value.subarray(0, 7 - got);
    head.set(part, got);
    got += part.length;
  }
  reader.cancel().catch(() => {});
  return head;
}
const sliced = async (file) => new Uint8Array(await file.slice(0, 7).arrayBuffer());
async function pool(files, read, inFlight) {
  let next = 0, sum = 0;
  async function worker() {
    while (next < files.length) {
      const head = await read(files[next++]);
      sum += head[5] + 256 * head[6];
    }
  }
  await Promise.all(Array.from({ length: inFlight }, worker));
  return sum;
}
let armed = null;
document.getElementById('pick').addEventListener('change', async (event) => {
  const start = performance.now();
  const files = [...event.target.files];
  const sum = armed === 'stream' ? await pool(files, streamed, 64) : await pool(files, sliced, 16);
  window.result = { ms: performance.now() - start, sum };
});
</script>`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const dir = await makeTempDir('velkin-bench-');
const browser = await launchBrowser();
try {
  const maps = join(dir, 'maps');
  mkdirSync(maps);
  const names = [];
  let expectedSum = 0;
  for (let i = 1; i <= FILES; i++) {
    const name = `map${String(i).padStart(5, '0')}.tdb`;
    const bytes = Buffer.alloc(64, 0x20);
    bytes.writeUInt16LE(i, 5);
    expectedSum += i;
    writeFileSync(join(maps, name), bytes);
    names.push(join(maps, name));
  }
  const floorFile = join(dir, 'floor.html');
  writeFileSync(floorFile, FLOOR);

  const velkinPage = await browser.newPage();
  await velkinPage.goto(page);
  const floorPage = await browser.newPage();
  await floorPage.goto(pathToFileURL(floorFile).href);

  const variants = {
    async page() {
      const marks = await velkinPage.evaluate(() => performance.getEntriesByName('velkin-done').length);
      await velkinPage.locator('#pick-folder').setInputFiles(maps);
      await velkinPage.waitForFunction((n) => performance.getEntriesByName('velkin-done').length > n, marks,
                                       { timeout: RUN_MS, polling: 50 });
      return velkinPage.evaluate((n) => {
        const [change, done] = ['velkin-change', 'velkin-done'].map((name) => performance.getEntriesByName(name)[n]);
        if (document.querySelectorAll('#map-rows tr').length === 0) throw new Error('no rows');
        return done.startTime - change.startTime;
      }, marks);
    },
    async floor(kind = 'stream') {
      await floorPage.evaluate((k) => { window.result = null; armed = k; }, kind);
      await floorPage.locator('#pick').setInputFiles(maps);
      await floorPage.waitForFunction(() => window.result, null, { timeout: RUN_MS, polling: 50 });
      const { ms, sum } = await floorPage.evaluate(() => window.result);
      if (sum !== expectedSum) throw new Error(`floor read wrong bytes: ${sum}`);
      return ms;
    },
    'slice floor': () => variants.floor('slice'),
    native() {
      const start = process.hrtime.bigint();
      const run = spawnSync(native, names, { stdio: ['ignore', 'ignore', 'inherit'] });
      if (run.status !== 0) throw new Error(`native velkin: status ${run.status}`);
      return Number(process.hrtime.bigint() - start) / 1e6;
    },
  };
  const order = Object.keys(variants);
  const times = Object.fromEntries(order.map((name) => [name, []]));
  for (let round = 0; round < ROUNDS; round++) {
    const turned = order.slice(round % order.length).concat(order.slice(0, round % order.length));
    for (const name of turned) times[name].push(await variants[name]());
    console.log(`round ${round + 1}: ${order.map((n) => `${n} ${times[n].at(-1).toFixed(0)} ms`).join(', ')}`);
  }

  const floor = median(times.floor);
  // Runs in one round are minutes apart at most, so their ratio drifts
  // less than the times do.
  const perRound = median(times.page.map((ms, round) => ms / times.floor[round]));
  console.log(`\n${FILES} files, ${ROUNDS} rounds, load average ${loadavg()[0].toFixed(2)}; ` +
              `page / floor within a round, median: ${perRound.toFixed(3)}`);
  console.log('| what | median | × floor |\n|---|---:|---:|');
  for (const name of order) {
    const m = median(times[name]);
    console.log(`| ${name} | ${m.toFixed(0)} ms | ${(m / floor).toFixed(3)} |`);
  }
} finally {
  await browser.close();
  await removeTempDir(dir);
}
