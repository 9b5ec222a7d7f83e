// What the user chose, as { files, unread }:
//   files:  [{ path, file, item, which? }], each file with its path inside
//           what was dropped or chosen, folders walked to any depth (file
//           null for one dropped that is not there, which velkin is told
//           of, and says so as it does of any name it cannot find); item:
//           the place (from 0) among the items dropped or chosen of the one
//           it came with; which: set where that path had to be told apart
//           (see distinctPaths);
//   unread: [{ path, why }], each item or folder that the browser would not
//           hand over, with why in plain words. Such an item is never given
//           to velkin: velkin would call it missing, and it is not.

// The files of an <input type="file">; with webkitdirectory, each knows
// its path under the chosen folder, and the folder is the one item chosen.
export function fromInput(input) {
  const chosen = [...input.files];
  // Every file of a folder knows its path in it; a file chosen alone, none.
  // Asked once a file: a choice of 10,000 maps pays for each ask.
  const paths = chosen.map((file) => file.webkitRelativePath);
  const inFolder = paths.some(Boolean);
  const files = chosen.map((file, i) => ({ path: paths[i] || file.name, file, item: inFolder ? 0 : i }));
  return distinctPaths({ files, unread: [] }, inFolder ? 1 : chosen.length, 'chosen');
}

// Two items dropped or chosen together may have one name: osmmap.tdb from
// two folders, two folders named maps, a file maps and a folder maps.
// velkin's file system holds one thing under a name, and a name alone
// would not tell the user which is which. So every path under an item that
// shares its name with another starts with the item's place among what was
// dropped or chosen, in brackets ("[2]/osmmap.tdb"): a folder that is
// plainly not on the disk, rather than a made-up file name such as the
// "osmmap (1).tdb" that Chromium gives the second one. Each such file gets
// `which`: { item, of, how, browserName? } to say so beside it.
export function distinctPaths({ files, unread }, items, how) {
  // Made for every file of a choice of 10,000 maps: no allocation for a
  // name that no other item has.
  const topName = (path) => {
    const slash = path.indexOf('/');
    return slash < 0 ? path : path.slice(0, slash);
  };
  const firstItem = new Map();
  const shared = new Set();
  for (const list of [files, unread]) {
    for (const { path, item } of list) {
      const name = topName(path);
      const first = firstItem.get(name);
      if (first === undefined) firstItem.set(name, item);
      else if (first !== item) shared.add(name);
    }
  }
  for (const list of shared.size > 0 ? [files, unread] : []) {
    for (const entry of list) {
      if (!shared.has(topName(entry.path))) continue;
      entry.path = `[${entry.item + 1}]/${entry.path}`;
      entry.which = { item: entry.item + 1, of: items, how, browserName: entry.browserName };
    }
  }
  // What is still not a path of its own (a folder input that turned a '\'
  // in a name into '/', say) cannot be told apart: named, not checked.
  const taken = new Set();
  const folders = new Set();
  const distinct = [];
  const folderEnds = (path) => {
    if (!path.includes('/')) return [];
    const ends = [];
    for (let slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) ends.push(slash);
    return ends;
  };
  for (const entry of files) {
    const { path } = entry;
    const ends = folderEnds(path);
    if (taken.has(path) || folders.has(path) || ends.some((end) => taken.has(path.slice(0, end)))) {
      unread.push({ path, why: 'another item has the same path, as the browser gave it, so the two cannot be told apart' });
      continue;
    }
    taken.add(path);
    for (const end of ends) folders.add(path.slice(0, end));
    distinct.push(entry);
  }
  return { files: distinct, unread };
}

// Why the browser would not hand something over, or could not read it, as
// a user would say it. Browsers name the same fault differently: a file
// removed after it was chosen fails a read with TypeError in Chromium and
// Firefox, and with NotFoundError elsewhere.
export function whyUnread(error) {
  switch (error?.name) {
    case 'NotFoundError':
      return 'it is not there: it was moved or removed, perhaps after it was chosen';
    case 'NotReadableError':
    case 'TypeError':
    case 'AbortError':
      // Also what a file that the user may not read gives.
      return 'it may not be readable by you, or it was moved or removed after it was chosen, ' +
             'or another program holds it';
    case 'NoModificationAllowedError':
      // What Chromium says of a folder that the user may not read.
      return 'it may not be readable by you';
    case 'TypeMismatchError':
    case 'EncodingError':
    case 'SecurityError':
    case 'NotAllowedError':
      return 'the browser would not hand it over';
    default:
      return `the browser would not hand it over${error?.name ? ` (${error.name})` : ''}`;
  }
}

// The files of a drop. Browsers differ in what a drop hands over, and the
// same browser differs by origin and by where the drag began. Entries
// (webkitGetAsEntry) list every name that the disk has; Chromium's file
// system handles leave out, without a word, names that Windows does not
// allow (with '?', ':', a trailing space, ...), but they work on file://
// pages, where Chromium's entries fail with EncodingError (as they do for
// some drags from Windows Explorer). Firefox and Safari have entries and no
// handles. So each item is asked for all three ways while the drop event
// lasts, since they are gone after it, and read through entries, else its
// handle, else its file. found(count) reports the walk's progress;
// cancelled() ends it early (a newer drop).
export function fromDrop(dataTransfer, found, cancelled = () => false) {
  const items = [];
  for (const item of dataTransfer.items ?? []) {
    if (item.kind !== 'file') continue;
    const handle = item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null;
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    items.push({ handle, entry, file: item.getAsFile() });
  }
  // A browser without items still has the list of files.
  if (items.length === 0) {
    for (const file of dataTransfer.files ?? []) items.push({ handle: null, entry: null, file });
  }
  const chromium = [...(dataTransfer.items ?? [])].some((item) => item.getAsFileSystemHandle);
  if (chromium) nameAsOnDisk(items);
  return (async () => {
    const result = { files: [], unread: [] };
    const walk = new Walk(result, found, cancelled);
    for (const [i, item] of items.entries()) await walk.item(item, i);
    return distinctPaths(result, items.length, 'dropped');
  })();
}

