// Putting maps on the device, the parts that need no page: node --test
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { choicesOf, deviceModel, imageBlob, imageNames, readsOneImage, refusal, sizeText, stepsAfterSaving, tileLimit } from './device.js';

test('a device\'s model is the Description in its GarminDevice.xml\'s Model, and nothing else', () => {
  const cases = [
    ['<Device><Model><PartNumber>006-B1</PartNumber><Description>GPSMAP 64s</Description></Model></Device>', 'GPSMAP 64s'],
    // Whitespace, entities, CDATA and attributes as XML allows them.
    ['<Model a="1">\n <Description xml:lang="en">\n  eTrex  Touch&#32;35\n </Description>\n</Model>', 'eTrex Touch 35'],
    ['<Model><Description>Dash &amp; Go &#x7A;&lt;</Description></Model>', 'Dash & Go z<'],
    ['<Model><Description><![CDATA[Montana 700i]]></Description></Model>', 'Montana 700i'],
    // A Description elsewhere (the device's, a map's) is not the model's.
    ['<Device><Description>My GPS</Description><Model><PartNumber>1</PartNumber></Model></Device>', null],
    ['<Model><Description>   </Description></Model>', null],
    ['not XML at all', null],
    ['', null],
  ];
  for (const [xml, model] of cases) assert.equal(deviceModel(xml), model, xml);
});

test('a model\'s tile limit, its letters after the number the same device, and null for one not listed', () => {
  const cases = [
    ['eTrex Vista Cx', 2025], ['GPSMAP 62', 3000], ['GPSMAP 64s', 3000], ['GPSMAP 64st', 3000], ['Garmin GPSMAP 65s', 3000],
    ['eTrex 10', 3000], ['eTrex 30x', 3000], ['Oregon 650t', 4000], ['Montana 680', 4000], ['eTrex Touch 35', 4000],
    ['GPSMAP 66sr', 15000], ['Montana 750i', 15000], ['eTrex Touch 2', 15000],
    ['GPSMAP 640', null], ['GPSMAP 6', null], ['eTrex Vista HCx', null], ['zūmo 660', null], ['', null], [null, null],
  ];
  for (const [model, limit] of cases) assert.equal(tileLimit(model), limit, model);
  assert.ok(readsOneImage('eTrex Vista HCx') && readsOneImage('GPSmap 60CSx') && readsOneImage('nüvi 760'));
  assert.ok(!readsOneImage('GPSMAP 64s') && !readsOneImage(null));
});

test('sizes and the names images are saved under', () => {
  assert.deepEqual([0, 1, 999, 1000, 12288, 2_237_399_040].map(sizeText), ['0 bytes', '1 byte', '999 bytes', '1.0 KB', '12.3 KB', '2.2 GB']);
  assert.deepEqual(imageNames(1), ['gmapsupp.img']);
  assert.deepEqual(imageNames(3), ['gmapsupp1.img', 'gmapsupp2.img', 'gmapsupp3.img']);
});

// A computer's map set, Topo Alps 1234/1 with tiles 63240001 and 63240002,
// and a device image holding it again and A 1111/1.
const tdbRow = { path: 'PC/Topo/osmmap.tdb', family: 1234, product: 1, name: 'Topo Alps', velkin: { bytes: 'D2 04' } };
const imageRows = [
  { path: 'Garmin/gmapsupp.img', family: 1234, product: 1, name: 'Topo Alps', tiles: 2, velkin: null },
  { path: 'Garmin/gmapsupp.img', family: 1111, product: 1, name: 'A', tiles: 1, velkin: null },
];
const entry = (path) => ({ path, file: { name: path, size: 1 } });
const tiles = new Map([
  ['PC/Topo/osmmap.tdb', { tiles: { list: [[63240001], [63240002]] } }],
  ['Garmin/gmapsupp.img', { tiles: { list: [[63240001, 0, 0, 0, 0, 1234, 1], [63240002, 0, 0, 0, 0, 1234, 1], [63250001, 0, 0, 0, 0, 1111, 1]] } }],
]);

test('a computer\'s map set is its TDB file with the tiles it lists, its style and its index from its folder', () => {
  const entries = ['PC/Topo/osmmap.tdb', 'PC/Topo/63240001.IMG', 'PC/Topo/63240002.img', 'PC/Topo/osmmap_mdr.img',
                   'PC/Topo/osmmap.img', 'PC/Topo/other.typ', 'PC/Topo/styles.typ', 'Garmin/gmapsupp.img'].map(entry);
  const styles = [{ path: 'PC/Topo/other.typ', family: 1234, product: 2, inside: false },
                  { path: 'PC/Topo/styles.typ', family: 1234, product: 1, inside: false }];
  const [computer, ...images] = choicesOf([tdbRow, ...imageRows], entries, styles, tiles);
  assert.equal(computer.kind, 'computer');
  assert.deepEqual(computer.tileFiles.map((e) => e.path), ['PC/Topo/63240001.IMG', 'PC/Topo/63240002.img']);
  assert.deepEqual(computer.missing, []);
  assert.equal(computer.style.path, 'PC/Topo/styles.typ');
  assert.equal(computer.index.path, 'PC/Topo/osmmap_mdr.img');
  assert.deepEqual(computer.copies, ['Garmin/gmapsupp.img']);
  assert.deepEqual(images.map((c) => [c.kind, c.label, c.tiles]), [['image', 'Topo Alps, product 1', [63240001, 63240002]],
                                                                     ['image', 'A, product 1', [63250001]]]);

  // A tile that is not here is named; one whose tiles were not read has none.
  const [short] = choicesOf([tdbRow], entries.filter((e) => !e.path.endsWith('63240002.img')), [], tiles);
  assert.deepEqual(short.missing, [63240002]);
  const [unread] = choicesOf([tdbRow], entries, [], new Map());
  assert.equal(unread.tiles, null);
});

