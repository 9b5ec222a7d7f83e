// The page's reading of velkin's output, and its clashes: node --test
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bytesOf, familyIdOf, findClashes, findTileClashes, listMaps, readRun, tileSets } from './report.js';

const BANNER = 'velkin v. 1.0 compiled 19.02.2013 12:50:58\r\n(c) 2026 The velkin authors\r\n' +
               '  Show Family ID of Garmin Map reading from TDB file.\r\n';

test('each name gets what velkin said of it, in order', () => {
  const names = ['a/x.tdb', 'gone.tdb', 'notes.txt', 'b/y.TDB'];
  const output = BANNER + 'File a/x.tdb\r\n  FID: D2 04\r\nFile gone.tdb does not exist\r\n' +
                 'File notes.txt\r\n  is not a TDB file.\r\nFile b/y.TDB\r\n  FID: 0A FF\r\n';
  assert.deepEqual(readRun(output, names), [
    { name: 'a/x.tdb', kind: 'map', bytes: 'D2 04' },
    { name: 'gone.tdb', kind: 'missing' },
    { name: 'notes.txt', kind: 'other' },
    { name: 'b/y.TDB', kind: 'map', bytes: '0A FF' },
  ]);
});

test('a run ended by a file that cannot be opened lists names up to that one', () => {
  const report = 'Exception EFOpenError in module velkin at 00001C75.\nCannot open file b.tdb.';
  const output = BANNER + 'File a.tdb\r\n  FID: 34 12\r\nFile b.tdb\r\n' + report + '\r\n';
  assert.deepEqual(readRun(output, ['a.tdb', 'b.tdb', 'c.tdb']), [
    { name: 'a.tdb', kind: 'map', bytes: '34 12' },
    { name: 'b.tdb', kind: 'failed', report },
  ]);
});

test('names that look like velkin\'s own lines are read by the names given', () => {
  const tricky = ['x does not exist', 'y.tdb\r\n  FID: 00 00', '  is not a TDB file.'];
  const output = BANNER + 'File x does not exist\r\n  is not a TDB file.\r\n' +
                 'File y.tdb\r\n  FID: 00 00 does not exist\r\n' +
                 'File   is not a TDB file.\r\n  is not a TDB file.\r\n';
  assert.deepEqual(readRun(output, tricky).map((r) => r.kind), ['other', 'missing', 'other']);
});

test('output that is not velkin\'s yields nothing', () => {
  assert.deepEqual(readRun('', ['a.tdb']), []);
  assert.deepEqual(readRun(BANNER + 'Wrong number of arguments.\r\n', ['a.tdb']), []);
});

test('family IDs: first byte plus 256 times the second', () => {
  for (const [bytes, id] of [['D2 04', 1234], ['B4 18', 6324], ['08 CF', 53000], ['00 00', 0], ['FF FF', 65535]]) {
    assert.equal(familyIdOf(bytes), id, bytes);
  }
});

// Map sets as TDB files and images give them: [path, family, product, name].
const sets = (...rows) => rows.map(([path, family, product, name]) => ({ path, family, product, name }));

test('clashes: one family ID held by different map sets, lowest first; copies of one set are no clash', () => {
  const got = findClashes(sets(
    ['Computer/Alps/osmmap.tdb', 1234, 1, 'Topo Alps'],
    ['Garmin/gmapsupp.img', 1234, 1, 'Topo Alps'],
    ['Garmin/gmapsupp1.img', 1234, 1, 'Wanderwege'],
    ['Garmin/gmapsupp1.img', 6324, 7, 'Česko'],
    ['Winter/osmmap.tdb', 1234, 2, 'Topo Alps'],
    ['Garmin/gmapsupp2.img', 6324, 7, 'Česko'],
    ['a.tdb', 17, null, null],
    ['b.tdb', 17, null, null],
    ['c.img', 18, 1, 'X'],
  ));
  assert.deepEqual(got, [
    { id: 17, bytes: '11 00', sets: [{ name: null, product: null, paths: ['a.tdb'] }, { name: null, product: null, paths: ['b.tdb'] }] },
    { id: 1234, bytes: 'D2 04', sets: [
      { name: 'Topo Alps', product: 1, paths: ['Computer/Alps/osmmap.tdb', 'Garmin/gmapsupp.img'] },
      { name: 'Wanderwege', product: 1, paths: ['Garmin/gmapsupp1.img'] },
      { name: 'Topo Alps', product: 2, paths: ['Winter/osmmap.tdb'] },
    ] },
  ]);
  assert.deepEqual(findClashes(sets(['x.tdb', 5, 1, 'A'], ['y.img', 5, 1, 'A'], ['z.tdb', 6, null, null])), []);
});

test('bytes: a family ID as velkin shows it, low byte first', () => {
  for (const [id, bytes] of [[1234, 'D2 04'], [53000, '08 CF'], [0, '00 00'], [65535, 'FF FF']]) {
    assert.equal(bytesOf(id), bytes);
    assert.equal(familyIdOf(bytes), id);
  }
});

