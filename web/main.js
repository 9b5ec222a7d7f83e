// The page: takes what is dropped or chosen, has velkin and the readers
// check it, and shows the clashes first, then every map (each TDB file, and
// each map set in an image), the styles, what could not be read as a map,
// then velkin's own output.
import { fromDrop, fromInput } from './files.js';
import { nextTask } from './runner.js';
import { serveWork, startWork } from './work.js';
import { bytesOf, findClashes, findTileClashes, listMaps, matchStyles, tileSets } from './report.js';
import { drawPicture } from './picture.js';
import { clashControl, forgetCopies, saveIntoFolder, styleControl } from './resolve.js';
import { forgetDevice, showDevice } from './device.js';

const $ = (id) => document.getElementById(id);
const count = new Intl.NumberFormat('en');

function plural(n, one, many) {
  return `${count.format(n)} ${n === 1 ? one : many}`;
}

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

// Each drop gets a number; work for an older one stops when it sees a newer.
let current = 0;
const start = () => {
  $('drop-note').textContent = '';
  work.dropped(++current);
  return current;
};
// "Save as .txt": the address of the output's bytes, once made, and the
// bytes it is still to be made of.
let savedUrl = null;
let toSave = null;
// The tiles read for the drop shown, by path: its map sets are judged
// again with them when one gets a new family ID.
let shownTiles = null;

let pendingProgress = null;

// Progress waits this long after a choice: a small drop is answered
// sooner, and a frame drawn for a count while its reads are in flight
// slows them (bench/web measures).
const QUIET_MS = 250;
let quietUntil = 0;

// After that, a count is shown at most this often, not once a frame:
// each frame drawn competes with the reads (a frame for each count made
// Firefox's reads of 10,000 maps take up to a third longer).
const PROGRESS_MS = 200;

// What the status line says of the latest drop or choice. Progress is
// shown for the drop that made it alone, and never after its final word:
// an older drop's walk or reads may still report as a newer one ends.
let settled = 0;

function status(drop, text) {
  if (drop !== current) return;
  settled = drop;
  pendingProgress = null;
  $('status').textContent = text;
}

// Progress comes once per file; the page shows the latest now and then.
// `text` is a string or a function that makes it: made only when shown,
// not for each of 10,000 files.
function progress(drop, text) {
  if (drop !== current || settled === drop) return;
  const waiting = pendingProgress !== null;
  pendingProgress = { drop, text };
  if (waiting) return;
  const show = () => requestAnimationFrame(() => {
    const latest = pendingProgress;
    pendingProgress = null;
    if (latest === null || latest.drop !== current || settled === latest.drop) return;
    $('status').textContent = typeof latest.text === 'function' ? latest.text() : latest.text;
  });
  setTimeout(show, Math.max(quietUntil - performance.now(), PROGRESS_MS));
}

function clear() {
  for (const id of ['unread', 'others', 'clashes', 'device', 'where', 'maps', 'styles', 'damaged', 'output']) $(id).hidden = true;
  for (const id of ['clash-list', 'tile-clash-list', 'picture', 'tiles-unread']) $(id).replaceChildren();
  $('where-status').textContent = '';
  shownTiles = null;
  $('resolved').replaceChildren();
  $('resolved').hidden = true;
  forgetCopies();
  forgetDevice();
  work.forgetPlans();
  $('others').textContent = '';
  for (const group of $('map-table').querySelectorAll('tbody')) group.remove();
  $('velkin-output').textContent = '';
  $('copied').textContent = '';
  if (savedUrl) URL.revokeObjectURL(savedUrl);
  savedUrl = null;
  toSave = null;
}

// The first run's frame would also pay for styling and laying out the
// result sections for the first time, and for their fonts: done once, out
// of sight, while the page waits for a choice. Within one task, so nothing
// of it is ever drawn.
const WARM_UP_ROWS = 64;
function warmUpLayout() {
  if (current !== 0) return;
  // Through the code that a drop runs, about as many rows as a small drop
  // has: its first run of that code costs more than later ones.
  const results = Array.from({ length: WARM_UP_ROWS }, (_, i) => ({ name: `warm-up/${i % 4}/map${i}.tdb`, kind: 'map', bytes: '00 00' }));
  const facts = new Map(results.map(({ name }, i) => [name, { tdb: { header: true, product: 1, family: 0, series: 'Map', name: `Map ${i}` } }]));
  const { rows, sets } = listMaps(results, facts);
  showClashes(findClashes(sets), sets.length);
  showMaps(rows);
  $('velkin-output').textContent = 'velkin\r\n';
  for (const id of ['clashes', 'output']) $(id).hidden = false;
  document.body.classList.add('warming-up');
  void document.body.offsetHeight;
  document.body.classList.remove('warming-up');
  clear();
}

