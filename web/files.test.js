// How a drop is read when the browser hands over only some of the ways in:
// the real browsers are driven in tests/, these stand-ins show each way
// failing on its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fromDrop } from './files.js';

const encodingError = () => Object.assign(new Error('A URI supplied to the API was malformed'), { name: 'EncodingError' });
const notFound = () => Object.assign(new Error('gone'), { name: 'NotFoundError' });

// A tree: { name: contents } for a file, { name: { ... } } for a folder.
// A name listed in `fail` fails when it is read (a file) or listed (a
// folder) with the error given.
function handleOf(name, node, fail = {}) {
  if (typeof node === 'string') {
    return { kind: 'file', name, getFile: async () => { if (fail[name]) throw fail[name](); return { name, contents: node }; } };
  }
  return {
    kind: 'directory',
    name,
    async *values() {
      if (fail[name]) throw fail[name]();
      for (const [child, value] of Object.entries(node)) yield handleOf(child, value, fail);
    },
  };
}

function entryOf(name, node, fail = {}, parent = '') {
  const fullPath = `${parent}/${name}`;
  if (typeof node === 'string') {
    return { isFile: true, isDirectory: false, name, fullPath,
             file: (resolve, reject) => (fail[name] ? reject(fail[name]()) : resolve({ name, contents: node })) };
  }
  return {
    isFile: false, isDirectory: true, name, fullPath,
    createReader() {
      let given = false;
      return {
        readEntries(resolve, reject) {
          if (fail[name]) return reject(fail[name]());
          resolve(given ? [] : Object.entries(node).map(([child, value]) => entryOf(child, value, fail, fullPath)));
          given = true;
        },
      };
    },
  };
}

// A drop of `tree`'s top items as a browser of the given kind hands it over.
function drop(tree, { handles, entries, handleFail = {}, entryFail = {} }) {
  const items = Object.entries(tree).map(([name, node]) => ({
    kind: 'file',
    ...(handles === undefined ? {} : {
      getAsFileSystemHandle: () => (handles ? Promise.resolve(handleOf(name, node, handleFail)) : Promise.reject(encodingError())),
    }),
    webkitGetAsEntry: () => (entries ? entryOf(name, node, entryFail) : null),
    // A folder's File object, as browsers give it, reads as nothing.
    getAsFile: () => ({ name, contents: typeof node === 'string' ? node : '' }),
  }));
  return fromDrop({ items, files: [] }, () => {});
}

async function read(tree, how) {
  const { files, unread } = await drop(tree, how);
  return {
    files: Object.fromEntries(files.map(({ path, file }) => [path, file.contents]).sort()),
    unread: unread.map(({ path, why }) => `${path}: ${why}`).sort(),
  };
}

const TREE = {
  Maps: { 'a.tdb': 'A', Sub: { 'b.tdb': 'B', Deeper: { 'c.tdb': 'C' } } },
  'loose.tdb': 'L',
};
const ALL = { 'Maps/a.tdb': 'A', 'Maps/Sub/b.tdb': 'B', 'Maps/Sub/Deeper/c.tdb': 'C', 'loose.tdb': 'L' };
const HANDED_OVER = 'the browser would not hand it over';

for (const [name, how, expected] of [
  // Chromium from file://: entries fail, handles work.
  ['handles work where entries fail', { handles: true, entries: true, entryFail: { Maps: encodingError, 'loose.tdb': encodingError } },
   { files: ALL, unread: [] }],
  // Firefox and Safari: no handles at all.
  ['entries where there are no handles', { entries: true }, { files: ALL, unread: [] }],
  ['entries where handles are refused', { handles: false, entries: true }, { files: ALL, unread: [] }],
  // Neither: a loose file still comes as a file, a folder cannot.
  ['a folder that neither way hands over is named, a loose file still read',
   { handles: false, entries: true, entryFail: { Maps: encodingError, 'loose.tdb': encodingError } },
   { files: { 'loose.tdb': 'L' }, unread: [`Maps/: ${HANDED_OVER}`] }],
  // Below the top, one failure costs only what fails.
  ['a subfolder that cannot be listed is named; its siblings are read',
   { handles: true, handleFail: { Deeper: encodingError } },
   { files: { 'Maps/a.tdb': 'A', 'Maps/Sub/b.tdb': 'B', 'loose.tdb': 'L' }, unread: [`Maps/Sub/Deeper/: ${HANDED_OVER}`] }],
  ['a file gone since the drop is named as gone, not given to velkin',
   { entries: true, entryFail: { 'b.tdb': notFound } },
   { files: { 'Maps/a.tdb': 'A', 'Maps/Sub/Deeper/c.tdb': 'C', 'loose.tdb': 'L' },
     unread: ['Maps/Sub/b.tdb: it is no longer there: it was moved or removed after it was chosen'] }],
]) {
  test(`a drop: ${name}`, async () => {
    assert.deepEqual(await read(TREE, how), expected);
  });
}

test('a drop: a folder of many files gives each one once', async () => {
  const many = Object.fromEntries(Array.from({ length: 100 }, (_, i) => [`m${i}.tdb`, String(i)]));
  const got = await read({ Big: many }, { handles: true });
  assert.equal(Object.keys(got.files).length, 100);
  assert.equal(got.files['Big/m42.tdb'], '42');
  assert.deepEqual(got.unread, []);
});
