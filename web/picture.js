// The picture of where each map set lies: its tiles' outlines over the
// world's land, a colour for each map set, zoomed to the maps; a legend of
// the names, and the same said in degrees for whoever cannot see it.
//
// A map set is { name, family, product, tiles }, each tile { number, north,
// east, south, west, clash } in degrees; a tile whose west is east of its
// east crosses 180°. `clash` marks a tile number that another map set holds
// too.
import { drawInSlices } from './tasks.js';
import { LAND } from './world.js';

// style.css has this many colours, .set-0 to .set-7; beyond them they repeat.
const PICTURE_COLOURS = 8;
// The least that the picture shows, in degrees of latitude: one small
// tile is seen where it is, with a coast or two around it, not as a
// square filling the picture.
const PICTURE_LEAST = 8;
// Room around the tiles, as a share of the wider side.
const PICTURE_MARGIN = 0.1;

const pictureCount = new Intl.NumberFormat('en');

// Longitudes as [-180, 180), those within left as they are.
const wrappedLongitude = (longitude) =>
  (longitude >= -180 && longitude < 180 ? longitude : ((((longitude + 180) % 360) + 360) % 360) - 180);

// A tile whose bounds were not read is left out of the picture.
function tilePlaced(tile) {
  return [tile.north, tile.east, tile.south, tile.west].every(Number.isFinite);
}

// How far east a tile reaches from its west: across 180° when its east is
// west of its west.
function tileReach({ west, east }) {
  return east - west + (east < west ? 360 : 0);
}

// The tiles' latitudes, and the shortest run of longitude that holds them
// all: around the globe, all but the widest gap between them. `span` may
// reach past 180°; null when no tile is placed.
function tilesExtent(tiles) {
  const runs = [];
  let north = -Infinity, south = Infinity;
  for (const tile of tiles) {
    if (!tilePlaced(tile)) continue;
    north = Math.max(north, tile.north, tile.south);
    south = Math.min(south, tile.north, tile.south);
    runs.push([wrappedLongitude(tile.west), Math.min(tileReach(tile), 360)]);
  }
  if (runs.length === 0) return null;
  runs.sort((a, b) => a[0] - b[0]);
  // Tiles that cross 180° cover the start of the sweep too.
  const farthest = runs.reduce((most, [start, length]) => Math.max(most, start + length), -Infinity);
  let reach = Math.max(runs[0][0] + runs[0][1], farthest - 360);
  let widest = 0, west = -180, span = 360;
  for (const [start, length] of runs) {
    if (start > reach && start - reach > widest) {
      widest = start - reach;
      west = start;
      span = reach + 360 - start;
    }
    reach = Math.max(reach, start + length);
  }
  const around = runs[0][0] + 360 - reach;
  if (around > 0 && around >= widest) [west, span] = [runs[0][0], reach - runs[0][0]];
  return { north, south, west, span };
}

// A set's bounds in degrees: east is west of west when they cross 180°.
export function boundsOf(tiles) {
  const extent = tilesExtent(tiles);
  if (!extent) return null;
  const { north, south, west, span } = extent;
  // West plus span, without the float's last digits: 8.01, not 8.009999….
  const reach = Math.round((west + span) * 1e9) / 1e9;
  const east = span >= 360 ? 180 : reach > 180 ? reach - 360 : reach;
  return { north, south, west, east };
}

// What the picture shows: the tiles with room around them, at least
// PICTURE_LEAST high, from 3:2 (on a phone, not too tall) to twice as wide
// as high (the world's shape), within the world's 180° of latitude.
// Longitudes are drawn at `scale` (the cosine of the middle latitude), so
// that a map of the north is not drawn stretched; `box` is the viewBox. `west` may be below -180 or `east` above 180
// when the tiles cross 180°; a tile west of `from` is then drawn 360° east.
export function viewOf(sets) {
  const extent = tilesExtent(sets.flatMap((set) => set.tiles));
  if (!extent) return pictureView(-180, 360, 90, 180, 1, -180);
  const { north, south, west, span } = extent;
  const scale = Math.max(0.2, Math.cos((((north + south) / 2) * Math.PI) / 180));
  let width = span * scale, height = north - south;
  const margin = Math.max(width, height) * PICTURE_MARGIN;
  height = Math.max(height + 2 * margin, PICTURE_LEAST);
  width = Math.max(width + 2 * margin, height * 1.5);
  height = Math.min(Math.max(height, width / 2), 180);
  width = Math.min(width, 360 * scale);
  const degreesWide = width / scale;
  let left = west + span / 2 - degreesWide / 2;
  // Within the world, unless the tiles cross 180° and the picture with them.
  if (west + span <= 180) left = Math.min(Math.max(left, -180), 180 - degreesWide);
  const top = Math.min(Math.max((north + south) / 2 + height / 2, height - 90), 90);
  return pictureView(left, degreesWide, top, height, scale, west);
}

