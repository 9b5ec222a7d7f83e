// What the user chose, as { files, unread }:
//   files:  [{ path, file }], each file with its path inside what was
//           dropped or chosen, folders walked to any depth;
//   unread: [{ path, why }], each item or folder that the browser would not
//           hand over, with why in plain words. Such an item is never given
//           to velkin: velkin would call it missing, and it is not.

// The files of an <input type="file">; with webkitdirectory, each knows
// its path under the chosen folder.
export function fromInput(input) {
  return { files: [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file })), unread: [] };
}

// Why the browser would not hand something over, or could not read it, as
// a user would say it. Browsers name the same fault differently: a file
// removed after it was chosen fails a read with TypeError in Chromium and
// Firefox, and with NotFoundError elsewhere.
export function whyUnread(error) {
  switch (error?.name) {
    case 'NotFoundError':
      return 'it is no longer there: it was moved or removed after it was chosen';
    case 'NotReadableError':
    case 'TypeError':
    case 'AbortError':
      return 'it could not be read: it may have been moved or removed after it was chosen, ' +
             'or another program may hold it';
    case 'EncodingError':
    case 'SecurityError':
    case 'NotAllowedError':
      return 'the browser would not hand it over';
    default:
      return `the browser would not hand it over${error?.name ? ` (${error.name})` : ''}`;
  }
}

// The files of a drop. Browsers differ in what a drop hands over, and the
// same browser differs by origin and by where the drag began: Chromium's
// entries fail with EncodingError on file:// pages (and for some drags from
// Windows Explorer) where its file system handles work; Firefox and Safari
// have entries and no handles. So each item is asked for all three ways
// while the drop event lasts, since they are gone after it, and read
// through the first that works. found(count) reports the walk's progress.
export function fromDrop(dataTransfer, found) {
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
  return (async () => {
    const result = { files: [], unread: [] };
    const walk = new Walk(result, found);
    for (const item of items) await walk.item(item);
    return result;
  })();
}

// How many of a folder's children are looked at at once.
const CHILDREN_IN_FLIGHT = 16;

class Walk {
  constructor(result, found) {
    this.result = result;
    this.found = found;
  }

  add(path, file) {
    this.result.files.push({ path, file });
    this.found(this.result.files.length);
  }

  unread(path, error) {
    this.result.unread.push({ path, why: whyUnread(error) });
  }

  // One dropped item: its handle, else its entry, else its file. What one
  // way found is kept if a later part of the walk fails, so nothing is
  // listed twice.
  async item({ handle, entry, file }) {
    const name = file?.name || entry?.name || '';
    let error = null;
    const viaHandle = await handle;
    if (viaHandle) {
      try {
        return await this.handle(viaHandle, viaHandle.name);
      } catch (e) {
        error = e;
      }
    }
    if (entry) {
      try {
        return await this.entry(entry, entry.fullPath.replace(/^\//, ''));
      } catch (e) {
        error = e;
      }
    }
    // A folder's own File object reads as nothing: only a plain file's will do.
    if (file && !entry?.isDirectory && viaHandle?.kind !== 'directory') {
      return this.add(file.name, file);
    }
    this.unread(entry?.isDirectory || viaHandle?.kind === 'directory' ? `${name}/` : name, error);
  }

  // A file system handle (Chromium). Throws only when the item itself cannot
  // be had; what fails below it is listed as unread.
  async handle(handle, path) {
    if (handle.kind === 'file') return this.add(path, await handle.getFile());
    const children = [];
    for await (const child of handle.values()) children.push(child);
    await this.children(children, (child) => `${path}/${child.name}`, (child, childPath) => this.handle(child, childPath));
  }

  // A file system entry (every browser that has no handles). Throws only
  // when the item itself cannot be had, as handle() does.
  async entry(entry, path) {
    if (entry.isFile) {
      return this.add(path, await new Promise((resolve, reject) => entry.file(resolve, reject)));
    }
    const reader = entry.createReader();
    const children = [];
    // A folder's entries come in batches, until an empty one.
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      children.push(...batch);
    }
    await this.children(children, (child) => `${path}/${child.name}`, (child, childPath) => this.entry(child, childPath));
  }

  // A folder's children, files and folders alike, each on its own: one that
  // fails is named as unread and the rest go on. Several at a time, since
  // each file is a round trip to the browser.
  async children(children, pathOf, visit) {
    let next = 0;
    const worker = async () => {
      while (next < children.length) {
        const child = children[next++];
        const path = pathOf(child);
        try {
          await visit(child, path);
        } catch (error) {
          this.unread(child.kind === 'directory' || child.isDirectory ? `${path}/` : path, error);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(CHILDREN_IN_FLIGHT, children.length) }, worker));
  }
}
