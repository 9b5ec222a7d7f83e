// Putting maps on the device, in the page as shipped: a computer's map set
// made into a device image, device images joined, a map set left out. Each
// image saved is mkgmap's own result, byte for byte (the clock pinned, as
// testdata/garmin/make-build.sh pins mkgmap's), and dropped again it reads
// as what was chosen. What cannot go in is refused with why; the device's
// tile limit is told from its GarminDevice.xml. From file://.
//
//   node --test tests/device.test.mjs                          (from web/)
//   VELKIN_ENGINES=firefox node --test tests/device.test.mjs   (one engine)
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { link, mkdir, readFile, stat } from 'node:fs/promises';
import { promisify } from 'node:util';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { CANNOT, ENGINE_NAMES, launch, makeTempDir, removeTempDir } from './engines.mjs';
import { made, shown, writeTree } from './fixtures.mjs';
import { BIG_IMAGE, writeBigImage } from './big-image.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const PAGE = process.env.VELKIN_PAGE ? resolve(process.env.VELKIN_PAGE) : resolve(WEB, '../build/wasm/velkin.html');
const ENGINES = process.env.VELKIN_ENGINES ? process.env.VELKIN_ENGINES.split(',') : ENGINE_NAMES;

const RUN_TIMEOUT = 10_000;
const TEST_TIMEOUT = 90_000;
const HOOK_TIMEOUT = 90_000;

const build = (name) => made(`build/${name}`);

// A computer's map set as mkgmap's --tdbfile --index leaves it.
const COMPUTER = {
  'Computer/Topo Alps/osmmap.tdb': build('set-osmmap.tdb'),
  'Computer/Topo Alps/63240001.img': build('set-63240001.img'),
  'Computer/Topo Alps/63240002.img': build('set-63240002.img'),
  'Computer/Topo Alps/osmmap.img': build('set-osmmap.img'),
  'Computer/Topo Alps/osmmap.mdx': build('set-osmmap.mdx'),
  'Computer/Topo Alps/osmmap_mdr.img': build('set-osmmap_mdr.img'),
  'Computer/Topo Alps/styles.typ': build('set-styles.typ'),
};

const GARMIN_DEVICE = (model) => Buffer.from('<?xml version="1.0" encoding="UTF-8"?>\n<Device xmlns="http://www.garmin.com/xmlschemas/GarminDevice/v2">\n' +
  `  <Model>\n    <PartNumber>006-B1234-00</PartNumber>\n    <SoftwareVersion>500</SoftwareVersion>\n    <Description>${model}</Description>\n  </Model>\n` +
  '  <Id>3900000000</Id>\n</Device>\n');

// What the section shows.
function device() {
  const all = (selector) => [...document.querySelectorAll(selector)];
  return {
    shown: !document.getElementById('device').hidden,
    limits: document.getElementById('device-limits').textContent,
    choices: all('#device-list .device-choice label').map((label) => label.textContent),
    plan: document.getElementById('device-plan').textContent,
    make: document.getElementById('device-make').hidden ? null : document.getElementById('device-make').textContent,
    saves: all('#device-result a.save-image').map((a) => a.download),
    steps: all('#device-result .device-steps li').map((li) => li.textContent),
  };
}

// The largest resident size of any of the browser's processes, in MiB:
// those this test started, not another's browsers on the same machine.
async function browserMemory() {
  const { stdout } = await promisify(execFile)('ps', ['-eo', 'pid=,ppid=,rss=,args=']);
  const processes = new Map();
  for (const line of stdout.split('\n')) {
    const [, pid, ppid, rss, args] = /^\s*(\d+)\s+(\d+)\s+(\d+)\s+(.*)$/.exec(line) ?? [];
    if (pid) processes.set(Number(pid), { parent: Number(ppid), rss: Number(rss), args });
  }
  const ours = (pid) => {
    for (let at = processes.get(pid), seen = 0; at && seen < 64; at = processes.get(at.parent), seen++) {
      if (at.parent === process.pid) return true;
    }
    return false;
  };
  let most = 0;
  for (const [pid, { rss, args }] of processes) {
    if (/(chromium|chrome|firefox)/i.test(args.split(' ')[0]) && ours(pid)) most = Math.max(most, rss / 1024);
  }
  return most;
}

