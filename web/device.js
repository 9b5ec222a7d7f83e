// Puts maps on the device: a computer's map set made into a device image
// (gmapsupp.img), map sets joined into one image, a map set left out of an
// image, and an image too large for a FAT32 card cut into parts. The
// user ticks the map sets that go in; velkin's image builder
// (garmin/img_builder.h) plans the image, and the page saves it as a Blob
// of new bytes and slices of the files dropped, which are never written.
// Also says how many tiles the device holds, and, where its
// GarminDevice.xml was dropped, how many its model can draw.
//
// The pure pieces (what can be chosen, what is refused and why, a
// device's model and tile limit, the steps after saving) are exported for
// device.test.js; the view is made by main.js once the tiles are read.
import { bytesOf, findClashes } from './report.js';
import { setLabel } from './resolve.js';
import { fileNameOf } from './plan.js';

const folderOfPath = (path) => path.slice(0, Math.max(path.lastIndexOf('/'), 0));
const baseNameOf = (path) => fileNameOf(path).replace(/\.[^.]*$/, '');
const numberText = new Intl.NumberFormat('en');
const counted = (n, one, many) => `${numberText.format(n)} ${n === 1 ? one : many}`;

// A size as people read one: 1.2 GB, 25.0 KB (powers of 1000, as file
// managers and cards are sold).
export function sizeText(bytes) {
  const units = ['bytes', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  return unit === 0 ? counted(bytes, 'byte', 'bytes') : `${value.toFixed(1)} ${units[unit]}`;
}

// ------------------------------------------------------------ the device

// The model a device's GarminDevice.xml names in <Model><Description>, or
// null. Read as text, not parsed as a document: the file is the device's,
// and only this one element is wanted.
export function deviceModel(xml) {
  const model = /<Model\b[^>]*>([\s\S]*?)<\/Model\s*>/i.exec(xml);
  const description = model && /<Description\b[^>]*>([\s\S]*?)<\/Description\s*>/i.exec(model[1]);
  if (!description) return null;
  const entities = { amp: '&', lt: '<', gt: '>', quot: '"', apos: '\'' };
  const text = description[1]
    .replace(/<!\[CDATA\[([\s\S]*?)\]\]>/g, '$1')
    .replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (whole, name) => {
      if (name[0] !== '#') return entities[name.toLowerCase()] ?? whole;
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10FFFF ? String.fromCodePoint(code) : whole;
    })
    .replace(/\s+/g, ' ')
    .trim();
  return text || null;
}

// How many tiles a model draws over all its images, from one public list
// of what each device can do; a letter or two after the number (GPSMAP 64s,
// 64st) is the same device. Null for a model the list does not have.
const TILE_LIMITS = [
  [/^eTrex Vista Cx$/i, 2025],
  [/^GPSMAP 6[245][a-z]{0,3}$/i, 3000],
  [/^eTrex [123]0[a-z]?$/i, 3000],
  [/^Oregon 6\d\d[a-z]{0,2}$/i, 4000],
  [/^Montana 6\d\d[a-z]{0,2}$/i, 4000],
  [/^eTrex Touch( [23]5[a-z]?)?$/i, 4000],
  [/^GPSMAP 66[a-z]{0,3}$/i, 15000],
  [/^Montana 7\d\d[a-z]{0,2}$/i, 15000],
  [/^eTrex Touch 2$/i, 15000],
];
export function tileLimit(model) {
  const name = model?.replace(/^Garmin\s+/i, '').trim() ?? '';
  return TILE_LIMITS.find(([pattern]) => pattern.test(name))?.[1] ?? null;
}

// Devices said to read Garmin/gmapsupp.img alone.
export function readsOneImage(model) {
  const name = model?.replace(/^Garmin\s+/i, '').trim() ?? '';
  return /^(eTrex Vista HCx|GPSmap 60CSx|eTrex( (Legend|Venture|Summit|Vista|H))?|n[uü]vi 7\d\d[a-z]*)$/i.test(name);
}

// ------------------------------------------------------- what can go in

// What the page knows of a map set's tiles: its TDB file's or its
// image's, by the tile readers' answers by path (as tileSets reads them).
function tileNumbers(row, tileFacts) {
  const list = tileFacts?.get(row.path)?.tiles?.list;
  if (!list) return null;
  return list.filter(([, , , , , family, product]) => row.velkin || (family === row.family && product === row.product))
    .map(([number]) => number);
}

