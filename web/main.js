// The page: takes what is dropped or chosen, has velkin and the readers
// check it, says how far it got, and hands each result to its view: the
// clashes first (clashes.js), then every map (maps.js: each TDB file, and
// each map set in an image), the styles (styles.js), what could not be
// read (unread.js), then velkin's own output (output.js); and once the
// tiles are read, where the maps lie (where.js).
import { fromDrop, fromInput } from './files.js';
import { serveWork, startWork } from './work.js';
import { bytesOf, findClashes, findTileClashes, listMaps, matchStyles, tileSets } from './report.js';
import { forgetCopies, saveIntoFolder } from './resolve.js';
import { forgetDevice, showDevice } from './device.js';
import { nextTask } from './tasks.js';
import { $, count, plural } from './view.js';
import { clearClashes, showClashes, showTileClashes } from './clashes.js';
import { clearMaps, showMaps } from './maps.js';
import { showStyles } from './styles.js';
import { showDamaged, showUnread } from './unread.js';
import { clearWhere, showWhere, whereFailed, whereReading } from './where.js';
import { clearOutput, listenOutput, showOutput } from './output.js';

// Each drop gets a number; work for an older one stops when it sees a newer.
let current = 0;
const start = () => {
  $('drop-note').textContent = '';
  work.dropped(++current);
  return current;
};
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
  // The picture and the table are hidden once emptied (where.js, maps.js).
  for (const id of ['unread', 'others', 'clashes', 'device', 'styles', 'damaged', 'output']) $(id).hidden = true;
  clearClashes();
  clearWhere();
  shownTiles = null;
  $('resolved').replaceChildren();
  $('resolved').hidden = true;
  forgetCopies();
  forgetDevice();
  work.forgetPlans();
  $('others').textContent = '';
  clearMaps();
  clearOutput();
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
  const context = await show(drop, run, files);
  if (context === null) return;
  // From the change (or drop) to the last row: what bench/web times.
  performance.mark('velkin-done');
  showTiles(drop, run, files, context);
}

// The first frame that shows a run: a frame callback once the last row is
// in, then a task, which runs after that frame is out. What bench/web times.
function markPainted() {
  requestAnimationFrame(() => nextTask().then(() => performance.mark('velkin-painted')));
}

// The answer, each part by its view; the clashes and the rows in slices,
// so that the page answers while they are drawn. null once a newer drop
// has stopped it.
async function show(drop, { results, output, facts, empty }, files) {
  const cancelled = () => drop !== current;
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
    await showClashes(findClashes(sets), sets.length, context, cancelled);
    await showMaps(rows, which, cancelled);
    if (cancelled()) return null;
  }
  markPainted();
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
    if (!wanted.has(row.path)) {
      // A TDB file's first bytes alone may have crossed to the worker.
      wanted.set(row.path, row.velkin ? { path: row.path, kind: 'tdb', tiles: 0, file: fileOf.get(row.path) } : { path: row.path, kind: 'img', tiles: 0 });
    }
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
  whereReading();
  let tiles;
  try {
    tiles = await work.tiles(drop, [...wanted.values()]);
  } catch (error) {
    if (cancelled()) return;
    whereFailed(error);
    drawn();
    return;
  }
  if (tiles === null || cancelled()) return;
  shownTiles = tiles;
  const sets = tileSets(rows, tiles);
  const clashes = findTileClashes(sets);
  await showTileClashes(clashes, sets, cancelled);
  await showWhere(sets, clashes, tiles, cancelled);
  if (cancelled()) return;
  drawn();
  // After the mark: what bench/web times is the tiles' drawing alone.
  showPutOnDevice(context, tiles);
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
  // The clashes and rows are drawn again in slices, as a drop's are; a
  // newer drop or drawing stops them.
  showClashes(findClashes(context.sets), context.sets.length, context);
  showMaps(context.rows, context.which);
  showStyles(context.styles, context);
  if (shownTiles) {
    const sets = tileSets(context.rows, shownTiles);
    showTileClashes(findTileClashes(sets), sets);
    showPutOnDevice(context, shownTiles);
  }
}

// The page's script runs twice: in the page, and in the page's worker,
// which does the page's work and has no page.
let work = null;
if (typeof document === 'undefined') {
  serveWork();
} else {
  work = startWork();
  listenOutput();
  if (document.readyState === 'complete') setTimeout(warmUpLayout, 0);
  else addEventListener('load', () => setTimeout(warmUpLayout, 0));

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
