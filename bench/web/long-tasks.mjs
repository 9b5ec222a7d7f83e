// The page's long tasks: its main thread's tasks of more than 50 ms, as
// Chromium's PerformanceObserver reports them ('longtask', and each
// 'long-animation-frame' with its rendering), over one choice of a folder
// of N TDB files, from its change to its painted answer and on to its
// tiles drawn, with what came after 'velkin-ran' (the drawing) apart.
//
//   node ../bench/web/long-tasks.mjs [--files=N] [--rounds=N] [--kind=maps|clashes|tiles|tile-clashes|all]
//                                    [--page=a.html] [--verbose]
//   (from web/; needs build/wasm/velkin.html)
//
// --kind=maps (default): N maps as bench/web/page.mjs makes them, each
//   with a family of its own (no clashes, no tiles: the tiles' reader
//   finds each file cut short); clashes: the same, two maps a family (N/2
//   clash groups); tiles: each map a tile of its own where it lies (a
//   picture of N map sets); tile-clashes: those tiles, two maps a tile
//   number (N/2 groups of tile clashes); all: clashes and tile clashes.
// --verbose: every long task and long frame, and the page's marks.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, makeTempDir, removeTempDir } from '../../web/tests/browser.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const args = Object.fromEntries(process.argv.slice(2).map((a) => {
  const [name, value = 'yes'] = a.replace(/^--/, '').split('=');
  return [name, value];
}));
const FILES = Number(args.files ?? 10_000);
const ROUNDS = Number(args.rounds ?? 3);
const KIND = args.kind ?? 'maps';
const PAGE = pathToFileURL(resolve(args.page ?? join(root, 'build/wasm/velkin.html'))).href;
const clashes = KIND === 'clashes' || KIND === 'all';
const placed = KIND === 'tiles' || KIND === 'tile-clashes' || KIND === 'all';
const tileClashes = KIND === 'tile-clashes' || KIND === 'all';

// A TDB file as mkgmap writes one (testdata/garmin/tiles/first.tdb), its
// blocks by type.
const model = readFileSync(join(root, 'testdata/garmin/tiles/first.tdb'));
const blocks = [];
for (let at = 0; at < model.length; at += 3 + model.readUInt16LE(at + 1)) {
  blocks.push({ type: model[at], payload: model.subarray(at + 3, at + 3 + model.readUInt16LE(at + 1)) });
}
const block = (type, payload) => Buffer.concat([Buffer.from([type, payload.length & 0xff, payload.length >> 8]), payload]);
// Degrees in a TDB file's units, 360/2^32 of a degree.
const units = (degrees) => Math.round((degrees * 2 ** 32) / 360) | 0;

function mapFile(i) {
  const family = clashes ? 1 + (i % Math.ceil(FILES / 2)) : i & 0xffff;
  const name = Buffer.from(`Map ${i}\0`);
  const header = Buffer.concat([Buffer.from([1, 0, 0, 0, 0x97, 0x01]), name, Buffer.from([0x64, 0]), name]);
  header.writeUInt16LE(family, 2);
  if (!placed) {
    // As bench/web/page.mjs makes them: a header block in 64 bytes.
    const bytes = Buffer.alloc(64, 0x20);
    block(0x50, header).copy(bytes);
    return bytes;
  }
  // The model's header flags after its names, its other blocks, and one
  // tile of a degree, its number its own, on a grid over the world.
  const flags = blocks[0].payload.subarray(6 + 'First\0'.length + 2 + 'First\0'.length);
  const side = Math.ceil(Math.sqrt(FILES));
  const south = -60 + (130 * Math.floor(i / side)) / side, west = -180 + (360 * (i % side)) / side;
  return Buffer.concat(blocks.map(({ type, payload }) => {
    if (type === 0x50) return block(type, Buffer.concat([header, flags]));
    if (type !== 0x4C) return block(type, payload);
    const tile = Buffer.from(payload);
    tile.writeUInt32LE(70000000 + (tileClashes ? i % Math.ceil(FILES / 2) : i), 0);
    [south + 1, west + 1, south, west].forEach((degrees, k) => tile.writeInt32LE(units(degrees), 8 + 4 * k));
    return block(type, tile);
  }));
}

const dir = await makeTempDir('velkin-long-tasks-');
const folder = join(dir, 'maps');
mkdirSync(folder);
for (let i = 1; i <= FILES; i++) writeFileSync(join(folder, `map${String(i).padStart(6, '0')}.tdb`), mapFile(i));

