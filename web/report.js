// Reads velkin's output the way a script does, knowing the names it was
// given, and finds the family IDs that more than one map holds.

const LINE_END = '\r\n';

// velkin's banner: the lines before the first report.
const BANNER_LINES = 3;

// What velkin said of each name it examined, in order:
//   { name, kind: 'missing' | 'other' | 'map' | 'failed', bytes?, report? }
// bytes: the two family ID bytes as velkin prints them ("D2 04"); report:
// the error report that ended the run, for the name that it ended on.
// Names after that one were never examined and are not listed.
export function readRun(output, names) {
  let at = 0;
  for (let i = 0; i < BANNER_LINES; i++) at = output.indexOf(LINE_END, at) + LINE_END.length;
  const results = [];
  for (const name of names) {
    const fileLine = 'File ' + name;
    if (!output.startsWith(fileLine, at)) break;
    at += fileLine.length;
    if (output.startsWith(' does not exist' + LINE_END, at)) {
      results.push({ name, kind: 'missing' });
      at += ' does not exist'.length + LINE_END.length;
      continue;
    }
    if (!output.startsWith(LINE_END, at)) break;
    at += LINE_END.length;
    const end = output.indexOf(LINE_END, at);
    const line = output.slice(at, end);
    const fid = /^ {2}FID: ([0-9A-F]{2} [0-9A-F]{2})$/.exec(line);
    if (fid) {
      results.push({ name, kind: 'map', bytes: fid[1] });
    } else if (line === '  is not a TDB file.') {
      results.push({ name, kind: 'other' });
    } else {
      // The report that ends the run: all that follows, less its line end.
      results.push({ name, kind: 'failed', report: output.slice(at).replace(/\r\n$/, '') });
      break;
    }
    at = end + LINE_END.length;
  }
  return results;
}

// "D2 04" (first byte, then second, as the file stores them) is 1234.
export function familyIdOf(bytes) {
  return parseInt(bytes.slice(0, 2), 16) + 256 * parseInt(bytes.slice(3, 5), 16);
}

// "D2 04" for 1234: the family ID's two bytes as the file stores them, low
// byte first, as velkin shows them.
export function bytesOf(id) {
  const hex = (byte) => byte.toString(16).toUpperCase().padStart(2, '0');
  return `${hex(id & 0xFF)} ${hex(id >> 8)}`;
}

// A map set as the page knows it: { path, family, product, name }, product
// and name null for a TDB file with no header block.
//
// The family IDs held by more than one map set, lowest first:
// [{ id, bytes, sets: [{ name, product, paths }] }], each set in the order
// first given. Copies of one map set (one family ID, product ID and name:
// a TDB file on the computer and the same map in a device's gmapsupp.img,
// say) are one set in several places, not a clash; a TDB file with no
// header block is a set of its own, known by its path.
export function findClashes(sets) {
  // Most family IDs are held by one set alone: counted first (an ID is 16
  // bits), only those held by more are told apart by product and name.
  const count = new Uint32Array(0x10000);
  for (const set of sets) count[set.family]++;
  const byId = new Map();
  for (const set of sets) {
    if (count[set.family] < 2) continue;
    if (!byId.has(set.family)) byId.set(set.family, []);
    byId.get(set.family).push(set);
  }
  const clashes = [];
  for (const [id, held] of byId) {
    const same = new Map();
    for (const set of held) {
      const key = set.name === null || set.product === null ? `path:${set.path}` : JSON.stringify([set.product, set.name]);
      if (!same.has(key)) same.set(key, { name: set.name, product: set.product, paths: [] });
      same.get(key).paths.push(set.path);
    }
    if (same.size > 1) clashes.push({ id, bytes: bytesOf(id), sets: [...same.values()] });
  }
  return clashes.sort((a, b) => a.id - b.id);
}

// The map sets, styles and damaged files among what was checked: velkin's
// `results` for TDB files (see readRun) and the readers' `facts` by path
// ({ tdb }, { img }, { typ } or { damaged }, as web/exports.cc gives them).
//   rows:    in path order, an image's families in its order: each map
//            set, { path, family, product, name, series, tiles, velkin }
//            (velkin: what velkin said of a TDB file, its result), and
//            each TDB file velkin could not read, { path, failed: result };
//   sets:    the rows that are map sets;
//   styles:  [{ path, family, product, inside, maps }]: inside true for a
//            TYP subfile of an image; maps, the names (or, for a TDB file
//            with none, the paths) of the map sets here with its family
//            ID, each once: none, and it styles nothing here;
//   damaged: [{ path, why }];
//   tiles:   images with no family of their own (map tiles, overviews).
export function listMaps(results, facts) {
  const rows = [];
  const styles = [];
  const damaged = [];
  let tiles = 0;
  for (const result of results) {
    const got = facts.get(result.name);
    if (result.kind === 'failed') rows.push({ path: result.name, failed: result });
    if (result.kind === 'map') {
      const header = got?.tdb?.header ? got.tdb : null;
      rows.push({ path: result.name, family: familyIdOf(result.bytes), product: header?.product ?? null,
                  name: header ? header.name || header.series : null, series: header?.series ?? null, velkin: result });
    }
    if (!got || result.kind !== 'other') continue;
    if (got.damaged) {
      damaged.push({ path: result.name, why: got.damaged });
    } else if (got.img) {
      for (const family of got.img.families) {
        rows.push({ path: result.name, family: family.family, product: family.product, name: family.name,
                    series: null, tiles: family.tiles, velkin: null });
      }
      for (const style of got.img.styles) styles.push({ path: result.name, ...style, inside: true });
      if (!got.img.mps) tiles++;
    } else if (got.typ) {
      styles.push({ path: result.name, ...got.typ, inside: false });
    }
  }
  const sets = rows.filter((row) => !row.failed);
  matchStyles(styles, sets);
  return { rows, sets, styles, damaged, tiles };
}