// The map sets that can be put on the device: each TDB file's (a
// computer's map set) and each map set in an image.
//   { id, kind: 'computer' | 'image', row, label, where, tiles (numbers, or
//     null when unknown), and for a computer's: tdb, tileFiles, missing,
//     style, index (entries [{ path, file }]) }
export function choicesOf(rows, entries, styles, tileFacts) {
  const byPath = new Map(entries.filter((entry) => entry.file).map((entry) => [entry.path.toLowerCase(), entry]));
  // Looked up by map set and by folder, not searched: a drop may hold
  // 10,000 TDB files.
  const setKey = (row) => JSON.stringify([row.family, row.product, row.name]);
  const inImages = new Map();
  for (const row of rows) {
    if (row.failed || row.velkin) continue;
    if (!inImages.has(setKey(row))) inImages.set(setKey(row), []);
    inImages.get(setKey(row)).push(row.path);
  }
  const stylesIn = new Map();
  for (const style of styles) {
    if (style.inside) continue;
    const folder = folderOfPath(style.path);
    if (!stylesIn.has(folder)) stylesIn.set(folder, []);
    stylesIn.get(folder).push(style);
  }
  const choices = [];
  for (const shown of rows) {
    if (shown.failed) continue;
    // A map set given a family ID of its own is shown with it, but the
    // file here still holds the old one: an image made of it would too.
    const row = shown.copied === undefined ? shown : { ...shown, family: shown.copied };
    const tiles = tileNumbers(row, tileFacts);
    const base = { id: choices.length, row, label: setLabel(row), where: row.path, tiles, changed: shown.copied === undefined ? null : shown.family };
    if (!row.velkin) {
      choices.push({ ...base, kind: 'image', entry: byPath.get(row.path.toLowerCase()) });
      continue;
    }
    // A TDB file with no header block has no names for the device.
    if (row.product === null) continue;
    const folder = folderOfPath(row.path);
    const inFolder = (name) => byPath.get((folder ? `${folder}/${name}` : name).toLowerCase()) ?? null;
    const tileFiles = [];
    const missing = [];
    for (const number of tiles ?? []) {
      const entry = inFolder(`${String(number).padStart(8, '0')}.img`);
      if (entry) tileFiles.push(entry);
      else missing.push(number);
    }
    // Its folder's style of its family, of its product where there is one.
    const own = (stylesIn.get(folder) ?? []).filter((style) => style.family === row.family);
    const style = own.find((s) => s.product === row.product) ?? own[0] ?? null;
    choices.push({ ...base, kind: 'computer', tdb: byPath.get(row.path.toLowerCase()), tileFiles, missing,
                   style: style ? { ...style, file: byPath.get(style.path.toLowerCase())?.file } : null,
                   index: inFolder(`${baseNameOf(row.path)}_mdr.img`),
                   // The images here that hold the same map set: on the
                   // device, it would be there twice.
                   copies: inImages.get(setKey(row)) ?? [] });
  }
  return choices;
}

// Why the chosen map sets cannot go into one image, with the next step:
// { why } in a user's words, or null when they can.
export function refusal(chosen) {
  if (chosen.length === 0) return { why: 'Tick the map sets to put on the device.' };
  // One map set in two places (a computer's and a device's, say).
  const key = (c) => JSON.stringify([c.row.family, c.row.product, c.row.name]);
  const seen = new Map();
  for (const c of chosen) {
    const other = seen.get(key(c));
    if (other) {
      return { why: `${c.label} is ticked twice, at ${other.where} and at ${c.where}: a map set goes in once. ` +
                    'Tick one of them.' };
    }
    seen.set(key(c), c);
  }
  const changed = chosen.find((c) => c.changed !== null);
  if (changed) {
    return { why: `A copy of ${changed.label} with family ID ${changed.changed} was saved, but ${changed.where} still holds ` +
                  `${changed.row.family}: drop the copy here, and tick it, to put it on the device with its new family ID.` };
  }
  const clash = findClashes(chosen.map((c) => ({ path: c.where, family: c.row.family, product: c.row.product, name: c.row.name })))[0];
  if (clash) {
    return { why: `Family ID ${clash.id} (${clash.bytes}) is held by ${clash.sets.map((s) => setLabel(s)).join(' and ')}: ` +
                  'a device would list them as one map and draw them with one style. Give one of them a family ID of ' +
                  'its own first (its button under Clashes above), then drop its copies here.' };
  }
  for (const c of chosen) {
    if (c.tiles === null) return { why: `Where the tiles of ${c.label} are is not known (they could not be read), so it cannot go in.` };
    if (c.kind === 'computer' && c.missing.length > 0) {
      const shown = c.missing.slice(0, 3).map((n) => `${String(n).padStart(8, '0')}.img`).join(', ');
      return { why: `${counted(c.missing.length, 'tile', 'tiles')} of ${c.label} ${c.missing.length === 1 ? 'is' : 'are'} not here ` +
                    `(${shown}${c.missing.length > 3 ? ', …' : ''}): drop its whole folder, with ${baseNameOf(c.where)}.tdb and its tiles.` };
    }
    if (c.kind === 'computer' && c.tileFiles.length === 0) return { why: `${c.label} lists no tiles: there is nothing to put on the device.` };
  }
  const holder = new Map();
  for (const c of chosen) {
    for (const number of new Set(c.tiles)) {
      const other = holder.get(number);
      if (other && other !== c) {
        return { why: `${other.label} and ${c.label} hold tiles with one number (${number}): a device keeps the first and ` +
                      'ignores the other, so one map would have holes. Build one of them again with other tile numbers ' +
                      '(mkgmap: --mapname).' };
      }
      holder.set(number, c);
    }
  }
  return null;
}

