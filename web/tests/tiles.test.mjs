// Tiles with one number in two map sets, and the picture of where each map
// set lies, in the page as shipped, from file://: mkgmap's own maps
// (testdata/garmin/tiles), chosen as a user chooses them.
//
//   node --test tests/tiles.test.mjs                          (from web/)
//   VELKIN_ENGINES=firefox node --test tests/tiles.test.mjs   (one engine)
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { access, mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { CANNOT, ENGINE_NAMES, launch, makeTempDir, removeTempDir } from './engines.mjs';
import { countReads, made, pageWithoutWorker, writeTree } from './fixtures.mjs';
import { BIG_IMAGE, writeBigImage } from './big-image.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const PAGE = process.env.VELKIN_PAGE ? resolve(process.env.VELKIN_PAGE) : resolve(WEB, '../build/wasm/velkin.html');
const ENGINES = process.env.VELKIN_ENGINES ? process.env.VELKIN_ENGINES.split(',') : ENGINE_NAMES;

// Every wait is bounded, so a page that hangs fails in seconds.
const RUN_TIMEOUT = 10_000;
const TEST_TIMEOUT = 60_000;
const HOOK_TIMEOUT = 90_000;

const tiles = (name) => made(`tiles/${name}`);

// A TDB file's tile blocks (type 0x4C, its number the first 4 bytes after
// the block's type and length), each given `number`.
function numbered(tdb, number) {
  const bytes = Buffer.from(tdb);
  for (let at = 0; at < bytes.length; at += 3 + bytes.readUInt16LE(at + 1)) {
    if (bytes[at] === 0x4C) bytes.writeUInt32LE(number, at + 3);
  }
  return bytes;
}

// A map set of its own in a TDB file as mkgmap writes one (first.tdb):
// named `name`, with family ID `family` and one tile, numbered `number`, a
// hundredth of a degree across, its north-west corner at `north`, `west`.
function placedSet(name, family, number, north, west) {
  const model = tiles('first.tdb');
  const blocks = [];
  for (let at = 0; at < model.length; at += 3 + model.readUInt16LE(at + 1)) {
    const type = model[at];
    let payload = Buffer.from(model.subarray(at + 3, at + 3 + model.readUInt16LE(at + 1)));
    if (type === 0x50) {
      // Product, family and version, the names, then the header's flags.
      const text = Buffer.from(`${name}\0`, 'latin1');
      const ids = payload.subarray(0, 6);
      ids.writeUInt16LE(family, 2);
      payload = Buffer.concat([ids, text, Buffer.from([0x64, 0]), text, payload.subarray(6 + 6 + 2 + 6)]);
    } else if (type === 0x4C) {
      payload.writeUInt32LE(number, 0);
      [north, west + 0.01, north - 0.01, west].forEach((degrees, i) => payload.writeInt32LE(Math.round((degrees * 2 ** 32) / 360), 8 + 4 * i));
    }
    blocks.push(Buffer.from([type, payload.length & 0xFF, payload.length >> 8]), payload);
  }
  return Buffer.concat(blocks);
}

// What the page shows of tiles once it has read where they lie.
function shownTiles() {
  const all = (selector, within = document) => [...within.querySelectorAll(selector)];
  return {
    noClash: document.querySelector('#tile-clash-list .no-tile-clash')?.textContent ?? null,
    clashes: all('#tile-clash-list .tile-clash').map((group) => ({
      heading: group.querySelector('h3').textContent,
      sets: all(':scope > ul > li', group).map((li) => li.textContent),
      numbers: group.querySelector('.numbers')?.textContent ?? null,
    })),
    // Each outline, by the map set it belongs to and its number.
    outlines: all('#picture svg .tile').map((rect) => rect.querySelector('title').textContent),
    clashing: all('#picture svg .tile.clash').map((rect) => rect.querySelector('title').textContent),
    land: document.querySelector('#picture svg .land')?.getAttribute('d')?.length ?? 0,
    legend: all('#picture .legend li').map((li) => li.textContent),
    extent: all('#picture .extent li').map((li) => li.textContent),
    unread: all('#tiles-unread li').map((li) => li.textContent),
    where: document.querySelector('#where-status').textContent,
    rows: all('#map-table tbody tr').map((tr) => tr.textContent),
    familyClashes: all('#clash-list .clash h3').map((h) => h.textContent),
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

  // Chooses `files` (path: bytes) as a folder, or each file alone where
  // the engine cannot choose folders (with `written`, files already
  // there); waits, up to `wait` ms each, for the answer and then for where
  // the tiles lie.
  async function choose(files, written = [], wait = RUN_TIMEOUT) {
    await writeTree(join(dir, 'Maps'), files);
    const [done, drawn] = await page.evaluate(() => ['velkin-done', 'velkin-tiles'].map((name) => performance.getEntriesByName(name).length));
    if (cannot.folder) {
      await page.setFiles('#pick-files', [...Object.keys(files), ...written].map((path) => join(dir, 'Maps', path)));
    } else {
      await page.setFiles('#pick-folder', [join(dir, 'Maps')]);
    }
    await page.waitFor((n) => performance.getEntriesByName('velkin-done').length > n, done, wait);
    await page.waitFor((n) => performance.getEntriesByName('velkin-tiles').length > n, drawn, wait);
    return page.evaluate(shownTiles);
  }
  // Files chosen alone are named without their folders.
  const at = (path) => (cannot.folder ? path.split('/').pop() : `Maps/${path}`);

  test('two map sets built with mkgmap\'s default tile number clash; copies of one map set do not', { timeout: TEST_TIMEOUT }, async () => {
    const got = await choose({
      'First/first.tdb': tiles('first.tdb'),
      'Garmin/gmapsupp.img': tiles('first.img'),
      'Garmin/gmapsupp1.img': tiles('second.img'),
      'Several/several.tdb': tiles('several.tdb'),
      'Apart/apart.img': tiles('apart.img'),
    });
    // Different family IDs: no family ID clash, only the tiles'.
    assert.deepEqual(got.familyClashes, []);
    assert.equal(got.noClash, null);
    assert.deepEqual(got.clashes, [{
      heading: '2 map sets with 1 tile number in common',
      sets: [`First, family ID 1111, product 1: ${at('First/first.tdb')}, ${at('Garmin/gmapsupp.img')}`,
             `Second, family ID 2222, product 1: ${at('Garmin/gmapsupp1.img')}`],
      numbers: 'Tile number: 63240001.',
    }]);
    // One outline a tile, one legend entry a map set, over the world.
    assert.deepEqual(got.outlines.sort(), ['Apart: tile 63300001', 'Apart: tile 63300002', 'First: tile 63240001',
      'Second: tile 63240001', 'Several: tile 63290001', 'Several: tile 63290002', 'Several: tile 63290003']);
    assert.deepEqual(got.clashing.sort(), ['First: tile 63240001', 'Second: tile 63240001']);
    assert.deepEqual(got.legend.filter((text) => !/number/.test(text)).sort(), ['Apart', 'First', 'Second', 'Several']);
    assert.ok(got.land > 1000, 'the world\'s land is drawn');
    // The text alternative: each map set with its bounds in degrees.
    assert.equal(got.extent.length, 4);
    const apart = got.extent.find((text) => text.startsWith('Apart'));
    assert.match(apart, /^Apart: 33\.87\d*° S to 51\.01\d*° N/);
    assert.match(apart, /151\.2\d*° E/);
    assert.deepEqual(got.unread, []);
  });

  test('one image with two map sets and one tile number: a tile clash', { timeout: TEST_TIMEOUT }, async () => {
    const got = await choose({ 'Garmin/gmapsupp.img': tiles('joined.img') });
    assert.deepEqual(got.clashes, [{
      heading: '2 map sets with 1 tile number in common',
      sets: [`First, family ID 1111, product 1: ${at('Garmin/gmapsupp.img')}`,
             `Second, family ID 2222, product 1: ${at('Garmin/gmapsupp.img')}`],
      numbers: 'Tile number: 63240001.',
    }]);
  });

  // mkgmap's largest map sets: of 2.2 GB, its directory, MPS and TRE
  // headers are read, 3,400 tiles drawn.
  test('a 2.2 GB sparse image of 3,400 tiles: every tile drawn, no more than its directory, MPS and TRE headers read',
    { timeout: TEST_TIMEOUT }, async (t) => {
      await mkdir(join(dir, 'Maps'));
      await writeBigImage(join(dir, 'Maps', 'gmapsupp.img'), { tiles: 3400 });
      // Reads are counted on the page's thread (countReads): in a page whose
      // work runs there, since it may start no worker.
      await page.goto(pathToFileURL(await pageWithoutWorker(PAGE, dir)).href);
      await page.evaluate(countReads);
      const got = await choose({}, ['gmapsupp.img']);
      assert.deepEqual(got.unread, []);
      assert.equal(got.outlines.length, 3400);
      assert.equal(got.outlines[0], `${BIG_IMAGE.name}: tile ${BIG_IMAGE.firstTile}`);
      assert.match(got.extent[0], /^Topo Alps: 45\.0+° N to 50\.[0-9]+° N, 5\.0+° E to 11\.0+° E/);
      const read = await page.evaluate(() => window.bytesRead);
      t.diagnostic(`${read} bytes read`);
      // Its directory of 17,002 entries (8.3 MiB) once, its MPS, a first
      // read and 3,400 TRE headers: the tiles' pass reads on from the
      // directory that the map sets were read from.
      assert.ok(read < 9 * 1024 * 1024, `${read} bytes read`);
    });

  // A memory card of 16 images whose directories are as long as the format
  // allows, their tiles' blocks shared and left empty: each map set is
  // answered, and the tiles are read up to the page's limit. Chromium once
  // collected such a drop's pending reads, and the drop never ended. Its
  // answer and its 13,107 tiles' reads take this machine 4 s each.
  test('16 images of 65,535 directory entries: every map set answered, tiles read up to the limit',
    { timeout: 3 * TEST_TIMEOUT }, async () => {
      await mkdir(join(dir, 'Maps'));
      const names = Array.from({ length: 16 }, (_, i) => `gmapsup${i}.img`);
      for (const name of names) await writeBigImage(join(dir, 'Maps', name), { tiles: 13_107, subfiles: 65_534 });
      const got = await choose({}, names, TEST_TIMEOUT);
      assert.equal(got.rows.filter((text) => text.includes(`${BIG_IMAGE.name}13,107 tiles`)).length, 16, got.rows[0]);
      assert.equal(got.where, 'No map here says where its tiles lie. The tiles of 15 images were not read ' +
                              '(more than 20,000 tiles in all), so they are neither compared nor drawn.');
      assert.equal(got.unread.length, 1);
      assert.match(got.unread[0], /gmapsup0\.img: its tiles could not be read: its TRE subfile 63240001\.TRE: not a TRE header/);
    });

  // More map sets than the picture and the list of tile clashes draw at
  // once: every outline drawn once, each map set's ring below the outlines
  // and the clashes over the rest, the legend and the words in the map
  // sets' order with the word on clashes last, every tile clash listed
  // once, in order.
  test('300 map sets of a tile each, 100 pairs of them sharing a tile number: all drawn, in order', { timeout: TEST_TIMEOUT }, async () => {
    const name = (i) => `Set ${String(i).padStart(3, '0')}`;
    const path = (i) => `Sets/s${String(i).padStart(3, '0')}.tdb`;
    const number = (i) => 70000000 + (i < 200 ? i % 100 : i);
    const files = Object.fromEntries(Array.from({ length: 300 }, (_, i) =>
      [path(i), placedSet(name(i), 1000 + i, number(i), -50 + (i % 20) * 5, -170 + Math.floor(i / 20) * 20)]));
    const got = await choose(files);
    assert.equal(got.rows.length, 300);
    assert.deepEqual(got.outlines.sort(), Array.from({ length: 300 }, (_, i) => `${name(i)}: tile ${number(i)}`).sort());
    assert.deepEqual(got.clashing.sort(), Array.from({ length: 200 }, (_, i) => `${name(i)}: tile ${number(i)}`).sort());
    // Each kind of shape in one run, in the order drawn: the sea, the land,
    // the map sets' rings (each drawn a few pixels across), the outlines,
    // then the clashes.
    const layers = await page.evaluate(() => [...document.querySelector('#picture svg > g').children]
      .map((shape) => (shape.classList.contains('clash') ? 'clash' : shape.classList[0])));
    assert.deepEqual(layers.filter((layer, i) => layer !== layers[i - 1]), ['sea', 'land', 'spot', 'tile', 'clash']);
    assert.equal(layers.filter((layer) => layer === 'spot').length, 300);
    assert.deepEqual(got.legend, [...Array.from({ length: 300 }, (_, i) => name(i)),
      'Hatched, or a red dot when small: a tile number that another map set holds too']);
    assert.deepEqual(got.extent.map((text) => text.split(':')[0]), Array.from({ length: 300 }, (_, i) => name(i)));
    assert.deepEqual(got.clashes, Array.from({ length: 100 }, (_, i) => ({
      heading: '2 map sets with 1 tile number in common',
      sets: [i, i + 100].map((j) => `${name(j)}, family ID ${1000 + j}, product 1: ${at(path(j))}`),
      numbers: `Tile number: ${number(i)}.`,
    })));
    assert.deepEqual(got.unread, []);
  });

  // The last answer is taken out a slice a frame. With the frames held
  // back, a choice is answered while the rows and the picture of the one
  // before are still coming out (in Chromium and Firefox): once the frames
  // come again, only the new answer is left, its rows, its picture and its
  // legend.
  test('a choice answered while the last answer is still being taken out: only the new one is left', { timeout: TEST_TIMEOUT }, async (t) => {
    const name = (i) => `Set ${String(i).padStart(4, '0')}`;
    const many = Object.fromEntries(Array.from({ length: 3000 }, (_, i) =>
      [`s${String(i).padStart(4, '0')}.tdb`, placedSet(name(i), 1000 + i, 70000000 + i, -50 + (i % 20) * 5, -170 + Math.floor(i / 20) * 2)]));
    const first = await choose(many);
    assert.equal(first.outlines.length, 3000);
    await writeTree(join(dir, 'One'), { 'lone.tdb': placedSet('Lone', 7, 71000000, 10, 10) });
    const [done, drawn] = await page.evaluate(() => {
      window.heldFrames = [];
      window.givenFrames = window.requestAnimationFrame;
      window.requestAnimationFrame = (callback) => window.heldFrames.push(callback);
      return ['velkin-done', 'velkin-tiles'].map((mark) => performance.getEntriesByName(mark).length);
    });
    await page.setFiles(cannot.folder ? '#pick-files' : '#pick-folder', [join(dir, 'One', ...(cannot.folder ? ['lone.tdb'] : []))]);
    await page.waitFor((n) => performance.getEntriesByName('velkin-done').length > n, done, RUN_TIMEOUT);
    const meanwhile = await page.evaluate(() => ({
      rows: document.querySelectorAll('#map-table tbody tr').length,
      // What of the last picture was still there as the answer came.
      left: document.querySelectorAll('#picture .legend li').length,
    }));
    assert.equal(meanwhile.rows, 1);
    await page.evaluate(() => {
      window.requestAnimationFrame = window.givenFrames;
      for (const callback of window.heldFrames.splice(0)) requestAnimationFrame(callback);
    });
    await page.waitFor((n) => performance.getEntriesByName('velkin-tiles').length > n, drawn, RUN_TIMEOUT);
    const got = await page.evaluate(shownTiles);
    assert.equal(got.rows.length, 1);
    assert.deepEqual(got.outlines, ['Lone: tile 71000000']);
    assert.deepEqual(got.legend, ['Lone']);
    assert.deepEqual(got.extent.map((text) => text.split(':')[0]), ['Lone']);
    // WebKit may take the last picture out before a choice's files come.
    t.diagnostic(`of the last picture's legend, ${meanwhile.left} lines were still in as the answer came`);
  });

  test('a map set whose own tiles have one number is named', { timeout: TEST_TIMEOUT }, async () => {
    const got = await choose({ 'Several/several.tdb': numbered(tiles('several.tdb'), 63290007), 'Apart/apart.tdb': tiles('apart.tdb') });
    assert.deepEqual(got.clashes, [{ heading: 'Several gives one number to more than one of its tiles', sets: [],
                                     numbers: 'Tile number: 63290007. A device shows only the first of them.' }]);
  });

  test('map sets with tiles of their own: no tile clash, and a TDB file cut inside its tiles is named',
    { timeout: TEST_TIMEOUT }, async () => {
      const cut = tiles('several.tdb').subarray(0, tiles('several.tdb').length - 300);
      const got = await choose({ 'Several/several.tdb': tiles('several.tdb'), 'Apart/apart.tdb': tiles('apart.tdb'), 'Cut/cut.tdb': cut });
      assert.deepEqual(got.clashes, []);
      assert.equal(got.noClash, 'No tile number is held by more than one map set.');
      assert.equal(got.unread.length, 1);
      assert.match(got.unread[0], /cut\.tdb: its tiles could not be read: .+\.$/);
    });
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
