// Files and folders dragged onto the page as a person drags them from a
// file manager: a real X11 drag (Xvfb, a GTK window offering text/uri-list,
// xdotool's pointer) onto Chromium, Firefox ESR and WebKitGTK, each shown
// on that display, with the page opened from file:// and from a server.
// A drop made by script carries no real files or entries, so it cannot
// show what a browser really hands a page; this does.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { access } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { MAPS, computerAndDevice, row, shown, tdb, underMaps, velkinSays, writeTree } from './fixtures.mjs';
import { servePage } from './serve.mjs';
import {
  drag, launchChromium, launchFirefox, launchWebKit, pageCentre, sleep, startDragSource, startX, within,
} from './x11.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const PAGE = process.env.VELKIN_PAGE ? resolve(process.env.VELKIN_PAGE) : resolve(WEB, '../build/wasm/velkin.html');

// Every wait is bounded, so a drag that goes nowhere fails in seconds.
const LAUNCH_TIMEOUT = 90_000;
const RUN_TIMEOUT = 15_000;
const TEST_TIMEOUT = 60_000;

// The browser on the left of the screen, the window to drag from on its
// right, apart, as on a desktop.
const BROWSER_AT = { x: 0, y: 0, width: 1000, height: 800 };
const SOURCE_AT = { x: 1100, y: 100, width: 200, height: 200 };

// What is dragged: `files` written under a folder of the test's own,
// `drag` the paths (under it) that the drag carries. Spaces and letters
// beyond ASCII in names are percent-encoded in the drag's file:// URIs.
const CASES = [
  {
    name: 'a folder of nested folders holding a clash, dragged as the folder itself',
    ...MAPS,
    files: underMaps(),
    drag: [MAPS.folder],
  },
  {
    name: 'loose files, maps and a note, dragged together',
    files: {
      'Loose/Alpen.tdb': tdb(7),
      'Loose/Dolomiten Süd.tdb': tdb(7),
      'Loose/Nordkapp.TDB': tdb(8),
      'Loose/notes.txt': 'x',
    },
    drag: ['Loose/Alpen.tdb', 'Loose/Dolomiten Süd.tdb', 'Loose/Nordkapp.TDB', 'Loose/notes.txt'],
    answers: [['Alpen.tdb', '07 00'], ['Dolomiten Süd.tdb', '07 00'], ['Nordkapp.TDB', '08 00'], ['notes.txt', null]],
    rows: [row('Alpen.tdb', 7, '07 00'), row('Dolomiten Süd.tdb', 7, '07 00'), row('Nordkapp.TDB', 8, '08 00')],
    status: 'Checked 3 maps.',
    others: 'Not listed: 1 other file.',
    clashes: [{ heading: 'Family ID 7 (07 00): 2 maps', paths: ['Alpen.tdb', 'Dolomiten Süd.tdb'] }],
  },
  {
    // mkgmap names every map set's TDB file osmmap.tdb.
    name: 'two maps with one name, two folders with one name and a file of that name too, dragged together',
    files: {
      'Alike/A/osmmap.tdb': tdb(1),
      'Alike/B/osmmap.tdb': tdb(2).subarray(0, 7),
      'Alike/C/maps/x.tdb': tdb(3),
      'Alike/D/maps/y.tdb': tdb(4),
      'Alike/E/maps': 'x',
    },
    drag: ['Alike/A/osmmap.tdb', 'Alike/B/osmmap.tdb', 'Alike/C/maps', 'Alike/D/maps', 'Alike/E/maps'],
    answers: [['[1]/osmmap.tdb', '01 00'], ['[2]/osmmap.tdb', '02 00'], ['[3]/maps/x.tdb', '03 00'], ['[4]/maps/y.tdb', '04 00'],
              ['[5]/maps', null]],
    rows: [row('[1]/osmmap.tdb', 1, '01 00'), row('[2]/osmmap.tdb', 2, '02 00'),
           row('[3]/maps/x.tdb', 3, '03 00'), row('[4]/maps/y.tdb', 4, '04 00')],
    // Less when each changed, and the name Chromium made for the second.
    which: ['Item 1 of the 5 dropped: 10 bytes', 'Item 2 of the 5 dropped: 7 bytes',
            'Item 3 of the 5 dropped: 10 bytes', 'Item 4 of the 5 dropped: 10 bytes'],
    status: 'Checked 4 maps.',
    others: 'Not listed: 1 other file.',
    clashes: [],
  },
  {
    name: "a computer's map folder and a device's Garmin folder, dragged together",
    ...computerAndDevice(),
    drag: ['Computer', 'Garmin'],
  },
];

