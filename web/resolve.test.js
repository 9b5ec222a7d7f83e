// Giving a map set a family ID of its own, the parts that need no page:
// node --test
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { changeSize, changedCopy, checkFamily, filesOfSet, proposeFamily, registryBytes, saveIntoFolder } from './resolve.js';

test('the proposed family ID is the first free one after the clash\'s, never mkgmap\'s, going round past 65535', () => {
  const cases = [
    [[1234], 1234, 1235],
    [[1234, 1235, 1236], 1234, 1237],
    // 6324 is skipped even when nothing here holds it.
    [[6324], 6323, 6325],
    [[6323], 6323, 6325],
    [[65535], 65535, 1],
    [[65535, 1, 2], 65534, 3],
  ];
  for (const [taken, from, expected] of cases) {
    assert.equal(proposeFamily(new Set(taken), from), expected, `${taken} from ${from}`);
  }
  // Every ID held: none to propose.
  const all = new Set(Array.from({ length: 65535 }, (_, i) => i + 1));
  assert.equal(proposeFamily(all, 1), null);
  all.delete(6324);
  assert.equal(proposeFamily(all, 1), null);
  all.delete(77);
  assert.equal(proposeFamily(all, 100), 77);
});

test('a typed family ID is taken from 1 to 65535, as a whole number, and not one another map set here holds', () => {
  const heldBy = (id) => ({ 53000: ['Wege Süd, product 3'], 7: ['A, product 1', 'B, product 2'] })[id] ?? [];
  const cases = [
    ['4321', { id: 4321 }],
    [' 4321 ', { id: 4321 }],
    ['1', { id: 1 }],
    ['65535', { id: 65535 }],
    ['00042', { id: 42 }],
    ['0', { why: '0 is not a family ID: it must be from 1 to 65535.' }],
    ['65536', { why: '65536 is not a family ID: it must be from 1 to 65535.' }],
    ['99999999999999999999', { why: '99999999999999999999 is not a family ID: it must be from 1 to 65535.' }],
    ['', { why: 'Type a family ID: a whole number from 1 to 65535.' }],
    ['   ', { why: 'Type a family ID: a whole number from 1 to 65535.' }],
    [undefined, { why: 'Type a family ID: a whole number from 1 to 65535.' }],
    ['abc', { why: '“abc” is not a number: a family ID is a whole number from 1 to 65535.' }],
    ['-5', { why: '“-5” is not a number: a family ID is a whole number from 1 to 65535.' }],
    ['12.0', { why: '“12.0” is not a number: a family ID is a whole number from 1 to 65535.' }],
    ['0x10', { why: '“0x10” is not a number: a family ID is a whole number from 1 to 65535.' }],
    ['1e3', { why: '“1e3” is not a number: a family ID is a whole number from 1 to 65535.' }],
    ['53000', { why: 'Family ID 53000 is held by Wege Süd, product 3 here: giving it would make a new clash.' }],
    ['7', { why: 'Family ID 7 is held by A, product 1 and B, product 2 here: giving it would make a new clash.' }],
  ];
  for (const [typed, expected] of cases) assert.deepEqual(checkFamily(typed, heldBy), expected, JSON.stringify(typed));
});