// What was chosen or dropped: { files, unread } (see files.js), or a
// promise of it. What is known at once (a choice) has its reads set going
// before the page clears the last results: nothing is drawn in between.
// A drop's walk through its folders takes a while, so it clears first.
async function check(drop, chosen) {
  const cancelled = () => drop !== current;
  const known = !(chosen instanceof Promise);
  if (!known) clear();
  quietUntil = performance.now() + QUIET_MS;
  progress(drop, 'Looking through what was chosen…');
  const { files, unread } = await chosen;
  if (cancelled()) return;
  let shown = false;
  const started = () => {
    if (shown || cancelled()) return;
    shown = true;
    if (known) clear();
    showUnread(unread);
  };
  if (files.length === 0) {
    started();
    status(drop, unread.length > 0 ? 'Nothing could be read: see below.' : 'Nothing to check: that held no files.');
    performance.mark('velkin-done');
    performance.mark('velkin-tiles');
    return;
  }
  let run;
  try {
    run = await work.check(drop, files, {
      started,
      progress: (read, total) => progress(drop, () => `Reading ${count.format(read)} of ${plural(total, 'map', 'maps')}…`),
    });
  } catch (error) {
    if (cancelled()) return;
    started();
    status(drop, `velkin could not finish: ${error}. Reload the page and try again.`);
    performance.mark('velkin-done');
    performance.mark('velkin-tiles');
    return;
  }
  if (run === null || cancelled()) return;
  const context = show(drop, run, files);
  // From the change (or drop) to the last row: what bench/web times.
  performance.mark('velkin-done');
  showTiles(drop, run, files, context);
}

// What the browser would not hand over: never given to velkin, which would
// call it missing, but named here with what to do instead.
function showUnread(unread) {
  const list = $('unread-list');
  list.replaceChildren(...unread.map(({ path, why }) => {
    const item = element('li');
    item.append(element('span', path || 'An item with no name', 'path'), `: ${why}.`);
    return item;
  }));
  $('unread-heading').textContent = `Not read: ${plural(unread.length, 'item', 'items')}`;
  $('unread').hidden = unread.length === 0;
}

// The first frame that shows a run: a frame callback once the last row is
// in, then a task, which runs after that frame is out. What bench/web times.
function markPainted() {
  requestAnimationFrame(() => nextTask().then(() => performance.mark('velkin-painted')));
}

function show(drop, { results, output, facts, empty }, files) {
  markPainted();
  const { rows, sets, styles, damaged, tiles } = listMaps(results, facts);
  const failed = rows.length - sets.length;
  const others = results.filter((r) => r.kind === 'other' && !facts.has(r.name)).length;
  const missing = results.filter((r) => r.kind === 'missing').length;

  if (rows.length > 0) {
    status(drop, `Checked ${plural(sets.length, 'map', 'maps')}.` +
                 (failed > 0 ? ` ${plural(failed, 'map', 'maps')} could not be read.` : ''));
  } else if (missing > 0 && others === 0 && facts.size === 0) {
    status(drop, `${plural(missing, 'file is', 'files are')} not there: see velkin's output below.`);
  } else if (facts.size > 0) {
    status(drop, `No map set among ${plural(files.length, 'file', 'files')}. Map tiles and overview maps hold ` +
           'no family ID of their own: the TDB file beside them, or the gmapsupp.img they were put into, has it.');
  } else {
    status(drop, `No map among ${plural(files.length, 'file', 'files')}. The page reads the TDB file that a map ` +
           'compiler writes beside a map\'s .img files (names ending in .tdb, in any case), and a GPS device\'s ' +
           '.img and .typ files (its Garmin folder).');
  }
  // Not file.size: Chromium asks for each file's size in a round trip of
  // its own, seconds for 10,000 maps.
  const which = new Map(files.filter((file) => file.which || empty.has(file.path)).map((file) => [file.path, file]));
  // What giving a map set a family ID of its own (resolve.js) works on.
  const context = { rows, sets, styles, which, entries: files, note: $('resolved'),
                    changes: work.changes };
  context.rejudge = (change) => rejudge(context, change);
  if (rows.length > 0) {
    showClashes(findClashes(sets), sets.length, context);
    showMaps(rows, which);
  }
  showNotes({ tiles, others, missing });
  showStyles(styles, context);
  showDamaged(damaged);
  showOutput(output);
  return context;
}

