// The page as shipped, one file, in three engines (Chromium, Firefox,
// WebKitGTK), opened from file:// as a user opens it and over http from a
// server that serves nothing else: maps chosen or dropped, and what the
// page shows of them. What a driver cannot do in an engine is skipped with
// its reason (engines.mjs).
//
//   node --test tests/page.test.mjs                          (from web/)
//   VELKIN_ENGINES=firefox node --test tests/page.test.mjs   (one engine)
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { access, rm, truncate, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createServer } from 'node:net';
import { CANNOT, ENGINE_NAMES, launch, makeTempDir, removeTempDir, workIn } from './engines.mjs';
import { servePage } from './serve.mjs';
import { bytesOf } from '../report.js';
import {
  BANNER, MAPS, computerAndDevice, countReads, imageRow, made, pageWithoutWorker, row, shown, tdb, underMaps, velkinSays, writeTree,
} from './fixtures.mjs';
import { BIG_IMAGE, writeBigImage } from './big-image.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const PAGE = process.env.VELKIN_PAGE ? resolve(process.env.VELKIN_PAGE) : resolve(WEB, '../build/wasm/velkin.html');
const ENGINES = process.env.VELKIN_ENGINES ? process.env.VELKIN_ENGINES.split(',') : ENGINE_NAMES;
const ORIGINS = ['file', 'http'];

// Every wait is bounded, so a page that hangs fails in seconds.
const RUN_TIMEOUT = 10_000;
const TEST_TIMEOUT = 60_000;
const HOOK_TIMEOUT = 90_000;


