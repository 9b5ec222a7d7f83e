// The picture of where each map set lies, without a DOM: node --test
// (world.js is made by packaging/make-world.mjs: ctest's web_world runs it.)
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { boundsOf, extentText, pictureMarkup, viewOf } from './picture.js';
import { LAND } from './world.js';

const tile = (north, south, west, east, more = {}) => ({ number: 1, north, south, west, east, clash: false, ...more });
const set = (name, ...tiles) => ({ name, family: 1, product: 1, tiles });

// Where a tile is drawn: west of where the picture's tiles start, it is
// drawn a turn east, as pictureMarkup does.
const drawnWest = (view, west) => (west < view.from ? west + 360 : west);

for (const [name, sets, check] of [
  ['one small tile: seen with room around it, not filling the picture',
   [set('A', tile(47.01, 47, 8, 8.01))],
   (view) => assert.ok(view.north - view.south >= 8 && view.north - view.south < 10)],
  ['map sets far apart, the Alps and Japan: the shorter way round, not across 180°',
   [set('A', tile(48, 46, 6, 10)), set('B', tile(37, 35, 138, 140))],
   (view) => assert.ok(view.west > -20 && view.east < 180, JSON.stringify(view))],
  ['a tile across 180°: a narrow picture that reaches past 180°',
   [set('Fiji', tile(-16, -17, 179.5, -179.5), tile(-17, -18, 177, 178))],
   (view) => assert.ok(view.east > 180 && view.east - view.west < 20, JSON.stringify(view))],
  ['tiles either side of 180°, none across: the gap between them is not drawn',
   [set('A', tile(52, 51, 170, 172)), set('B', tile(52, 51, -172, -170))],
   (view) => assert.ok(view.east - view.west < 40, JSON.stringify(view))],
  ['a tile across 180° that reaches past the westmost tile\'s west',
   [set('A', tile(1, 0, 170, -160)), set('B', tile(1, 0, -170, -165))],
   (view) => assert.ok(view.east - view.west < 60, JSON.stringify(view))],
  ['tiles all the way round: the world',
   [set('A', tile(10, 0, -180, -60), tile(10, 0, -60, 60), tile(10, 0, 60, 180))],
   (view) => assert.deepEqual([view.west, view.east], [-180, 180])],
  ['a map by the North Pole: within the world, not past the pole',
   [set('A', tile(89.9, 88, -70, -10))],
   (view) => assert.equal(view.north, 90)],
  ['a map by the South Pole: the same',
   [set('A', tile(-88, -89.9, 10, 70))],
   (view) => assert.equal(view.south, -90)],
  ['no tile placed: the world',
   [set('A')],
   (view) => assert.equal(view.box, '-180 -90 360 180')],
]) {
  test(`the view: ${name}`, () => {
    const view = viewOf(sets);
    check(view);
    assert.ok(view.north <= 90 && view.south >= -90, JSON.stringify(view));
    // Drawn, it is no taller than 3:2 and no wider than the world's 2:1.
    const [x, y, width, height] = view.box.split(' ').map(Number);
    assert.ok(width / height >= 1.5 - 1e-4 && width / height <= 2 + 1e-4, view.box);
    assert.ok(Math.abs(x - view.west * view.scale) < 1e-4 && Math.abs(y + view.north) < 1e-4, view.box);
    for (const t of sets.flatMap((s) => s.tiles)) {
      const west = drawnWest(view, t.west), east = west + ((t.east - t.west + 360) % 360 || 360);
      assert.ok(west >= view.west && east <= view.east + 1e-9 && t.north <= view.north && t.south >= view.south,
                `${JSON.stringify(t)} outside ${JSON.stringify(view)}`);
    }
  });
}

test('bounds and words: north and south, east and west, across 180°', () => {
  for (const [tiles, bounds, words] of [
    [[tile(47.01, 47, 8, 8.01), tile(47.02, 47.01, 8, 8.01, { clash: true })], { north: 47.02, south: 47, west: 8, east: 8.01 },
     'A: 47.0000° N to 47.0200° N, 8.0000° E to 8.0100° E, 2 tiles (1 number held by another map set too)'],
    [[tile(-50.5, -52.25, -73.125, -70)], { north: -50.5, south: -52.25, west: -73.125, east: -70 },
     'A: 52.2500° S to 50.5000° S, 73.1250° W to 70.0000° W, 1 tile'],
    [[tile(-16, -17, 179.5, -179.5), tile(-17, -18, 177, 178)], { north: -16, south: -18, west: 177, east: -179.5 },
     'A: 18.0000° S to 16.0000° S, 177.0000° E to 179.5000° W, 2 tiles'],
    [[tile(0.00001, -0.00001, -0.00001, 180)], { north: 0.00001, south: -0.00001, west: -0.00001, east: 180 },
     'A: 0.0000° N to 0.0000° N, 0.0000° E to 180.0000° E, 1 tile'],
    [[tile(null, null, null, null)], null, 'A: where its tiles lie is not known'],
  ]) {
    assert.deepEqual(boundsOf(tiles), bounds);
    assert.equal(extentText(set('A', ...tiles)), words);
  }
});