// Chromium names the second of two dropped items with one name
// "osmmap (1).tdb" or "maps (1)", in its File, entry and handle alike, and
// the third "(2)": a name that no disk has. An item so named beside one
// with the name it was made from gets that name back, and keeps the
// browser's as `browserName`, for the page to say (a file truly named
// "osmmap (1).tdb" and dropped with an osmmap.tdb is then shown by both).
function nameAsOnDisk(items) {
  const nameOf = (item) => item.file?.name || item.entry?.name || '';
  const names = new Set(items.map(nameOf));
  for (const item of items) {
    const made = /^(.*) \(\d+\)((?:\.[^.]*)?)$/.exec(nameOf(item));
    if (made && names.has(made[1] + made[2])) {
      item.browserName = nameOf(item);
      item.name = made[1] + made[2];
    }
  }
}

// Why an item with no name as the browser gives it was not read.
const NAMELESS = 'an item in it has a name that the browser cannot read (one not in UTF-8, say), so it would not hand it over';

// How many of a folder's children are looked at at once.
const CHILDREN_IN_FLIGHT = 16;

class Walk {
  constructor(result, found, cancelled) {
    this.result = result;
    this.found = found;
    this.cancelled = cancelled;
  }

  // handle: the file's own, where the walk went through handles (Chromium
  // on file://), so that a copy saved into a folder is never written over it.
  add(item, path, file, handle) {
    this.result.files.push({ path, file, item, browserName: this.browserName, ...(handle && { handle }) });
    this.found(this.result.files.length);
  }

  unread(item, path, error) {
    this.result.unread.push({ path, why: whyUnread(error), item });
  }

  // One dropped item (the i-th): its entry, else its handle, else its file.
  // What one way found is kept if a later part of the walk fails, so
  // nothing is listed twice. The item's own name is its File's: Chromium
  // names the second of two dropped items with one name "osmmap (1).tdb"
  // in its entry and handle, a name that no disk has.
  async item({ handle, entry, file, name: onDisk, browserName }, i) {
    let error = null;
    let viaHandle = null;
    const name = () => onDisk || file?.name || entry?.name || viaHandle?.name || '';
    this.browserName = browserName;
    if (entry) {
      try {
        return await this.entry(i, entry, name());
      } catch (e) {
        error = e;
      }
    }
    viaHandle = await handle;
    if (viaHandle) {
      try {
        return await this.handle(i, viaHandle, name());
      } catch (e) {
        error = e;
      }
      // A file that is not there (a drag of one since removed, say):
      // Chromium makes it a File of no bytes all the same, and its handle
      // finds nothing. velkin is told of it as of any missing file.
      if (viaHandle.kind === 'file' && error?.name === 'NotFoundError' && !entry) {
        this.result.files.push({ path: name(), file: null, item: i });
        return;
      }
    }
    // A folder's own File object reads as nothing: only a plain file's will do.
    const folder = entry?.isDirectory || viaHandle?.kind === 'directory';
    if (file && !folder) return this.add(i, name(), file);
    this.unread(i, folder ? `${name()}/` : name(), error);
  }

  // A file system handle (Chromium). Throws only when the item itself cannot
  // be had; what fails below it is listed as unread.
  async handle(i, handle, path) {
    if (handle.kind === 'file') return this.add(i, path, await handle.getFile(), handle);
    const children = [];
    for await (const child of handle.values()) children.push(child);
    await this.children(i, children, (child) => `${path}/${child.name}`, (child, childPath) => this.handle(i, child, childPath));
  }

  // A file system entry (every browser but Chromium on file://). Throws
  // only when the item itself cannot be had, as handle() does.
  async entry(i, entry, path) {
    if (entry.isFile) {
      return this.add(i, path, await new Promise((resolve, reject) => entry.file(resolve, reject)));
    }
    const reader = entry.createReader();
    const children = [];
    // A folder's entries come in batches, until an empty one.
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      children.push(...batch);
    }
    await this.children(i, children, (child) => `${path}/${child.name}`, (child, childPath) => this.entry(i, child, childPath));
  }

  // A folder's children, files and folders alike, each on its own: one that
  // fails is named as unread and the rest go on. Several at a time, since
  // each file is a round trip to the browser.
  async children(i, children, pathOf, visit) {
    let next = 0;
    const worker = async () => {
      while (next < children.length && !this.cancelled()) {
        const child = children[next++];
        const folder = child.kind === 'directory' || child.isDirectory;
        // Chromium lists a name that is not UTF-8 as "", and such a folder's
        // entry lists its parent again: never walked into, but named.
        if (child.name === '') {
          this.result.unread.push({ path: pathOf(child), why: NAMELESS, item: i });
          continue;
        }
        const path = pathOf(child);
        try {
          await visit(child, path);
        } catch (error) {
          this.unread(i, folder ? `${path}/` : path, error);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(CHILDREN_IN_FLIGHT, children.length) }, worker));
  }
}
