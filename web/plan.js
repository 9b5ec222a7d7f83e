// The plans of new images for the device: what a computer's map sets and
// device images chosen are made into, by velkin's image builder
// (garmin/img_builder.h) through web/exports.cc. Part of the page's work
// (service.js): it runs where velkin does, in the page's worker or on the
// page's own thread.

// The largest file a FAT32 card holds: 4 GiB less a byte.
export const FAT32_LIMIT = 2 ** 32 - 1;

export const fileNameOf = (path) => path.slice(path.lastIndexOf('/') + 1);

// The plans of the images that hold `chosen`, made by `velkin` (the
// velkin of changes), made at `time` (a Date), each at most `limit` bytes: { images, files } (see
// velkin_build_plan, each image with its new bytes as `bytes`; files by
// the plans' input numbers), or { why }. `contentsOf(velkin, file)` reads
// an image's contents (runner.js); each is read once and kept in `read`
// (by path) for the next plan.
export async function planOf(velkin, contentsOf, chosen, choices, read, time, limit = FAT32_LIMIT) {
  const files = [];
  const numbers = new Map();
  const input = (entry) => {
    if (!numbers.has(entry.path)) {
      numbers.set(entry.path, files.length);
      files.push(entry.file);
    }
    return numbers.get(entry.path);
  };
  const contents = async (entry) => {
    if (!read.has(entry.path)) read.set(entry.path, contentsOf(velkin, entry.file));
    const got = await read.get(entry.path);
    if (got.damaged) throw new Refused(`${entry.path} could not be read: ${got.damaged}`);
    return got.reader;
  };
  // Every file's contents read before the plan, 64 files at a time: a
  // computer's map set may have thousands of tiles.
  const entries = chosen.flatMap((c) => (c.kind === 'image' ? [c.entry] : [...c.tileFiles, ...(c.index ? [c.index] : [])]));
  for (let at = 0; at < entries.length; at += 64) {
    await Promise.all(entries.slice(at, at + 64).map((entry) => contents(entry).catch(() => {})));
  }
  const build = velkin.build();
  try {
    const images = new Map();
    for (const c of chosen) {
      if (c.kind === 'image') {
        if (!images.has(c.where)) images.set(c.where, { entry: c.entry, sets: [] });
        images.get(c.where).sets.push(c);
      }
    }
    // One input an image, its unticked map sets left out; the computer's
    // map sets one each.
    for (const c of chosen) {
      if (c.kind === 'image') {
        const image = images.get(c.where);
        if (!image || image.sets[0] !== c) continue;
        const leaveOut = choices.filter((o) => o.kind === 'image' && o.where === c.where && !image.sets.includes(o))
          .map((o) => ({ family: o.row.family, product: o.row.product }));
        build.image(await contents(image.entry), input(image.entry), leaveOut, c.where);
        continue;
      }
      const header = await tdbHeader(c.tdb.file);
      if (header === null) throw new Refused(`${c.where} has no header block to name the map set with`);
      build.set(header, c.where);
      for (const tile of c.tileFiles) build.tile(await contents(tile), input(tile), fileNameOf(tile.path));
      if (c.style?.file) build.style(input({ path: c.style.path, file: c.style.file }), c.style.file.size, c.style.family, c.style.product, fileNameOf(c.style.path));
      if (c.index) build.index(await contents(c.index), input(c.index));
    }
    const answer = build.plan(time, limit);
    if (answer.damaged) return { why: answer.damaged };
    // Each image's new bytes, copied out before the build is freed.
    for (const [i, plan] of answer.images.entries()) {
      plan.bytes = new Map();
      plan.pieces.forEach(([kind, size], piece) => kind === 'b' && plan.bytes.set(piece, build.bytes(i, piece, size)));
    }
    return { images: answer.images, files };
  } catch (error) {
    if (error instanceof Refused) return { why: error.message };
    throw error;
  } finally {
    build.free();
  }
}

class Refused extends Error {}

// A TDB file's header block, or null when it has none.
async function tdbHeader(file) {
  const head = new Uint8Array(await file.slice(0, 3).arrayBuffer());
  if (head.length < 3 || head[0] !== 0x50) return null;
  const end = 3 + (head[1] | (head[2] << 8));
  const block = new Uint8Array(await file.slice(0, end).arrayBuffer());
  return block.length === end ? block : null;
}
