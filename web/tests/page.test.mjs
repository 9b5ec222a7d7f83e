// The page in Chromium, opened from file:// as a user opens the one file:
// maps chosen or dropped, and what it shows of them.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { access, mkdir, readFile, rm, truncate, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, makeTempDir, removeTempDir } from './browser.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const PAGE = process.env.VELKIN_PAGE ? resolve(process.env.VELKIN_PAGE) : resolve(WEB, '../build/wasm/velkin.html');
const PAGE_URL = pathToFileURL(PAGE).href;

// Every wait is bounded, so a page that hangs fails in seconds.
const STEP_TIMEOUT = 5_000;
const RUN_TIMEOUT = 10_000;
const TEST_TIMEOUT = 60_000;

const BANNER =
  'velkin v. 1.0 compiled 19.02.2013 12:50:58\r\n' +
  '(c) 2026 The velkin authors\r\n' +
  '  Show Family ID of Garmin Map reading from TDB file.\r\n';

// A map whose family ID is `id`, stored low byte first at offsets 5 and 6.
// Its other bytes differ from those two, so reading one place off shows.
function tdb(id) {
  return Buffer.from([0x54, 0x44, 0x42, 0xA5, 0x5A, id & 0xFF, id >> 8, 0xEE, 0x77, 0x33]);
}

async function writeTree(root, files) {
  for (const [path, contents] of Object.entries(files)) {
    await mkdir(dirname(join(root, path)), { recursive: true });
    await writeFile(join(root, path), contents);
  }
}

// What velkin prints for `answers`, [path, 'D2 04'] for a map and
// [path, null] for any other file, in the order it is given them.
function velkinSays(answers) {
  return BANNER + answers.map(([path, bytes]) =>
    `File ${path}\r\n` + (bytes === null ? '  is not a TDB file.\r\n' : `  FID: ${bytes}\r\n`)).join('');
}

// The table's row for a map, as `shown` reads it.
function row(path, id, bytes) {
  return { path, id: String(id), bytes };
}

let browser;
let context;
let page;
let dir;
let requests;