// What the image made of `chosen` is, in words: "a device image of Topo
// Alps", "one image of 3 map sets", with what is left out of an image.
export function jobText(chosen, choices) {
  const images = new Set(chosen.filter((c) => c.kind === 'image').map((c) => c.where));
  const left = choices.filter((c) => c.kind === 'image' && images.has(c.where) && !chosen.includes(c));
  const what = chosen.length === 1 && chosen[0].kind === 'computer' ? `A device image of ${chosen[0].label}`
    : chosen.length === 1 ? `An image of ${chosen[0].label}` : `One image of ${counted(chosen.length, 'map set', 'map sets')}`;
  const without = left.length > 0 ? `, without ${left.map((c) => c.label).join(' and ')} of ${[...new Set(left.map((c) => c.where))].join(' and ')}` : '';
  return what + without;
}

// The names the images are saved under: gmapsupp.img, which every device
// reads, or for parts gmapsupp1.img, gmapsupp2.img, …
export function imageNames(numberText) {
  return numberText === 1 ? ['gmapsupp.img'] : Array.from({ length: numberText }, (_, i) => `gmapsupp${i + 1}.img`);
}

// What to do once the images are saved, as a list of steps. `chosen`: what
// went in; `dropped`: every device image dropped (paths); `model`: the
// device's, where known.
export function stepsAfterSaving(names, chosen, dropped, model) {
  const steps = [];
  const inputs = [...new Set(chosen.filter((c) => c.kind === 'image').map((c) => c.where))];
  const copiesElsewhere = dropped.filter((path) => !inputs.includes(path) &&
    chosen.some((c) => c.kind === 'computer' && c.copies?.includes(path)));
  const away = [...inputs, ...copiesElsewhere];
  const overwritten = dropped.filter((path) => names.includes(fileNameOf(path).toLowerCase()) && !away.includes(path));
  // First what goes away: the new image may take an old one's name.
  if (away.length > 0) {
    steps.push(`Move these old images off the device (keep them elsewhere): ${away.join(', ')}. The new image holds their ` +
               'map sets, and a map set on the device twice is listed twice.');
  }
  if (overwritten.length > 0) steps.push(`An image of that name is there already (${overwritten.join(', ')}): move it off the device first.`);
  const where = 'the Garmin folder of the device\'s own storage or of its memory card';
  steps.push(names.length === 1
    ? `Put ${names[0]} in ${where}.`
    : `Put all ${names.length} images (${names.join(', ')}) in ${where}: the device reads each of them.`);
  if (names.length === 1) {
    steps.push(readsOneImage(model) ? `The ${model} reads Garmin/gmapsupp.img alone: keep that name.`
      : 'A device that reads one image alone (eTrex Vista HCx, GPSmap 60CSx, the older eTrex, a nüvi 7x0\'s card) reads ' +
        'Garmin/gmapsupp.img: keep that name.');
  }
  if (chosen.some((c) => c.kind === 'computer')) {
    steps.push('Address search on the device needs an index, which only a map compiler builds (mkgmap --index): ' +
               'this image has none, and the map shows and routes without it.');
  }
  return steps;
}

