// The page's reading of velkin's output, and its clashes: node --test
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { familyIdOf, findClashes, readRun } from './report.js';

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

test('clashes: IDs held by more than one map, lowest first, maps in the order given', () => {
  const maps = [
    { name: 'z.tdb', bytes: 'B4 18' },
    { name: 'a.tdb', bytes: 'D2 04' },
    { name: 'm.tdb', bytes: '08 CF' },
    { name: 'b.tdb', bytes: 'B4 18' },
    { name: 'c.tdb', bytes: 'D2 04' },
    { name: 'd.tdb', bytes: 'B4 18' },
  ];
  assert.deepEqual(findClashes(maps), [
    { id: 1234, bytes: 'D2 04', names: ['a.tdb', 'c.tdb'] },
    { id: 6324, bytes: 'B4 18', names: ['z.tdb', 'b.tdb', 'd.tdb'] },
  ]);
  assert.deepEqual(findClashes(maps.slice(0, 3)), []);
});