before(async () => {
  await access(PAGE).catch(() => {
    throw new Error(`No page at ${PAGE}: build it with cmake --preset wasm && cmake --build --preset wasm`);
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

beforeEach(async () => {
  dir = await makeTempDir();
  context = await browser.newContext({ colorScheme: 'light' });
  context.setDefaultTimeout(STEP_TIMEOUT);
  requests = [];
  context.on('request', (request) => requests.push(request.url()));
  page = await context.newPage();
  await page.goto(PAGE_URL, { waitUntil: 'load', timeout: STEP_TIMEOUT });
});

afterEach(async () => {
  await context?.close();
  await removeTempDir(dir);
});

function doneCount() {
  return page.evaluate(() => performance.getEntriesByName('velkin-done').length);
}

// Does `action` (a choice or a drop) and waits for the run it starts.
async function run(action) {
  const done = await doneCount();
  await action();
  await page.waitForFunction((n) => performance.getEntriesByName('velkin-done').length > n, done,
                             { timeout: RUN_TIMEOUT });
  const got = await shown();
  return got.sections.output ? { ...got, ...await save() } : got;
}

function within(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer in ${STEP_TIMEOUT} ms`)), STEP_TIMEOUT);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// What "Save as .txt" gives, as a user gets it. (A file:// page may not
// fetch its own blob: URL, so the download itself is read.)
async function save() {
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: STEP_TIMEOUT }),
    page.locator('#save').click(),
  ]);
  const path = await within(download.path(), 'the download');
  return { saveName: download.suggestedFilename(), saved: await readFile(path) };
}

// All that the page shows of a run.
function shown() {
  return page.evaluate(() => {
    const $ = (selector) => document.querySelector(selector);
    const all = (selector, within = document) => [...within.querySelectorAll(selector)];
    return {
      status: $('#status').textContent,
      sections: Object.fromEntries(['clashes', 'maps', 'output'].map((id) => [id, $('#' + id).checkVisibility()])),
      clashes: all('#clash-list .clash').map((clash) => ({
        heading: clash.querySelector('h3').textContent,
        paths: all('li', clash).map((li) => li.textContent),
      })),
      noClash: $('#clash-list .no-clash')?.textContent ?? null,
      others: $('#others').textContent,
      rows: all('#map-rows tr').map((tr) => tr.classList.contains('failed')
        ? { path: tr.querySelector('td.path').textContent, failed: tr.querySelector('td.report code').textContent }
        : { path: tr.querySelector('td.path').textContent,
            id: tr.querySelector('td.id').textContent,
            bytes: tr.querySelector('td.bytes').textContent }),
      output: $('#velkin-output').textContent,
    };
  });
}

// Files on disk handed to the page as a drop: a hidden input of the test's
// own gives disk-backed File objects, dropped later by dropHeld().
async function holdFiles(paths) {
  await page.evaluate(() => {
    if (document.getElementById('held')) return;
    const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, id: 'held', hidden: true });
    document.body.append(input);
  });
  await page.locator('#held').setInputFiles(paths);
}

function dropHeld() {
  return page.evaluate(() => {
    const data = new DataTransfer();
    for (const file of document.getElementById('held').files) data.items.add(file);
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
}

// Folders chosen with "Choose a folder": what is on disk, and what the page
// must show of it. Paths are as the page names them, from the chosen folder.
const FOLDERS = [
  {
    name: 'nested folders holding a clash',
    folder: 'Maps',
    files: {
      'Europe/Alps/topo.tdb': tdb(1234),
      'Europe/Alps/topo.img': tdb(1),
      'Europe/Alps/Extra/deep.tdb': tdb(258),
      'Cycle/cycle.tdb': tdb(1234),
      'Cycle/map2.tdb': tdb(300),
      'Cycle/map10.tdb': tdb(65535),
      'Cycle/63240001.img': tdb(2),
      'readme.txt': 'Maps for the GPS.\n',
    },
    // Numbers in names in their numeric order, as a person sorts them.
    answers: [
      ['Maps/Cycle/63240001.img', null],
      ['Maps/Cycle/cycle.tdb', 'D2 04'],
      ['Maps/Cycle/map2.tdb', '2C 01'],
      ['Maps/Cycle/map10.tdb', 'FF FF'],
      ['Maps/Europe/Alps/Extra/deep.tdb', '02 01'],
      ['Maps/Europe/Alps/topo.img', null],
      ['Maps/Europe/Alps/topo.tdb', 'D2 04'],
      ['Maps/readme.txt', null],
    ],
    rows: [
      row('Maps/Cycle/cycle.tdb', 1234, 'D2 04'),
      row('Maps/Cycle/map2.tdb', 300, '2C 01'),
      row('Maps/Cycle/map10.tdb', 65535, 'FF FF'),
      row('Maps/Europe/Alps/Extra/deep.tdb', 258, '02 01'),
      row('Maps/Europe/Alps/topo.tdb', 1234, 'D2 04'),
    ],
    status: 'Checked 5 maps.',
    others: 'Not listed: 3 other files.',
    clashes: [{ heading: 'Family ID 1234 (D2 04): 2 maps', paths: ['Maps/Cycle/cycle.tdb', 'Maps/Europe/Alps/topo.tdb'] }],
    noClash: null,
  },
  {
    // 01 00 and 00 01 are two IDs: bytes swapped would make them one.
    name: 'a tree with no clash',
    folder: 'Garmin',
    files: {
      'A/a.tdb': tdb(1),
      'B/b.tdb': tdb(256),
      'B/C/c.tdb': tdb(4660),
    },
    answers: [['Garmin/A/a.tdb', '01 00'], ['Garmin/B/b.tdb', '00 01'], ['Garmin/B/C/c.tdb', '34 12']],
    rows: [row('Garmin/A/a.tdb', 1, '01 00'), row('Garmin/B/b.tdb', 256, '00 01'), row('Garmin/B/C/c.tdb', 4660, '34 12')],
    status: 'Checked 3 maps.',
    others: '',
    clashes: [],
    noClash: 'No clashes among 3 maps.',
  },
  {
    name: 'names ending in .tdb in any case are maps, names that merely hold it are not',
    folder: 'Names',
    files: {
      'a/MAP.TDB': tdb(11),
      'b/Map.Tdb': tdb(12),
      'c/map.tdb.bak': tdb(13),
      'd/maptdb': tdb(14),
    },
    answers: [['Names/a/MAP.TDB', '0B 00'], ['Names/b/Map.Tdb', '0C 00'], ['Names/c/map.tdb.bak', null], ['Names/d/maptdb', null]],
    rows: [row('Names/a/MAP.TDB', 11, '0B 00'), row('Names/b/Map.Tdb', 12, '0C 00')],
    status: 'Checked 2 maps.',
    others: 'Not listed: 2 other files.',
    clashes: [],
    noClash: 'No clashes among 2 maps.',
  },
  {
    // velkin reads bytes missing from a short file as 0.
    name: 'short and empty files',
    folder: 'Short',
    files: {
      'empty.tdb': Buffer.alloc(0),
      'seven.tdb': tdb(0x0201).subarray(0, 7),
      'six.tdb': Buffer.from([1, 2, 3, 4, 5, 0x2A]),
    },
    answers: [['Short/empty.tdb', '00 00'], ['Short/seven.tdb', '01 02'], ['Short/six.tdb', '2A 00']],
    rows: [row('Short/empty.tdb', 0, '00 00'), row('Short/seven.tdb', 513, '01 02'), row('Short/six.tdb', 42, '2A 00')],
    status: 'Checked 3 maps.',
    others: '',
    clashes: [],
    noClash: 'No clashes among 3 maps.',
  },
  {
    name: 'names with spaces and letters beyond ASCII',
    folder: 'Mapy české',
    files: {
      'Ölkarte Süd.tdb': tdb(5),
      'Topo Česko.tdb': tdb(6324),
      '地図.tdb': tdb(6324),
      'Čtěte mě.txt': 'ahoj\n',
    },
    answers: [
      ['Mapy české/Čtěte mě.txt', null],
      ['Mapy české/Ölkarte Süd.tdb', '05 00'],
      ['Mapy české/Topo Česko.tdb', 'B4 18'],
      ['Mapy české/地図.tdb', 'B4 18'],
    ],
    rows: [
      row('Mapy české/Ölkarte Süd.tdb', 5, '05 00'),
      row('Mapy české/Topo Česko.tdb', 6324, 'B4 18'),
      row('Mapy české/地図.tdb', 6324, 'B4 18'),
    ],
    status: 'Checked 3 maps.',
    others: 'Not listed: 1 other file.',
    clashes: [{ heading: 'Family ID 6324 (B4 18): 2 maps', paths: ['Mapy české/Topo Česko.tdb', 'Mapy české/地図.tdb'] }],
    noClash: null,
  },
];

for (const c of FOLDERS) {
  test(`a folder: ${c.name}`, { timeout: TEST_TIMEOUT }, async () => {
    await writeTree(join(dir, c.folder), c.files);
    const got = await run(() => page.locator('#pick-folder').setInputFiles(join(dir, c.folder)));
    assert.equal(got.status, c.status);
    assert.deepEqual(got.clashes, c.clashes);
    assert.equal(got.noClash, c.noClash);
    assert.deepEqual(got.rows, c.rows);
    assert.equal(got.others, c.others);
    const expected = velkinSays(c.answers);
    assert.equal(got.output, expected);
    assert.equal(got.saveName, 'velkin.txt');
    assert.deepEqual(got.saved, Buffer.from(expected));
    assert.deepEqual(got.sections, { clashes: true, maps: true, output: true });
  });
}

test('a folder with no TDB file says so, and shows no clashes or table', { timeout: TEST_TIMEOUT }, async () => {
  await writeTree(join(dir, 'Device'), { 'gmapsupp.img': tdb(1234), 'readme.txt': 'hello\n' });
  const got = await run(() => page.locator('#pick-folder').setInputFiles(join(dir, 'Device')));
  assert.match(got.status, /^No TDB file among 2 files\./);
  assert.match(got.status, /\.tdb/);
  assert.deepEqual(got.sections, { clashes: false, maps: false, output: true });
  assert.equal(got.output, velkinSays([['Device/gmapsupp.img', null], ['Device/readme.txt', null]]));
});

test('a 4 GiB sparse map chosen with "Choose files" gets its family ID', { timeout: TEST_TIMEOUT }, async () => {
  const big = join(dir, 'big.tdb');
  await writeFile(big, tdb(0xBEEF).subarray(0, 7));
  await truncate(big, 4 * 1024 ** 3);
  await writeFile(join(dir, 'notes.txt'), 'x');
  const got = await run(() => page.locator('#pick-files').setInputFiles([big, join(dir, 'notes.txt')]));
  assert.deepEqual(got.rows, [row('big.tdb', 0xBEEF, 'EF BE')]);
  assert.equal(got.output, velkinSays([['big.tdb', 'EF BE'], ['notes.txt', null]]));
});

// Holds the page's file reads, whole or streamed, until the test lets them
// go, so that a file can be removed after the page took it and before it
// reads it.
function holdReads() {
  return page.evaluate(() => {
    const gate = new Promise((resolve) => { window.letReadsGo = resolve; });
    const read = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = async function arrayBuffer() {
      await gate;
      return read.call(this);
    };
    const stream = Blob.prototype.stream;
    Blob.prototype.stream = function held() {
      const blob = this;
      let reader = null;
      return new ReadableStream({
        async pull(controller) {
          await gate;
          reader ??= stream.call(blob).getReader();
          const { done, value } = await reader.read();
          if (done) controller.close();
          else controller.enqueue(value);
        },
        cancel: (reason) => reader?.cancel(reason),
      });
    };
  });
}

const REMOVED = {
  files: { 'Alpen.tdb': tdb(1), 'Brenner.tdb': tdb(2), 'Cortina.tdb': tdb(3), 'notes.txt': 'x' },
  removed: 'Brenner.tdb',
};

for (const [how, give] of [
  ['chosen with "Choose files"', (paths) => page.locator('#pick-files').setInputFiles(paths)],
  ['dropped', async (paths) => { await holdFiles(paths); await dropHeld(); }],
]) {
  test(`a map removed after it was ${how} fails alone; every other map still gets its answer`,
    { timeout: TEST_TIMEOUT }, async () => {
      await writeTree(dir, REMOVED.files);
      await holdReads();
      const got = await run(async () => {
        await give(Object.keys(REMOVED.files).map((name) => join(dir, name)));
        await rm(join(dir, REMOVED.removed));
        await page.evaluate(() => window.letReadsGo());
      });

      assert.equal(got.status, 'Checked 3 maps.');
      assert.deepEqual(got.rows.map((r) => r.path), ['Alpen.tdb', 'Brenner.tdb', 'Cortina.tdb']);
      assert.deepEqual(got.rows[0], row('Alpen.tdb', 1, '01 00'));
      assert.match(got.rows[1].failed ?? `not failed: ${JSON.stringify(got.rows[1])}`,
                   /^Exception EFOpenError in module velkin at [0-9A-F]{8}\.\nCannot open file Brenner\.tdb\.$/);
      assert.deepEqual(got.rows[2], row('Cortina.tdb', 3, '03 00'));
      // The run ends at the failure; the names after it get a run of their own.
      const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      assert.match(got.output, new RegExp('^' +
        escape(velkinSays([['Alpen.tdb', '01 00']]) + 'File Brenner.tdb\r\n') +
        'Exception EFOpenError in module velkin at [0-9A-F]{8}\\.\\nCannot open file Brenner\\.tdb\\.\\r\\n' +
        escape(velkinSays([['Cortina.tdb', '03 00'], ['notes.txt', null]])) + '$'));
      assert.deepEqual(got.saved, Buffer.from(got.output));
    });
}

test('a second drop replaces all that the first showed', { timeout: TEST_TIMEOUT }, async () => {
  await writeTree(dir, { 'Alpen.tdb': tdb(7), 'Dolomiten.tdb': tdb(7), 'notes.txt': 'x', 'Nordkapp.tdb': tdb(8) });
  await holdFiles(['Alpen.tdb', 'Dolomiten.tdb', 'notes.txt'].map((name) => join(dir, name)));
  const first = await run(dropHeld);
  assert.equal(first.clashes.length, 1);

  await holdFiles([join(dir, 'Nordkapp.tdb')]);
  const got = await run(dropHeld);
  assert.equal(await doneCount(), 2);
  assert.equal(got.status, 'Checked 1 map.');
  assert.deepEqual(got.clashes, []);
  assert.equal(got.noClash, 'No clashes among 1 map.');
  assert.deepEqual(got.rows, [row('Nordkapp.tdb', 8, '08 00')]);
  assert.equal(got.others, '');
  const expected = velkinSays([['Nordkapp.tdb', '08 00']]);
  assert.equal(got.output, expected);
  assert.deepEqual(got.saved, Buffer.from(expected));
});

test('nothing leaves the page or stays behind: no request but its own file, nothing stored',
  { timeout: TEST_TIMEOUT }, async () => {
    const afterLoad = [];
    page.on('request', (request) => afterLoad.push(request.url()));
    page.on('websocket', (socket) => afterLoad.push(socket.url()));
    await writeTree(join(dir, 'Maps'), { 'a/one.tdb': tdb(1), 'b/two.tdb': tdb(1), 'b/two.img': 'x' });
    const got = await run(() => page.locator('#pick-folder').setInputFiles(join(dir, 'Maps')));
    assert.equal(got.clashes.length, 1);

    const local = (url) => /^(data|blob|file):/.test(url);
    assert.deepEqual(afterLoad.filter((url) => !local(url)), []);
    assert.deepEqual(requests.filter((url) => !local(url)), []);
    assert.deepEqual(await page.evaluate(async () => ({
      cookie: document.cookie,
      localStorage: localStorage.length,
      sessionStorage: sessionStorage.length,
      indexedDB: (await indexedDB.databases()).length,
    })), { cookie: '', localStorage: 0, sessionStorage: 0, indexedDB: 0 });
  });

test('the choosers are named for assistive technology; a narrow screen never scrolls sideways',
  { timeout: TEST_TIMEOUT }, async () => {
    for (const [name, id] of [['Choose a folder', 'pick-folder'], ['Choose files', 'pick-files']]) {
      assert.equal(await page.getByLabel(name, { exact: true }).getAttribute('id'), id);
      assert.equal(await page.getByRole('button', { name, exact: true }).getAttribute('id'), id);
    }

    await page.setViewportSize({ width: 360, height: 740 });
    const folder = 'OpenStreetMap_Topographic_Contours_Europe_Alps_2026_Edition_Version_4_Final';
    const name = 'Garmin_Map_With_A_Very_Long_File_Name_Without_Any_Spaces_In_It_0123456789';
    await writeTree(join(dir, 'Maps'), {
      [`${folder}/${name}.tdb`]: tdb(6324),
      [`${folder}/${name}_copy.tdb`]: tdb(6324),
      [`${folder}/${name}.img`]: 'x',
    });
    const got = await run(() => page.locator('#pick-folder').setInputFiles(join(dir, 'Maps')));
    assert.equal(got.clashes.length, 1);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 360);
  });