// ------------------------------------------------------------ the image

// A Blob of zeros to take slices of: a slice holds no bytes of its own.
const ZEROS = 1 << 20;
let zeros = null;

// The parts of the image that `plan` (one of velkin_build_plan's images)
// describes: new bytes, zeros and slices of the files dropped (`files`, by
// the plan's input numbers). `plan.bytes` holds its "b" pieces' bytes by
// their place. A slice of an XORed image is read and decoded here, a
// megabyte at a time; any other is read only when the image is saved.
export async function imageParts(plan, files) {
  zeros ??= new Blob([new Uint8Array(ZEROS)]);
  const parts = [];
  for (const [i, piece] of plan.pieces.entries()) {
    const [kind] = piece;
    if (kind === 'b') {
      parts.push(plan.bytes.get(i));
    } else if (kind === 'z') {
      for (let left = piece[1]; left > 0; left -= ZEROS) parts.push(zeros.slice(0, Math.min(left, ZEROS)));
    } else {
      const [, input, offset, size, key] = piece;
      if (key === 0) {
        parts.push(files[input].slice(offset, offset + size));
        continue;
      }
      for (let at = offset; at < offset + size; at += ZEROS) {
        const decoded = new Uint8Array(await files[input].slice(at, Math.min(at + ZEROS, offset + size)).arrayBuffer());
        for (let j = 0; j < decoded.length; j++) decoded[j] ^= key;
        parts.push(decoded);
      }
    }
  }
  return parts;
}

export async function imageBlob(plan, files) {
  return new Blob(await imageParts(plan, files), { type: 'application/octet-stream' });
}

// Firefox saves a Blob of several parts by holding all of it in its main
// process (2.5 GB for an image of 2.2 GB), where Chromium reads each part
// as it writes. In a browser without Chromium's file pickers, an image
// larger than this is first written into the page's private storage, part
// by part, and saved from there as one file, which every browser writes
// as it reads.
const STAGED_ABOVE = 64 * 1024 * 1024;
const STAGED_PREFIX = 'velkin-image-';

async function stagingFolder() {
  if (typeof window.showSaveFilePicker === 'function' || !navigator.storage?.getDirectory) return null;
  try {
    return await navigator.storage.getDirectory();
  } catch {
    return null;
  }
}

// Removes what earlier images left in the page's private storage.
async function removeStaged() {
  const folder = await stagingFolder();
  if (!folder) return;
  try {
    const names = [];
    for await (const name of folder.keys()) if (name.startsWith(STAGED_PREFIX)) names.push(name);
    for (const name of names) await folder.removeEntry(name).catch(() => {});
  } catch {
    // Nothing to remove, or the storage is gone.
  }
}

// What to save `parts` of `size` bytes as: a Blob of them, or, where
// that would be held in memory whole, the file they were written into.
// progress(written) as they are written.
async function savable(parts, size, name, progress) {
  const blob = () => new Blob(parts, { type: 'application/octet-stream' });
  const folder = size > STAGED_ABOVE ? await stagingFolder() : null;
  if (!folder) return blob();
  try {
    const handle = await folder.getFileHandle(STAGED_PREFIX + name, { create: true });
    const out = await handle.createWritable();
    try {
      let written = 0;
      for (const part of parts) {
        await out.write(part);
        written += part.size ?? part.byteLength;
        progress(written);
      }
    } finally {
      await out.close();
    }
    return await handle.getFile();
  } catch {
    return blob();
  }
}

// ------------------------------------------------------------------ view

// What the last drop's view holds: the blob: addresses of its images,
// given back on the next drop.
let urls = [];

export function forgetDevice() {
  for (const url of urls.splice(0)) URL.revokeObjectURL(url);
}

function newElement(name, text, className) {
  const made = document.createElement(name);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
}

