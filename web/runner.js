// Runs velkin itself, the C++ program built to WebAssembly, over files
// chosen in the page. velkin sees a file system of its own: every chosen
// file under its path, and for each file that it will read, a copy of the
// first bytes that it reads. The same module's readers (garmin/) take what
// velkin does not read: a TDB file's header block, the map sets and styles
// of an image, a TYP file's family. No file is read whole.
import createVelkin from './velkin-web.mjs';
import { readRun } from './report.js';
import { whyUnread } from './files.js';
import { byteBudget } from './budget.js';
import { nextTask } from './tasks.js';

// The folder that stands for what was dropped: velkin's working folder.
const ROOT = '/maps';

// How many first-bytes reads are in flight at once (bench/web measures).
export const READS_IN_FLIGHT = 64;

// How many bytes the readers' rounds hold at once, over every file in
// flight and every drop: 64 images each asking for a megabyte of its
// directory would otherwise hold 64 MiB, and more in velkin's memory,
// which never shrinks. First reads are outside it: a few KiB each.
const reads = byteBudget(32 * 1024 * 1024);

// How much of each file is read first: of a TDB file, velkin's bytes and
// its header block (a few dozen bytes from a map compiler: a stream's
// first chunk holds them at no cost); of an image, its header and, in most,
// its directory and MPS; of a TYP file, its header. A reader that needs
// more asks for it.
const FIRST_READ = { tdb: 512, img: 16 * 1024, typ: 512 };

// The readers (web/exports.cc): of velkin's TDB files, and of images and
// styles, known by their names' ends, in any case; and of a TDB file's
// tiles. An image's reader reads its tiles too, once asked.
const READER = { tdb: 0, img: 1, typ: 2, tdbTiles: 3 };
// The writers of changed copies (web/exports.cc): a map set's TDB file,
// image, style, tile index and .gmap bundle's Info.xml.
const WRITER = { tdb: 0, img: 1, typ: 2, mdx: 3, xml: 4 };
function imageOrStyle(path) {
  const end = /\.(img|typ)$/i.exec(path);
  return end ? end[1].toLowerCase() : null;
}

// A TDB file's header block starts with this byte; a file without one
// has no names to read. The block ends after its type, its length's two
// bytes and that many more.
const TDB_HEADER = 0x50;
const headerBlockEnd = (head) => 3 + (head[1] | (head[2] << 8));

// Whether a TDB file's header block goes on past `head`: its reader then
// reads on, from the file.
export const headerGoesOn = (head) => head[0] === TDB_HEADER && headerBlockEnd(head) > head.length;

// How many of a TDB file's first bytes velkin reads: up to its family ID,
// at offsets 5 and 6 (velkin_bytes_read, where velkin is at hand).
const FAMILY_ID_END = 7;

// How many TDB files' header blocks are read in one call.
const HEADERS_AT_ONCE = 500;