// "Put on the device", once where the tiles lie is known: what each map
// set's tiles are is what a new image is made of.
function showPutOnDevice(context, tiles) {
  showDevice($('device'), { rows: context.rows, entries: context.entries, styles: context.styles, tiles,
                            plan: work.plan, saveIntoFolder });
}

// Where each map set's tiles lie, read once its answer is drawn (it reads
// more of each file than the answer needs: 2,000 TRE headers of an image
// of 2,000 tiles): tiles with one number in two map sets, and the picture
// of where each lies.
async function showTiles(drop, run, files, context) {
  const { rows } = context;
  await new Promise((resolve) => requestAnimationFrame(() => nextTask().then(resolve)));
  const cancelled = () => drop !== current;
  if (cancelled()) return;
  const fileOf = new Map(files.map((entry) => [entry.path, entry.file]));
  const wanted = new Map();
  for (const row of rows) {
    // A TDB file with no header block lists no tiles either.
    if (row.failed || !fileOf.get(row.path) || (row.velkin && row.product === null)) continue;
    // An image's tiles as its map sets count them.
    if (!wanted.has(row.path)) wanted.set(row.path, { path: row.path, kind: row.velkin ? 'tdb' : 'img', tiles: 0 });
    wanted.get(row.path).tiles += row.tiles ?? 0;
  }
  // From the change to the tiles drawn, or to knowing there are none:
  // what bench/web times.
  const drawn = () => performance.mark('velkin-tiles');
  if (wanted.size === 0) {
    drawn();
    showPutOnDevice(context, new Map());
    return;
  }
  $('where-status').textContent = 'Reading where the maps lie…';
  $('where').hidden = false;
  let tiles;
  try {
    tiles = await work.tiles(drop, [...wanted.values()]);
  } catch (error) {
    if (cancelled()) return;
    $('where-status').textContent = `Where the maps lie could not be read: ${error}.`;
    drawn();
    return;
  }
  if (tiles === null || cancelled()) return;
  shownTiles = tiles;
  const sets = tileSets(rows, tiles);
  const clashes = findTileClashes(sets);
  showTileClashes(clashes, sets);
  const clashing = new Map(sets.map((set) => [set, new Set()]));
  for (const clash of clashes) {
    for (const set of clash.sets) for (const number of clash.numbers) clashing.get(set).add(number);
  }
  const placed = sets.map((set) => ({
    name: set.name ?? set.paths[0], family: set.family, product: set.product,
    tiles: set.tiles.filter((tile) => tile.north !== null).map((tile) => ({ ...tile, clash: clashing.get(set).has(tile.number) })),
  })).filter((set) => set.tiles.length > 0);
  const unread = [...tiles.values()].filter((got) => got.unread).length;
  $('where-status').textContent = (placed.length > 0 ? '' : 'No map here says where its tiles lie.') +
    (unread > 0 ? `${placed.length > 0 ? '' : ' '}The tiles of ${plural(unread, 'image', 'images')} were not read ` +
                  '(more than 20,000 tiles in all), so they are neither compared nor drawn.' : '');
  if (placed.length > 0) drawPicture($('picture'), placed);
  const damaged = [...tiles].filter(([, got]) => got.damaged);
  $('tiles-unread').replaceChildren(...damaged.map(([path, { damaged }]) => {
    const item = pathIn(element('li'), path);
    item.append(`: its tiles could not be read: ${damaged}.`);
    return item;
  }));
  drawn();
  // After the mark: what bench/web times is the tiles' drawing alone.
  showPutOnDevice(context, tiles);
}

// How many of a group's names and numbers are shown.
const SHOWN = 10;

// "a, b and c", or the first SHOWN and how many more.
function listed(items) {
  const shown = items.slice(0, SHOWN).map(String);
  if (items.length > SHOWN) shown.push(`${count.format(items.length - SHOWN)} more`);
  return shown.length < 2 ? shown.join('') : `${shown.slice(0, -1).join(', ')} and ${shown[shown.length - 1]}`;
}