function pictureView(west, degreesWide, north, height, scale, from) {
  const round = (n) => Math.round(n * 1e5) / 1e5;
  return {
    west, east: west + degreesWide, north, south: north - height, scale, from,
    box: [west * scale, -north, degreesWide * scale, height].map(round).join(' '),
  };
}

function latitudeText(degrees) {
  return `${Math.abs(degrees).toFixed(4)}° ${degrees < 0 && degrees.toFixed(4) !== '-0.0000' ? 'S' : 'N'}`;
}

function longitudeText(degrees) {
  return `${Math.abs(degrees).toFixed(4)}° ${degrees < 0 && degrees.toFixed(4) !== '-0.0000' ? 'W' : 'E'}`;
}

const pictureWords = (n, one, many) => `${pictureCount.format(n)} ${n === 1 ? one : many}`;

// The picture in words, for one map set: "Topo Alps: 47.0000° N to
// 47.0100° N, 8.0000° E to 8.0100° E, 2 tiles".
export function extentText(set) {
  const bounds = boundsOf(set.tiles);
  if (!bounds) return `${set.name}: where its tiles lie is not known`;
  const clashes = set.tiles.filter((tile) => tile.clash).length;
  return `${set.name}: ${latitudeText(bounds.south)} to ${latitudeText(bounds.north)}, ` +
         `${longitudeText(bounds.west)} to ${longitudeText(bounds.east)}, ${pictureWords(set.tiles.length, 'tile', 'tiles')}` +
         (clashes > 0 ? ` (${pictureWords(clashes, 'number', 'numbers')} held by another map set too)` : '');
}