const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(PAGE, { waitUntil: 'load' });
  await page.evaluate(() => {
    window.longTasks = [];
    window.longFrames = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => ({ start: e.startTime, ms: e.duration }))))
      .observe({ type: 'longtask', buffered: true });
    // A long frame's rendering: from its style and layout to its end.
    new PerformanceObserver((list) => window.longFrames.push(...list.getEntries().map((e) => ({
      start: e.startTime, ms: e.duration, render: e.renderStart > 0 ? e.startTime + e.duration - e.renderStart : 0,
    })))).observe({ type: 'long-animation-frame', buffered: true });
  });
  const wait = { timeout: 600_000, polling: 20 };
  console.log(`Chromium ${browser.version()}, ${FILES} files, kind ${KIND}`);
  for (let round = 1; round <= ROUNDS; round++) {
    const before = await page.evaluate(() => performance.getEntriesByName('velkin-tiles').length);
    await page.locator('#pick-folder').setInputFiles(folder, { timeout: 600_000 });
    await page.waitForFunction((n) => performance.getEntriesByName('velkin-tiles').length > n &&
      performance.getEntriesByName('velkin-painted').length > n, before, wait);
    // What the tiles' drawing sets going after its mark ("Put on the
    // device"), and the long tasks' reports, which come a little later.
    await page.waitForTimeout(1000);
    const got = await page.evaluate(() => {
      const at = (name) => performance.getEntriesByName(name).at(-1).startTime;
      const [change, ran, done, painted, tiles] = ['velkin-change', 'velkin-ran', 'velkin-done', 'velkin-painted', 'velkin-tiles'].map(at);
      const end = performance.now();
      // The longest task between `from` and `to`, a task that began before
      // `from` counted from there: velkin's run and the answer's drawing
      // begin in one task.
      const longest = (from, to) => Math.max(0, ...window.longTasks.filter((t) => t.start + t.ms > from && t.start < to)
        .map((t) => t.start + t.ms - Math.max(t.start, from)));
      return {
        rows: document.querySelectorAll('#map-table tbody tr').length,
        clashes: document.querySelectorAll('#clash-list .clash').length,
        tileClashes: document.querySelectorAll('#tile-clash-list .tile-clash').length,
        placed: document.querySelectorAll('#picture .legend .swatch:not(.clash)').length,
        done: done - change, painted: painted - change, tiles: tiles - change,
        // The answer (velkin's run, the rows), the tiles (their reads, the
        // tile clashes and the picture), then "Put on the device".
        all: longest(change, painted), drawing: longest(ran, painted), tileTasks: longest(painted, tiles), after: longest(tiles, end),
        frames: [[ran, painted], [painted, tiles], [tiles, end]].map(([from, to]) =>
          Math.max(0, ...window.longFrames.filter((f) => f.start + f.ms > from && f.start < to).map((f) => f.render))),
        // With --verbose: every long task and frame of the round, in ms
        // from the change.
        marks: performance.getEntriesByType('mark').filter((m) => m.startTime >= change).map((m) => `${m.name} ${(m.startTime - change).toFixed(0)}`),
        tasks: window.longTasks.filter((t) => t.start >= change).map((t) => `${(t.start - change).toFixed(0)}+${t.ms.toFixed(0)}`),
        longFrames: window.longFrames.filter((f) => f.start >= change).map((f) => `${(f.start - change).toFixed(0)}+${f.ms.toFixed(0)} (render ${f.render.toFixed(0)})`),
      };
    });
    const ms = (n) => `${n.toFixed(0)} ms`;
    console.log(`round ${round}: ${got.rows} rows, ${got.clashes} clash groups, ${got.tileClashes} tile clash groups, ${got.placed} map sets drawn; ` +
                `done ${ms(got.done)}, painted ${ms(got.painted)}, tiles ${ms(got.tiles)} from the change`);
    console.log(`  longest task: change to painted ${ms(got.all)}, ran to painted ${ms(got.drawing)}, ` +
                `painted to tiles ${ms(got.tileTasks)}, after the tiles ${ms(got.after)}`);
    console.log(`  longest rendering of a frame: ran to painted ${ms(got.frames[0])}, painted to tiles ${ms(got.frames[1])}, ` +
                `after the tiles ${ms(got.frames[2])}`);
    if (args.verbose) for (const what of ['marks', 'tasks', 'longFrames']) console.log(`  ${what}: ${got[what].join(', ')}`);
  }
} finally {
  await browser.close();
  await removeTempDir(dir);
}