// Map sets that hold tiles with one number, and map sets that give one
// number to more than one of their own tiles.
function showTileClashes(clashes, sets) {
  const list = $('tile-clash-list');
  const repeats = sets.filter((set) => set.repeats.length > 0);
  if (clashes.length === 0 && repeats.length === 0) {
    list.replaceChildren(element('p', `No tile number is held by more than one ${sets.length === 1 ? 'tile' : 'map set'}.`, 'no-tile-clash'));
    return;
  }
  list.replaceChildren(element('p', 'Tiles with one number: a GPS device keeps the first tile with a number and ' +
                                    'ignores any other, so a map loses its tiles there and has holes where they ' +
                                    'lie, or does not show up. Build one of the maps again with other tile ' +
                                    'numbers (mkgmap: --mapname, which numbers the tiles on from the one given).'));
  const name = (set) => set.name || (set.name === null ? set.paths[0] : 'A map with no name');
  for (const clash of clashes) {
    const group = element('div', undefined, 'tile-clash');
    group.append(element('h3', `${plural(clash.sets.length, 'map set', 'map sets')} with ` +
                               `${plural(clash.numbers.length, 'tile number', 'tile numbers')} in common`));
    const names = element('ul');
    for (const set of clash.sets.slice(0, SHOWN)) {
      const item = element('li');
      item.append(element('span', name(set), 'name'), `, family ID ${set.family}` +
                  (set.product === null ? '' : `, product ${set.product}`) + ': ');
      set.paths.forEach((path, i) => {
        if (i > 0) item.append(', ');
        pathIn(item, path);
      });
      names.append(item);
    }
    if (clash.sets.length > SHOWN) names.append(element('li', `and ${plural(clash.sets.length - SHOWN, 'more map set', 'more map sets')}`));
    group.append(names, element('p', `${clash.numbers.length === 1 ? 'Tile number' : 'Tile numbers'}: ${listed(clash.numbers)}.`, 'numbers'));
    list.append(group);
  }
  for (const set of repeats) {
    const group = element('div', undefined, 'tile-clash');
    group.append(element('h3', `${name(set)} gives one number to more than one of its tiles`),
                 element('p', `${set.repeats.length === 1 ? 'Tile number' : 'Tile numbers'}: ${listed(set.repeats)}. ` +
                              'A device shows only the first of them.', 'numbers'));
    list.append(group);
  }
}

// What was not listed as a map, counted.
function showNotes({ tiles, others, missing }) {
  const notes = [];
  if (tiles > 0) notes.push(`${plural(tiles, 'map tile or overview map', 'map tiles and overview maps')}, which hold no family ID of their own`);
  if (others > 0) notes.push(plural(others, 'other file', 'other files'));
  if (missing > 0) notes.push(`${plural(missing, 'file', 'files')} not there`);
  $('others').textContent = notes.length > 0 ? `Not listed: ${notes.join('; ')}.` : '';
  $('others').hidden = notes.length === 0;
}

// Each TYP file or subfile, with the map set it styles, or word that it
// styles none here; a TYP file that styles none, a control to give it the
// family ID of a map set here.
function showStyles(styles, context) {
  $('style-list').replaceChildren(...styles.map((style) => {
    const item = pathIn(element('li', undefined, style.maps.length > 0 ? undefined : 'lone'), style.path);
    if (style.inside) item.append(' (a style inside it)');
    item.append(`: family ID ${style.family} (${bytesOf(style.family)}), product ${style.product}. `);
    item.append(style.maps.length > 0 ? `It styles ${style.maps.join(' and ')}.`
      : 'It styles no map here: a style\'s family ID must be its map\'s.');
    if (style.copied !== undefined) item.append(` A changed copy was saved; the file here still holds ${style.copied}.`);
    if (context && style.maps.length === 0 && !style.inside && context.sets.length > 0) item.append(styleControl(style, context));
    return item;
  }));
  $('styles').hidden = styles.length === 0;
}

// Images and styles that could not be read as one, with why.
function showDamaged(damaged) {
  $('damaged-list').replaceChildren(...damaged.map(({ path, why }) => {
    const item = pathIn(element('li'), path);
    item.append(`: ${why}.`);
    return item;
  }));
  $('damaged-heading').textContent = `Not read as maps: ${plural(damaged.length, 'file', 'files')}`;
  $('damaged').hidden = damaged.length === 0;
}