// The device's limits: the tiles of every image dropped that a device
// reads, and the model's limit where its GarminDevice.xml was dropped.
async function showLimits(target, choices, entries) {
  const images = choices.filter((c) => c.kind === 'image');
  const tiles = images.reduce((n, c) => n + (c.row.tiles ?? 0), 0);
  const imageCount = new Set(images.map((c) => c.where)).size;
  const held = imageCount === 0 ? 'No device image was dropped.'
    : imageCount === 1 ? `The device image dropped holds ${counted(tiles, 'tile', 'tiles')}.`
      : `The ${numberText.format(imageCount)} device images dropped hold ${counted(tiles, 'tile', 'tiles')}.`;
  const xml = entries.find((entry) => entry.file && /(^|\/)GarminDevice\.xml$/i.test(entry.path));
  let model = null;
  if (xml && xml.file.size <= 1 << 20) {
    try {
      model = deviceModel(await xml.file.text());
    } catch {
      model = null;
    }
  }
  let said;
  if (!xml) {
    said = 'Drop the device\'s Garmin folder with its GarminDevice.xml, and the page names the model and how many tiles it draws.';
  } else if (model === null) {
    said = `${xml.path} names no model.`;
  } else {
    const limit = tileLimit(model);
    said = limit === null ? `The device is a ${model} (${xml.path}); how many tiles it draws is not known here.`
      : `The device is a ${model}: it draws up to ${numberText.format(limit)} tiles over all its images, ` +
        (tiles <= limit ? `so ${counted(limit - tiles, 'tile is', 'tiles are')} left.` : `${counted(tiles - limit, 'tile', 'tiles')} more than that are here.`);
  }
  target.textContent = `${held} ${said}`;
  return { model, tiles };
}

// More map sets than this are listed when asked for.
const LISTED_AT_ONCE = 500;