test('the land: one path of M, l and z in degrees, the world\'s land within it', () => {
  assert.match(LAND, /^(M-?[\d.]+ -?[\d.]+l[-\d. ]+z)+$/);
  const number = /-?(?:\d+\.?\d*|\.\d+)/g;
  let rings = 0, least = [Infinity, Infinity], most = [-Infinity, -Infinity];
  for (const ring of LAND.split('z').slice(0, -1)) {
    const [first, steps] = ring.slice(1).split('l');
    let [x, y] = first.match(number).map(Number);
    const moves = steps.match(number).map(Number);
    assert.ok(moves.length >= 4 && moves.length % 2 === 0, ring.slice(0, 40));
    for (let i = 0; ; i += 2) {
      least = [Math.min(least[0], x), Math.min(least[1], y)];
      most = [Math.max(most[0], x), Math.max(most[1], y)];
      if (i === moves.length) break;
      x += moves[i];
      y += moves[i + 1];
    }
    rings++;
  }
  assert.ok(rings > 100, `${rings} rings`);
  // From 180° W to 180° E; y is minus the latitude: Greenland's north coast
  // at 83.6° N is the top, Antarctica closed along the South Pole the bottom.
  const near = (a, b) => Math.abs(a - b) < 0.051;
  assert.ok(near(least[0], -180) && near(most[0], 180) && near(least[1], -83.6) && near(most[1], 90),
            `${least} to ${most}`);
});

// Rects drawn for tiles, with their attributes.
const tileRects = (markup) => [...markup.matchAll(/<rect class="tile ([^"]*)" data-set="(\d+)" x="([-\d.]+)"[^>]*>/g)]
  .map(([, classes, index, x]) => ({ classes: classes.split(' '), index: Number(index), x: Number(x) }));

test('the markup: an outline for each tile, the clashes marked, and a key to them', () => {
  const alps = set('Topo Alps', tile(47.01, 47, 8, 8.01, { number: 63240001 }), tile(47.02, 47.01, 8, 8.01, { number: 63240002, clash: true }));
  const norway = set('Norge', ...Array.from({ length: 9 }, (_, i) => tile(60 + i, 59 + i, 5, 10)));
  const markup = pictureMarkup([alps, norway]);
  const rects = tileRects(markup);
  assert.equal(rects.length, 11);
  assert.deepEqual(rects.filter((r) => r.classes.includes('clash')).map((r) => r.index), [0]);
  assert.equal(rects.filter((r) => r.index === 1).length, 9);
  assert.match(markup, /<title>Topo Alps: tile 63240002<\/title>/);
  assert.match(markup, /aria-label="Where 2 map sets lie"/);
  assert.match(markup, /<li>Norge: 59\.0000° N to 68\.0000° N, 5\.0000° E to 10\.0000° E, 9 tiles<\/li>/);
  assert.match(markup, /Hatched/);
  assert.doesNotMatch(pictureMarkup([norway]), /Hatched/);
  // A map set beyond the eighth takes the first one's colour again.
  const colours = tileRects(pictureMarkup(Array.from({ length: 9 }, (_, i) => set(`S${i}`, tile(1, 0, i, i + 1)))))
    .map((r) => r.classes.find((c) => c.startsWith('set-')));
  assert.deepEqual(colours, ['set-0', 'set-1', 'set-2', 'set-3', 'set-4', 'set-5', 'set-6', 'set-7', 'set-0']);
});

test('the markup: a tile across 180° drawn beside the others, not a world away', () => {
  const sets = [set('Fiji', tile(-16, -17, 179.5, -179.5), tile(-17, -18, -179.9, -179), tile(-17, -18, 177, 178))];
  const view = viewOf(sets);
  for (const { x } of tileRects(pictureMarkup(sets))) assert.ok(x >= view.west && x < view.east, `${x}`);
  // The land beyond 180° is drawn there too.
  assert.match(pictureMarkup(sets), /<use class="land" href="#picture-land" x="360"\/>/);
});

test('the markup: names are text, whatever they hold', () => {
  const markup = pictureMarkup([set('<img src=x onerror=alert(1)> & "Co"', tile(1, 0, 0, 1, { number: '<b>' }))]);
  assert.doesNotMatch(markup, /<img|<b>|"Co"/);
  assert.match(markup, /&lt;img src=x onerror=alert\(1\)&gt; &amp; &quot;Co&quot;: tile &lt;b&gt;/);
});
