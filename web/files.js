// What the user chose, as [{ path, file }]: each file with its path inside
// what was dropped or chosen, folders walked to any depth. file is null for
// one that the browser could no longer hand over.

// The files of an <input type="file">; with webkitdirectory, each knows
// its path under the chosen folder.
export function fromInput(input) {
  return [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
}

// The files of a drop. Entries must be taken while the drop event lasts;
// reading them may take longer. found(count) reports the walk's progress.
export function fromDrop(dataTransfer, found) {
  const entries = [];
  const loose = [];
  for (const item of dataTransfer.items) {
    if (item.kind !== 'file') continue;
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry) entries.push(entry);
    else loose.push(item.getAsFile());
  }
  return (async () => {
    const files = loose.filter(Boolean).map((file) => ({ path: file.name, file }));
    for (const entry of entries) await walk(entry, files, found);
    return files;
  })();
}

async function walk(entry, files, found) {
  if (entry.isFile) {
    // null: gone since the drop, which velkin will say of it.
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject)).catch(() => null);
    files.push({ path: entry.fullPath.replace(/^\//, ''), file });
    found(files.length);
    return;
  }
  if (!entry.isDirectory) return;
  const reader = entry.createReader();
  // A folder's entries come in batches, until an empty one.
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject)).catch(() => []);
    if (batch.length === 0) break;
    for (const child of batch) await walk(child, files, found);
  }
}