// Folders chosen with "Choose a folder" (or dropped whole): what is on
// disk, and what the page must show of it. Paths are as the page names
// them, from the chosen folder.
const FOLDERS = [
  { name: 'nested folders holding a clash', ...MAPS, noClash: null },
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
    noClash: 'No family ID clashes among 3 maps.',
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
    noClash: 'No family ID clashes among 2 maps.',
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
    // A socket or a pipe reads as empty here too: the row says so.
    rows: [{ ...row('Short/empty.tdb', 0, '00 00'), which: 'No bytes: an empty file, or one that is not a plain file (a socket or a pipe, say)' },
           row('Short/seven.tdb', 513, '01 02'), row('Short/six.tdb', 42, '2A 00')],
    status: 'Checked 3 maps.',
    others: '',
    clashes: [],
    noClash: 'No family ID clashes among 3 maps.',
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

// Real drops, as the browser makes them from files on disk: `drop` names
// what is dropped (a folder, loose files, or both), `files` what is on
// disk under the test's folder.
const DROPS = [
  {
    name: 'a folder of nested folders holding a clash, dropped whole',
    ...MAPS,
    files: underMaps(),
    drop: [MAPS.folder],
  },
  {
    name: 'several loose files',
    files: { 'Alpen.tdb': tdb(7), 'Dolomiten.tdb': tdb(7), 'Tatry.tdb': tdb(0x0102), 'notes.txt': 'x' },
    drop: ['Alpen.tdb', 'Dolomiten.tdb', 'Tatry.tdb', 'notes.txt'],
    answers: [['Alpen.tdb', '07 00'], ['Dolomiten.tdb', '07 00'], ['notes.txt', null], ['Tatry.tdb', '02 01']],
    rows: [row('Alpen.tdb', 7, '07 00'), row('Dolomiten.tdb', 7, '07 00'), row('Tatry.tdb', 258, '02 01')],
    status: 'Checked 3 maps.',
    others: 'Not listed: 1 other file.',
    clashes: [{ heading: 'Family ID 7 (07 00): 2 maps', paths: ['Alpen.tdb', 'Dolomiten.tdb'] }],
  },
  {
    name: 'a folder and loose files together, one map of each clashing',
    files: { 'Garmin/A/a.tdb': tdb(4660), 'Garmin/B/C/c.tdb': tdb(1), 'Garmin/B/c.img': made('img/tile.img'), 'loose.tdb': tdb(4660), 'other.tdb': tdb(2) },
    drop: ['Garmin', 'loose.tdb', 'other.tdb'],
    answers: [['Garmin/A/a.tdb', '34 12'], ['Garmin/B/c.img', null], ['Garmin/B/C/c.tdb', '01 00'],
              ['loose.tdb', '34 12'], ['other.tdb', '02 00']],
    rows: [row('Garmin/A/a.tdb', 4660, '34 12'), row('Garmin/B/C/c.tdb', 1, '01 00'),
           row('loose.tdb', 4660, '34 12'), row('other.tdb', 2, '02 00')],
    status: 'Checked 4 maps.',
    others: 'Not listed: 1 map tile or overview map, which hold no family ID of their own.',
    clashes: [{ heading: 'Family ID 4660 (34 12): 2 maps', paths: ['Garmin/A/a.tdb', 'loose.tdb'] }],
  },
];

const REMOVED = {
  files: { 'Alpen.tdb': tdb(1), 'Brenner.tdb': tdb(2), 'Cortina.tdb': tdb(3), 'notes.txt': 'x' },
  removed: 'Brenner.tdb',
};


// Holds the page's file reads, whole or streamed, until the test lets them
// go, so that a file can be removed after the page took it and before it
// reads it.
function holdReads() {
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
}

// A TDB file with a header block as a map compiler writes one: its
// product and family IDs, its series and its name.
function namedTdb(product, family, series, name) {
  const text = (s) => Buffer.from(`${s}\0`, 'latin1');
  const ids = Buffer.alloc(6);
  ids.writeUInt16LE(product, 0);
  ids.writeUInt16LE(family, 2);
  const payload = Buffer.concat([ids, text(series), Buffer.from([0x64, 0]), text(name)]);
  return Buffer.concat([Buffer.from([0x50, payload.length, 0]), payload, Buffer.alloc(20, 0xEE)]);
}

function escape(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// The whole table, for one engine from one origin.
function pageTests(engineName, origin, shared) {
  const cannot = CANNOT[engineName];
  // { skip: reason } where the driver cannot do one of `needs` here.
  const needs = (...abilities) => {
    const reasons = abilities.filter((ability) => cannot[ability]).map((ability) => cannot[ability]);
    return reasons.length > 0 ? { skip: reasons.join('; ') } : {};
  };

  let page;
  let dir;

  beforeEach(async () => {
    dir = await makeTempDir();
    page = await shared.engine.open();
    shared.server.requests.length = 0;
    await page.goto(origin === 'http' ? shared.server.url : pathToFileURL(PAGE).href);
  }, { timeout: HOOK_TIMEOUT });

  afterEach(async () => {
    try {
      await page?.close();
    } finally {
      page = null;
      await removeTempDir(dir);
    }
  }, { timeout: HOOK_TIMEOUT });

  const doneCount = () => page.evaluate(() => performance.getEntriesByName('velkin-done').length);

  // Does `action` (a choice or a drop) and waits for the run it starts,
  // and for where its maps lie to be shown (the picture, drawn above the
  // output, moves the button); then saves velkin's output with "Save as
  // .txt", where the driver can. The work was done where `work` says
  // (web/work.js): in the page's worker, unless the test says otherwise.
  async function run(action, work = workIn(engineName, origin)) {
    const [done, drawn] = await page.evaluate(() => ['velkin-done', 'velkin-tiles'].map((name) => performance.getEntriesByName(name).length));
    await action();
    await page.waitFor((n) => performance.getEntriesByName('velkin-done').length > n, done, RUN_TIMEOUT);
    await page.waitFor((n) => performance.getEntriesByName('velkin-tiles').length > n, drawn, RUN_TIMEOUT);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.work), work, 'where the page did its work');
    const got = await page.evaluate(shown);
    return got.sections.output && !cannot.save ? { ...got, saved: await page.save('#save') } : got;
  }

  // What "Save as .txt" gave, as a user gets it: velkin's output, byte for
  // byte, in velkin.txt. (A file:// page may not fetch its own blob: URL,
  // so the download itself is read.) Where the driver cannot read a
  // download, the test of its own below says so.
  function assertSaved(got, expected) {
    if (cannot.save) return;
    assert.equal(got.saved.name, 'velkin.txt');
    assert.deepEqual(got.saved.bytes, Buffer.from(expected));
  }

  // The page again, from the same origin, as one whose policy starts no
  // worker: its work runs on its own thread, where a test can reach it.
  async function openWithoutWorker(t) {
    const copy = await pageWithoutWorker(PAGE, dir);
    if (origin === 'file') return page.goto(pathToFileURL(copy).href);
    const server = await servePage(copy);
    t.after(() => server.close());
    return page.goto(server.url);
  }

  const chooseFolder = (path) => page.setFiles('#pick-folder', [path]);
  const chooseFiles = (paths) => page.setFiles('#pick-files', paths);

  // A real drop at the middle of the window: the whole page takes drops,
  // and the window is where the user lets go, wherever the page scrolled.
  async function dropFiles(paths) {
    const point = await page.evaluate(() => ({ x: Math.round(innerWidth / 2), y: Math.round(innerHeight / 2) }));
    await page.dropFiles(paths, point);
  }

  // A script-made drop: a DataTransfer of disk-backed Files, taken from a
  // hidden input of the test's own. No browser-made entries come with it.
  async function scriptMadeDrop(paths) {
    await page.evaluate(() => {
      if (document.getElementById('held')) return;
      const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, id: 'held', hidden: true });
      document.body.append(input);
    });
    await page.setFiles('#held', paths);
    await page.evaluate(() => {
      const data = new DataTransfer();
      for (const file of document.getElementById('held').files) data.items.add(file);
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    });
  }

  for (const c of FOLDERS) {
    test(`a folder: ${c.name}`, { timeout: TEST_TIMEOUT, ...needs('folder') }, async () => {
      await writeTree(join(dir, c.folder), c.files);
      const got = await run(() => chooseFolder(join(dir, c.folder)));
      assert.equal(got.status, c.status);
      assert.deepEqual(got.clashes, c.clashes);
      assert.equal(got.noClash, c.noClash);
      assert.deepEqual(got.rows, c.rows);
      assert.equal(got.others, c.others);
      assert.equal(got.output, velkinSays(c.answers));
      assert.deepEqual(got.sections, { clashes: true, maps: true, output: true });
      assertSaved(got, velkinSays(c.answers));
    });
  }

  test('a folder with no map says so, and shows no clashes or table',
    { timeout: TEST_TIMEOUT, ...needs('folder') }, async () => {
      await writeTree(join(dir, 'Photos'), { 'alps.jpg': tdb(1234), 'readme.txt': 'hello\n' });
      const got = await run(() => chooseFolder(join(dir, 'Photos')));
      assert.match(got.status, /^No map among 2 files\. The page reads the TDB file .*\.tdb.*\.img and \.typ files/);
      assert.deepEqual(got.sections, { clashes: false, maps: false, output: true });
      assert.equal(got.output, velkinSays([['Photos/alps.jpg', null], ['Photos/readme.txt', null]]));
    });

  test('a device\'s tiles alone: no map set, and the page says where the family ID is',
    { timeout: TEST_TIMEOUT }, async () => {
      await writeTree(dir, { '63240001.img': computerAndDevice().files['Computer/Topo Alps/63240001.img'] });
      const got = await run(() => chooseFiles([join(dir, '63240001.img')]));
      assert.match(got.status, /^No map set among 1 file\. Map tiles and overview maps hold no family ID of their own/);
      assert.equal(got.others, 'Not listed: 1 map tile or overview map, which hold no family ID of their own.');
      assert.deepEqual(got.sections, { clashes: false, maps: false, output: true });
    });

  // The names of many maps are read in batches while their reads are in
  // flight: each row gets its own map's names, none another's.
  test('1,200 maps with names chosen: each row has its own map\'s name, product and ID', { timeout: TEST_TIMEOUT }, async () => {
    const named = (i) => namedTdb(i % 7 + 1, i, `Series ${i}`, `Map ${i}`);
    const names = Array.from({ length: 1200 }, (_, i) => `m${String(i).padStart(4, '0')}.tdb`);
    await writeTree(dir, Object.fromEntries(names.map((name, i) => [name, named(i + 1)])));
    const got = await run(() => chooseFiles(names.map((name) => join(dir, name))));
    assert.equal(got.status, 'Checked 1,200 maps.');
    assert.deepEqual(got.rows, names.map((name, i) => ({
      ...row(name, i + 1, bytesOf(i + 1), { name: `Map ${i + 1}`, product: (i + 1) % 7 + 1 }), detail: `Series ${i + 1}`,
    })));
    assert.equal(got.output, velkinSays(names.map((name, i) => [name, bytesOf(i + 1)])));
  });

  // More clashes than are drawn at once: each listed once, in order, with
  // both its maps and their buttons.
  test('600 maps chosen, two to a family ID: every clash listed, in order', { timeout: TEST_TIMEOUT }, async () => {
    const names = Array.from({ length: 600 }, (_, i) => `c${String(i).padStart(4, '0')}.tdb`);
    const family = (i) => 100 + Math.floor(i / 2);
    await writeTree(dir, Object.fromEntries(names.map((name, i) => [name, namedTdb(1, family(i), `Series ${i}`, `Map ${i}`)])));
    const got = await run(() => chooseFiles(names.map((name) => join(dir, name))));
    assert.equal(got.status, 'Checked 600 maps.');
    assert.deepEqual(got.clashes, Array.from({ length: 300 }, (_, k) => ({
      heading: `Family ID ${family(2 * k)} (${bytesOf(family(2 * k))}): 2 maps`,
      paths: [2 * k, 2 * k + 1].map((i) => `Map ${i}, product 1: ${names[i]}`),
    })));
    const buttons = await page.evaluate(() => document.querySelectorAll('#clash-list .clash button.give').length);
    assert.equal(buttons, 600);
    assert.equal(got.rows.length, 600);
  });

  // A choice made while the rows of the one before are still coming in:
  // that drawing stops there, it never says it is done, and only the new
  // choice's answer is shown, none of the old one's rows among it.
  test('a choice made while the last answer is still being drawn: only the new answer is shown', { timeout: TEST_TIMEOUT }, async () => {
    const many = Array.from({ length: 3000 }, (_, i) => join(dir, 'Many', `m${String(i).padStart(4, '0')}.tdb`));
    await writeTree(dir, { ...Object.fromEntries(many.map((path, i) => [path.slice(dir.length + 1), tdb(i)])),
                           'Alpen.tdb': tdb(7), 'Brenner.tdb': tdb(9) });
    await page.evaluate(() => {
      const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, id: 'held', hidden: true });
      document.body.append(input);
    });
    await page.setFiles('#held', [join(dir, 'Alpen.tdb'), join(dir, 'Brenner.tdb')]);
    // The second choice, made as the first rows of the first are put in.
    await page.evaluate(() => {
      const table = document.getElementById('map-table');
      const observer = new MutationObserver(() => {
        if (!table.querySelector('tbody')) return;
        observer.disconnect();
        window.drawnThen = { rows: table.querySelectorAll('tbody tr').length, done: performance.getEntriesByName('velkin-done').length };
        const data = new DataTransfer();
        for (const file of document.getElementById('held').files) data.items.add(file);
        const input = document.getElementById('pick-files');
        input.files = data.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
      });
      observer.observe(table, { childList: true });
    });
    await chooseFiles(many);
    await page.waitFor(() => performance.getEntriesByName('velkin-done').length > 0 &&
                             performance.getEntriesByName('velkin-tiles').length > 0, undefined, RUN_TIMEOUT);
    // A few frames more, in which an old drawing would go on.
    await page.evaluate(() => new Promise((resolve) => {
      let frames = 5;
      const next = () => (--frames === 0 ? resolve() : requestAnimationFrame(next));
      requestAnimationFrame(next);
    }));
    const drawnThen = await page.evaluate(() => window.drawnThen);
    assert.ok(drawnThen.rows > 0 && drawnThen.rows < 3000 && drawnThen.done === 0, JSON.stringify(drawnThen));
    const got = await page.evaluate(shown);
    assert.equal(got.status, 'Checked 2 maps.');
    assert.deepEqual(got.rows, [row('Alpen.tdb', 7, '07 00'), row('Brenner.tdb', 9, '09 00')]);
    assert.deepEqual(got.clashes, []);
    assert.equal(got.output, velkinSays([['Alpen.tdb', '07 00'], ['Brenner.tdb', '09 00']]));
    assert.equal(await page.evaluate(() => performance.getEntriesByName('velkin-done').length), 1);
  });

  test('a 4 GiB sparse map chosen with "Choose files" gets its family ID', { timeout: TEST_TIMEOUT }, async () => {
    const big = join(dir, 'big.tdb');
    await writeFile(big, tdb(0xBEEF).subarray(0, 7));
    await truncate(big, 4 * 1024 ** 3);
    await writeFile(join(dir, 'notes.txt'), 'x');
    const got = await run(() => chooseFiles([big, join(dir, 'notes.txt')]));
    assert.deepEqual(got.rows, [row('big.tdb', 0xBEEF, 'EF BE')]);
    const expected = velkinSays([['big.tdb', 'EF BE'], ['notes.txt', null]]);
    assert.equal(got.output, expected);
    assertSaved(got, expected);
  });

  for (const [how, give] of [
    ['chosen with "Choose files"', chooseFiles],
    // What a real drop cannot show: a file removed mid-read.
    ['dropped by a script (disk-backed Files, no entries)', scriptMadeDrop],
  ]) {
    test(`a map removed after it was ${how} fails alone; every other map still gets its answer`,
      { timeout: TEST_TIMEOUT }, async (t) => {
        await writeTree(dir, REMOVED.files);
        // The reads are held on the page's thread (holdReads): in a page
        // whose work runs there, since it may start no worker.
        await openWithoutWorker(t);
        await page.evaluate(holdReads);
        const got = await run(async () => {
          await give(Object.keys(REMOVED.files).map((name) => join(dir, name)));
          await rm(join(dir, REMOVED.removed));
          await page.evaluate(() => window.letReadsGo());
        }, 'page');

        assert.equal(got.status, 'Checked 2 maps. 1 map could not be read.');
        assert.deepEqual(got.rows.map((r) => r.path), ['Alpen.tdb', 'Brenner.tdb', 'Cortina.tdb']);
        assert.deepEqual(got.rows[0], row('Alpen.tdb', 1, '01 00'));
        assert.match(got.rows[1].failed ?? `not failed: ${JSON.stringify(got.rows[1])}`,
                     /^Exception EFOpenError in module velkin at [0-9A-F]{8}\.\nCannot open file Brenner\.tdb\.$/);
        assert.deepEqual(got.rows[2], row('Cortina.tdb', 3, '03 00'));
        // And in a user's words, why.
        const report = await page.evaluate(() => document.querySelector('#map-table tr.failed td.report').textContent);
        assert.match(report, /^Could not be read: it (is not there: it was moved or removed, perhaps after it was chosen|may not be readable by you, or it was moved or removed after it was chosen)/);
        // The run ends at the failure; the names after it get a run of their own.
        assert.match(got.output, new RegExp('^' +
          escape(velkinSays([['Alpen.tdb', '01 00']]) + 'File Brenner.tdb\r\n') +
          'Exception EFOpenError in module velkin at [0-9A-F]{8}\\.\\nCannot open file Brenner\\.tdb\\.\\r\\n' +
          escape(velkinSays([['Cortina.tdb', '03 00'], ['notes.txt', null]])) + '$'));
        assertSaved(got, got.output);
      });
  }

  for (const [how, give, options] of [
    ['a real drop', dropFiles, needs('realDrop')],
    ['"Choose files"', chooseFiles, {}],
  ]) {
    test(`a second run (${how}) replaces all that the first showed`, { timeout: TEST_TIMEOUT, ...options }, async () => {
      await writeTree(dir, { 'Alpen.tdb': tdb(7), 'Dolomiten.tdb': tdb(7), 'notes.txt': 'x', 'Nordkapp.tdb': tdb(8) });
      const first = await run(() => give(['Alpen.tdb', 'Dolomiten.tdb', 'notes.txt'].map((name) => join(dir, name))));
      assert.equal(first.clashes.length, 1);

      const got = await run(() => give([join(dir, 'Nordkapp.tdb')]));
      assert.equal(await doneCount(), 2);
      assert.equal(got.status, 'Checked 1 map.');
      assert.deepEqual(got.clashes, []);
      assert.equal(got.noClash, 'No family ID clashes among 1 map.');
      assert.deepEqual(got.rows, [row('Nordkapp.tdb', 8, '08 00')]);
      assert.equal(got.others, '');
      const expected = velkinSays([['Nordkapp.tdb', '08 00']]);
      assert.equal(got.output, expected);
      assertSaved(got, expected);
    });
  }

  // Choices made while the velkin for the next one is still starting (as
  // it is just after a run): each run gets a velkin of its own, and the
  // page answers the last choice as if it were the only one.
  test('choices one right after another: the last is answered, as if alone', { timeout: TEST_TIMEOUT }, async () => {
    await writeTree(dir, { 'Alpen.tdb': tdb(7), 'Brenner.tdb': tdb(9), 'Nordkapp.tdb': tdb(8) });
    await page.evaluate(() => {
      const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, id: 'held', hidden: true });
      document.body.append(input);
    });
    await page.setFiles('#held', ['Alpen.tdb', 'Brenner.tdb', 'Nordkapp.tdb'].map((name) => join(dir, name)));
    await page.evaluate(async () => {
      const choose = (file) => {
        const data = new DataTransfer();
        data.items.add(file);
        document.getElementById('pick-files').files = data.files;
        document.getElementById('pick-files').dispatchEvent(new Event('change', { bubbles: true }));
      };
      const done = () => performance.getEntriesByName('velkin-done').length;
      const [first, second, third] = document.getElementById('held').files;
      choose(first);
      while (done() === 0) await new Promise((resolve) => setTimeout(resolve, 5));
      choose(second);
      await new Promise((resolve) => setTimeout(resolve, 0));
      choose(third);
    });
    await page.waitFor(() => performance.getEntriesByName('velkin-done').length >= 2, undefined, RUN_TIMEOUT);
    const got = await page.evaluate(shown);
    assert.equal(got.status, 'Checked 1 map.');
    assert.deepEqual(got.rows, [row('Nordkapp.tdb', 8, '08 00')]);
    assert.equal(got.output, velkinSays([['Nordkapp.tdb', '08 00']]));
  });

  for (const c of DROPS) {
    test(`a real drop: ${c.name}`, { timeout: TEST_TIMEOUT, ...needs('realDrop') }, async () => {
      await writeTree(dir, c.files);
      const got = await run(() => dropFiles(c.drop.map((name) => join(dir, name))));
      // Every file named with its whole path, none said to be missing.
      assert.equal(`${got.text}\n${got.output}`.match(/.*does not exist.*/g), null,
                   'the page says that a dropped file does not exist');
      assert.deepEqual(got.unread, []);
      assert.equal(got.status, c.status);
      assert.deepEqual(got.clashes, c.clashes);
      assert.deepEqual(got.rows, c.rows);
      assert.equal(got.others, c.others);
      assert.equal(got.output, velkinSays(c.answers));
      assertSaved(got, velkinSays(c.answers));
    });
  }

  // Two maps named osmmap.tdb (mkgmap's name for every map set's TDB file)
  // from two folders: both answered, each told apart by its place among
  // what was chosen or dropped, under a path that is plainly not a file's.
  for (const [how, give, options, verb] of [
    ['chosen with "Choose files"', chooseFiles, {}, 'chosen'],
    ['dropped', dropFiles, needs('realDrop'), 'dropped'],
  ]) {
    test(`two maps with one name from two folders, ${how}: both answered and told apart`,
      { timeout: TEST_TIMEOUT, ...options }, async () => {
        await writeTree(dir, { 'A/osmmap.tdb': tdb(1), 'A/notes.txt': 'x', 'B/osmmap.tdb': tdb(2).subarray(0, 7) });
        const got = await run(() => give(['A/osmmap.tdb', 'A/notes.txt', 'B/osmmap.tdb'].map((path) => join(dir, path))));
        assert.equal(got.status, 'Checked 2 maps.');
        assert.deepEqual(got.rows.map(({ which, ...rest }) => rest), [row('[1]/osmmap.tdb', 1, '01 00'), row('[3]/osmmap.tdb', 2, '02 00')]);
        assert.match(got.rows[0].which, new RegExp(`^Item 1 of the 3 ${verb}: 10 bytes, changed \\w`));
        // Chromium's drop calls the second "osmmap (1).tdb".
        assert.match(got.rows[1].which, new RegExp(`^Item 3 of the 3 ${verb}(, which the browser calls “osmmap \\(1\\)\\.tdb”)?: 7 bytes, changed \\w`));
        assert.deepEqual(got.clashes, []);
        const expected = velkinSays([['[1]/osmmap.tdb', '01 00'], ['[3]/osmmap.tdb', '02 00'], ['notes.txt', null]]);
        assert.equal(got.output, expected);
        assertSaved(got, expected);
      });
  }

  for (const [name, files, drop, rows, answers] of [
    ['two folders with one name', { 'A/maps/osmmap.tdb': tdb(1), 'B/maps/osmmap.tdb': tdb(2) }, ['A/maps', 'B/maps'],
     [row('[1]/maps/osmmap.tdb', 1, '01 00'), row('[2]/maps/osmmap.tdb', 2, '02 00')],
     [['[1]/maps/osmmap.tdb', '01 00'], ['[2]/maps/osmmap.tdb', '02 00']]],
    ['a file and a folder with one name', { 'A/maps': 'x', 'B/maps/osmmap.tdb': tdb(2) }, ['A/maps', 'B/maps'],
     [row('[2]/maps/osmmap.tdb', 2, '02 00')], [['[1]/maps', null], ['[2]/maps/osmmap.tdb', '02 00']]],
  ]) {
    test(`a real drop: ${name}, each answered`, { timeout: TEST_TIMEOUT, ...needs('realDrop') }, async () => {
      await writeTree(dir, files);
      const got = await run(() => dropFiles(drop.map((path) => join(dir, path))));
      assert.deepEqual(got.unread, []);
      assert.deepEqual(got.rows.map(({ which, ...rest }) => rest), rows);
      assert.equal(got.output, velkinSays(answers));
    });
  }

  // A drop of many files, and a second drop before the first's walk is
  // done: the first's progress never shows again.
  test('a second drop while the first is looked through: the last status is the final one',
    { timeout: TEST_TIMEOUT, ...needs('realDrop') }, async () => {
      const many = Object.fromEntries(Array.from({ length: 3000 }, (_, i) => [`Big/${i % 30}/m${i}.tdb`, tdb(i)]));
      await writeTree(dir, { ...many, 'Small/a.tdb': tdb(1), 'Small/b.tdb': tdb(2) });
      const done = await doneCount();
      await dropFiles([join(dir, 'Big')]);
      await new Promise((resolve) => setTimeout(resolve, 300));
      await dropFiles([join(dir, 'Small')]);
      await page.waitFor((n) => performance.getEntriesByName('velkin-done').length > n, done, RUN_TIMEOUT);
      // Longer than the page waits between two progress counts.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const got = await page.evaluate(shown);
      assert.equal(got.status, 'Checked 2 maps.');
      assert.deepEqual(got.rows, [row('Small/a.tdb', 1, '01 00'), row('Small/b.tdb', 2, '02 00')]);
    });

  // A computer's map folder and a device's Garmin folder: every map set,
  // from TDB files and images alike, the clash, the styles, the damaged
  // files, and velkin's own output, as ever, over every file.
  for (const [how, at, give, options] of [
    ['the folder holding both, chosen', (path) => `Mine/${path}`, () => chooseFolder(join(dir, 'Mine')), needs('folder')],
    ['both folders, dropped', (path) => path, () => dropFiles([join(dir, 'Computer'), join(dir, 'Garmin')]), needs('realDrop')],
    ['every file, chosen with "Choose files"', (path) => path.split('/').pop(),
     () => chooseFiles(Object.keys(computerAndDevice().files).map((path) => join(dir, path))), {}],
  ]) {
    test(`a computer's maps and a device's Garmin folder, ${how}`, { timeout: TEST_TIMEOUT, ...options }, async () => {
      const c = computerAndDevice(at);
      await writeTree(dir, computerAndDevice().files);
      await writeTree(join(dir, 'Mine'), computerAndDevice().files);
      const got = await run(give);
      assert.equal(got.status, c.status);
      assert.deepEqual(got.rows, c.rows);
      assert.deepEqual(got.clashes, c.clashes);
      assert.equal(got.others, c.others);
      assert.deepEqual(got.styles, c.styles);
      assert.deepEqual(got.damaged, c.damaged);
      assert.deepEqual(got.unread, []);
      assert.equal(got.output, velkinSays(c.answers));
      assertSaved(got, velkinSays(c.answers));
    });
  }

  // Where no worker starts, the page does the same work on its own thread.
  // There the reads can be counted too (countReads sees the page's own):
  // of a 16 GiB image whose directory and MPS lie at its start, the page
  // reads its first bytes and what its reader asks for, a few KiB.
  test('a page that may start no worker: maps answered alike, and of a 16 GiB sparse image a few KiB read',
    { timeout: TEST_TIMEOUT }, async (t) => {
      await writeTree(dir, MAPS.files);
      const paths = Object.keys(MAPS.files).map((path) => join(dir, path));
      const { saved, ...inWorker } = await run(() => chooseFiles(paths));
      await openWithoutWorker(t);
      const { saved: savedHere, ...here } = await run(() => chooseFiles(paths), 'page');
      assert.equal(here.status, MAPS.status);
      assert.deepEqual(here, inWorker);
      assert.deepEqual(savedHere, saved);
      const image = computerAndDevice().files['Garmin/gmapsupp.img'];
      const big = join(dir, 'gmapsupp.img');
      await writeFile(big, image);
      await truncate(big, 16 * 1024 ** 3);
      await page.evaluate(countReads);
      const got = await run(() => chooseFiles([big]), 'page');
    assert.deepEqual(got.rows.map(({ path, name, id, product }) => [path, name, id, product]), [['gmapsupp.img', 'Topo Alps', '1234', '1']]);
    const read = await page.evaluate(() => window.bytesRead);
    t.diagnostic(`${read} bytes read of a 16 GiB image`);
    assert.ok(read <= 32 * 1024, `read ${read} bytes of a 16 GiB image`);
  });

  // A map set as large as mkgmap makes them (3,400 routable tiles): its
  // directory of 17,002 entries, 8.5 MiB, is read a megabyte a round.
  test('a 2.2 GB sparse image of 3,400 tiles and 128 KiB blocks chosen: its map set', { timeout: TEST_TIMEOUT }, async () => {
    const big = join(dir, 'gmapsupp.img');
    const { entries } = await writeBigImage(big, { tiles: 3400 });
    assert.equal(entries, 17_002);
    const got = await run(() => chooseFiles([big]));
    const { family, product, name } = BIG_IMAGE;
    assert.deepEqual(got.damaged, []);
    assert.deepEqual(got.rows, [{ ...imageRow('gmapsupp.img', family, product, name, 3400), detail: '3,400 tiles' }]);
    assert.equal(got.output, velkinSays([['gmapsupp.img', null]]));
  });

  // What a drop hands over that no map can be made of: each is named with
  // what is true of it, and the rest answered.
  test('a real drop of a file that is not there: velkin says so, as it would on a disk',
    { timeout: TEST_TIMEOUT, ...needs('realDrop') }, async () => {
      await writeTree(dir, { 'here.tdb': tdb(5) });
      const got = await run(() => dropFiles([join(dir, 'gone.tdb'), join(dir, 'here.tdb')]));
      assert.equal(got.status, 'Checked 1 map.');
      assert.equal(got.others, 'Not listed: 1 file not there.');
      assert.deepEqual(got.rows, [row('here.tdb', 5, '05 00')]);
      assert.equal(got.output, BANNER + 'File gone.tdb does not exist\r\n' + velkinSays([['here.tdb', '05 00']]).slice(BANNER.length));
      const alone = await run(() => dropFiles([join(dir, 'gone.tdb')]));
      assert.equal(alone.status, '1 file is not there: see velkin\'s output below.');
    });

  test('a real drop of a folder holding a name that is not UTF-8: that name is named, the rest answered',
    { timeout: TEST_TIMEOUT, ...needs('realDrop') }, async () => {
      await writeTree(dir, { 'Lat/a.tdb': tdb(1), 'Lat/z.tdb': tdb(2) });
      // mäp.tdb in Latin-1.
      await writeFile(Buffer.concat([Buffer.from(join(dir, 'Lat', 'm')), Buffer.from([0xE4]), Buffer.from('p.tdb')]), tdb(3));
      const got = await run(() => dropFiles([join(dir, 'Lat')]));
      assert.deepEqual(got.rows, [row('Lat/a.tdb', 1, '01 00'), row('Lat/z.tdb', 2, '02 00')]);
      assert.deepEqual(got.unread, ['Lat/: an item in it has a name that the browser cannot read (one not in UTF-8, say), so it would not hand it over.']);
    });

  test('a real drop of a folder holding a unix socket named x.tdb: shown as what the page can know, a file of no bytes',
    { timeout: TEST_TIMEOUT, ...needs('realDrop') }, async () => {
      await writeTree(dir, { 'Sock/a.tdb': tdb(1) });
      const server = createServer();
      await new Promise((resolve) => server.listen(join(dir, 'Sock', 'x.tdb'), resolve));
      try {
        const got = await run(() => dropFiles([join(dir, 'Sock')]));
        assert.deepEqual(got.rows, [row('Sock/a.tdb', 1, '01 00'),
          { ...row('Sock/x.tdb', 0, '00 00'), which: 'No bytes: an empty file, or one that is not a plain file (a socket or a pipe, say)' }]);
      } finally {
        server.close();
      }
    });

  // Chromium's file system handles leave such names out without a word;
  // its entries, which work over http, list them.
  test('a real drop of a folder of names that Windows does not allow: every one answered',
    { timeout: TEST_TIMEOUT, ...needs('realDrop'), ...(origin === 'file' ? { skip: 'a file:// page has Chromium\'s handles alone, which leave these names out (the README says so)' } : {}) },
    async () => {
      const names = ['a?.tdb', 'co:lon.tdb', 'back\\slash.tdb', ' lead.tdb', '..tdb', 'tab\there.tdb'];
      // Not a map's name to velkin: its extension ends in a space.
      const other = 'trail.tdb ';
      await writeTree(dir, Object.fromEntries([...names, other].map((name, i) => [`Odd/${name}`, tdb(i + 1)])));
      const got = await run(() => dropFiles([join(dir, 'Odd')]));
      assert.deepEqual(got.unread, []);
      assert.deepEqual(got.rows.map((r) => r.path).sort(), names.map((name) => `Odd/${name}`).sort());
      assert.ok(got.output.includes(`File Odd/${other}\r\n  is not a TDB file.\r\n`));
    });

  // A drag without files, from another program or from the page itself:
  // the results stay. Said beside them for the first, not for the second.
  const NO_FILES = 'That drop brought no files, so nothing here changed. If you dropped files, this browser did ' +
                   'not hand them to the page: use “Choose a folder” or “Choose files” above instead.';
  const scriptDrop = (type, data, from) => page.evaluate(([t, d, f]) => {
    const source = f ? document.querySelector(f) : null;
    source?.dispatchEvent(new DragEvent('dragstart', { bubbles: true }));
    const transfer = new DataTransfer();
    transfer.setData(t, d);
    document.querySelector('#maps').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    source?.dispatchEvent(new DragEvent('dragend', { bubbles: true }));
  }, [type, data, from]);
  for (const [how, drag, note, options] of [
    ['some words, dropped by a script', () => scriptDrop('text/plain', 'a few words'), NO_FILES, {}],
    ['a link, dropped by a script', () => scriptDrop('text/uri-list', 'https://example.invalid/map'), NO_FILES, {}],
    ['the page\'s own "Save as .txt" link, by a script', () => scriptDrop('text/uri-list', 'blob:x', '#save'), '', {}],
    ['some words from another program, a real drop', async () => {
      const point = await page.evaluate(() => ({ x: Math.round(innerWidth / 2), y: Math.round(innerHeight / 2) }));
      await page.dropData([{ mimeType: 'text/plain', data: 'a few words' }], point);
    }, NO_FILES, needs('realDrop')],
    ['the page\'s own "Save as .txt" link dragged a little way', () => page.dragWithin('#save', '#copy'), '', needs('dragWithin')],
    ['the page\'s own output dragged a little way', () => page.dragWithin('#velkin-output', '#clashes'), '', needs('dragWithin')],
  ]) {
    test(`a drag that brings no files leaves the results: ${how}`, { timeout: TEST_TIMEOUT, ...options }, async () => {
      await writeTree(dir, { 'one.tdb': tdb(1), 'two.tdb': tdb(1) });
      const before = await run(() => chooseFiles(['one.tdb', 'two.tdb'].map((path) => join(dir, path))));
      await drag();
      await new Promise((resolve) => setTimeout(resolve, 300));
      const { saved, text, dropNote, ...kept } = before;
      const { text: after, dropNote: note_, ...got } = await page.evaluate(shown);
      assert.deepEqual(got, kept);
      assert.equal(after.replace(note_, ''), text);
      assert.equal(note_, note);
      assert.equal(await doneCount(), 1);
    });
  }

  test('"Save as .txt" gives velkin\'s output byte for byte, CR LF and UTF-8 names included, in velkin.txt',
    { timeout: TEST_TIMEOUT, ...needs('save') }, async () => {
      await writeTree(dir, { 'Česko.tdb': tdb(6324), '地図.txt': 'x' });
      const got = await run(() => chooseFiles([join(dir, 'Česko.tdb'), join(dir, '地図.txt')]));
      assert.deepEqual(got.saved, { name: 'velkin.txt', bytes: Buffer.from(velkinSays([['Česko.tdb', 'B4 18'], ['地図.txt', null]])) });
    });

  // The link's file is made once the answer is drawn, or as it is used:
  // here the answer's frame never comes (as in a tab out of sight), and
  // the link is used after a first run has given it a file of its own.
  test('"Save as .txt" used before the answer is drawn gives this run\'s output, not the last one\'s',
    { timeout: TEST_TIMEOUT, ...needs('save') }, async () => {
      await writeTree(dir, { 'Alpen.tdb': tdb(7), 'Nordkapp.tdb': tdb(8) });
      await run(() => chooseFiles([join(dir, 'Alpen.tdb')]));
      // The page's frame callbacks are held back until the link is used.
      await page.evaluate(() => {
        window.frameNow = window.requestAnimationFrame;
        window.requestAnimationFrame = () => 0;
      });
      const done = await doneCount();
      await chooseFiles([join(dir, 'Nordkapp.tdb')]);
      await page.waitFor((n) => performance.getEntriesByName('velkin-done').length > n, done, RUN_TIMEOUT);
      await page.evaluate(() => { window.requestAnimationFrame = window.frameNow; });
      assert.deepEqual(await page.save('#save'), { name: 'velkin.txt', bytes: Buffer.from(velkinSays([['Nordkapp.tdb', '08 00']])) });
    });

  const chooseClash = async () => {
    await writeTree(dir, { 'one.tdb': tdb(1), 'two.tdb': tdb(1), 'two.img': 'x' });
    const got = await run(() => chooseFiles(['one.tdb', 'two.tdb', 'two.img'].map((name) => join(dir, name))));
    assert.equal(got.clashes.length, 1);
  };

  test('nothing leaves the page or stays behind: the server is asked for the page alone, nothing stored',
    { timeout: TEST_TIMEOUT }, async () => {
      await chooseClash();
      // Once, and nothing else (no icon either).
      assert.deepEqual(shared.server.requests, origin === 'http' ? [`GET ${shared.server.path}`] : []);
      // Nor did the page fetch anything, as it sees it itself.
      assert.deepEqual(await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name)), []);
      assert.deepEqual(await page.evaluate(async () => ({
        cookie: document.cookie,
        localStorage: localStorage.length,
        sessionStorage: sessionStorage.length,
        indexedDB: (await indexedDB.databases()).length,
      })), { cookie: '', localStorage: 0, sessionStorage: 0, indexedDB: 0 });
    });

  test('nothing leaves the page: the browser itself makes no request but for the page',
    { timeout: TEST_TIMEOUT, ...needs('requests') }, async () => {
      await chooseClash();
      const pageUrl = origin === 'http' ? shared.server.url : pathToFileURL(PAGE).href;
      const local = (url) => url === pageUrl || /^(data|blob):/.test(url);
      assert.deepEqual(page.requests().filter((url) => !local(url)), []);
    });

  const CHOOSERS = [['Choose a folder', 'pick-folder'], ['Choose files', 'pick-files']];

  test('the choosers are labelled "Choose a folder" and "Choose files"', { timeout: TEST_TIMEOUT }, async () => {
    for (const [name, id] of CHOOSERS) {
      assert.equal(await page.evaluate((text) => [...document.querySelectorAll('label')]
        .filter((label) => label.textContent.trim() === text).map((label) => label.control?.id).join(), name), id);
    }
  });

  test('assistive technology gets the choosers as buttons named "Choose a folder" and "Choose files"',
    { timeout: TEST_TIMEOUT, ...needs('accessibleName') }, async () => {
      for (const [name, id] of CHOOSERS) assert.equal(await page.named('button', name), id);
    });

  // Long names with no spaces, in a folder or chosen as files: at 360 px
  // the page wraps them and never scrolls sideways.
  const folder = 'OpenStreetMap_Topographic_Contours_Europe_Alps_2026_Edition_Version_4_Final';
  const name = 'Garmin_Map_With_A_Very_Long_File_Name_Without_Any_Spaces_In_It_0123456789';
  for (const [how, give, options] of [
    ['in a folder', () => chooseFolder(join(dir, 'Maps')), needs('narrow', 'folder')],
    ['chosen as files', () => chooseFiles([`${name}.tdb`, `${name}_copy.tdb`, `${name}.img`].map((n) => join(dir, 'Maps', folder, n))),
     needs('narrow')],
  ]) {
    test(`a narrow screen never scrolls sideways, long names ${how}`, { timeout: TEST_TIMEOUT, ...options }, async () => {
      await page.setViewport(360, 740);
      assert.equal(await page.evaluate(() => innerWidth), 360);
      await writeTree(join(dir, 'Maps'), {
        [`${folder}/${name}.tdb`]: tdb(6324),
        [`${folder}/${name}_copy.tdb`]: tdb(6324),
        [`${folder}/${name}.img`]: 'x',
      });
      const got = await run(give);
      assert.equal(got.clashes.length, 1);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 360);
    });
  }
}

before(async () => {
  await access(PAGE).catch(() => {
    throw new Error(`No page at ${PAGE}: build it with cmake --preset wasm && cmake --build --preset wasm`);
  });
});

for (const engineName of ENGINES) {
  describe(engineName, () => {
    const shared = {};
    before(async () => {
      shared.server = await servePage(PAGE);
      shared.engine = await launch(engineName);
    }, { timeout: HOOK_TIMEOUT });
    // The server goes even if the browser will not: left open, it would
    // keep the run from ending.
    after(async () => {
      try {
        await shared.engine?.close();
      } finally {
        await shared.server?.close();
      }
    }, { timeout: HOOK_TIMEOUT });

    for (const origin of ORIGINS) {
      describe(`from ${origin}`, () => pageTests(engineName, origin, shared));
    }
  });
}