test('a map set\'s files: each TDB with its folder\'s index, styles and bundle, its images, and styles elsewhere to choose', () => {
  const file = (path) => ({ path, file: { name: path } });
  const entries = [
    'PC/Alps/osmmap.tdb', 'PC/Alps/osmmap.MDX', 'PC/Alps/styles.typ', 'PC/Alps/other.typ', 'PC/Alps/63240001.img',
    'PC/Alps.gmap/Info.xml', 'PC/Alps.gmap/Product1/osmmap.tdb', 'PC/Alps.gmap/Product1/osmmap.mdx',
    // Not a .gmap bundle: its Info.xml is no map set's.
    'PC/Other/info.xml', 'PC/Other/Sub/x.tdb',
    'Garmin/gmapsupp.img', 'Garmin/wege.typ', 'Garmin/alps.typ', 'Garmin/winter.typ', 'USB/Garmin/alps.typ',
  ].map(file);
  entries.push({ path: 'Garmin/gone.img', file: null });
  const styles = [
    { path: 'PC/Alps/styles.typ', family: 1234, product: 1, inside: false },
    // Another family in the map set's folder: not its style.
    { path: 'PC/Alps/other.typ', family: 53000, product: 3, inside: false },
    { path: 'Garmin/gmapsupp.img', family: 1234, product: 1, inside: true },
    { path: 'Garmin/wege.typ', family: 53000, product: 3, inside: false },
    { path: 'Garmin/alps.typ', family: 1234, product: 1, inside: false },
    // The same family, another product: the writer would refuse it.
    { path: 'Garmin/winter.typ', family: 1234, product: 2, inside: false },
    { path: 'USB/Garmin/alps.typ', family: 1234, product: 1, inside: false },
  ];
  const set = { family: 1234, product: 1, name: 'Topo Alps',
                paths: ['Garmin/gmapsupp.img', 'PC/Alps.gmap/Product1/osmmap.tdb', 'PC/Alps/osmmap.tdb', 'PC/Other/Sub/x.tdb',
                        'Garmin/gone.img'] };
  const got = filesOfSet(set, entries, styles).map(({ path, kind, optional, file: f }) => [path, kind, optional, f.name === path]);
  assert.deepEqual(got, [
    ['PC/Alps.gmap/Product1/osmmap.tdb', 'tdb', false, true],
    ['PC/Alps.gmap/Product1/osmmap.mdx', 'mdx', false, true],
    ['PC/Alps.gmap/Info.xml', 'xml', false, true],
    ['PC/Alps/osmmap.tdb', 'tdb', false, true],
    ['PC/Alps/osmmap.MDX', 'mdx', false, true],
    ['PC/Alps/styles.typ', 'typ', false, true],
    ['PC/Other/Sub/x.tdb', 'tdb', false, true],
    ['Garmin/gmapsupp.img', 'img', false, true],
    ['Garmin/alps.typ', 'typ', true, true],
    ['USB/Garmin/alps.typ', 'typ', true, true],
  ]);
  // Files chosen alone have no folders: all lie in one, the TDB file's.
  const flat = ['osmmap.tdb', 'osmmap.mdx', 'styles.typ', 'Info.xml', 'gmapsupp.img'].map(file);
  const alone = filesOfSet({ ...set, paths: ['osmmap.tdb', 'gmapsupp.img'] }, flat,
                           [{ path: 'styles.typ', family: 1234, product: 1, inside: false }]);
  assert.deepEqual(alone.map(({ path, kind, optional }) => [path, kind, optional]), [
    ['osmmap.tdb', 'tdb', false], ['osmmap.mdx', 'mdx', false], ['styles.typ', 'typ', false], ['Info.xml', 'xml', false],
    ['gmapsupp.img', 'img', false],
  ]);
  // An image alone: no TDB, so no folder's files come with it.
  assert.deepEqual(filesOfSet({ ...set, paths: ['gmapsupp.img'] }, flat, []).map(({ path }) => path), ['gmapsupp.img']);
});

const bytesOf = async (blob) => Buffer.from(await blob.arrayBuffer());

test('a changed copy is the original\'s bytes with the edits over them, its length kept', async () => {
  const original = new Blob([Buffer.from('0123456789')]);
  const cases = [
    [{ edits: [] }, '0123456789'],
    [{ edits: [[0, '41']] }, 'A123456789'],
    [{ edits: [[9, '5a']] }, '012345678Z'],
    [{ edits: [[2, '4142'], [5, '43']] }, '01AB4C6789'],
    [{ edits: [[0, '41424344454647484950']] }, 'ABCDEFGHIP'],
    // Text: stretches replaced by longer or shorter text.
    [{ text: [[2, 2, 'xyz']] }, '01xyz456789'],
    [{ text: [[0, 1, ''], [9, 1, 'ende']] }, '12345678ende'],
    [{ text: [[10, 0, '!']] }, '0123456789!'],
    [{ text: [[3, 1, 'é']] }, '012é456789'],
  ];
  for (const [answer, expected] of cases) {
    assert.deepEqual(await bytesOf(changedCopy(original, answer)), Buffer.from(expected), JSON.stringify(answer));
  }
  // What would not keep the file's bytes where they are is refused.
  for (const answer of [{ edits: [[9, '4142']] }, { edits: [[4, '4142'], [5, '43']] }, { text: [[8, 3, 'x']] },
                        { edits: [[-1, '41']] }]) {
    assert.throws(() => changedCopy(original, answer), /outside the file or over another/, JSON.stringify(answer));
  }
});

test('a changed copy reads nothing of the original until it is read itself, and then only the slices', async () => {
  // A Blob of slices: nothing is read when it is made.
  let reads = 0;
  const original = new Blob([Buffer.alloc(1 << 20, 7)]);
  const watched = {
    size: original.size,
    slice: (...args) => {
      reads++;
      return original.slice(...args);
    },
  };
  const copy = changedCopy(watched, { edits: [[5, 'd204'], [1000, 'ff']] });
  assert.equal(reads, 3);
  assert.equal(copy.size, original.size);
  const bytes = await bytesOf(copy);
  assert.deepEqual([bytes[4], bytes[5], bytes[6], bytes[7], bytes[1000], bytes[1001]], [7, 0xD2, 0x04, 7, 0xFF, 7]);
});