// Samples browserMemory() until stop() is called, which gives the most.
function sampleMemory() {
  let most = 0;
  let running = true;
  const loop = (async () => {
    while (running) {
      most = Math.max(most, await browserMemory());
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  return async () => {
    running = false;
    await loop;
    return most;
  };
}

function engineTests(engineName, shared) {
  const cannot = CANNOT[engineName];
  let page;
  let dir;

  beforeEach(async () => {
    dir = await makeTempDir();
    page = await shared.engine.open();
    await page.goto(pathToFileURL(PAGE).href);
  }, { timeout: HOOK_TIMEOUT });

  afterEach(async () => {
    try {
      await page?.close();
    } finally {
      page = null;
      await removeTempDir(dir);
    }
  }, { timeout: HOOK_TIMEOUT });

  // Waits for fn(arg) in the page, asking again and again: a wait of its
  // own longer than a driver call may take (Firefox's: 30 s).
  async function poll(fn, arg, timeout) {
    const end = Date.now() + timeout;
    while (!(await page.evaluate(fn, arg))) {
      if (Date.now() > end) throw new Error(`the page: ${fn} not within ${timeout} ms`);
      await new Promise((done) => setTimeout(done, 250));
    }
  }

  // Chooses `files` (path: bytes) each alone, as "Choose files" does, and
  // waits for the section, which comes once the tiles are read.
  async function choose(root, files) {
    await writeTree(root, files);
    const tiles = await page.evaluate(() => performance.getEntriesByName('velkin-tiles').length);
    await page.setFiles('#pick-files', Object.keys(files).map((path) => join(root, path)));
    await page.waitFor((n) => performance.getEntriesByName('velkin-tiles').length > n, tiles, RUN_TIMEOUT);
    return page.evaluate(device);
  }

  // Ticks the choices whose text starts with each of `names` ("name" or
  // "name@path", for the one at that path), with the clock pinned to
  // mkgmap's, and waits for the plan or its refusal.
  async function tick(...names) {
    await page.evaluate((wanted) => {
      const pinned = new Date(2026, 0, 2, 3, 4, 5).getTime();
      const Real = window.RealDate ?? Date;
      window.RealDate = Real;
      window.Date = class extends Real {
        constructor(...args) {
          if (args.length === 0) super(pinned);
          else super(...args);
        }
      };
      for (const item of document.querySelectorAll('#device-list .device-choice')) {
        const box = item.querySelector('input');
        const label = item.querySelector('label');
        const want = wanted.some((name) => {
          const [start, path] = name.split('@');
          return label.textContent.startsWith(start) && (!path || label.querySelector('.path').textContent === path);
        });
        if (box.checked !== want) box.click();
      }
    }, names);
    await page.waitFor(() => {
      const plan = document.getElementById('device-plan').textContent;
      return plan !== '' && !plan.endsWith('planning…');
    }, null, RUN_TIMEOUT);
    return page.evaluate(device);
  }

  // Makes the image and saves it: { name, bytes }.
  async function makeAndSave() {
    await page.evaluate(() => document.getElementById('device-make').click());
    await page.waitFor(() => document.querySelector('#device-result a.save-image') !== null, null, RUN_TIMEOUT);
    return page.save('#device-result a.save-image');
  }

  const JOBS = [
    { how: 'a computer\'s map set made into a device image', files: COMPUTER, tick: ['Topo Alps, product 1'],
      plan: 'A device image of Topo Alps, product 1: 2 tiles, 12.3 KB.', expected: 'computer.img',
      readBack: [['Topo Alps', '1234', '1']] },
    { how: 'two device images joined', files: { 'Garmin/a.img': build('a.img'), 'Garmin/b.img': build('b.img') },
      tick: ['A, product 1', 'B, product 1'], plan: 'One image of 2 map sets: 2 tiles, 12.8 KB.', expected: 'ab.img',
      readBack: [['A', '1111', '1'], ['B', '2222', '1']] },
    { how: 'three joined, one of them XORed, one routable', files: { 'Garmin/a.img': build('a-xor.img'),
      'Garmin/b.img': build('b-dir8.img'), 'Garmin/c.img': build('c-16k-split.img') },
      tick: ['A, product 1', 'B, product 1', 'C, product 1'], plan: 'One image of 3 map sets: 4 tiles, 25.6 KB.',
      expected: 'abc.img', readBack: [['A', '1111', '1'], ['B', '2222', '1'], ['C', '3333', '1']] },
    { how: 'a map set left out of an image', files: { 'Garmin/gmapsupp.img': build('abc.img') },
      tick: ['A, product 1', 'C, product 1'], plan: 'One image of 2 map sets, without B, product 1 of gmapsupp.img: 3 tiles, 20.5 KB.',
      expected: 'ac.img', readBack: [['A', '1111', '1'], ['C', '3333', '1']] },
  ];
  for (const job of JOBS) {
    test(`${job.how}: mkgmap's own image, byte for byte, which reads back as what was chosen`, { timeout: TEST_TIMEOUT }, async () => {
      const before = await choose(join(dir, 'before'), job.files);
      assert.ok(before.shown);
      const planned = await tick(...job.tick);
      assert.equal(planned.plan, job.plan);
      assert.equal(planned.make, 'Make gmapsupp.img');
      if (cannot.save) return;
      const { name, bytes } = await makeAndSave();
      assert.equal(name, 'gmapsupp.img');
      assert.ok(bytes.equals(build(job.expected)), `the image differs from mkgmap's ${job.expected}`);
      const steps = (await page.evaluate(device)).steps;
      assert.ok(steps.some((step) => /^Put gmapsupp\.img in the Garmin folder/.test(step)), JSON.stringify(steps));
      // Nothing dropped was written.
      for (const [path, contents] of Object.entries(job.files)) {
        assert.ok((await readFile(join(dir, 'before', path))).equals(contents), `${path} was changed`);
      }
      // Dropped again, it holds what was chosen.
      await choose(join(dir, 'after'), { 'Garmin/gmapsupp.img': bytes });
      const rows = (await page.evaluate(shown)).rows;
      assert.deepEqual(rows.map((r) => [r.name, r.id, r.product]), job.readBack);
    });
  }

  test('what cannot go in is refused with why and what to do', { timeout: TEST_TIMEOUT }, async () => {
    await choose(dir, {
      'Garmin/first.img': made('tiles/first.img'), 'Garmin/second.img': made('tiles/second.img'),
      'Garmin/winter.img': made('img/two-products.img'), 'Garmin/gmapsupp.img': build('a.img'),
      'Computer/osmmap.tdb': build('set-osmmap.tdb'), 'Computer/63240001.img': build('set-63240001.img'),
    });
    const refused = async (names, pattern) => {
      const got = await tick(...names);
      assert.match(got.plan, pattern);
      assert.equal(got.make, null);
    };
    await refused(['First', 'Second'], /^First, product 1 and Second, product 1 hold tiles with one number \(63240001\): .* \(mkgmap: --mapname\)\.$/);
    await refused(['Topo Alps, product 1@winter.img', 'Topo Alps Winter'],
      /^Family ID 1234 \(D2 04\) is held by .*: .*Give one of them a family ID of its own first \(its button under Clashes above\)/);
    await refused(['A, product 1', 'First'], /^Family ID 1111 \(57 04\) is held by First, product 1 and A, product 1: /);
    await refused(['Topo Alps, product 1'], /^Topo Alps, product 1 is ticked twice, at osmmap\.tdb and at winter\.img: a map set goes in once\. Tick one of them\.$/);
    // A locked map set: a.img with its V record made a U record (unlock codes).
    const locked = build('a.img');
    const setName = locked.indexOf('OSM map set');
    locked[setName - 3] = 'U'.charCodeAt(0);
    await choose(join(dir, 'locked'), { 'Garmin/locked.img': locked });
    const got = await tick('A, product 1');
    assert.equal(got.plan, 'An image of A, product 1 cannot be made: locked.img: it is locked: its unlock codes are made for ' +
                           'the image it came in, and would not unlock another. Leave it out, and keep its image on the device as it is.');
    await choose(dir, {
      'Garmin/first.img': made('tiles/first.img'), 'Garmin/second.img': made('tiles/second.img'),
      'Garmin/winter.img': made('img/two-products.img'), 'Garmin/gmapsupp.img': build('a.img'),
      'Computer/osmmap.tdb': build('set-osmmap.tdb'), 'Computer/63240001.img': build('set-63240001.img'),
    });
    // The computer's map set lists two tiles; one is here.
    const alone = (await page.evaluate(device)).choices.find((label) => label.includes('osmmap.tdb'));
    assert.match(alone, /^Topo Alps, product 1 \(family ID 1234, D2\u00A004, 2 tiles\)/);
    await page.evaluate(() => {
      for (const item of document.querySelectorAll('#device-list .device-choice')) {
        const box = item.querySelector('input');
        if (box.checked !== item.textContent.includes('osmmap.tdb')) box.click();
      }
    });
    await page.waitFor(() => /not here/.test(document.getElementById('device-plan').textContent), null, RUN_TIMEOUT);
    assert.equal((await page.evaluate(device)).plan,
      '1 tile of Topo Alps, product 1 is not here (63240002.img): drop its whole folder, with osmmap.tdb and its tiles.');
  });

  // mkgmap's largest image (3,400 routable tiles, 2.2 GB, 128 KiB blocks,
  // 17,002 entries; written sparse) joined with a second map set: saved
  // in bounded memory, and read back by the page as both.
  test('the 2.2 GB routable image joined with a second map set, in bounded memory', { timeout: 300_000,
    ...(cannot.save ? { skip: cannot.save } : {}) }, async (t) => {
    const big = join(dir, 'big', 'Garmin', 'gmapsupp.img');
    await writeTree(join(dir, 'big'), { 'Garmin/b.img': build('b.img') });
    const { size } = await writeBigImage(big, { tiles: 3400 });
    const plain = await browserMemory();
    const tiles = await page.evaluate(() => performance.getEntriesByName('velkin-tiles').length);
    await page.setFiles('#pick-files', [big, join(dir, 'big', 'Garmin', 'b.img')]);
    await poll((n) => performance.getEntriesByName('velkin-tiles').length > n, tiles, 120_000);
    const planned = await tick(`${BIG_IMAGE.name}, product 1`, 'B, product 1');
    assert.match(planned.plan, /^One image of 2 map sets: 3,401 tiles, 2\.2 GB\.$/);
    const stop = sampleMemory();
    await page.evaluate(() => document.getElementById('device-make').click());
    await poll(() => document.querySelector('#device-result a.save-image') !== null, null, 180_000);
    const saved = await page.save('#device-result a.save-image', { read: false, timeout: 240_000 });
    const most = await stop();
    // Held as it is written, never whole: a browser process grows by far
    // less than the image while it saves it.
    t.diagnostic(`the largest browser process: ${most.toFixed(0)} MiB saving, ${plain.toFixed(0)} MiB with the page alone`);
    assert.ok(most - plain < 128, `a browser process held ${most.toFixed(0)} MiB, the page alone ${plain.toFixed(0)}`);
    assert.ok((await stat(saved.path)).size > size, 'the join is larger than the image alone');
    // Under the name it was saved as: the driver keeps a download under a
    // name of its own.
    const again = join(dir, 'saved', saved.name);
    await mkdir(join(dir, 'saved'));
    await link(saved.path, again);
    const done = await page.evaluate(() => performance.getEntriesByName('velkin-done').length);
    await page.setFiles('#pick-files', [again]);
    await poll((n) => performance.getEntriesByName('velkin-done').length > n, done, 120_000);
    const rows = (await page.evaluate(shown)).rows;
    assert.deepEqual(rows.map((r) => [r.name, r.id, r.detail]), [[BIG_IMAGE.name, '1234', '3,400 tiles'], ['B', '2222', '1 tile']]);
  });

  // A join past 4 GiB is offered as images of whole tiles that each fit a
  // FAT32 card.
  test('a join too large for a FAT32 card is offered as parts that each fit', { timeout: 180_000 }, async () => {
    const big = join(dir, 'Garmin', 'gmapsupp.img');
    await writeTree(dir, { 'Garmin/b.img': build('b.img') });
    // 900 tiles in blocks of 1 MiB: 4.7 GB of 4,500 subfiles.
    await writeBigImage(big, { tiles: 900, exponent: 20 });
    const tiles = await page.evaluate(() => performance.getEntriesByName('velkin-tiles').length);
    await page.setFiles('#pick-files', [big, join(dir, 'Garmin', 'b.img')]);
    await poll((n) => performance.getEntriesByName('velkin-tiles').length > n, tiles, 120_000);
    const planned = await tick(`${BIG_IMAGE.name}, product 1`, 'B, product 1');
    assert.match(planned.plan, /^One image of 2 map sets: 901 tiles, 4\.7 GB, as 2 images \(gmapsupp1\.img, gmapsupp2\.img\) of whole tiles, each under 4 GiB: a FAT32 memory card cannot hold one file that large, and many devices need FAT32\.$/);
    assert.equal(planned.make, 'Make the 2 images');
    // Made, each is listed with its size. (Firefox first writes 4.7 GB into
    // the page's storage to save from: the 2.2 GB test above does that.)
    if (engineName === 'firefox') return;
    await page.evaluate(() => document.getElementById('device-make').click());
    await poll(() => document.querySelectorAll('#device-result a.save-image').length === 2, null, 120_000);
    const sizes = await page.evaluate(() => [...document.querySelectorAll('#device-result .copy-list li')].map((li) => li.textContent));
    assert.equal(sizes.length, 2);
    for (const text of sizes) assert.match(text, /^gmapsupp[12]\.img: \d+\.\d [MG]B\. /);
  });

  // Thousands of map sets get their tick boxes when asked for: made with
  // every drop, they would cost it seconds.
  test('a drop of more than 500 map sets lists them when asked', { timeout: TEST_TIMEOUT }, async () => {
    const many = Object.fromEntries(Array.from({ length: 501 }, (_, i) => [`Maps/${i}/osmmap.tdb`, build('set-osmmap.tdb')]));
    const got = await choose(dir, many);
    assert.ok(got.shown);
    assert.deepEqual(got.choices, []);
    const button = await page.evaluate(() => document.querySelector('#device-list button.show-choices')?.textContent);
    assert.equal(button, 'Show all 501 map sets to choose from');
    await page.evaluate(() => document.querySelector('#device-list button.show-choices').click());
    assert.equal((await page.evaluate(device)).choices.length, 501);
  });

  test('the device\'s tiles, and how many its model draws, from its GarminDevice.xml', { timeout: TEST_TIMEOUT }, async () => {
    const known = await choose(join(dir, 'known'), { 'Garmin/gmapsupp.img': build('abc.img'), 'Garmin/GarminDevice.xml': GARMIN_DEVICE('GPSMAP 64s') });
    await page.waitFor(() => /device/.test(document.getElementById('device-limits').textContent), null, RUN_TIMEOUT);
    assert.equal((await page.evaluate(device)).limits,
      'The device image dropped holds 4 tiles. The device is a GPSMAP 64s: it draws up to 3,000 tiles over all its images, so 2,996 tiles are left.');
    assert.ok(known.shown);
    await choose(join(dir, 'unknown'), { 'Garmin/gmapsupp.img': build('a.img'), 'Garmin/GarminDevice.xml': GARMIN_DEVICE('zūmo 660') });
    await page.waitFor(() => /zūmo/.test(document.getElementById('device-limits').textContent), null, RUN_TIMEOUT);
    assert.equal((await page.evaluate(device)).limits,
      'The device image dropped holds 1 tile. The device is a zūmo 660 (GarminDevice.xml); how many tiles it draws is not known here.');
  });
}

for (const engineName of ENGINES) {
  describe(engineName, { concurrency: false }, () => {
    const shared = {};
    before(async () => { shared.engine = await launch(engineName); }, { timeout: HOOK_TIMEOUT });
    after(async () => { await shared.engine?.close(); }, { timeout: HOOK_TIMEOUT });
    engineTests(engineName, shared);
  });
}