test('maps listed: TDB files and images\' families as rows in order, styles, damaged files and tiles apart', () => {
  const results = [
    { name: 'A/osmmap.tdb', kind: 'map', bytes: 'D2 04' },
    { name: 'A/bare.tdb', kind: 'map', bytes: '05 00' },
    { name: 'B/gone.tdb', kind: 'failed', report: 'Exception' },
    { name: 'G/gmapsupp.img', kind: 'other' },
    { name: 'G/63240001.img', kind: 'other' },
    { name: 'G/broken.img', kind: 'other' },
    { name: 'G/style.typ', kind: 'other' },
    { name: 'G/lone.typ', kind: 'other' },
    { name: 'notes.txt', kind: 'other' },
  ];
  const facts = new Map([
    ['A/osmmap.tdb', { tdb: { header: true, product: 1, family: 1234, series: 'Topo Alps 2026', name: 'Topo Alps' } }],
    ['A/bare.tdb', { tdb: { header: false } }],
    ['G/gmapsupp.img', { img: { mps: true, families: [{ family: 53000, product: 3, name: 'Wege', tiles: 2 },
                                                    { family: 1234, product: 1, name: 'Topo Alps', tiles: 1 }],
                               styles: [{ family: 1234, product: 1 }] } }],
    ['G/63240001.img', { img: { mps: false, families: [], styles: [] } }],
    ['G/broken.img', { damaged: 'cut short' }],
    ['G/style.typ', { typ: { family: 53000, product: 3 } }],
    ['G/lone.typ', { typ: { family: 99, product: 1 } }],
  ]);
  const got = listMaps(results, facts);
  assert.deepEqual(got.rows.map((row) => (row.failed ? ['failed', row.path] : [row.path, row.family, row.product, row.name, row.tiles])), [
    ['A/osmmap.tdb', 1234, 1, 'Topo Alps', undefined],
    ['A/bare.tdb', 5, null, null, undefined],
    ['failed', 'B/gone.tdb'],
    ['G/gmapsupp.img', 53000, 3, 'Wege', 2],
    ['G/gmapsupp.img', 1234, 1, 'Topo Alps', 1],
  ]);
  assert.equal(got.sets.length, 4);
  assert.equal(got.rows[0].velkin, results[0]);
  assert.deepEqual(got.styles, [
    { path: 'G/gmapsupp.img', family: 1234, product: 1, inside: true, maps: ['Topo Alps'] },
    { path: 'G/style.typ', family: 53000, product: 3, inside: false, maps: ['Wege'] },
    { path: 'G/lone.typ', family: 99, product: 1, inside: false, maps: [] },
  ]);
  assert.deepEqual(got.damaged, [{ path: 'G/broken.img', why: 'cut short' }]);
  assert.equal(got.tiles, 1);
});

// A TDB file's tiles: [number, north, east, south, west] in 2^-32 turns.
const tdbTiles = (...tiles) => ({ tiles: { bits: 32, overview: 63240000, list: tiles.map((t) => [...t, null, null]) } });
const turns = (degrees, bits) => Math.round(degrees / 360 * 2 ** bits);

test('each map set gets its tiles in degrees, its copies together, an image\'s by family and product', () => {
  const rows = [
    { path: 'Alps/topo.tdb', family: 1234, product: 1, name: 'Topo Alps', velkin: { kind: 'map' } },
    { path: 'Garmin/gmapsupp.img', family: 1234, product: 1, name: 'Topo Alps', velkin: null },
    { path: 'Garmin/gmapsupp.img', family: 53000, product: 3, name: 'Wege', velkin: null },
    { path: 'bare.tdb', family: 7, product: null, name: null, velkin: { kind: 'map' } },
    { path: 'broken.tdb', failed: {} },
  ];
  const img = (degrees) => degrees.map((d) => turns(d, 24));
  const facts = new Map([
    ['Alps/topo.tdb', tdbTiles([63240001, ...[47.01, 8.01, 47, 8].map((d) => turns(d, 32))], [63240002, 0, 0, 0, 0])],
    ['Garmin/gmapsupp.img', { tiles: { bits: 24, overview: null, list: [
      [63240002, ...img([46.5, 7.5, 46, -7.5]), 1234, 1],  // a tile the TDB file has too: its bounds kept
      [63240003, null, null, null, null, 1234, 1],
      [63240003, ...img([1, 1, 0, 0]), 53000, 3],
      [63240003, ...img([1, 1, 0, 0]), 53000, 3],          // twice in one file: a repeat
      [63240009, ...img([1, 1, 0, 0]), null, null],        // a tile of no map set
    ] } }],
    ['bare.tdb', { damaged: 'its first block is not a header' }],
  ]);
  const got = tileSets(rows, facts);
  assert.deepEqual(got.map((s) => [s.name, s.paths, s.tiles.map((t) => t.number), s.repeats]), [
    ['Topo Alps', ['Alps/topo.tdb', 'Garmin/gmapsupp.img'], [63240001, 63240002, 63240003], []],
    ['Wege', ['Garmin/gmapsupp.img'], [63240003], [63240003]],
  ]);
  const [first, second, third] = got[0].tiles;
  for (const [value, want] of [[first.north, 47.01], [first.east, 8.01], [first.south, 47], [first.west, 8]]) {
    assert.ok(Math.abs(value - want) < 1e-7, `${value} is ${want}`);
  }
  assert.deepEqual([second.north, second.west], [0, 0], 'the first copy\'s bounds');
  assert.deepEqual(third.north, null, 'no TRE subfile for it');
});

test('map sets that hold one tile number clash, grouped by who holds them; copies do not', () => {
  const set = (name, ...numbers) => ({ name, tiles: numbers.map((number) => ({ number })) });
  const alps = set('Topo Alps', 63240001, 63240002, 63240003);
  const bike = set('Radwege', 63240003, 63240001, 63240010);
  const far = set('Norge', 63240002);
  const alone = set('Eigene', 1);
  assert.deepEqual(findTileClashes([alps, bike, far, alone]), [
    { sets: [alps, bike], numbers: [63240001, 63240003] },
    { sets: [alps, far], numbers: [63240002] },
  ]);
  assert.deepEqual(findTileClashes([alps, alone]), []);
  // A thousand maps with mkgmap's default number: one group.
  const many = Array.from({ length: 1000 }, (_, i) => set(`Map ${i}`, 63240001));
  const groups = findTileClashes(many);
  assert.equal(groups.length, 1);
  assert.equal(groups[0].sets.length, 1000);
});