// Gives each style its `maps`: the names (or, for a TDB file with none,
// the paths) of the map sets here with its family ID, each once.
export function matchStyles(styles, sets) {
  for (const style of styles) {
    style.maps = [...new Set(sets.filter((set) => set.family === style.family).map((set) => set.name ?? set.path))];
  }
}

// How a map set is known among others: by family ID, product ID and name,
// or, for a TDB file with no header block, by its path.
const setKey = (set) => (set.name === null || set.product === null ? `path:${set.path}` : JSON.stringify([set.family, set.product, set.name]));

// Each map set with where its tiles lie, from the rows (see listMaps) and
// the tile readers' answers by path ({ tiles } or { damaged }, as
// web/exports.cc gives them): [{ name, family, product, paths, tiles,
// repeats }], one for all copies of a map set, in the rows' order.
//   tiles:   [{ number, north, east, south, west }] in degrees, each
//            number once, bounds null where the file holds none;
//   repeats: the numbers that one of its files gives to more than one
//            tile, lowest first.
// A TDB file's tiles are all its map set's; an image's, those its L
// records tie to the row's family and product.
export function tileSets(rows, tileFacts) {
  const sets = new Map();
  for (const row of rows) {
    if (row.failed) continue;
    const got = tileFacts.get(row.path)?.tiles;
    if (!got) continue;
    const key = setKey(row);
    if (!sets.has(key)) {
      sets.set(key, { name: row.name, family: row.family, product: row.product, paths: [], tiles: [],
                      numbers: new Map(), repeats: new Set() });
    }
    const set = sets.get(key);
    if (!set.paths.includes(row.path)) set.paths.push(row.path);
    const degrees = (raw) => (raw === null ? null : raw * 360 / 2 ** got.bits);
    const seen = new Set();
    for (const [number, north, east, south, west, family, product] of got.list) {
      if (row.velkin === null && (family !== row.family || product !== row.product)) continue;
      if (seen.has(number)) set.repeats.add(number);
      seen.add(number);
      const bounds = north === null ? null : { north: degrees(north), east: degrees(east), south: degrees(south), west: degrees(west) };
      const known = set.numbers.get(number);
      if (known === undefined) {
        const tile = { number, ...(bounds ?? { north: null, east: null, south: null, west: null }) };
        set.numbers.set(number, tile);
        set.tiles.push(tile);
      } else if (known.north === null && bounds) {
        Object.assign(known, bounds);
      }
    }
  }
  return [...sets.values()].map(({ numbers, repeats, ...set }) => ({ ...set, repeats: [...repeats].sort((a, b) => a - b) }));
}

// The tile numbers that more than one map set holds (see tileSets): a
// device keeps the first tile with a number and ignores the rest.
// [{ sets, numbers }]: the map sets that hold the same numbers together,
// in the sets' order, and those numbers, lowest first; the groups in the
// order of their first sets. Grouped by who holds them, not as pairs:
// 10,000 maps built with one default tile number are one group, not 50
// million pairs.
export function findTileClashes(sets) {
  const holders = new Map();
  sets.forEach((set, i) => {
    for (const { number } of set.tiles) {
      if (!holders.has(number)) holders.set(number, []);
      holders.get(number).push(i);
    }
  });
  const groups = new Map();
  for (const [number, held] of holders) {
    if (held.length < 2) continue;
    const key = held.join(' ');
    if (!groups.has(key)) groups.set(key, { held, numbers: [] });
    groups.get(key).numbers.push(number);
  }
  const byFirst = (a, b) => {
    for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) return a[i] - b[i];
    return a.length - b.length;
  };
  return [...groups.values()].sort((a, b) => byFirst(a.held, b.held))
    .map(({ held, numbers }) => ({ sets: held.map((i) => sets[i]), numbers: numbers.sort((x, y) => x - y) }));
}
