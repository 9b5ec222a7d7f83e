// Giving a map set of a clash a family ID of its own, in the page as
// shipped: the copies it saves are mkgmap's own build with that ID, byte
// for byte; dropped in place of the originals, the clash is gone; the
// originals are never written. From file://, as a user opens the page.
//
//   node --test tests/resolve.test.mjs                          (from web/)
//   VELKIN_ENGINES=firefox node --test tests/resolve.test.mjs   (one engine)
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { access, readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { CANNOT, ENGINE_NAMES, launch, makeTempDir, removeTempDir } from './engines.mjs';
import { made, shown, writeTree } from './fixtures.mjs';
import { servePage } from './serve.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const PAGE = process.env.VELKIN_PAGE ? resolve(process.env.VELKIN_PAGE) : resolve(WEB, '../build/wasm/velkin.html');
const ENGINES = process.env.VELKIN_ENGINES ? process.env.VELKIN_ENGINES.split(',') : ENGINE_NAMES;

// Every wait is bounded, so a page that hangs fails in seconds.
const RUN_TIMEOUT = 10_000;
const TEST_TIMEOUT = 90_000;
const HOOK_TIMEOUT = 90_000;

// One map set built by mkgmap with the clock pinned: 1234-1 is Topo Alps
// (family 1234, product 1), 4321-1 the same build with family 4321.
const build = (ids, end) => made(`changed/${ids}.${end}`);

// An image holding Topo Alps (1234/1) and Topo Alps Winter (1234/2): the clash.
const WINTER = made('img/two-products.img');

// The copies that giving Topo Alps family 4321 must save, by the path the
// page names the original with: mkgmap's build with 4321, or, for the
// image that also holds Topo Alps Winter, none (it is checked by dropping
// it again).
function layouts() {
  const computer = {
    'Computer/Topo Alps/osmmap.tdb': ['1234-1', 'tdb'],
    'Computer/Topo Alps/osmmap.mdx': ['1234-1', 'mdx'],
    'Computer/Topo Alps/styles.typ': ['1234-1', 'typ'],
    'Computer/Topo Alps.gmap/Info.xml': ['1234-1', 'xml'],
    'Computer/Topo Alps.gmap/Product1/osmmap.tdb': ['1234-1', 'tdb'],
    'Garmin/gmapsupp.img': ['1234-1', 'img'],
  };
  const files = (tree) => ({
    ...Object.fromEntries(Object.entries(tree).map(([path, [ids, end]]) => [path, build(ids, end)])),
    [Object.keys(tree).find((p) => p.endsWith('gmapsupp.img')).replace('gmapsupp.img', 'gmapsupp1.img')]: WINTER,
  });
  const oracle = (tree, at) => Object.fromEntries(Object.entries(tree).map(([path, [, end]]) => [at(path), build('4321-1', end)]));
  // Files chosen alone have no folders: one of each.
  const flat = {
    'osmmap.tdb': ['1234-1', 'tdb'], 'osmmap.mdx': ['1234-1', 'mdx'], 'styles.typ': ['1234-1', 'typ'],
    'Info.xml': ['1234-1', 'xml'], 'gmapsupp.img': ['1234-1', 'img'],
  };
  return [
    { how: 'a computer\'s folder and a device\'s, chosen as one folder', needs: 'folder', files: files(computer),
      choose: 'folder', at: (path) => `Maps/${path}`, expected: oracle(computer, (path) => `Maps/${path}`),
      winter: 'Maps/Garmin/gmapsupp1.img' },
    { how: 'their files chosen alone', files: files(flat), choose: 'files', at: (path) => path,
      expected: oracle(flat, (path) => path), winter: 'gmapsupp1.img' },
  ];
}

// Reads what the resolve panels show.
function panel() {
  const all = (selector, within = document) => [...within.querySelectorAll(selector)];
  return {
    gives: all('#clash-list button.give').map((b) => b.textContent),
    why: all('.resolve-form .why').map((p) => p.textContent).filter(Boolean),
    invalid: all('.resolve-form input[aria-invalid=true]').length,
    value: document.querySelector('.resolve-form input')?.value ?? null,
    copies: all('.copy-list li').map((li) => ({
      path: li.querySelector('.path')?.textContent ?? li.querySelector('label')?.textContent,
      text: li.textContent,
      save: li.querySelector('a.save-copy')?.dataset.path ?? null,
      hidden: li.querySelector('a.save-copy')?.hidden ?? null,
    })),
    saveAll: document.querySelector('.resolve-form .save-all')?.textContent ?? null,
    resolved: document.getElementById('resolved').hidden ? null : document.getElementById('resolved').textContent,
    focused: document.activeElement?.id ?? null,
  };
}

function engineTests(engineName, shared) {
  const cannot = CANNOT[engineName];
  const needs = (...abilities) => {
    const reasons = abilities.filter((ability) => cannot[ability]).map((ability) => cannot[ability]);
    return reasons.length > 0 ? { skip: reasons.join('; ') } : {};
  };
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

  const doneCount = () => page.evaluate(() => performance.getEntriesByName('velkin-done').length);
  async function run(action) {
    const done = await doneCount();
    await action();
    await page.waitFor((n) => performance.getEntriesByName('velkin-done').length > n, done, RUN_TIMEOUT);
    return page.evaluate(shown);
  }
  // Chooses `files` (path: bytes) as written under `root`: the folder
  // `Maps` whole, or each file alone.
  async function choose(root, files, how) {
    await writeTree(join(root, 'Maps'), files);
    if (how === 'folder') return run(() => page.setFiles('#pick-folder', [join(root, 'Maps')]));
    return run(() => page.setFiles('#pick-files', Object.keys(files).map((path) => join(root, 'Maps', path))));
  }

  // Opens the control named `name`, types `id` and asks for the copies;
  // waits for the list of copies or the reason it was refused.
  async function give(name, id) {
    await page.evaluate((label) => {
      const button = [...document.querySelectorAll('button.give')].find((b) => b.textContent === label);
      if (!button) throw new Error(`no button ${label}`);
      if (button.getAttribute('aria-expanded') !== 'true') button.click();
    }, name);
    await page.evaluate((typed) => {
      const form = [...document.querySelectorAll('.resolve-form')].find((f) => !f.hidden);
      form.querySelector('input').value = typed;
      form.querySelector('input').dispatchEvent(new Event('input', { bubbles: true }));
      form.requestSubmit();
    }, id);
    await page.waitFor(() => {
      const why = document.querySelector('.resolve-form:not([hidden]) .why');
      return why && why.textContent !== '' && !why.textContent.startsWith('Making the copies');
    }, null, RUN_TIMEOUT);
    return page.evaluate(panel);
  }

  for (const layout of layouts()) {
    test(`Topo Alps given 4321: every copy is mkgmap's build with 4321, and dropped in place the clash is gone (${layout.how})`,
      { timeout: TEST_TIMEOUT, ...needs(...(layout.needs ? [layout.needs] : [])) }, async () => {
        const before = await choose(join(dir, 'before'), layout.files, layout.choose);
        assert.deepEqual(before.clashes.map((c) => c.heading), ['Family ID 1234 (D2 04): 2 maps']);

        // Each map set of the clash has its control, named for it.
        const opened = await page.evaluate(panel);
        assert.deepEqual(opened.gives, ['Give Topo Alps, product 1, a family ID of its own',
                                        'Give Topo Alps Winter, product 2, a family ID of its own']);
        if (!cannot.accessibleName) {
          assert.match(await page.named('button', 'Give Topo Alps Winter, product 2, a family ID of its own'), /^resolve-give-/);
        }
        // mkgmap's option is kept for those who build their own maps.
        assert.match(before.text, /mkgmap another --family-id/);

        const got = await give('Give Topo Alps, product 1, a family ID of its own', '4321');
        const paths = [...Object.keys(layout.expected), layout.winter];
        assert.deepEqual(got.copies.map((c) => c.save).sort(), [...paths].sort(), JSON.stringify(got.copies, null, 1));
        assert.equal(got.why[0], `${paths.length} copies are ready with family ID 4321 (E1 10). ` +
                                 'Save them; the files you dropped are not changed.');
        for (const copy of got.copies) assert.match(copy.text, /: \d+ bytes? change/);
        // Where the driver cannot read a download back, the list is all
        // there is to check.
        if (cannot.save) return;

        // Saved one by one, each is mkgmap's build with 4321.
        const saved = {};
        for (const path of paths) {
          const { name, bytes } = await page.save(`a.save-copy[data-path="${path}"]`);
          assert.equal(name, path.slice(path.lastIndexOf('/') + 1));
          saved[path] = bytes;
        }
        for (const [path, expected] of Object.entries(layout.expected)) {
          assert.ok(saved[path].equals(expected), `${path}: the copy differs from mkgmap's build with 4321`);
        }
        // The page says what was saved and what next, and judges again:
        // the copies are Topo Alps with 4321, and there is no clash.
        await page.waitFor(() => !document.getElementById('resolved').hidden, null, RUN_TIMEOUT);
        const after = await page.evaluate(shown);
        const note = (await page.evaluate(panel)).resolved;
        assert.match(note, /^Copies saved/);
        assert.match(note, /keep the original .*gmapsupp\.img.* off the device, and put the copy in its place/);
        assert.match(note, /Garmin\\MapSource\\Families\\<name>\\ID \(REG_BINARY.* to e1 10/);
        assert.match(note, /mkgmap --family-id=4321/);
        assert.equal((await page.evaluate(panel)).focused, 'resolved');
        assert.deepEqual(after.clashes, []);
        assert.match(after.noClash, /^No family ID clashes among \d+ maps\.$/);
        const alps = after.rows.filter((r) => r.name === 'Topo Alps');
        assert.ok(alps.length > 0 && alps.every((r) => r.id === '4321'), JSON.stringify(alps));

        // The originals are as they were.
        for (const [path, bytes] of Object.entries(layout.files)) {
          assert.ok((await readFile(join(dir, 'before', 'Maps', path))).equals(bytes), `${path} was changed`);
        }

        // The copies in place of the originals: no clash, Topo Alps is 4321.
        const placed = { ...layout.files };
        for (const [path, bytes] of Object.entries(saved)) placed[path.replace(/^Maps\//, '')] = bytes;
        const again = await choose(join(dir, 'after'), placed, layout.choose);
        assert.deepEqual(again.clashes, []);
        assert.deepEqual(again.rows.filter((r) => r.name?.startsWith('Topo Alps')).map((r) => [r.name, r.id, r.product]).sort(),
          [...Array(alps.length).fill(['Topo Alps', '4321', '1']), ['Topo Alps Winter', '1234', '2']].sort());
      });
  }

  // "Save all" saves every chosen copy at once. A style of the map set in
  // another folder is offered, not chosen; chosen, it is saved with them.
  const SAVE_ALL = [
    { how: 'files chosen alone', files: {
      'osmmap.tdb': build('1234-1', 'tdb'), 'gmapsupp.img': build('1234-1', 'img'), 'gmapsupp1.img': WINTER },
      choose: 'files', offered: null,
      expected: { 'osmmap.tdb': build('4321-1', 'tdb'), 'gmapsupp.img': build('4321-1', 'img') }, count: 3 },
    { how: 'a folder with a style of the map set elsewhere, chosen too', needs: 'folder', files: {
      'Computer/Topo Alps/osmmap.tdb': build('1234-1', 'tdb'), 'Garmin/gmapsupp.img': build('1234-1', 'img'),
      'Garmin/gmapsupp1.img': WINTER, 'Garmin/alps.typ': build('1234-1', 'typ') },
      choose: 'folder', offered: 'Maps/Garmin/alps.typ',
      expected: { 'osmmap.tdb': build('4321-1', 'tdb'), 'gmapsupp.img': build('4321-1', 'img'), 'alps.typ': build('4321-1', 'typ') },
      count: 4 },
  ];
  for (const c of SAVE_ALL) {
    test(`"Save all" saves every chosen copy: ${c.how}`, { timeout: TEST_TIMEOUT, ...needs('save', ...(c.needs ? [c.needs] : [])) }, async () => {
      await choose(dir, c.files, c.choose);
      const got = await give('Give Topo Alps, product 1, a family ID of its own', '4321');
      if (c.offered) {
        const offered = got.copies.find((copy) => copy.save === c.offered);
        assert.equal(offered.hidden, true);
        assert.equal(offered.text, ' Change this style too: Maps/Garmin/alps.typ (a style of the same family and product, in another folder): ' +
                                   '2 bytes change. Save alps.typ');
        assert.equal(got.saveAll, `Save all ${c.count - 1} copies`);
        await page.evaluate(() => document.querySelector('.copy-list input[type=checkbox]').click());
        assert.equal((await page.evaluate(panel)).saveAll, `Save all ${c.count} copies`);
      }
      const saved = await page.saveMany('.resolve-form .save-all', c.count);
      assert.equal(saved.length, c.count);
      for (const [name, bytes] of Object.entries(c.expected)) {
        assert.ok(saved.some((s) => s.name === name && s.bytes.equals(bytes)), `${name}: no copy equal to mkgmap's build with 4321`);
      }
      await page.waitFor(() => !document.getElementById('resolved').hidden, null, RUN_TIMEOUT);
      const after = await page.evaluate(shown);
      assert.deepEqual(after.clashes, []);
      // The style saved with them now styles Topo Alps with 4321.
      if (c.offered) assert.ok(after.styles.some((s) => s.startsWith(`${c.offered}: family ID 4321 (E1 10), product 1. It styles Topo Alps.`)), JSON.stringify(after.styles));
    });
  }

  // "Save into a folder" (Chromium's File System Access API): the copies
  // go into the folder chosen, never over a file there that the page
  // cannot tell from the one dropped. The folder here is the page's own
  // private one, which needs an http page.
  test('"Save into a folder" writes the copies there, and not over a file of the same name', { timeout: TEST_TIMEOUT,
    ...(engineName === 'chromium' ? {} : { skip: 'only Chromium has the File System Access API' }) }, async () => {
    const server = await servePage(PAGE);
    try {
      await page.goto(server.url);
      await page.evaluate(async () => {
        const folder = await navigator.storage.getDirectory();
        const there = await (await folder.getFileHandle('gmapsupp.img', { create: true })).createWritable();
        await there.write('already here');
        await there.close();
        window.showDirectoryPicker = async () => folder;
      });
      await choose(dir, { 'osmmap.tdb': build('1234-1', 'tdb'), 'gmapsupp.img': build('1234-1', 'img'), 'gmapsupp1.img': WINTER }, 'files');
      await give('Give Topo Alps, product 1, a family ID of its own', '4321');
      await page.evaluate(() => document.querySelector('.resolve-form .save-folder').click());
      await page.waitFor(() => /^(Saved into|Nothing was saved)/.test(document.querySelector('.resolve-form .why').textContent), null, RUN_TIMEOUT);
      const why = (await page.evaluate(panel)).why[0];
      assert.equal(why, `Saved into “${await page.evaluate(async () => (await navigator.storage.getDirectory()).name)}”: ` +
        'osmmap.tdb, gmapsupp1.img. Not saved: gmapsupp.img, a file of that name is there, and the page cannot tell that it is not the one you dropped.');
      const files = await page.evaluate(async () => {
        const folder = await navigator.storage.getDirectory();
        const out = {};
        for await (const [name, handle] of folder.entries()) out[name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
        return out;
      });
      assert.deepEqual(Object.keys(files).sort(), ['gmapsupp.img', 'gmapsupp1.img', 'osmmap.tdb']);
      assert.equal(Buffer.from(files['gmapsupp.img']).toString(), 'already here');
      assert.ok(Buffer.from(files['osmmap.tdb']).equals(build('4321-1', 'tdb')));
    } finally {
      await server.close();
    }
  });

  // A style that styles no map here gets the family ID of a map set that is
  // here, chosen from a list: 4321-1's style given 1234 is 1234-1's.
  test('a style that styles no map here is given a map set\'s family ID, chosen from a list', { timeout: TEST_TIMEOUT }, async () => {
    const before = await choose(dir, { 'osmmap.tdb': build('1234-1', 'tdb'), 'lone.typ': build('4321-1', 'typ'),
                                       'gmapsupp.img': made('img/two-families.img') }, 'files');
    assert.ok(before.styles.includes('lone.typ: family ID 4321 (E1 10), product 1. It styles no map here: a style\'s family ID must be its map\'s.'),
              JSON.stringify(before.styles));
    // Its control, and none for the styles of maps here.
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#style-list button.give')].map((b) => b.textContent)),
                     ['Give lone.typ the family ID of a map set here']);
    const options = await page.evaluate(() => {
      document.querySelector('#style-list button.give').click();
      const select = document.querySelector('#style-list select');
      return { focused: document.activeElement === select, label: select.labels[0].textContent,
               options: [...select.options].map((o) => [o.value, o.textContent]) };
    });
    assert.deepEqual(options, { focused: true, label: 'Family ID of',
                                options: [['1234', '1234 (D2 04): Topo Alps'], ['53000', '53000 (08 CF): Wege Sud']] });
    await page.evaluate(() => {
      document.querySelector('#style-list select').value = '1234';
      document.querySelector('#style-list form').requestSubmit();
    });
    await page.waitFor(() => document.querySelector('#style-list a.save-copy'), null, RUN_TIMEOUT);
    if (cannot.save) return;
    const { name, bytes } = await page.save('#style-list a.save-copy');
    assert.equal(name, 'lone.typ');
    assert.ok(bytes.equals(build('1234-1', 'typ')), 'the copy differs from mkgmap\'s style with 1234');
    await page.waitFor(() => !document.getElementById('resolved').hidden, null, RUN_TIMEOUT);
    const after = await page.evaluate(shown);
    assert.ok(after.styles.some((s) => s.startsWith('lone.typ: family ID 1234 (D2 04), product 1. It styles Topo Alps.')), JSON.stringify(after.styles));
  });

  // At 360 px the controls, the list of copies and the note after saving
  // wrap: the page never scrolls sideways.
  test('a narrow screen never scrolls sideways with a map set\'s copies listed', { timeout: TEST_TIMEOUT, ...needs('narrow') }, async () => {
    await page.setViewport(360, 740);
    const long = 'Garmin_Map_With_A_Very_Long_File_Name_Without_Any_Spaces_In_It_0123456789';
    await choose(dir, { [`${long}.tdb`]: build('1234-1', 'tdb'), [`${long}.mdx`]: build('1234-1', 'mdx'), 'gmapsupp1.img': WINTER }, 'files');
    const got = await give('Give Topo Alps, product 1, a family ID of its own', '4321');
    assert.equal(got.copies.length, 3);
    // What the picture draws past its edges is cut off by its own frame.
    const wide = await page.evaluate(() => [...document.querySelectorAll('body *')]
      .filter((e) => !e.parentElement.closest('svg') && e.getBoundingClientRect().right > 360)
      .map((e) => `${e.tagName}.${e.className}: ${e.getBoundingClientRect().right}`));
    assert.deepEqual(wide, []);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 360);
  });

  // What cannot be a map set's new family ID, and why, on screen beside
  // the control; nothing is made.
  const BAD_IDS = [
    ['0', /^0 is not a family ID: it must be from 1 to 65535\.$/],
    ['65536', /^65536 is not a family ID: it must be from 1 to 65535\.$/],
    ['abc', /^“abc” is not a number: a family ID is a whole number from 1 to 65535\.$/],
    ['', /^Type a family ID: a whole number from 1 to 65535\.$/],
    ['  ', /^Type a family ID: a whole number from 1 to 65535\.$/],
    ['12.5', /^“12\.5” is not a number/],
    ['1234', /^Family ID 1234 is held by Topo Alps, product 1 here: giving it would make a new clash\.$/],
    ['53000', /^Family ID 53000 is held by Wege Sud, product 3 here: giving it would make a new clash\.$/],
  ];
  test('IDs that will not do are refused with their reasons, and nothing is made', { timeout: TEST_TIMEOUT }, async () => {
    await choose(dir, { 'gmapsupp.img': WINTER, 'gmapsup2.img': made('img/two-families.img') }, 'files');
    for (const [typed, why] of BAD_IDS) {
      const got = await give('Give Topo Alps Winter, product 2, a family ID of its own', typed);
      assert.equal(got.why.length, 1, typed);
      assert.match(got.why[0], why, `typed ${JSON.stringify(typed)}`);
      assert.equal(got.invalid, 1);
      assert.deepEqual(got.copies, []);
      // The reason is a status beside the field, which it describes.
      assert.ok(await page.evaluate(() => {
        const input = document.querySelector('.resolve-form input');
        const why = document.querySelector('.resolve-form .why');
        return why.getAttribute('role') === 'status' && input.getAttribute('aria-describedby').split(' ').includes(why.id) &&
          document.activeElement === input;
      }));
    }
    // The proposal: the first ID after 1234 that nothing here holds.
    const proposed = await page.evaluate(() => {
      document.querySelector('button.give').click();
      document.querySelector('button.give').click();
      return document.querySelector('.resolve-form .hint').textContent;
    });
    assert.match(proposed, /^Proposed: 1235 \(D3 04\), which no map set or style here holds\./);
  });

  // A map set that cannot be changed in some of its files: each says why,
  // and nothing is saved for it; the others are made.
  const REFUSED = [
    {
      name: 'a locked map set and a TDB file cut short: each refused with its reason, the rest made',
      files: {
        'osmmap.tdb': build('1234-1', 'tdb').subarray(0, build('1234-1', 'tdb').length - 5),
        'gmapsupp.img': (() => { const b = Buffer.from(build('1234-1', 'img')); b[0x1A00] = 'U'.charCodeAt(0); return b; })(),
        'gmapsupp1.img': WINTER,
      },
      give: 'Give Topo Alps, product 1, a family ID of its own',
      refused: {
        'gmapsupp.img': /not changed: the map set is locked: its unlock codes are made from its family ID\.$/,
        'osmmap.tdb': /not changed: (cut short|it ends with no checksum block).*\.$/,
      },
      made: ['gmapsupp1.img'],
      why: /^1 copy is ready with family ID 4321 \(E1 10\); 2 files could not be changed\./,
    },
    {
      name: 'a locked map set alone: nothing is made, and nothing offered to save',
      files: {
        'gmapsupp.img': (() => { const b = Buffer.from(build('1234-1', 'img')); b[0x1A00] = 'U'.charCodeAt(0); return b; })(),
        'winter.tdb': build('1234-2', 'tdb'),
      },
      give: 'Give Topo Alps, product 1, a family ID of its own',
      refused: { 'gmapsupp.img': /not changed: the map set is locked/ },
      made: [],
      why: /^Nothing could be changed for family ID 4321: see why below\. The files stay as they are\.$/,
    },
  ];
  for (const c of REFUSED) {
    test(c.name, { timeout: TEST_TIMEOUT }, async () => {
      const before = await choose(dir, c.files, 'files');
      assert.equal(before.clashes.length, 1, JSON.stringify(before.clashes));
      const got = await give(c.give, '4321');
      assert.match(got.why[0], c.why);
      for (const [path, why] of Object.entries(c.refused)) {
        const copy = got.copies.find((x) => x.path === path);
        assert.ok(copy, `${path} is listed`);
        assert.match(copy.text, why);
        assert.equal(copy.save, null);
      }
      assert.deepEqual(got.copies.filter((x) => x.save).map((x) => x.save), c.made);
      assert.equal(got.saveAll === null, c.made.length === 0);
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
      shared.engine = await launch(engineName);
    }, { timeout: HOOK_TIMEOUT });
    after(async () => {
      await shared.engine?.close();
    }, { timeout: HOOK_TIMEOUT });
    engineTests(engineName, shared);
  });
}