test('what cannot go into one image, with why', () => {
  const entries = ['PC/Topo/osmmap.tdb', 'PC/Topo/63240001.img', 'Garmin/gmapsupp.img', 'Garmin/b.img'].map(entry);
  const rows = [tdbRow, ...imageRows, { path: 'Garmin/b.img', family: 1111, product: 2, name: 'B', tiles: 1, velkin: null }];
  const withB = new Map([...tiles, ['Garmin/b.img', { tiles: { list: [[63260001, 0, 0, 0, 0, 1111, 2]] } }]]);
  const [computer, alps, a, b] = choicesOf(rows, entries, [], withB);
  assert.equal(refusal([]).why, 'Tick the map sets to put on the device.');
  assert.match(refusal([computer, alps]).why, /^Topo Alps, product 1 is ticked twice, at PC\/Topo\/osmmap\.tdb and at Garmin\/gmapsupp\.img: /);
  assert.match(refusal([a, b]).why, /^Family ID 1111 \(57 04\) is held by A, product 1 and B, product 2: /);
  assert.equal(refusal([computer]).why, '1 tile of Topo Alps, product 1 is not here (63240002.img): drop its whole folder, ' +
                                        'with osmmap.tdb and its tiles.');
  assert.equal(refusal([alps, a]), null);
  const clashing = { ...b, row: { ...b.row, family: 2222 }, label: 'B, product 2', tiles: [63250001] };
  assert.match(refusal([a, clashing]).why, /^A, product 1 and B, product 2 hold tiles with one number \(63250001\): /);
  assert.match(refusal([{ ...a, tiles: null }]).why, /could not be read/);
  // Given a family ID of its own, the file here still holds the old one.
  const [given] = choicesOf([{ ...imageRows[1], family: 4321, copied: 1111 }], entries, [], withB);
  assert.equal(given.row.family, 1111);
  assert.equal(refusal([given]).why, 'A copy of A, product 1 with family ID 4321 was saved, but Garmin/gmapsupp.img still holds 1111: ' +
                                     'drop the copy here, and tick it, to put it on the device with its new family ID.');
});

test('after saving: where the image goes, its name, and the old images to move away', () => {
  const entries = ['PC/Topo/osmmap.tdb', 'PC/Topo/63240001.img', 'PC/Topo/63240002.img', 'Garmin/gmapsupp.img', 'Card/Garmin/gmapsupp.img'].map(entry);
  const [computer, alps] = choicesOf([tdbRow, ...imageRows], entries, [], tiles);
  const steps = stepsAfterSaving(['gmapsupp.img'], [computer], ['Garmin/gmapsupp.img', 'Card/Garmin/other.img'], 'eTrex Vista HCx');
  // The device image that already holds Topo Alps would list it twice; it
  // goes first, as the new image takes its name.
  assert.match(steps[0], /^Move these old images off the device \(keep them elsewhere\): Garmin\/gmapsupp\.img\. /);
  assert.equal(steps[1], 'Put gmapsupp.img in the Garmin folder of the device\'s own storage or of its memory card.');
  assert.equal(steps[2], 'The eTrex Vista HCx reads Garmin/gmapsupp.img alone: keep that name.');
  assert.match(steps[3], /^Address search on the device needs an index/);
  // Joined from a device image: it moves away; another of the new name is in the way.
  const joined = stepsAfterSaving(['gmapsupp1.img', 'gmapsupp2.img'], [alps], ['Garmin/gmapsupp.img', 'Card/Garmin/gmapsupp2.img'], null);
  assert.deepEqual(joined, [
    'Move these old images off the device (keep them elsewhere): Garmin/gmapsupp.img. The new image holds their map sets, and a map set on the device twice is listed twice.',
    'An image of that name is there already (Card/Garmin/gmapsupp2.img): move it off the device first.',
    'Put all 2 images (gmapsupp1.img, gmapsupp2.img) in the Garmin folder of the device\'s own storage or of its memory card: the device reads each of them.',
  ]);
});

test('an image is its plan\'s new bytes, zeros and slices, an XORed input\'s decoded', async () => {
  const input = new Blob([new Uint8Array([1, 2, 3, 4, 5, 6])]);
  const xored = new Blob([new Uint8Array([0x5A ^ 7, 0x5A ^ 8])]);
  const plan = { pieces: [['b', 2], ['r', 0, 1, 3, 0], ['z', 3], ['r', 1, 0, 2, 0x5A]], bytes: new Map([[0, new Uint8Array([9, 9])]]) };
  const blob = await imageBlob(plan, [input, xored]);
  assert.deepEqual([...new Uint8Array(await blob.arrayBuffer())], [9, 9, 2, 3, 4, 0, 0, 0, 7, 8]);
  // Zeros past the shared block of them.
  const long = await imageBlob({ pieces: [['z', (1 << 20) + 5]], bytes: new Map() }, []);
  assert.equal(long.size, (1 << 20) + 5);
});