function showClashes(clashes, mapCount, context) {
  const list = $('clash-list');
  if (clashes.length === 0) {
    list.append(element('p', `No family ID clashes among ${plural(mapCount, 'map', 'maps')}.`, 'no-clash'));
  } else {
    list.append(element('p', `${plural(clashes.length, 'family ID is', 'family IDs are')} held by more than one ` +
                             'map. A GPS device lists maps with one family ID as one, switches them on and off ' +
                             'together and draws them with one style. Give one of them its own family ID with ' +
                             'its button below: the page makes changed copies of its files for you to save, and ' +
                             'never changes the files you dropped. If you build the map yourself, give mkgmap ' +
                             'another --family-id. Keep a style\'s family ID equal to its map\'s.'));
    for (const clash of clashes) {
      const group = element('div', undefined, 'clash');
      group.append(element('h3', `Family ID ${clash.id} (${clash.bytes}): ${plural(clash.sets.length, 'map', 'maps')}`));
      const names = element('ul');
      for (const set of clash.sets) {
        const item = element('li');
        // A map with no names in its file is known by its path alone.
        if (set.name !== null) item.append(element('span', set.name || 'A map with no name', 'name'), `, product ${set.product}: `);
        set.paths.forEach((path, i) => {
          if (i > 0) item.append(', ');
          pathIn(item, path);
        });
        if (context) item.append(clashControl(clash, set, context));
        names.append(item);
      }
      group.append(names);
      list.append(group);
    }
  }
  $('clashes').hidden = false;
}

// Once copies of a map set (or a style) with a new family ID are saved:
// they count as it, and the clashes, rows and styles are judged again.
function rejudge(context, { set, style, newFamily, paths }) {
  const change = (item) => {
    item.copied ??= item.family;
    item.family = newFamily;
  };
  if (set) {
    for (const row of context.rows) {
      if (row.failed || !paths.has(row.path) || row.family !== set.family || row.product !== set.product ||
          row.name !== set.name) continue;
      change(row);
      if (row.velkin) row.velkin = { ...row.velkin, bytes: bytesOf(newFamily) };
    }
    // The styles that went with it: its folder's, chosen ones, and those
    // inside its images (of its product, or of its family where no other
    // map set in that image keeps the family).
    for (const s of context.styles) {
      if (!paths.has(s.path) || s.family !== set.family) continue;
      const keeps = context.sets.some((other) => other.path === s.path && other.family === set.family);
      if (s.product === set.product || (s.inside && !keeps)) change(s);
    }
  }
  if (style && paths.has(style.path)) change(style);
  matchStyles(context.styles, context.sets);
  $('clash-list').replaceChildren();
  showClashes(findClashes(context.sets), context.sets.length, context);
  for (const group of $('map-table').querySelectorAll('tbody')) group.remove();
  showMaps(context.rows, context.which);
  showStyles(context.styles, context);
  if (shownTiles) {
    const sets = tileSets(context.rows, shownTiles);
    showTileClashes(findTileClashes(sets), sets);
    showPutOnDevice(context, shownTiles);
  }
}

// A path, with a place to break after each '/': a narrow screen breaks a
// path between folders before it breaks inside a name.
function pathIn(target, path) {
  for (const part of pathParts(path)) target.append(part.wbr ? document.createElement('wbr') : part.text);
  return target;
}

// A path's parts: each folder's name with its '/' ({ text }), a place to
// break ({ wbr }), then the last name.
function pathParts(path) {
  const names = path.split('/');
  return names.flatMap((name, i) => (i < names.length - 1 ? [{ text: name + '/' }, { wbr: true }] : [{ text: name }]));
}

// Which of several items with one name a row's file came with, as well as
// the browser tells: its place among them, its size and when it changed;
// or what a file of no bytes may be.
const dateTime = new Intl.DateTimeFormat('en', { dateStyle: 'medium', timeStyle: 'short' });
function whichText({ file, which }) {
  // A socket or a pipe, which velkin could not open on a disk, comes to a
  // page as a file of no bytes: nothing tells the two apart.
  if (!which) return 'No bytes: an empty file, or one that is not a plain file (a socket or a pipe, say)';
  const changed = file.lastModified ? `, changed ${dateTime.format(file.lastModified)}` : '';
  const called = which.browserName ? `, which the browser calls “${which.browserName}”` : '';
  return `Item ${which.item} of the ${which.of} ${which.how}${called}: ${plural(file.size, 'byte', 'bytes')}${changed}`;
}

