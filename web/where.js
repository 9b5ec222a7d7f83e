// "Where the maps lie": the picture of each map set's tiles over the land
// (picture.js), what the page says of it, and the files whose tiles could
// not be read.
import { drawPicture } from './picture.js';
import { drawInSlices, nextFrame, takeOutInSlices } from './tasks.js';
import { $, element, pathIn, plural } from './view.js';

// While the tiles are read, once the answer is drawn: what is left of the
// last picture goes at once.
export function whereReading() {
  whereDrawing++;
  $('picture').replaceChildren();
  $('where-status').textContent = 'Reading where the maps lie…';
  $('where').hidden = false;
}

export function whereFailed(error) {
  $('where-status').textContent = `Where the maps lie could not be read: ${error}.`;
}

// Each drawing of the section gets a number: a newer one, or the section
// cleared, stops an older one between its slices.
let whereDrawing = 0;

// The map sets' tiles (report.js's tileSets), those with one number in two
// map sets (findTileClashes) marked, and what was read of each file: the
// picture and the list in slices (tasks.js), for thousands of map sets or
// files. Resolves once all is in (true), or once stopped (false).
export async function showWhere(sets, clashes, tiles, cancelled = () => false) {
  const drawing = ++whereDrawing;
  const stopped = () => drawing !== whereDrawing || cancelled();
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
  if (placed.length > 0 && !await drawPicture($('picture'), placed, stopped)) return false;
  const list = $('tiles-unread');
  list.replaceChildren();
  const damaged = [...tiles].filter(([, got]) => got.damaged);
  return drawInSlices(damaged, ([path, { damaged }]) => {
    const item = pathIn(element('li'), path);
    item.append(`: its tiles could not be read: ${damaged}.`);
    list.append(item);
  }, stopped);
}

// Takes the picture out in slices (the drawing, its legend, its words,
// each whole), then hides the section, as the table's rows (maps.js); a
// drawing begun meanwhile replaces what is left. The files whose tiles
// could not be read go at once: taken out one by one, what is left of a
// long list is laid out again in each frame.
export async function clearWhere() {
  const drawing = ++whereDrawing;
  $('where-status').textContent = '';
  $('tiles-unread').replaceChildren();
  const picture = $('picture');
  const parts = [...picture.querySelectorAll('.picture > *')];
  // From the next frame: the drawing of 10,000 map sets alone takes
  // Firefox about 30 ms to take out, on top of the rest of the answer.
  const stopped = () => drawing !== whereDrawing;
  if (parts.length > 0) {
    await nextFrame();
    if (stopped()) return;
  }
  if (!await takeOutInSlices(parts, stopped)) return;
  picture.replaceChildren();
  $('where').hidden = true;
}