// What each engine hands a page for a drag of files from another program,
// found by dragging: Chromium and Firefox give Files (Chromium's entries
// fail on a file:// page, its file system handles work; Firefox has
// entries only). WebKitGTK gives only text/uri-list, which it empties for
// file: URIs, and text/html: the page cannot read what was dropped, and
// must stay and say what to do instead.
const ENGINES = [
  { name: 'Chromium', launch: launchChromium, bringsFiles: true },
  { name: 'Firefox', launch: launchFirefox, bringsFiles: true },
  {
    name: 'WebKitGTK',
    launch: launchWebKit,
    bringsFiles: false,
    why: 'WebKitGTK hands a page no Files for a drag from another program, only text/uri-list (empty) ' +
         'and text/html, so no page can read what is dropped on it',
  },
];

let x;
let server;
let dir;
const ORIGINS = [
  { name: 'file://', url: () => pathToFileURL(PAGE).href },
  { name: 'http://127.0.0.1', url: () => server.url },
];

before(async () => {
  await access(PAGE).catch(() => {
    throw new Error(`No page at ${PAGE}: build it with cmake --preset wasm && cmake --build --preset wasm`);
  });
  x = await startX();
  // Under the display's folder, which goes with it even when the run is cut short.
  dir = join(x.dir, 'dragged');
  for (const c of CASES) await writeTree(dir, c.files);
  server = await servePage(PAGE);
});

after(async () => {
  await server?.close();
  await x?.stop();
});

// Opens the page afresh, marked so that a test can tell whether the same
// document is still there after the drop, and noting the types of each
// drop that reaches it (reading them changes nothing).
async function open(browser, url) {
  await browser.goto(url);
  await browser.evaluate(() => {
    window.sameDocument = true;
    window.dropsSeen = [];
    addEventListener('drop', (event) => window.dropsSeen.push([...event.dataTransfer.types]), true);
  });
}

// Drags `paths` from the drag source onto the middle of the page, and
// waits until the source has seen the drag end.
async function dragOnto(browser, paths) {
  const source = await startDragSource(x, paths, SOURCE_AT);
  try {
    const to = await pageCentre(browser);
    await drag(x, source, to.x, to.y);
    await source.ended().catch(() => {});  // the test's own checks say what went wrong
    return source;
  } finally {
    // Its events are kept; the window goes.
    await source.stop();
  }
}

async function waitFor(browser, fn, what) {
  const until = Date.now() + RUN_TIMEOUT;
  while (!(await browser.evaluate(fn))) {
    if (Date.now() > until) throw new Error(`${what}: not within ${RUN_TIMEOUT} ms`);
    await sleep(100);
  }
}