// What a row of the table holds, in order: its cells ({ cell, colSpan }),
// each followed by its texts ({ text }, or { text, tag, className } for a
// text in an element of its own) and places to break a path ({ wbr }).
function rowParts(row, which) {
  const parts = [{ cell: 'path' }];
  const line = (text, className) => parts.push({ text, tag: 'span', className });
  // The map's name from its file, then where it is.
  if (row.name !== null && row.name !== undefined) line(row.name || 'A map with no name', 'name');
  const detail = row.tiles !== undefined ? plural(row.tiles, 'tile', 'tiles') : row.series && row.series !== row.name ? row.series : '';
  if (detail) line(detail, 'detail');
  // The path is the cell's own text: an element more a row costs Firefox
  // its share of the first frame over every row (bench/README.md).
  parts.push(...pathParts(row.path));
  if (which.has(row.path)) line(whichText(which.get(row.path)), 'which');
  if (row.copied !== undefined) line(`A changed copy with family ID ${row.family} was saved; the file here still holds ${row.copied}`, 'which');
  if (row.failed) {
    parts.push({ cell: 'report', colSpan: 3 },
               { text: `Could not be read: ${row.failed.why ?? 'velkin could not open it'}. velkin says: `, tag: 'span' },
               { text: row.failed.report, tag: 'code' });
    return parts;
  }
  // A TDB file's bytes are what velkin shows; an image's go under its ID.
  parts.push({ cell: 'id' }, { text: String(row.family) });
  if (!row.velkin) parts.push({ text: bytesOf(row.family), tag: 'span', className: 'as-bytes' });
  parts.push({ cell: 'product' }, { text: row.product === null ? '—' : String(row.product) },
             { cell: 'bytes' }, { text: row.velkin ? row.velkin.bytes : '' });
  return parts;
}

// A row of its parts. Each cell says it is one: drawn as a flex item, it
// would not. Every text is a node of its own, an empty one too, so that
// rows of one shape hold their texts alike.
function makeRow(parts, className) {
  const tr = element('tr', undefined, className);
  tr.setAttribute('role', 'row');
  let td = null;
  for (const part of parts) {
    if (part.cell) {
      td = element('td', undefined, part.cell);
      td.setAttribute('role', 'cell');
      if (part.colSpan) td.colSpan = part.colSpan;
      tr.append(td);
    } else if (part.wbr) {
      td.append(document.createElement('wbr'));
    } else if (part.tag) {
      const inner = element(part.tag, undefined, part.className);
      inner.append(part.text);
      td.append(inner);
    } else {
      td.append(part.text);
    }
  }
  return tr;
}

// Makes rows, each of its parts. Most rows share a shape (a TDB file's
// name, a path of as many folders, IDs and bytes): a copy of the first row
// of a shape, its texts set, is built in one call where making it costs a
// call for each element, attribute and text (10,000 rows in Firefox: 174
// against 247 ms, bench/README.md).
function rowMaker() {
  const shapes = new Map();
  return (parts, className = '') => {
    const shape = className + parts.map((part) => part.cell ?? (part.wbr ? '/' : `${part.tag ?? ''}.${part.className ?? ''}`)).join(' ');
    const model = shapes.get(shape);
    if (model === undefined) {
      const tr = makeRow(parts, className || undefined);
      shapes.set(shape, tr);
      return tr;
    }
    const tr = model.cloneNode(true);
    const texts = document.createTreeWalker(tr, NodeFilter.SHOW_TEXT);
    for (const part of parts) {
      if (part.text !== undefined) texts.nextNode().data = part.text;
    }
    return tr;
  };
}

// The lines of a row's first cell: the path's, and one for each text of
// its own (name, detail, note).
function pathCellLines(parts) {
  let lines = 1;
  for (let i = 1; i < parts.length && !parts[i].cell; i++) {
    if (parts[i].tag) lines++;
  }
  return lines;
}

const ROWS_PER_GROUP = 200;

// A table row's height, in em: its padding and border, and a line of text.
const ROW_EM = 0.65;
const LINE_EM = 1.4;