function markupText(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

// How many tiles' outlines are made and put in the picture at once.
const PICTURE_PIECE = 100;

// What each map set adds to the picture, in pieces of about PICTURE_PIECE
// tiles, in order: { spots, plain, clashing, legend, words }, each a list
// of markup. Outlines of clashes are drawn over the others, and rings
// below them.
function* pictureParts(sets, view) {
  const round = (n) => Math.round(n * 1e5) / 1e5;
  const piece = () => ({ spots: [], plain: [], clashing: [], legend: [], words: [] });
  let part = piece(), tiles = 0;
  // A map set drawn a few pixels across or less is ringed, so that it is
  // seen at all.
  const tiny = (view.north - view.south) / 150, spot = round((view.north - view.south) / 60);
  for (const [index, set] of sets.entries()) {
    const name = markupText(set.name);
    const colour = `set-${index % PICTURE_COLOURS}`;
    part.legend.push(`<li><span class="swatch ${colour}"></span>${name}</li>`);
    part.words.push(`<li>${markupText(extentText(set))}</li>`);
    const extent = tilesExtent(set.tiles);
    if (!extent) continue;
    if (extent.span * view.scale < tiny && extent.north - extent.south < tiny) {
      const middle = extent.west + extent.span / 2;
      part.spots.push(`<ellipse class="spot ${colour}" cx="${round(middle < view.from ? middle + 360 : middle)}" ` +
                      `cy="${round(-(extent.north + extent.south) / 2)}" rx="${round(spot / view.scale)}" ry="${spot}"><title>${name}</title></ellipse>`);
    }
    for (const tile of set.tiles) {
      if (!tilePlaced(tile)) continue;
      // Where the picture crosses 180°, a tile west of its start is drawn
      // past 180°, beside the others.
      let west = wrappedLongitude(tile.west);
      if (west < view.from) west += 360;
      const north = Math.max(tile.north, tile.south), south = Math.min(tile.north, tile.south);
      const width = Math.min(tileReach(tile), 360);
      // A tile of a few pixels is drawn as a dot (style.css), its clash in
      // the clash's colour: a hatch that small would not show.
      const small = width * view.scale < tiny && north - south < tiny;
      (tile.clash ? part.clashing : part.plain).push(
        `<rect class="tile ${colour}${tile.clash ? ' clash' : ''}${small ? ' small' : ''}" data-set="${index}" x="${round(west)}" ` +
        `y="${round(-north)}" width="${round(width)}" height="${round(north - south)}"><title>${name}: tile ${markupText(tile.number)}</title></rect>`);
      if (++tiles === PICTURE_PIECE) {
        yield part;
        part = piece();
        tiles = 0;
      }
    }
  }
  yield part;
}

// Whether any tile drawn is marked as a clash: the legend then says what
// its hatch means.
const anyClash = (sets) => sets.some((set) => set.tiles.some((tile) => tile.clash && tilePlaced(tile)));

// The picture's markup with `part`'s outlines, legend and words in it.
function pictureFrame(sets, view, part, clashes) {
  const round = (n) => Math.round(n * 1e5) / 1e5;
  // The hatch of a clash, a few pixels apart at any zoom.
  const hatch = round((view.north - view.south) / 70);
  const copies = [view.west < -180 ? -360 : null, view.east > 180 ? 360 : null].filter((x) => x !== null)
    .map((x) => `<use class="land" href="#picture-land" x="${x}"/>`).join('');
  const label = `Where ${pictureWords(sets.length, 'map set lies', 'map sets lie')}`;
  const [, , boxWidth, boxHeight] = view.box.split(' ').map(Number);
  const svg = `<svg role="img" aria-label="${label}" viewBox="${view.box}" width="1000" height="${Math.round((1000 * boxHeight) / boxWidth)}" ` +
    'xmlns="http://www.w3.org/2000/svg"><defs>' +
    `<pattern id="picture-hatch" patternUnits="userSpaceOnUse" width="${hatch}" height="${hatch}" patternTransform="rotate(45)">` +
    `<rect class="hatch" width="${round(hatch * 0.4)}" height="${hatch}"/></pattern></defs>` +
    `<g transform="scale(${round(view.scale)} 1)">` +
    `<rect class="sea" x="${round(view.west)}" y="${round(-view.north)}" width="${round(view.east - view.west)}" height="${round(view.north - view.south)}"/>` +
    `<path class="land" id="picture-land" d="${LAND}"/>${copies}${part.spots.join('')}${part.plain.join('')}${part.clashing.join('')}</g></svg>`;

  const legend = part.legend.join('') +
    (clashes ? '<li><span class="swatch clash"></span>Hatched, or a red dot when small: a tile number that another map set holds too</li>' : '');
  return `<div class="picture">${svg}<ul class="legend" aria-label="Map sets by colour">${legend}</ul>` +
    `<p class="credit">Land: Natural Earth.</p>` +
    `<details><summary>Where each map set lies, in degrees</summary><ul class="extent">${part.words.join('')}</ul></details></div>`;
}

// The picture, its legend and its words, as one string of markup: the page
// may show 10,000 map sets, and one parse of it costs far less than as
// many elements made one by one.
export function pictureMarkup(sets) {
  const view = viewOf(sets);
  const all = { spots: [], plain: [], clashing: [], legend: [], words: [] };
  for (const part of pictureParts(sets, view)) {
    for (const [layer, markup] of Object.entries(part)) all[layer].push(...markup);
  }
  return pictureFrame(sets, view, all, all.clashing.length > 0);
}

// Fills `target` with the picture of `sets`, replacing what it held: its
// frame at once, then its outlines, legend and words a piece at a time in
// slices (tasks.js), each piece parsed as one string; 10,000 map sets
// parsed at once held the page for 130 to 170 ms. Resolves once all is in
// (true), or once cancelled() has stopped it (false).
export function drawPicture(target, sets, cancelled = () => false) {
  const view = viewOf(sets);
  const clashes = anyClash(sets);
  target.innerHTML = pictureFrame(sets, view, { spots: [], plain: [], clashing: [], legend: [], words: [] }, clashes);
  const drawing = target.querySelector('svg > g');
  const legend = target.querySelector('.legend');
  const words = target.querySelector('.extent');
  // Each layer's next piece goes after its last, or, before it has any,
  // after the layer below it: the rings over the land, the outlines over
  // the rings, the clashes over the outlines.
  const last = { spots: null, plain: null, clashing: null };
  const after = (node, markup) => {
    const next = node.nextSibling;
    node.insertAdjacentHTML('afterend', markup);
    return next ? next.previousSibling : node.parentNode.lastChild;
  };
  const add = (layer, below, markup) => {
    if (markup.length > 0) last[layer] = after(last[layer] ?? below(), markup.join(''));
  };
  const landEnd = drawing.lastElementChild;
  const land = () => landEnd;
  const spots = () => last.spots ?? land();
  const plain = () => last.plain ?? spots();
  // The legend's word on clashes stays last.
  const legendEnd = clashes ? legend.lastElementChild : null;
  return drawInSlices(pictureParts(sets, view), (part) => {
    add('spots', land, part.spots);
    add('plain', spots, part.plain);
    add('clashing', plain, part.clashing);
    if (legendEnd) legendEnd.insertAdjacentHTML('beforebegin', part.legend.join(''));
    else legend.insertAdjacentHTML('beforeend', part.legend.join(''));
    words.insertAdjacentHTML('beforeend', part.words.join(''));
  }, cancelled);
}
