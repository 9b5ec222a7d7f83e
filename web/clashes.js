// The clashes: map sets that one family ID is held by, each with a way to
// give it one of its own (resolve.js); once where the tiles lie is read,
// map sets with tile numbers in common.
import { clashControl } from './resolve.js';
import { drawInSlices } from './tasks.js';
import { $, count, element, pathIn, plural } from './view.js';

// Each drawing of a clash list gets a number: a newer one, or the lists
// cleared, stops an older one between its slices.
let clashDrawing = 0;
let tileClashDrawing = 0;

// How many clashes go in a block of their own (style.css).
const CLASHES_PER_BLOCK = 50;

// A clash's heading and margins, and a line of text, in em.
const CLASH_HEADING_EM = 3.4;
const CLASH_LINE_EM = 1.45;

// Puts each clash given it into `list`, in blocks, with about the height
// of each block's clashes, in em, until it has been laid out once: a
// clash's heading, `setEm(narrow)` for each map set it names (a narrow
// screen breaks their paths more), and a line for each of `more` of its
// own (style.css). An estimate far off moves what is below as the block
// comes into view.
function inBlocks(list, setEm) {
  const narrow = matchMedia('(max-width: 30rem)').matches;
  let block = null, clashes = 0, height = 0;
  return (clash, sets, more = 0) => {
    if (clashes++ % CLASHES_PER_BLOCK === 0) {
      block = element('div', undefined, 'clash-block');
      list.append(block);
      height = 0;
    }
    height += CLASH_HEADING_EM + sets * setEm(narrow) + more * CLASH_LINE_EM;
    block.style.containIntrinsicBlockSize = `auto ${height.toFixed(1)}em`;
    block.append(clash);
  };
}

// The family IDs held by more than one map set, in place of any shown:
// the groups in slices (tasks.js), as the rows are, for thousands of them.
// Resolves once the last is in (true), or once stopped (false).
export function showClashes(clashes, mapCount, context, cancelled = () => false) {
  const drawing = ++clashDrawing;
  const list = $('clash-list');
  $('clashes').hidden = false;
  if (clashes.length === 0) {
    list.replaceChildren(element('p', `No family ID clashes among ${plural(mapCount, 'map', 'maps')}.`, 'no-clash'));
    return Promise.resolve(true);
  }
  list.replaceChildren(element('p', `${plural(clashes.length, 'family ID is', 'family IDs are')} held by more than one ` +
                                    'map. A GPS device lists maps with one family ID as one, switches them on and off ' +
                                    'together and draws them with one style. Give one of them its own family ID with ' +
                                    'its button below: the page makes changed copies of its files for you to save, and ' +
                                    'never changes the files you dropped. If you build the map yourself, give mkgmap ' +
                                    'another --family-id. Keep a style\'s family ID equal to its map\'s.'));
  // A map set's line and its button (measured: 4.6 em, 7.5 on a phone).
  const add = inBlocks(list, (narrow) => (narrow ? 7.5 : 4.6));
  return drawInSlices(clashes, (clash) => {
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
    add(group, clash.sets.length);
  }, () => drawing !== clashDrawing || cancelled());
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
// number to more than one of their own tiles, in place of any shown: in
// slices as the family IDs' clashes are, and resolved alike.
export function showTileClashes(clashes, sets, cancelled = () => false) {
  const drawing = ++tileClashDrawing;
  const list = $('tile-clash-list');
  const repeats = sets.filter((set) => set.repeats.length > 0);
  if (clashes.length === 0 && repeats.length === 0) {
    list.replaceChildren(element('p', `No tile number is held by more than one ${sets.length === 1 ? 'tile' : 'map set'}.`, 'no-tile-clash'));
    return Promise.resolve(true);
  }
  list.replaceChildren(element('p', 'Tiles with one number: a GPS device keeps the first tile with a number and ' +
                                    'ignores any other, so a map loses its tiles there and has holes where they ' +
                                    'lie, or does not show up. Build one of the maps again with other tile ' +
                                    'numbers (mkgmap: --mapname, which numbers the tiles on from the one given).'));
  const name = (set) => set.name || (set.name === null ? set.paths[0] : 'A map with no name');
  const sharing = (clash) => {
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
    return group;
  };
  const repeating = (set) => {
    const group = element('div', undefined, 'tile-clash');
    group.append(element('h3', `${name(set)} gives one number to more than one of its tiles`),
                 element('p', `${set.repeats.length === 1 ? 'Tile number' : 'Tile numbers'}: ${listed(set.repeats)}. ` +
                              'A device shows only the first of them.', 'numbers'));
    return group;
  };
  // A map set's line; then the numbers.
  const add = inBlocks(list, (narrow) => (narrow ? 2 * CLASH_LINE_EM : CLASH_LINE_EM));
  function* groups() {
    for (const clash of clashes) yield [sharing(clash), Math.min(clash.sets.length, SHOWN + 1), 1];
    for (const set of repeats) yield [repeating(set), 0, 2];
  }
  return drawInSlices(groups(), ([group, sets, more]) => add(group, sets, more), () => drawing !== tileClashDrawing || cancelled());
}

export function clearClashes() {
  clashDrawing++;
  tileClashDrawing++;
  for (const id of ['clash-list', 'tile-clash-list']) $(id).replaceChildren();
}