function showMaps(rows, which = new Map()) {
  // Rows go in groups of their own <tbody>, each of which the browser may
  // skip laying out while it is off screen (style.css): 10,000 rows in one
  // group cost a second or more to lay out before the first frame.
  const groups = document.createDocumentFragment();
  let group = null;
  // About the height of a group's rows, until it has been laid out once:
  // a row is as high as its cell of most lines (the family ID and, for an
  // image, its bytes; or the name, tiles or series, path and note of the
  // first), and an estimate far off moves what is below as the group comes
  // into view.
  let height = 0;
  // A narrow screen puts a row's name and place above the rest (style.css).
  const narrow = matchMedia('(max-width: 30rem)').matches;
  const estimate = () => {
    if (group) group.style.containIntrinsicBlockSize = `auto ${height.toFixed(1)}em`;
  };
  const newRow = rowMaker();
  for (const [i, row] of rows.entries()) {
    if (i % ROWS_PER_GROUP === 0) {
      estimate();
      group = element('tbody', undefined, 'rows');
      group.setAttribute('role', 'rowgroup');
      groups.append(group);
      height = 0;
    }
    const parts = rowParts(row, which);
    const idLines = row.velkin ? 1 : 2;
    const setLines = pathCellLines(parts);
    height += ROW_EM + LINE_EM * (narrow ? setLines + idLines : Math.max(idLines, setLines));
    group.append(newRow(parts, row.failed ? 'failed' : ''));
  }
  estimate();
  $('map-table').append(groups);
  $('maps').hidden = false;
}

function showOutput(bytes) {
  $('velkin-output').textContent = new TextDecoder().decode(bytes);
  // The saved file's address is made once the answer is drawn, or when
  // the link is used, if that is sooner: made before, it cost a first drop
  // of 50 maps 2 of the 45 ms to its last row (bench/README.md).
  toSave = bytes;
  requestAnimationFrame(() => nextTask().then(makeSaveLink));
  $('output').hidden = false;
}

function makeSaveLink() {
  if (toSave === null) return;
  savedUrl = URL.createObjectURL(new Blob([toSave], { type: 'text/plain' }));
  $('save').href = savedUrl;
  toSave = null;
}
// The page's script runs twice: in the page, and in the page's worker,
// which does the page's work and has no page.
let work = null;
if (typeof document === 'undefined') {
  serveWork();
} else {
  work = startWork();
  if (document.readyState === 'complete') setTimeout(warmUpLayout, 0);
  else addEventListener('load', () => setTimeout(warmUpLayout, 0));

  // Before the browser follows the link, or offers to save it.
  for (const type of ['pointerdown', 'click', 'contextmenu']) $('save').addEventListener(type, makeSaveLink);

  $('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('velkin-output').textContent);
      $('copied').textContent = 'Copied.';
    } catch {
      $('copied').textContent = 'Copying is not allowed here: select the text and copy it.';
    }
  });

  for (const id of ['pick-files', 'pick-folder']) {
    $(id).addEventListener('change', (event) => {
      performance.mark('velkin-change');
      check(start(), fromInput(event.target));
      event.target.value = '';
    });
  }

  // The whole page takes every drag, so that no drop ever makes the browser
  // leave the page: one that brings no files gets a word on what to do.
  // While something is held over it, the page shows where it goes.
  function hasFiles(dataTransfer) {
    return [...(dataTransfer?.types ?? [])].includes('Files');
  }
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      if (!event.dataTransfer) return;
      event.dataTransfer.dropEffect = 'copy';
      document.body.classList.add('dragging');
    });
  }
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dragging');
  });
  // A drag that brings no files (some words, a link, or a browser that hands
  // a page no files) leaves the results as they are. One that began in the
  // page itself (its output's text, say) is no drop at all: nothing is said.
  let dragFromPage = false;
  document.addEventListener('dragstart', () => { dragFromPage = true; });
  document.addEventListener('dragend', () => { dragFromPage = false; });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (!hasFiles(event.dataTransfer)) {
      $('drop-note').textContent = dragFromPage ? '' : 'That drop brought no files, so nothing here changed. ' +
        'If you dropped files, this browser did not hand them to the page: use “Choose a folder” or “Choose files” above instead.';
      return;
    }
    performance.mark('velkin-change');
    const drop = start();
    const found = (n) => progress(drop, () => `Looking through folders… ${plural(n, 'file', 'files')}`);
    check(drop, fromDrop(event.dataTransfer, found, () => drop !== current));
  });
}
