// Runs velkin itself, the C++ program built to WebAssembly, over files
// chosen in the page. velkin sees a file system of its own: every chosen
// file under its path, and for each file that it will read, a copy of the
// first bytes that it reads. No file is read whole.
import createVelkin from './velkin-web.mjs';
import { readRun } from './report.js';

// The folder that stands for what was dropped: velkin's working folder.
const ROOT = '/maps';

// How many first-bytes reads are in flight at once (bench/web measures).
const READS_IN_FLIGHT = 64;

// Where velkin's standard output goes.
const OUTPUT = '/velkin.txt';

// A file that could not be read gets no read right in velkin's file
// system, so velkin's own open of it fails as it would on a disk.
const UNREADABLE = 0o000;

// Starts a fresh velkin: a new module, a new file system, nothing kept
// from an earlier drop.
async function startVelkin() {
  const module = await createVelkin({ printErr: () => {} });
  const fs = module.FS;
  const encoder = new TextEncoder();

  // Calls a C function with strings, as NUL-ended UTF-8 in velkin's memory.
  function withStrings(strings, call) {
    const pointers = strings.map((s) => {
      const bytes = encoder.encode(s);
      const pointer = module._malloc(bytes.length + 1);
      module.HEAPU8.set(bytes, pointer);
      module.HEAPU8[pointer + bytes.length] = 0;
      return pointer;
    });
    try {
      return call(pointers);
    } finally {
      pointers.forEach((pointer) => module._free(pointer));
    }
  }

  return {
    bytesRead: module._velkin_bytes_read(),
    isTdbName: (name) => withStrings([name], ([p]) => module._velkin_is_tdb_name(p) === 1),
    fs,
    // One run of velkin over `names`: its output bytes. Its standard
    // output is a file, as when a shell redirects it to one.
    run(names) {
      fs.close(fs.getStream(1));
      fs.open(OUTPUT, 'w', 0o644, 1, 1);
      const argv = ['velkin', ...names];
      withStrings(argv, (pointers) => {
        const vector = module._malloc(4 * (pointers.length + 1));
        const words = new Uint32Array(module.HEAPU8.buffer, vector, pointers.length + 1);
        words.set(pointers);
        words[pointers.length] = 0;
        try {
          module._main(argv.length, vector);
        } finally {
          module._free(vector);
        }
      });
      return fs.readFile(OUTPUT);
    },
  };
}

// The first `size` bytes of a file, or all of a shorter one. A stream
// brings the first chunk without asking the file's size, which costs
// Chromium a round trip of its own; the rest of the file is never read.
async function firstBytes(file, size) {
  const reader = file.stream().getReader();
  const head = new Uint8Array(size);
  let got = 0;
  try {
    while (got < size) {
      const { done, value } = await reader.read();
      if (done) break;
      const part = value.subarray(0, size - got);
      head.set(part, got);
      got += part.length;
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  return head.subarray(0, got);
}

// Reads the first `size` bytes of each file, `READS_IN_FLIGHT` at a time;
// null for a file that cannot be read (removed since it was chosen, say).
async function readFirstBytes(files, size, onRead, cancelled) {
  const heads = new Array(files.length);
  let next = 0;
  let done = 0;
  async function worker() {
    while (next < files.length && !cancelled()) {
      const i = next++;
      heads[i] = await firstBytes(files[i], size).catch(() => null);
      onRead(++done);
    }
  }
  await Promise.all(Array.from({ length: Math.min(READS_IN_FLIGHT, files.length) }, worker));
  return heads;
}

// velkin's file system: the folder that stands for what was chosen. The
// returned add(path, head) puts a file in it: head is its first bytes, or
// null for one that could not be read, or undefined for one that velkin
// never opens (an empty file).
function makeFileSystem(fs) {
  fs.mkdir(ROOT);
  fs.chdir(ROOT);
  const folders = new Set();
  return (path, head) => {
    const slash = path.lastIndexOf('/');
    const folder = path.slice(0, Math.max(slash, 0));
    if (slash > 0 && !folders.has(folder)) {
      fs.mkdirTree(ROOT + '/' + folder);
      folders.add(folder);
    }
    if (head) fs.writeFile(ROOT + '/' + path, head);
    else fs.create(ROOT + '/' + path, head === null ? UNREADABLE : 0o644);
  };
}

// The next drop's velkin, started ahead so that a drop does not wait for it.
let nextVelkin = startVelkin();

// Checks `entries` ([{ path, file }]) with velkin, in their order.
// progress(read, total) is called as the maps' first bytes
// arrive; cancelled() ends the work early (a newer drop). Returns
//   { results, output }: what velkin said of each path, in order (see
//   readRun), and its output bytes over all its runs;
// or null when cancelled.
export async function checkFiles(entries, progress, cancelled) {
  const velkin = await nextVelkin;
  nextVelkin = startVelkin();
  const add = makeFileSystem(velkin.fs);
  const maps = [];
  const others = [];
  for (const entry of entries) (velkin.isTdbName(entry.path) ? maps : others).push(entry);
  progress(0, maps.length);
  const heads = await readFirstBytes(maps.map((map) => map.file), velkin.bytesRead,
                                     (read) => progress(read, maps.length), cancelled);
  if (cancelled()) return null;
  maps.forEach((map, i) => add(map.path, heads[i]));
  // The other files exist for velkin, which never opens them.
  for (const other of others) add(other.path);

  // velkin ends its run at a file it cannot open; the names after that one
  // get a run of their own, so that every map gets its answer.
  const results = [];
  const outputs = [];
  const decoder = new TextDecoder();
  let names = entries.map((entry) => entry.path);
  while (names.length > 0) {
    const bytes = velkin.run(names);
    outputs.push(bytes);
    const said = readRun(decoder.decode(bytes), names);
    results.push(...said);
    if (said.length === 0) break;  // not velkin's output: nothing more to learn
    names = names.slice(said.length);
  }
  const output = new Uint8Array(outputs.reduce((n, bytes) => n + bytes.length, 0));
  outputs.reduce((at, bytes) => (output.set(bytes, at), at + bytes.length), 0);
  return { results, output };
}