// No map file needs more rounds of reads than this; a reader that asks for
// more is stopped there. The longest is an image's: its header, its header
// entry, a directory of up to 65,535 entries at 1 MiB a round (33 rounds),
// its MPS and TYP subfiles, then the answer.
const MOST_ROUNDS = 48;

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

  // Copies `bytes` into velkin's memory for call(pointer), and frees them.
  function withBytes(bytes, call) {
    const pointer = module._malloc(Math.max(bytes.length, 1));
    try {
      module.HEAPU8.set(bytes, pointer);
      return call(pointer);
    } finally {
      module._free(pointer);
    }
  }
  const decoder = new TextDecoder();
  const answer = (text) => JSON.parse(decoder.decode(module.HEAPU8.subarray(text, module.HEAPU8.indexOf(0, text))));

  return {
    bytesRead: module._velkin_bytes_read(),
    // A reader of one file of `size` bytes (web/exports.cc): give(offset,
    // bytes) what it asked for, step() for its answer, free() when done.
    reader(kind, size) {
      const reader = module._velkin_reader_new(READER[kind], size);
      return {
        give: (offset, bytes) => withBytes(bytes, (pointer) => module._velkin_reader_give(reader, offset, pointer, bytes.length)),
        step: () => answer(module._velkin_reader_step(reader)),
        // An image's, once step() has answered with its map sets: its
        // tiles, stepped alike, its directory not read again.
        tiles: () => answer(module._velkin_reader_tiles(reader)),
        free: () => module._velkin_reader_free(reader),
      };
    },
    // A writer of a changed copy of one file of `size` bytes: the map set
    // (family, product) given newFamily, and newProduct unless it is -1.
    // Driven as a reader is; step() answers need, damaged, edits or text.
    writer(kind, size, { family, product, newFamily, newProduct = -1 }) {
      const writer = module._velkin_writer_new(WRITER[kind], size, family, product, newFamily, newProduct);
      if (writer === 0) throw new Error(`no writer of ${kind} files for family ${family}, product ${product}, to ${newFamily}`);
      return {
        give: (offset, bytes) => withBytes(bytes, (pointer) => module._velkin_writer_give(writer, offset, pointer, bytes.length)),
        step: () => answer(module._velkin_writer_step(writer)),
        free: () => module._velkin_writer_free(writer),
      };
    },
    // A reader of what a new image is made of, of one image of `size`
    // bytes: driven as a reader is; its `pointer` names it to a build.
    contents(size) {
      const reader = module._velkin_contents_new(size);
      return {
        pointer: reader,
        give: (offset, bytes) => withBytes(bytes, (pointer) => module._velkin_contents_give(reader, offset, pointer, bytes.length)),
        step: () => answer(module._velkin_contents_step(reader)),
        free: () => module._velkin_contents_free(reader),
      };
    },
    // A new image's plan (web/exports.cc): its inputs one by one, each
    // with the page's number for its file, then plan(time, limit).
    build() {
      const build = module._velkin_build_new();
      const added = (ok, what) => {
        if (ok !== 1) throw new Error(`the plan would not take ${what}`);
      };
      return {
        // `label`: what its reasons call it.
        image(contents, input, leaveOut, label) {
          const pairs = new Uint16Array(leaveOut.flatMap(({ family, product }) => [family, product]));
          withBytes(new Uint8Array(pairs.buffer), (pointer) => withStrings([label], ([name]) => added(
            module._velkin_build_image(build, contents.pointer, input, pointer, leaveOut.length, name), label)));
        },
        set: (header, label) => withBytes(header, (pointer) => withStrings([label], ([name]) => added(
          module._velkin_build_set(build, pointer, header.length, name), label))),
        tile: (contents, input, name) => withStrings([name], ([pointer]) => added(
          module._velkin_build_tile(build, contents.pointer, input, pointer), name)),
        style: (input, size, family, product, name) => withStrings([name], ([pointer]) => added(
          module._velkin_build_style(build, input, size, family, product, pointer), name)),
        index: (contents, input) => added(module._velkin_build_index(build, contents.pointer, input), 'an index'),
        plan: (time, limit) => answer(module._velkin_build_plan(build, time.getFullYear(), time.getMonth() + 1, time.getDate(),
                                                                time.getHours(), time.getMinutes(), time.getSeconds(), limit)),
        // A copy of the new bytes of a "b" piece of the last plan.
        bytes: (image, piece, size) => {
          const pointer = module._velkin_build_bytes(build, image, piece);
          if (pointer === 0) throw new Error('the plan has no such bytes');
          return module.HEAPU8.slice(pointer, pointer + size);
        },
        free: () => module._velkin_build_free(build),
      };
    },
    // The facts of TDB files' header blocks, in their order: each the
    // first bytes of a file, its header block whole among them.
    tdbHeaders(heads) {
      const pointer = module._malloc(Math.max(heads.reduce((n, head) => n + headerBlockEnd(head), 0), 1));
      try {
        let at = pointer;
        for (const head of heads) {
          const end = headerBlockEnd(head);
          module.HEAPU8.set(head.subarray(0, end), at);
          at += end;
        }
        return answer(module._velkin_tdb_headers(pointer, heads.length));
      } finally {
        module._free(pointer);
      }
    },
    // Which of `names` velkin takes for TDB files, through one buffer in
    // its memory rather than an allocation a name.
    tdbNames(names) {
      let size = 0;
      for (const name of names) size = Math.max(size, 3 * name.length + 1);
      const buffer = module._malloc(size);
      try {
        return names.map((name) => {
          const { written } = encoder.encodeInto(name, module.HEAPU8.subarray(buffer, buffer + size - 1));
          module.HEAPU8[buffer + written] = 0;
          return module._velkin_is_tdb_name(buffer) === 1;
        });
      } finally {
        module._free(buffer);
      }
    },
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

// The readers of streams whose reads are in flight, each held here until
// it is cancelled. Chromium lets a stream's reader be collected along with
// the read it waits for when nothing but that read's own promise holds it:
// the read then never ends, and neither does the drop (16 images of 32 MiB
// directories hung 4 drops in 4 once 40 MiB more was kept through them,
// and none in 17 with their readers held).
const streaming = new Set();

// The first `size` bytes of a file, or all of a shorter one, or as many
// as are enough. A stream brings the first chunk without asking the
// file's size, which costs Chromium a round trip of its own; the rest of
// the file is never read.
async function firstBytes(file, size, enough = () => false) {
  const reader = file.stream().getReader();
  streaming.add(reader);
  let head = new Uint8Array(0);
  try {
    // enough(bytes so far) ends the reads sooner: one more read to learn
    // that a small file has ended costs a round trip of its own.
    while (head.length < size && !enough(head)) {
      const { done, value } = await reader.read();
      if (done) break;
      // A copy of what is needed, not the chunk (64 KiB of a larger file).
      if (head.length === 0) {
        head = value.slice(0, size);
      } else {
        const part = value.subarray(0, size - head.length);
        const more = new Uint8Array(head.length + part.length);
        more.set(head);
        more.set(part, head.length);
        head = more;
      }
    }
  } finally {
    streaming.delete(reader);
    reader.cancel().catch(() => {});
  }
  return head;
}

// `size` bytes of `file` from `offset`, read into `buffer` (an ArrayBuffer
// of at least that many bytes, which the read takes over) through a byte
// stream, as [bytes, the buffer to use next]: a reader that reads a
// directory a megabyte a round reads every round into one buffer. A new
// ArrayBuffer a round is garbage a round later, and 16 images of 32 MiB
// directories left hundreds of MiB of it waiting for a collection
// (bench/README.md). A browser without byte streams gets a new one.
async function readInto(file, offset, size, buffer) {
  const slice = file.slice(offset, offset + size);
  let stream;
  try {
    stream = slice.stream().getReader({ mode: 'byob' });
  } catch {
    return [new Uint8Array(await slice.arrayBuffer()), buffer];
  }
  let got = 0;
  streaming.add(stream);
  try {
    while (got < size) {
      const { done, value } = await stream.read(new Uint8Array(buffer, got, size - got));
      // The buffer comes back as a new object, at the end too.
      if (value) buffer = value.buffer;
      if (done) break;
      got += value.byteLength;
    }
  } finally {
    streaming.delete(stream);
    stream.cancel().catch(() => {});
  }
  return [new Uint8Array(buffer, 0, got), buffer];
}

// A TDB file's first bytes, as a check reads them: velkin's `bytes` and
// the header block where there is one (more, where the stream's first
// chunk brings more).
export function readTdbHead(file, bytes = FAMILY_ID_END) {
  return firstBytes(file, FIRST_READ.tdb, (head) => head.length >= bytes && !headerGoesOn(head));
}

// The facts of one file, from `head` (its first bytes) on: the reader's
// answer once it needs nothing more (see rounds); null once cancelled().
// `size` is the file's, where already known. keep(reader), where given,
// takes an image's reader once it has answered with map sets, to read
// their tiles later (see readTiles), which frees it.
async function readFacts(velkin, kind, file, head, cancelled, size = file.size, keep = null) {
  const reader = velkin.reader(kind, size);
  let kept = false;
  try {
    reader.give(0, head);
    const answer = await rounds(reader, file, reader.step, cancelled);
    if (keep && answer?.img?.families.length > 0) {
      keep(reader);
      kept = true;
    }
    return answer;
  } finally {
    if (!kept) reader.free();
  }
}

// Steps `reader` with step() until it needs nothing more, each round's
// ranges read as it asks within the budget of bytes in flight: its answer,
// or null once cancelled(). With `small`, a round's small ranges are read
// together first (the tiles' TRE headers); a drop's answer reads each range
// after the other, as it always has.
async function rounds(reader, file, step, cancelled, small = false) {
  let buffer = new ArrayBuffer(0);
  let answer = step();
  for (let round = 1; answer.need; round++) {
    if (round === MOST_ROUNDS) return { damaged: 'it asks for more reads than a map file needs' };
    const bytes = answer.need.reduce((sum, [, size]) => sum + size, 0);
    await reads.take(bytes);
    try {
      // A newer drop: nothing more of this file is wanted.
      if (cancelled()) return null;
      const most = answer.need.reduce((largest, [, size]) => Math.max(largest, size), 0);
      // Small ranges together: an image's 2,000 tiles' TRE headers, one
      // after another, would take a round trip each.
      const few = small ? answer.need.filter(([, size]) => size <= SMALL_READ) : [];
      const together = few.length > 1;
      if (together) await readSmall(file, few, (offset, bytes) => reader.give(offset, bytes));
      // The others one after another through the one buffer: velkin
      // copies each in as it is given.
      for (const [offset, size] of answer.need) {
        if (together && size <= SMALL_READ) continue;
        if (buffer.byteLength < size) buffer = new ArrayBuffer(most);
        let piece;
        [piece, buffer] = await readInto(file, offset, size, buffer);
        reader.give(offset, piece);
      }
      // The reader lets go of what it has read as it steps.
      answer = step();
    } finally {
      reads.release(bytes);
    }
  }
  return answer;
}

// How many small ranges are read at once, over every file: a few dozen
// are as quick as all at once, and each read in flight holds a buffer of
// the browser's own (16 images of 13,000 tiles, 256 a file at once, took
// Firefox's page to 445 MiB).
const smallReads = byteBudget(64);

// Reads `ranges` ([offset, size]) of `file`, as many at once as
// smallReads allows, handing each to give(offset, bytes) as it comes.
async function readSmall(file, ranges, give) {
  const most = 64;
  for (let at = 0; at < ranges.length; at += most) {
    const batch = ranges.slice(at, at + most);
    await smallReads.take(batch.length);
    try {
      const pieces = await Promise.all(batch.map(([offset, size]) => file.slice(offset, offset + size).arrayBuffer()));
      batch.forEach(([offset], i) => give(offset, new Uint8Array(pieces[i])));
    } finally {
      smallReads.release(batch.length);
    }
  }
}

// How much of a TDB file the tiles' reader is given first: all of one of a
// few hundred tiles.
const TDB_TILES_FIRST = 64 * 1024;

// A round's ranges no larger than this are read together.
const SMALL_READ = 64 * 1024;

// Runs job(i) for i from 0 to count - 1, `READS_IN_FLIGHT` at a time.
async function inFlight(count, job, cancelled) {
  let next = 0;
  async function worker() {
    while (next < count && !cancelled()) await job(next++);
  }
  await Promise.all(Array.from({ length: Math.min(READS_IN_FLIGHT, count) }, worker));
}

// Does work(item) for each item in slices of a few milliseconds, so that
// it goes on while the reads are in flight without holding up their answers.
async function inSlices(items, work, cancelled) {
  let slice = performance.now();
  for (const item of items) {
    if (performance.now() - slice > 4) {
      await nextTask();
      if (cancelled()) return;
      slice = performance.now();
    }
    work(item);
  }
}

// velkin's file system: the folder `root` (by default the one that stands
// for what was chosen), its working folder. The returned add(path) puts an
// empty file in it and returns its node, and fill(node, head) gives that
// file the first bytes of `head` that velkin reads, or no read right for
// head null (a file that could not be read).
function makeFileSystem({ fs, bytesRead: bytes }, root = ROOT) {
  fs.mkdir(root);
  fs.chdir(root);
  const folders = new Set();
  const add = (path) => {
    const slash = path.lastIndexOf('/');
    const folder = path.slice(0, Math.max(slash, 0));
    if (slash > 0 && !folders.has(folder)) {
      fs.mkdirTree(root + '/' + folder);
      folders.add(folder);
    }
    return fs.create(root + '/' + path, 0o644);
  };
  const fill = (node, head) => {
    if (head === null) {
      fs.chmod(node, UNREADABLE);
    } else if (head.length > 0) {
      // By node, not path: no lookup of the path again.
      const stream = fs.open(node, 'w');
      try {
        fs.write(stream, head, 0, Math.min(head.length, bytes), 0);
      } finally {
        fs.close(stream);
      }
    }
  };
  return { add, fill };
}

// How many maps the warm-up run checks: about a small drop's worth.
const WARM_UP_MAPS = 64;

// A module's first runs cost more than its later ones (its code is made
// ready as it is called, and made faster once it has been called often):
// a run over a folder of maps of its own, made and filled as a drop's
// are and removed after, pays that before a drop does. A run over a few
// files left a first drop of 50 maps paying 8 to 14 ms more for its run.
function warmUp(velkin) {
  const { fs } = velkin;
  const root = '/warm-up';
  const { add, fill } = makeFileSystem(velkin, root);
  const head = new Uint8Array(velkin.bytesRead);
  const names = Array.from({ length: WARM_UP_MAPS }, (_, i) => `maps/${i % 4}/map${i}.tdb`);
  names.push('maps/other.img');
  velkin.tdbNames(names);
  for (const name of names) fill(add(name), head);
  // So is the first read of a file's first bytes, in part.
  firstBytes(new Blob([head]), velkin.bytesRead);
  velkin.run([...names, 'maps/gone.tdb']);
  // And the reader of a TDB file's names, over a header block of its own.
  const block = new Uint8Array([TDB_HEADER, 12, 0, 1, 0, 0xD2, 0x04, 0x97, 0x01, 0x41, 0, 0x64, 0, 0x41, 0]);
  velkin.tdbHeaders(Array(WARM_UP_MAPS).fill(block));
  for (const name of names) fs.unlink(`${root}/${name}`);
  for (let i = 0; i < 4; i++) fs.rmdir(`${root}/maps/${i}`);
  fs.rmdir(`${root}/maps`);
  fs.chdir('/');
  fs.rmdir(root);
  return velkin;
}

// The next drop's velkin, started ahead so that a drop does not wait for
// it (see startAhead); readyVelkin once it is there.
let readyVelkin = null;
const startNextVelkin = () => startVelkin().then(warmUp).then((velkin) => (readyVelkin = velkin));
let nextVelkin = null;

// Starts the first drop's velkin ahead of it, where the page's work runs
// (service.js).
export function startAhead() {
  nextVelkin ??= startNextVelkin();
}

// Checks `entries` ([{ path, file }]) with velkin and the readers, in the
// order that order(entries) gives. The reads are set going first, before the order is
// made and before started(), where the page does its own work for a new
// drop. progress(read, total) is called as the maps' first bytes arrive;
// cancelled() ends the work early (a newer drop). Returns
//   { results, output, facts, empty, tiles }: what velkin said of each
//   path, in order (see readRun), a map that could not be read with `why`
//   in a user's words; velkin's output bytes over all its runs; what the
//   readers found, by path (see listMaps in report.js); the paths of the
//   maps whose reads brought no bytes; and tiles(files, cancelled), which
//   reads where the tiles of files lie (see readTiles);
// or null when cancelled.
export async function checkFiles(entries, { order, started, progress, cancelled, mark = (name) => performance.mark(name) }) {
  // A drop that must wait for its velkin has the page's own work done first.
  if (readyVelkin === null) started();
  // This velkin is this drop's alone, taken before any wait: a drop that
  // comes while it starts waits for the next one.
  const mine = nextVelkin ?? startNextVelkin();
  // The next drop's velkin is started once this one is shown: made during
  // the reads, or before the first frame that shows them, it would compete
  // with them.
  let startNext;
  nextVelkin = new Promise((resolve) => { startNext = () => resolve(startNextVelkin()); });
  readyVelkin = null;
  try {
    const velkin = await mine;
    readyVelkin = null;
    return await checkWith(velkin, entries, order, started, progress, cancelled, mark);
  } finally {
    setTimeout(startNext, 200);
  }
}

async function checkWith(velkin, chosen, order, started, progress, cancelled, mark) {
  const maps = [];
  const others = [];
  const tdb = velkin.tdbNames(chosen.map((entry) => entry.path));
  // A file that is not there stays out of velkin's file system, which then
  // says so as it would on a disk.
  chosen.forEach((entry, i) => entry.file && (tdb[i] ? maps : others).push(entry));
  // velkin's file system is made while the reads are in flight (the page is
  // mostly idle then); each map gets its first bytes once both its file
  // and its bytes are there.
  const heads = new Array(maps.length);
  const nodes = new Array(maps.length);
  // Why a map could not be read, by path, in a user's words.
  const unreadable = new Map();
  // Maps whose reads brought no bytes: an empty file, or a socket or a pipe
  // that the browser hands over as one.
  const empty = new Set();
  // What the readers found, by path: { tdb }, { img }, { typ } or { damaged }.
  const facts = new Map();
  // Images and styles: velkin sees them as other files; the readers read them.
  const mapFiles = [];
  for (const other of others) {
    const kind = imageOrStyle(other.path);
    if (kind) mapFiles.push({ ...other, kind });
  }
  const total = maps.length + mapFiles.length;
  // TDB files' header blocks, [path, first bytes], for their names: read in
  // batches while the reads are in flight (the page is mostly idle then),
  // the last once they are done. A call a map cost 10,000 maps half a
  // second; one call for all of them, after the reads, 40 ms in Firefox.
  const blocks = [];
  const readHeaders = () => {
    if (blocks.length === 0) return;
    const batch = blocks.splice(0);
    velkin.tdbHeaders(batch.map(([, block]) => block)).forEach((got, i) => facts.set(batch[i][0], got));
  };
  let headersDue = false;
  const readHeadersSoon = () => {
    if (headersDue || blocks.length < HEADERS_AT_ONCE) return;
    headersDue = true;
    nextTask().then(() => {
      headersDue = false;
      if (!cancelled()) readHeaders();
    });
  };
  let read = 0;
  const readTdb = async (i) => {
    const { path } = maps[i];
    let head = null;
    try {
      // In the page's worker, a file comes after its name, or its first
      // bytes read on the page's thread (work.js), with its file where
      // its header block goes on past them, or the name of the error.
      let file = await maps[i].file;
      if (file instanceof Blob) {
        head = await readTdbHead(file, velkin.bytesRead);
      } else if (file.error) {
        throw Object.assign(new Error(file.error), { name: file.error });
      } else {
        ({ head, file } = file);
      }
      if (head.length === 0) empty.add(path);
      // No header block, no names: velkin's bytes are all there is. A
      // block within the bytes read is all the reader looks at: the file's
      // size, which costs Chromium a round trip a file (3 times the reads
      // of 10,000 maps, bench/web), is asked only for a longer one.
      if (head[0] !== TDB_HEADER) {
        facts.set(path, { tdb: { header: false } });
      } else if (headerBlockEnd(head) <= head.length) {
        blocks.push([path, head]);
        readHeadersSoon();
      } else {
        facts.set(path, await readFacts(velkin, 'tdb', file, head, cancelled));
      }
    } catch (error) {
      if (head === null) unreadable.set(path, whyUnread(error));
    }
    heads[i] = head;
    if (nodes[i]) fill(nodes[i], heads[i]);
    progress(++read, total);
  };
  // The readers of images with map sets, kept to read their tiles, by path.
  const images = new Map();
  const readOther = async ({ path, file: coming, kind }) => {
    try {
      const file = await coming;
      const keep = kind === 'img' ? (reader) => images.set(path, reader) : null;
      // A slice: the whole file's stream would bring a chunk of 64 KiB.
      const head = await firstBytes(file.slice(0, FIRST_READ[kind]), FIRST_READ[kind]);
      facts.set(path, await readFacts(velkin, kind, file, head, cancelled, file.size, keep));
    } catch (error) {
      facts.set(path, { damaged: whyUnread(error) });
    }
    progress(++read, total);
  };
  // Each read is one async call deep: every layer is more promises to
  // settle between a file's bytes and the next file's read.
  const reading = inFlight(total, (i) => (i < maps.length ? readTdb(i) : readOther(mapFiles[i - maps.length])), cancelled);
  // The steps' marks, for bench/web: reads set going, reads done, runs done.
  mark('velkin-reading');
  started();
  progress(0, total);
  const entries = order(chosen);
  const { add, fill } = makeFileSystem(velkin);
  await inSlices(maps.keys(), (i) => {
    nodes[i] = add(maps[i].path);
    if (heads[i] !== undefined) fill(nodes[i], heads[i]);
  }, cancelled);
  // The other files exist for velkin, which never opens them.
  await inSlices(others, (other) => add(other.path), cancelled);
  await reading;
  if (cancelled()) return null;
  readHeaders();
  mark('velkin-read');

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
  mark('velkin-ran');
  for (const result of results) {
    if (result.kind === 'failed' && unreadable.has(result.name)) result.why = unreadable.get(result.name);
  }
  const output = new Uint8Array(outputs.reduce((n, bytes) => n + bytes.length, 0));
  outputs.reduce((at, bytes) => (output.set(bytes, at), at + bytes.length), 0);
  return { results, output, facts, empty, tiles: (files, stop) => readTiles(velkin, files, images, stop) };
}

// How many tiles of images, over a drop, are read: each is a read of its
// TRE header, and each read leaves the browser something to collect (16
// images of 13,000 tiles took Chromium's page and browser processes to 488
// and 396 MiB). The images past it are not read for their tiles.
const MOST_IMAGE_TILES = 20_000;

// Where the tiles of `files` ([{ path, file, kind, tiles }], kind 'tdb' or
// 'img', an image's tiles as its map sets count them) lie, by path:
// { tiles } or { damaged } (web/exports.cc), or { unread: true } for an
// image past MOST_IMAGE_TILES; null once cancelled(). Asked for once a
// drop's answer is shown, with the drop's velkin: it reads more of each
// file than the answer needs. An image's tiles are read by the reader that
// read its map sets (`images`, by path), which already holds its directory
// and MPS; each is freed once read, and every one left when done.
async function readTiles(velkin, files, images, cancelled) {
  const tiles = new Map();
  let left = MOST_IMAGE_TILES;
  try {
    await inFlight(files.length, async (i) => {
      const { path, file, kind } = files[i];
      try {
        let got;
        if (kind === 'img') {
          const image = images.get(path);
          images.delete(path);
          // No map sets read, no reader kept: nothing to say where.
          if (!image) return;
          // In the files' order, as each is started.
          if (files[i].tiles > left) {
            image.free();
            tiles.set(path, { unread: true });
            return;
          }
          left -= files[i].tiles;
          try {
            got = await rounds(image, file, image.tiles, cancelled, true);
          } finally {
            image.free();
          }
        } else {
          // Through a stream, which brings a small file whole without its
          // size: asked of each of 10,000 files, that took Chromium 10 s.
          const head = await firstBytes(file, TDB_TILES_FIRST);
          got = await readFacts(velkin, 'tdbTiles', file, head, cancelled, head.length < TDB_TILES_FIRST ? head.length : file.size);
        }
        if (got !== null) tiles.set(path, got);
      } catch (error) {
        tiles.set(path, { damaged: whyUnread(error) });
      }
    }, cancelled);
  } finally {
    for (const image of images.values()) image.free();
    images.clear();
  }
  return cancelled() ? null : tiles;
}

// The velkin that makes changed copies: started the first time a copy is
// asked for, never on a drop's path, and kept for the page's life (its
// writers use no file system).
let changing = null;
export function velkinForChanges() {
  changing ??= startVelkin().catch((error) => {
    changing = null;
    throw error;
  });
  return changing;
}

// A writer reads a TDB file whole, a piece a round: its rounds grow with
// the file. WRITER_PIECE is garmin/family_change.h's kWriterPiece.
const WRITER_PIECE = 64 * 1024;

// What a changed copy of `file` (a `kind` of WRITER) is, from its writer:
// { edits }, { text } or { damaged } (web/exports.cc). Its reads go
// through the same budget as a drop's, a round at a time.
export async function changesOf(velkin, kind, file, change) {
  const writer = velkin.writer(kind, file.size, change);
  try {
    const first = Math.min(file.size, WRITER_PIECE);
    writer.give(0, new Uint8Array(await file.slice(0, first).arrayBuffer()));
    let answer = writer.step();
    const most = MOST_ROUNDS + 2 * Math.ceil(file.size / WRITER_PIECE);
    for (let round = 1; answer.need; round++) {
      if (round === most) return { damaged: 'it asks for more reads than a map file needs' };
      const bytes = answer.need.reduce((sum, [, size]) => sum + size, 0);
      await reads.take(bytes);
      try {
        const pieces = await Promise.all(answer.need.map(([offset, size]) => file.slice(offset, offset + size).arrayBuffer()));
        answer.need.forEach(([offset], i) => writer.give(offset, new Uint8Array(pieces[i])));
        answer = writer.step();
      } finally {
        reads.release(bytes);
      }
    }
    return answer;
  } finally {
    writer.free();
  }
}

// What a new image would be made of, of the image `file`: a contents reader
// whose reads are done ({ contents, reader }), or { damaged }. The reader is
// the caller's to free once no plan names it. Its reads go through the same
// budget as a drop's.
export async function contentsOf(velkin, file) {
  const reader = velkin.contents(file.size);
  try {
    const head = new Uint8Array(await file.slice(0, FIRST_READ.img).arrayBuffer());
    reader.give(0, head);
    const answer = await rounds(reader, file, reader.step, () => false);
    if (answer.contents) return { contents: answer.contents, reader };
    reader.free();
    return { damaged: answer.damaged };
  } catch (error) {
    reader.free();
    return { damaged: whyUnread(error) };
  }
}

