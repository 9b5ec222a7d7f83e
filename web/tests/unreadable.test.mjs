// Maps that the user may not read, in Chromium and Firefox ESR run as an
// unprivileged user (root, as the tests run, reads every file): each is
// named with what may be the cause, never counted as checked, and every
// other map is answered. The page comes from a server of the test's own,
// since that user may not read the build tree.
//
//   node --test tests/unreadable.test.mjs    (from web/, as root)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { access, chmod, mkdir, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, FIREFOX, makeTempDir, removeTempDir } from './browser.mjs';
import { asUser, launch } from './engines.mjs';
import { servePage } from './serve.mjs';
import { row, shown, tdb, velkinSays } from './fixtures.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const PAGE = process.env.VELKIN_PAGE ? resolve(process.env.VELKIN_PAGE) : resolve(WEB, '../build/wasm/velkin.html');
const NOBODY = 65534;
const RUN_TIMEOUT = 10_000;
const TEST_TIMEOUT = 60_000;
const HOOK_TIMEOUT = 90_000;

const asRoot = process.getuid?.() === 0;
const NOT_READABLE = /^Could not be read: it may not be readable by you, or it was moved or removed after it was chosen, or another program holds it\. velkin says: Exception EFOpenError in module velkin at [0-9A-F]{8}\.\nCannot open file Maps\/locked\.tdb\.$/;

for (const [engineName, binary, canDrop] of [['chromium', CHROMIUM, true], ['firefox', FIREFOX, false]]) {
  describe(`${engineName}, run as a user who may not read every map`, { skip: asRoot ? false : 'needs root, to run the browser as another user' }, () => {
    let dir;
    let engine;
    let server;
    let page;
    before(async () => {
      await access(PAGE);
      dir = await makeTempDir();
      await chmod(dir, 0o755);
      const maps = join(dir, 'Maps');
      await mkdir(join(maps, 'Private'), { recursive: true });
      await writeFile(join(maps, 'open.tdb'), tdb(1234));
      await writeFile(join(maps, 'locked.tdb'), tdb(5678), { mode: 0o000 });
      await chmod(join(maps, 'locked.tdb'), 0o000);
      await writeFile(join(maps, 'Private', 'hidden.tdb'), tdb(9));
      await chmod(join(maps, 'Private'), 0o700);
      const wrapperDir = join(dir, 'browser');
      await mkdir(wrapperDir);
      server = await servePage(PAGE);
      engine = await launch(engineName, { executablePath: await asUser(binary, NOBODY, wrapperDir) });
      page = await engine.open();
      await page.goto(server.url);
    }, { timeout: HOOK_TIMEOUT });
    after(async () => {
      try {
        await page?.close();
        await engine?.close();
      } finally {
        await server?.close();
        if (dir) await removeTempDir(dir);
      }
    }, { timeout: HOOK_TIMEOUT });

    async function run(action) {
      const done = await page.evaluate(() => performance.getEntriesByName('velkin-done').length);
      await action();
      await page.waitFor((n) => performance.getEntriesByName('velkin-done').length > n, done, RUN_TIMEOUT);
      return page.evaluate(shown);
    }

    test('chosen with "Choose files": the map it may not read is named, not counted as checked', { timeout: TEST_TIMEOUT }, async () => {
      const got = await run(() => page.setFiles('#pick-files', [join(dir, 'Maps', 'locked.tdb'), join(dir, 'Maps', 'open.tdb')]));
      assert.equal(got.status, 'Checked 1 map. 1 map could not be read.');
      assert.equal(got.rows.length, 2);
      assert.match(got.rows[0].failed ?? JSON.stringify(got.rows[0]), /^Exception EFOpenError in module velkin at [0-9A-F]{8}\.\nCannot open file locked\.tdb\.$/);
      assert.deepEqual(got.rows[1], row('open.tdb', 1234, 'D2 04'));
      const report = await page.evaluate(() => document.querySelector('#map-table tr.failed td.report').textContent);
      assert.match(report, /^Could not be read: it may not be readable by you, or it was moved or removed after it was chosen, or another program holds it\. velkin says: /);
    });

    test('a folder dropped: the map and the folder it may not read are named, the rest answered',
      { timeout: TEST_TIMEOUT, skip: canDrop ? false : 'only Chromium\'s CDP makes a drop of files from disk' }, async () => {
        const got = await run(() => page.dropFiles([join(dir, 'Maps')], { x: 300, y: 300 }));
        assert.equal(got.status, 'Checked 1 map. 1 map could not be read.');
        assert.deepEqual(got.unread, ['Maps/Private/: it may not be readable by you.']);
        assert.match(await page.evaluate(() => document.querySelector('#map-table tr.failed td.report').textContent), NOT_READABLE);
        assert.deepEqual(got.rows[1], row('Maps/open.tdb', 1234, 'D2 04'));
        assert.match(got.output, new RegExp('^' + velkinSays([]).replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + 'File Maps/locked\\.tdb\r\n'));
      });
  });
}