// The section "Put on the device". `context`: the run's rows, entries,
// styles and tile facts (by path), and { plan, saveIntoFolder } to plan and
// save with: plan(chosen, choices, time) is the page's work's (service.js).
export function showDevice(section, context) {
  const choices = choicesOf(context.rows, context.entries, context.styles, context.tiles);
  const list = section.querySelector('#device-list');
  const status = section.querySelector('#device-plan');
  const make = section.querySelector('#device-make');
  const result = section.querySelector('#device-result');
  const limits = section.querySelector('#device-limits');
  list.replaceChildren();
  result.replaceChildren();
  status.textContent = '';
  make.hidden = true;
  if (choices.length === 0) {
    section.hidden = true;
    return;
  }
  let device = { model: null, tiles: 0 };
  showLimits(limits, choices, context.entries).then((got) => { device = got; });

  const boxes = [];
  const group = (heading, items) => {
    if (items.length === 0) return;
    const fieldset = newElement('fieldset', undefined, 'device-group');
    fieldset.append(newElement('legend', heading));
    for (const c of items) {
      const box = newElement('input');
      box.type = 'checkbox';
      box.id = `device-choice-${c.id}`;
      box.dataset.choice = String(c.id);
      const label = newElement('label');
      label.htmlFor = box.id;
      // The bytes kept on one line: "05 0D" broken after 05 reads as two.
      label.append(newElement('span', c.label, 'name'), ` (family ID ${c.row.family}, ${bytesOf(c.row.family).replace(' ', '\u00A0')}` +
                   (c.tiles ? `, ${counted(new Set(c.tiles).size, 'tile', 'tiles')}` : '') + '): ', newElement('span', c.where, 'path'));
      const item = newElement('div', undefined, 'device-choice');
      item.append(box, ' ', label);
      fieldset.append(item);
      boxes.push([box, c]);
    }
    list.append(fieldset);
  };
  const groups = () => {
    group('A computer\'s map sets (each with its TDB file and tiles)', choices.filter((c) => c.kind === 'computer'));
    group('Map sets in device images', choices.filter((c) => c.kind === 'image'));
    for (const [box] of boxes) box.addEventListener('change', replan);
  };

  let planned = null;
  let generation = 0;
  const chosen = () => boxes.filter(([box]) => box.checked).map(([, c]) => c);
  const replan = async () => {
    const mine = ++generation;
    planned = null;
    make.hidden = true;
    result.replaceChildren();
    const picked = chosen();
    const refused = refusal(picked);
    status.classList.toggle('refused', Boolean(refused) && picked.length > 0);
    if (refused) {
      status.textContent = refused.why;
      return;
    }
    status.textContent = `${jobText(picked, choices)}: planning…`;
    let plan;
    try {
      // The choices a plan leaves out are those of the images it takes.
      const images = new Set(picked.filter((c) => c.kind === 'image').map((c) => c.where));
      // Made at the page's time, where the worker's clock is its own.
      plan = await context.plan(picked, choices.filter((c) => c.kind === 'image' && images.has(c.where)), new Date());
    } catch (error) {
      plan = { why: `the image could not be planned (${error})` };
    }
    if (mine !== generation) return;
    if (plan.why) {
      status.classList.add('refused');
      status.textContent = `${jobText(picked, choices)} cannot be made: ${plan.why}.`;
      return;
    }
    planned = { ...plan, chosen: picked, names: imageNames(plan.images.length) };
    const size = plan.images.reduce((n, image) => n + image.size, 0);
    const tiles = plan.images.reduce((n, image) => n + image.tiles, 0);
    status.textContent = `${jobText(picked, choices)}: ${counted(tiles, 'tile', 'tiles')}, ${sizeText(size)}` +
      (plan.images.length > 1 ? `, as ${plan.images.length} images (${planned.names.join(', ')}) of whole tiles, each under 4 GiB: ` +
                                'a FAT32 memory card cannot hold one file that large, and many devices need FAT32.' : '.');
    make.textContent = plan.images.length === 1 ? 'Make gmapsupp.img' : `Make the ${plan.images.length} images`;
    make.hidden = false;
  };
  // A drop of thousands of map sets gets its tick boxes when asked for:
  // made at once, they would cost the page seconds after every such drop.
  if (choices.length <= LISTED_AT_ONCE) {
    groups();
  } else {
    const show = newElement('button', `Show all ${numberText.format(choices.length)} map sets to choose from`, 'show-choices');
    show.type = 'button';
    show.addEventListener('click', () => {
      list.replaceChildren();
      groups();
      list.querySelector('input')?.focus();
    });
    list.append(show);
  }

  make.onclick = async () => {
    if (!planned) return;
    const mine = generation;
    const { images, files, names, chosen: picked } = planned;
    make.hidden = true;
    const making = newElement('p', 'Making the image…', 'why');
    making.setAttribute('role', 'status');
    result.replaceChildren(making);
    const total = images.reduce((n, image) => n + image.size, 0);
    let before = 0;
    const blobs = [];
    try {
      await removeStaged();
      for (const [i, image] of images.entries()) {
        const parts = await imageParts(image, files);
        blobs.push(await savable(parts, image.size, names[i], (written) => {
          making.textContent = `Making the image… ${Math.floor(100 * (before + written) / total)}%`;
        }));
        before += image.size;
        if (mine !== generation) return;
      }
    } catch (error) {
      result.replaceChildren(newElement('p', `The image could not be made: ${error}.`, 'why refused'));
      return;
    }
    if (mine !== generation) return;
    const copies = blobs.map((blob, i) => ({ path: names[i], blob }));
    const links = newElement('ul', undefined, 'copy-list');
    for (const copy of copies) {
      const url = URL.createObjectURL(copy.blob);
      urls.push(url);
      const link = newElement('a', `Save ${copy.path}`, 'button save-image');
      link.href = url;
      link.download = copy.path;
      const item = newElement('li');
      item.append(`${copy.path}: ${sizeText(copy.blob.size)}. `, link);
      links.append(item);
    }
    const steps = newElement('ol', undefined, 'device-steps');
    const dropped = context.rows.filter((row) => !row.failed && !row.velkin).map((row) => row.path);
    steps.append(...stepsAfterSaving(names, picked, [...new Set(dropped)], device.model).map((step) => newElement('li', step)));
    const said = newElement('p', undefined, 'why');
    said.setAttribute('role', 'status');
    const buttons = newElement('div', undefined, 'buttons');
    if (typeof window.showDirectoryPicker === 'function') {
      const intoFolder = newElement('button', 'Save into a folder…', 'save-folder');
      intoFolder.type = 'button';
      intoFolder.addEventListener('click', async () => {
        let folder;
        try {
          folder = await window.showDirectoryPicker({ id: 'velkin-device', mode: 'readwrite' });
        } catch {
          return;
        }
        const { written, refused } = await context.saveIntoFolder(folder, copies, context.entries);
        said.textContent = (written.length > 0 ? `Saved into “${folder.name}”: ${written.map((c) => c.path).join(', ')}.` : `Nothing was saved into “${folder.name}”.`) +
          (refused.length > 0 ? ` Not saved: ${refused.map(({ copy, why }) => `${copy.path}, ${why}`).join('; ')}.` : '');
      });
      buttons.append(intoFolder);
    }
    result.replaceChildren(links, buttons, said, newElement('p', 'Then:'), steps);
  };
  section.hidden = false;
}

