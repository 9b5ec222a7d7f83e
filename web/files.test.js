// How a drop is read when the browser hands over only some of the ways in:
// the real browsers are driven in tests/, these stand-ins show each way
// failing on its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fromDrop, fromInput } from './files.js';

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
  ['a file gone since the drop is named as not there, not given to velkin',
   { entries: true, entryFail: { 'b.tdb': notFound } },
   { files: { 'Maps/a.tdb': 'A', 'Maps/Sub/Deeper/c.tdb': 'C', 'loose.tdb': 'L' },
     unread: ['Maps/Sub/b.tdb: it is not there: it was moved or removed, perhaps after it was chosen'] }],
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

// Items with one name, as a drop hands them over: `items` are [name, node]
// pairs. Chromium names the second of two alike "name (1)" in its File,
// entry and handle alike: so does this, when `renames` is set.
function dropOf(items, { renames = false, handles = false } = {}) {
  const seen = new Map();
  return fromDrop({
    items: items.map(([name, node]) => {
      const n = seen.get(name) ?? 0;
      seen.set(name, n + 1);
      const dot = name.lastIndexOf('.');
      const given = renames && n > 0 ? (dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`) : name;
      return {
        kind: 'file',
        getAsFileSystemHandle: () => (handles ? Promise.resolve(handleOf(given, node)) : Promise.reject(encodingError())),
        webkitGetAsEntry: () => (handles ? entryOf(given, node, { [given]: encodingError }) : entryOf(given, node)),
        getAsFile: () => ({ name: given, size: 1, contents: typeof node === 'string' ? node : '' }),
      };
    }),
    files: [],
  }, () => {});
}

const paths = ({ files, unread }) => ({
  files: files.map(({ path, file, which }) => [path, file.contents,
    which ? `${which.item} of ${which.of} ${which.how}${which.browserName ? ` as ${which.browserName}` : ''}` : '']),
  unread: unread.map(({ path }) => path),
});

for (const [name, given, expected] of [
  ['two maps with one name, each under the place it was dropped at',
   [['osmmap.tdb', 'A'], ['osmmap.tdb', 'B'], ['other.tdb', 'C']],
   [['[1]/osmmap.tdb', 'A', '1 of 3 dropped'], ['[2]/osmmap.tdb', 'B', '2 of 3 dropped as osmmap (1).tdb'], ['other.tdb', 'C', '']]],
  ['two folders with one name',
   [['maps', { 'osmmap.tdb': 'A' }], ['maps', { 'osmmap.tdb': 'B', 'x.img': 'X' }]],
   [['[1]/maps/osmmap.tdb', 'A', '1 of 2 dropped'], ['[2]/maps/osmmap.tdb', 'B', '2 of 2 dropped as maps (1)'],
    ['[2]/maps/x.img', 'X', '2 of 2 dropped as maps (1)']]],
  ['a file and a folder with one name',
   [['maps', 'F'], ['maps', { 'osmmap.tdb': 'A' }]],
   [['[1]/maps', 'F', '1 of 2 dropped'], ['[2]/maps/osmmap.tdb', 'A', '2 of 2 dropped as maps (1)']]],
]) {
  for (const how of [{ renames: true }, { renames: true, handles: true }]) {
    test(`a drop through ${how.handles ? 'handles' : 'entries'}: ${name}; no name the browser made up`, async () => {
      assert.deepEqual(paths(await dropOf(given, how)), { files: expected, unread: [] });
    });
  }
}

test('a drop of a file truly named "osmmap (1).tdb" with nothing of the name it would come from keeps its name', async () => {
  assert.deepEqual(paths(await dropOf([['osmmap (1).tdb', 'A'], ['maps (2)', { 'b.tdb': 'B' }]])),
                   { files: [['osmmap (1).tdb', 'A', ''], ['maps (2)/b.tdb', 'B', '']], unread: [] });
});

test('a choice of two files with one name: both, told apart by their place among those chosen', () => {
  const input = { files: [{ name: 'osmmap.tdb', webkitRelativePath: '', contents: 'A' },
                          { name: 'a.tdb', webkitRelativePath: '', contents: 'C' },
                          { name: 'osmmap.tdb', webkitRelativePath: '', contents: 'B' }] };
  assert.deepEqual(paths(fromInput(input)), {
    files: [['[1]/osmmap.tdb', 'A', '1 of 3 chosen'], ['a.tdb', 'C', ''], ['[3]/osmmap.tdb', 'B', '3 of 3 chosen']],
    unread: [],
  });
});

test('a folder chosen whose names the browser made one path: the second is named, not checked', () => {
  // Chromium's folder input turns a backslash in a name into '/'.
  const input = { files: [{ name: 'b.tdb', webkitRelativePath: 'Maps/a/b.tdb', contents: 'A' },
                          { name: 'a\\b.tdb', webkitRelativePath: 'Maps/a/b.tdb', contents: 'B' },
                          { name: 'a', webkitRelativePath: 'Maps/a', contents: 'C' }] };
  assert.deepEqual(paths(fromInput(input)), { files: [['Maps/a/b.tdb', 'A', '']], unread: ['Maps/a/b.tdb', 'Maps/a'] });
});

test('a drop is read through entries first: names that Chromium\'s handles leave out are there', async () => {
  const tree = { 'a?.tdb': 'Q', 'b.tdb': 'B' };
  const handle = { kind: 'directory', name: 'Maps', async *values() { yield handleOf('b.tdb', 'B'); } };
  const got = await fromDrop({ items: [{
    kind: 'file',
    getAsFileSystemHandle: () => Promise.resolve(handle),
    webkitGetAsEntry: () => entryOf('Maps', tree),
    getAsFile: () => ({ name: 'Maps', contents: '' }),
  }], files: [] }, () => {});
  assert.deepEqual(got.files.map(({ path }) => path).sort(), ['Maps/a?.tdb', 'Maps/b.tdb']);
});

test('a drop: a name that Chromium cannot read is named, never walked into', async () => {
  // Its entry for a folder so named lists the folder's parent again.
  const parent = { 'a.tdb': 'A' };
  parent[''] = parent;
  const got = await read({ Maps: parent }, { entries: true });
  assert.deepEqual(got.files, { 'Maps/a.tdb': 'A' });
  assert.deepEqual(got.unread, ['Maps/: an item in it has a name that the browser cannot read (one not in UTF-8, say), so it would not hand it over']);
});

test('a drop of a file that is not there: given to velkin, as a name with no file', async () => {
  const gone = () => Object.assign(new Error('gone'), { name: 'NotFoundError' });
  const got = await fromDrop({ items: [{
    kind: 'file',
    getAsFileSystemHandle: () => Promise.resolve({ kind: 'file', name: 'gone.tdb', getFile: async () => { throw gone(); } }),
    webkitGetAsEntry: () => null,
    getAsFile: () => ({ name: 'gone.tdb', size: 0 }),
  }], files: [] }, () => {});
  assert.deepEqual(got, { files: [{ path: 'gone.tdb', file: null, item: 0 }], unread: [] });
});