// Runs `check`; if it fails, adds what the drag and the page did, and a
// picture of the screen, to the error.
async function explained(t, browser, source, check) {
  try {
    await check();
  } catch (error) {
    const shot = join(tmpdir(), `velkin-real-drop-${process.pid}-${t.name.replace(/[^\w]+/g, '-').slice(0, 80)}.png`);
    const [drops, page] = await Promise.all([
      within(browser.evaluate(() => (window.sameDocument
        ? { types: window.dropsSeen, status: document.getElementById('status')?.textContent }
        : 'the page was left')), 5_000, 'the page').catch((e) => String(e)),
      within(browser.url(), 5_000, 'the page').catch((e) => String(e)),
      within(x.screenshot(shot), 5_000, 'a screenshot').catch(() => {}),
    ]);
    error.message += `\n  the drag source said: ${JSON.stringify(source?.events())}` +
                     `\n  drops that reached the page (their types), and its status: ${JSON.stringify(drops)}` +
                     `\n  the page: ${page}\n  the screen: ${shot}`;
    throw error;
  }
}

for (const engine of ENGINES) {
  describe(engine.name, { timeout: LAUNCH_TIMEOUT + ORIGINS.length * CASES.length * TEST_TIMEOUT }, () => {
    let browser;
    before(async () => {
      browser = await within(engine.launch(x, BROWSER_AT), LAUNCH_TIMEOUT, `starting ${engine.name}`);
    }, { timeout: LAUNCH_TIMEOUT + 5_000 });
    after(async () => {
      await browser?.close();
    });

    for (const origin of ORIGINS) {
      for (const c of CASES) {
        test(`${engine.name}, page from ${origin.name}: ${c.name}: every path, the clash and velkin's output`,
          { timeout: TEST_TIMEOUT, skip: !engine.bringsFiles && engine.why }, async (t) => {
            await open(browser, origin.url());
            const source = await dragOnto(browser, c.drag.map((path) => join(dir, path)));
            await explained(t, browser, source, async () => {
              await waitFor(browser, () => performance.getEntriesByName('velkin-done').length > 0,
                            'velkin\'s run after the drop');
              const got = await browser.evaluate(shown);
              assert.deepEqual(got.unread, [], 'nothing dropped goes unread');
              assert.doesNotMatch(got.output, /does not exist/);
              assert.equal(got.status, c.status);
              assert.deepEqual(got.clashes, c.clashes);
              assert.deepEqual(got.rows.map(({ which, ...rest }) => rest), c.rows);
              assert.deepEqual(got.rows.map(({ which }) => which?.replace(/, which the browser calls “[^”]*”/, '')
                .replace(/, changed .*/, '')), c.which ?? c.rows.map(() => undefined));
              assert.equal(got.others, c.others);
              assert.deepEqual(got.styles, c.styles ?? []);
              assert.deepEqual(got.damaged, c.damaged ?? []);
              assert.equal(got.output, velkinSays(c.answers));
              assert.ok(got.sections.output);
            });
          });

        if (!engine.bringsFiles) {
          test(`${engine.name}, page from ${origin.name}: ${c.name}: the page stays and says what to do instead`,
            { timeout: TEST_TIMEOUT }, async (t) => {
              const url = origin.url();
              await open(browser, url);
              const source = await dragOnto(browser, c.drag.map((path) => join(dir, path)));
              await explained(t, browser, source, async () => {
                // Either the page says what to do, or the browser has left it.
                await waitFor(browser, () => !window.sameDocument || /Choose a folder/.test(
                  document.getElementById('drop-note').textContent), 'the page saying what to do after the drop');
                assert.equal(await browser.url(), url);
                const got = await browser.evaluate(() => ({
                  sameDocument: window.sameDocument === true,
                  location: location.href,
                  choosers: ['pick-folder', 'pick-files'].map((id) => document.getElementById(id)?.id ?? null),
                  status: document.getElementById('drop-note').textContent,
                  outputShown: !document.getElementById('output').hidden,
                }));
                assert.ok(got.sameDocument, 'the page that was dropped on is still there, not reloaded');
                assert.equal(got.location, url);
                assert.deepEqual(got.choosers, ['pick-folder', 'pick-files']);
                assert.equal(got.outputShown, false);
                assert.match(got.status, /Choose a folder/);
              });
            });
        }
      }
    }
  });
}
