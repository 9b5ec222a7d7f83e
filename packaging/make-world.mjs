// Writes world.js, the land that the page's picture of map sets is drawn
// over: Natural Earth's land at 1:110m (npm's world-atlas, TopoJSON),
// turned into one SVG path in degrees, x the longitude, y minus the
// latitude, to a tenth of a degree: a few pixels at the widest view.
//
//   node make-world.mjs [LAND_110M_JSON TOPOJSON_CLIENT_JS OUTPUT_JS]
//
// Without arguments it reads web/node_modules and writes web/world.js, for
// working on web/ without a build (and for its unit tests). Same inputs,
// same bytes.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = fileURLToPath(new URL('../web/', import.meta.url));
const [land, client, output] = process.argv.length === 5 ? process.argv.slice(2)
  : process.argv.length === 2 ? [`${web}node_modules/world-atlas/land-110m.json`,
                                 `${web}node_modules/topojson-client/dist/topojson-client.js`, `${web}world.js`]
  : (console.error('usage: make-world.mjs [LAND_110M_JSON TOPOJSON_CLIENT_JS OUTPUT_JS]'), process.exit(2));

// topojson-client's file is UMD: required, not imported.
const { feature } = createRequire(import.meta.url)(resolve(client));
const topology = JSON.parse(readFileSync(land, 'utf8'));
const geometry = feature(topology, topology.objects.land);

// Tenths as integers, so that equal points compare equal and the steps
// between them add up exactly; shown without a leading 0 (".5", "-.5").
const tenths = (degrees) => Math.round(degrees * 10) + 0;
const shown = (t) => (t / 10).toString().replace(/^(-?)0\./, '$1.');

// Each ring from its first point, then steps to the next (SVG's `l`, said
// once): half the bytes of every point in full. Numbers need a space
// between them unless the next one's sign or point ends the last.
function ringPath(points) {
  let text = `M${shown(points[0][0])} ${shown(points[0][1])}l`;
  let last = null;
  for (let i = 1; i < points.length; i++) {
    for (const step of [points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]]) {
      const number = shown(step);
      const joined = last === null || number.startsWith('-') || (number.startsWith('.') && last.includes('.'));
      text += (joined ? '' : ' ') + number;
      last = number;
    }
  }
  return text + 'z';
}

// Natural Earth's rings are drawn on a globe: a few cross 180° (Fiji,
// Wrangel Island, Chukotka with the rest of Asia) and Antarctica's goes
// all the way round. On the flat picture each is made whole (no step of
// more than 180°, Antarctica closed along the pole), then cut at 180°
// into the parts on either side.
function unwrapped(ring) {
  const points = [ring[0]];
  for (const [lon, lat] of ring.slice(1)) {
    const last = points[points.length - 1][0];
    points.push([lon + 360 * Math.round((last - lon) / 360), lat]);
  }
  const ends = points[points.length - 1][0] - points[0][0];
  if (Math.abs(ends) > 180) {
    const pole = Math.sign(points[0][1]) * 90;
    points.push([points[points.length - 1][0], pole], [points[0][0], pole]);
  }
  const least = Math.min(...points.map(([lon]) => lon));
  return least < -180 ? points.map(([lon, lat]) => [lon + 360, lat]) : points;
}

// The part of a ring on one side of 180° (Sutherland and Hodgman's
// clipping against one line).
function side(points, east) {
  const inside = ([lon]) => (east ? lon >= 180 : lon <= 180);
  const part = [];
  points.forEach((point, i) => {
    const before = points[(i + points.length - 1) % points.length];
    if (inside(point) !== inside(before)) {
      const t = (180 - before[0]) / (point[0] - before[0]);
      part.push([180, before[1] + t * (point[1] - before[1])]);
    }
    if (inside(point)) part.push(point);
  });
  return east ? part.map(([lon, lat]) => [lon - 360, lat]) : part;
}

const rings = [];
for (const { geometry: { type, coordinates } } of geometry.features) {
  for (const polygon of type === 'Polygon' ? [coordinates] : coordinates) {
    for (const ring of polygon) {
      const whole = unwrapped(ring);
      if (whole.every(([lon]) => lon <= 180)) rings.push(whole);
      else rings.push(side(whole, false), side(whole, true));
    }
  }
}
let path = '';
for (const ring of rings) {
  const points = [];
  for (const [lon, lat] of ring) {
    const x = tenths(lon), y = tenths(-lat);
    const last = points[points.length - 1];
    if (!last || last[0] !== x || last[1] !== y) points.push([x, y]);
  }
  // The ring's closing point again is said by z.
  while (points.length > 1 && points[points.length - 1][0] === points[0][0] && points[points.length - 1][1] === points[0][1]) {
    points.pop();
  }
  // A small island rounded to under three points has no area to draw.
  if (points.length >= 3) path += ringPath(points);
}

writeFileSync(output, '// Made by packaging/make-world.mjs from Natural Earth\'s land at 1:110m (world-atlas).\n' +
                      `export const LAND = '${path}';\n`);