test('what changes is said in bytes, and for text how much longer or shorter the copy is', () => {
  assert.equal(changeSize({ edits: [[5, 'e110']] }), '2 bytes change');
  assert.equal(changeSize({ edits: [[5, 'e1'], [9, '10ab']] }), '3 bytes change');
  assert.equal(changeSize({ edits: [[5, 'e1']] }), '1 byte changes');
  assert.equal(changeSize({ text: [[10, 4, '4321']] }), '4 bytes change');
  assert.equal(changeSize({ text: [[10, 4, '54321']] }), '5 bytes change; the copy is 1 byte longer');
  assert.equal(changeSize({ text: [[10, 5, '7'], [30, 4, '300']] }), '4 bytes change; the copy is 5 bytes shorter');
});

test('the registry value of a family ID is its bytes, low first, as regedit shows them', () => {
  assert.equal(registryBytes(1234), 'd2 04');
  assert.equal(registryBytes(4321), 'e1 10');
  assert.equal(registryBytes(1), '01 00');
  assert.equal(registryBytes(65535), 'ff ff');
});

// A folder as the File System Access API gives it, in memory.
function memoryFolder(names, sameAs = new Map()) {
  const files = new Map(names.map((name) => [name, 'there']));
  const handle = (name) => ({
    name,
    isSameEntry: async (other) => sameAs.get(name) === other,
    createWritable: async () => {
      const parts = [];
      return { write: async (blob) => parts.push(Buffer.from(await blob.arrayBuffer()).toString()),
               close: async () => files.set(name, parts.join('')) };
    },
  });
  return {
    files,
    name: 'copies',
    async getFileHandle(name, { create = false } = {}) {
      if (!files.has(name) && !create) throw Object.assign(new Error('none'), { name: 'NotFoundError' });
      return handle(name);
    },
  };
}

test('copies are saved into a folder, never over a file that was dropped, nor over one the page cannot tell from it', async () => {
  const copy = (path, text) => ({ path, blob: new Blob([text]) });
  const copies = [copy('Garmin/gmapsupp.img', 'new img'), copy('PC/osmmap.tdb', 'new tdb'), copy('USB/osmmap.tdb', 'second')];
  const dropped = { handle: { id: 'dropped' } };
  const cases = [
    {
      name: 'an empty folder takes every copy but a second of one name',
      folder: memoryFolder([]),
      entries: [{ path: 'x' }],
      written: ['Garmin/gmapsupp.img', 'PC/osmmap.tdb'],
      refused: [['USB/osmmap.tdb', 'another copy saved there has that name']],
      files: { 'gmapsupp.img': 'new img', 'osmmap.tdb': 'new tdb' },
    },
    {
      name: 'a name there already, and no handles of what was dropped: not written',
      folder: memoryFolder(['gmapsupp.img']),
      entries: [{ path: 'x' }],
      written: ['PC/osmmap.tdb'],
      refused: [['Garmin/gmapsupp.img', 'a file of that name is there, and the page cannot tell that it is not the one you dropped'],
                ['USB/osmmap.tdb', 'another copy saved there has that name']],
      files: { 'gmapsupp.img': 'there', 'osmmap.tdb': 'new tdb' },
    },
    {
      name: 'the very file that was dropped: not written',
      folder: memoryFolder(['gmapsupp.img'], new Map([['gmapsupp.img', dropped.handle]])),
      entries: [dropped],
      written: ['PC/osmmap.tdb'],
      refused: [['Garmin/gmapsupp.img', 'that is the very file you dropped'], ['USB/osmmap.tdb', 'another copy saved there has that name']],
      files: { 'gmapsupp.img': 'there', 'osmmap.tdb': 'new tdb' },
    },
    {
      name: 'a file there that is none of those dropped, all of whose handles are known: written over',
      folder: memoryFolder(['gmapsupp.img']),
      entries: [dropped],
      written: ['Garmin/gmapsupp.img', 'PC/osmmap.tdb'],
      refused: [['USB/osmmap.tdb', 'another copy saved there has that name']],
      files: { 'gmapsupp.img': 'new img', 'osmmap.tdb': 'new tdb' },
    },
  ];
  for (const c of cases) {
    const { written, refused } = await saveIntoFolder(c.folder, copies, c.entries);
    assert.deepEqual(written.map((w) => w.path), c.written, c.name);
    assert.deepEqual(refused.map(({ copy: r, why }) => [r.path, why]), c.refused, c.name);
    assert.deepEqual(Object.fromEntries(c.folder.files), c.files, c.name);
  }
});
