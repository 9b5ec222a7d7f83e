// What the page's browser tests share: maps made to order, what velkin
// says of them, and all that the page shows of a run.
import { readFileSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const BANNER =
  'velkin v. 1.0 compiled 19.02.2013 12:50:58\r\n' +
  '(c) 2026 The velkin authors\r\n' +
  '  Show Family ID of Garmin Map reading from TDB file.\r\n';

// Files made with mkgmap (testdata/garmin, whose README says what each is).
const GARMIN = fileURLToPath(new URL('../../testdata/garmin/', import.meta.url));
export const made = (path) => readFileSync(join(GARMIN, path));

// A map whose family ID is `id`, stored low byte first at offsets 5 and 6.
// Its other bytes differ from those two, so reading one place off shows.
export function tdb(id) {
  return Buffer.from([0x54, 0x44, 0x42, 0xA5, 0x5A, id & 0xFF, id >> 8, 0xEE, 0x77, 0x33]);
}

export async function writeTree(root, files) {
  for (const [path, contents] of Object.entries(files)) {
    await mkdir(dirname(join(root, path)), { recursive: true });
    await writeFile(join(root, path), contents);
  }
}

// What velkin prints for `answers`, [path, 'D2 04'] for a map and
// [path, null] for any other file, in the order it is given them.
export function velkinSays(answers) {
  return BANNER + answers.map(([path, bytes]) =>
    `File ${path}\r\n` + (bytes === null ? '  is not a TDB file.\r\n' : `  FID: ${bytes}\r\n`)).join('');
}

// The table's row for a TDB file, as `shown` reads it: bytes as velkin
// shows them; a file with no header block has no name or product.
export function row(path, id, bytes, { name = null, product = '—' } = {}) {
  return { path, name, id: String(id), product: String(product), bytes };
}

// The table's row for a map set in an image: velkin shows nothing of it.
export function imageRow(path, id, product, name, tiles) {
  return { path, name, detail: `${tiles} ${tiles === 1 ? 'tile' : 'tiles'}`, id: String(id), product: String(product), bytes: '' };
}

// A folder of maps in nested folders, as the browser tests choose it, drop
// it and drag it: two maps share a family ID; numbers in names sort by
// value (map2 before map10); a name beyond ASCII is percent-encoded in a
// drag's file: URIs. `files` are under the folder; the page's paths start
// with its name.
export const MAPS = {
  folder: 'Maps',
  files: {
    'Europe/Alps/topo.tdb': tdb(1234),
    'Europe/Alps/topo.img': made('img/tile.img'),
    'Europe/Alps/Extra/deep.tdb': tdb(258),
    'Cycle/cycle.tdb': tdb(1234),
    'Cycle/map2.tdb': tdb(300),
    'Cycle/map10.tdb': tdb(65535),
    'Cycle/63240001.img': made('img/tile.img'),
    'Mapy české/Topo Česko.tdb': tdb(6324),
    'readme.txt': 'Maps for the GPS.\n',
  },
  answers: [
    ['Maps/Cycle/63240001.img', null],
    ['Maps/Cycle/cycle.tdb', 'D2 04'],
    ['Maps/Cycle/map2.tdb', '2C 01'],
    ['Maps/Cycle/map10.tdb', 'FF FF'],
    ['Maps/Europe/Alps/Extra/deep.tdb', '02 01'],
    ['Maps/Europe/Alps/topo.img', null],
    ['Maps/Europe/Alps/topo.tdb', 'D2 04'],
    ['Maps/Mapy české/Topo Česko.tdb', 'B4 18'],
    ['Maps/readme.txt', null],
  ],
  rows: [
    row('Maps/Cycle/cycle.tdb', 1234, 'D2 04'),
    row('Maps/Cycle/map2.tdb', 300, '2C 01'),
    row('Maps/Cycle/map10.tdb', 65535, 'FF FF'),
    row('Maps/Europe/Alps/Extra/deep.tdb', 258, '02 01'),
    row('Maps/Europe/Alps/topo.tdb', 1234, 'D2 04'),
    row('Maps/Mapy české/Topo Česko.tdb', 6324, 'B4 18'),
  ],
  status: 'Checked 6 maps.',
  others: 'Not listed: 2 map tiles and overview maps, which hold no family ID of their own; 1 other file.',
  clashes: [{ heading: 'Family ID 1234 (D2 04): 2 maps', paths: ['Maps/Cycle/cycle.tdb', 'Maps/Europe/Alps/topo.tdb'] }],
};

// MAPS's files as they lie under the folder that holds it.
export const underMaps = () => Object.fromEntries(Object.entries(MAPS.files).map(([path, contents]) => [`${MAPS.folder}/${path}`, contents]));

// All that the page shows of a run.
export function shown() {
  const $ = (selector) => document.querySelector(selector);
  const all = (selector, within = document) => [...within.querySelectorAll(selector)];
  return {
    status: $('#status').textContent,
    sections: Object.fromEntries(['clashes', 'maps', 'output'].map((id) => [id, $('#' + id).checkVisibility()])),
    clashes: all('#clash-list .clash').map((clash) => ({
      heading: clash.querySelector('h3').textContent,
      // A map set's names and paths, less its control (resolve.js).
      paths: all(':scope > ul > li', clash).map((li) => [...li.childNodes]
        .filter((node) => !node.classList?.contains('resolve')).map((node) => node.textContent).join('')),
    })),
    noClash: $('#clash-list .no-clash')?.textContent ?? null,
    others: $('#others').textContent,
    rows: all('#map-table tbody tr').map((tr) => {
      const text = (selector) => tr.querySelector(selector)?.textContent;
      // A cell's own text, less the lines in elements of their own.
      const own = (selector) => [...tr.querySelector(selector).childNodes].filter((node) => node.nodeType === Node.TEXT_NODE)
        .map((node) => node.data).join('');
      const row = tr.classList.contains('failed')
        ? { path: own('td.path'), failed: text('td.report code') }
        : { path: own('td.path'), name: text('td.path .name') ?? null, id: own('td.id'),
            product: text('td.product'), bytes: text('td.bytes') };
      // Tiles or a series, and which of several items with one name the
      // file came with, where said.
      for (const [key, selector] of [['detail', 'td.path .detail'], ['which', 'td.path .which']]) {
        if (text(selector) !== undefined) row[key] = text(selector);
      }
      return row;
    }),
    // A style's line, less its control (resolve.js).
    styles: all('#style-list > li').map((li) => [...li.childNodes]
      .filter((node) => !node.classList?.contains('resolve')).map((node) => node.textContent).join('')),
    damaged: all('#damaged-list li').map((li) => li.textContent),
    dropNote: $('#drop-note').textContent,
    unread: all('#unread-list li').map((li) => li.textContent),
    output: $('#velkin-output').textContent,
    // All of it, drawn or not: a browser may leave rows out of view undrawn.
    text: document.body.textContent,
  };
}


const key = (path) => path.toLowerCase().replace(/\d+/g, (digits) => digits.padStart(20, '0'));

// styles.typ with family ID 4321 (E1 10), which no map here has.
function loneStyle() {
  const typ = made('typ/styles.typ');
  typ.writeUInt16LE(4321, 0x2F);
  return typ;
}

// A computer's map folder and a device's Garmin folder, as mkgmap makes
// them and as real images hold them: Topo Alps (1234, product 1) on the
// computer and in three images, one of them laid out as mkgmap never does
// (its MPS split over two directory entries, blocks last first, a name in
// cp1252); Topo Alps Winter (1234, product 2) beside it, a clash; a style
// inside an image, one stand-alone, one that styles no map here; a tile and
// an overview map, which hold no family ID; two damaged images.
// `at(path)` gives each file's path as the page names it (a folder chosen
// or dropped whole keeps the folders, files chosen alone do not).
export function computerAndDevice(at = (path) => path) {
  const files = {
    'Computer/Topo Alps/osmmap.tdb': made('tdb/topo-alps.tdb'),
    'Computer/Topo Alps/63240001.img': made('img/tile.img'),
    'Computer/Topo Alps/osmmap.img': made('img/overview.img'),
    'Garmin/gmapsupp.img': made('img/with-typ.img'),
    'Garmin/gmapsupp1.img': made('img/two-products.img'),
    'Garmin/gmapsup2.img': made('img/mps-split.img'),
    'Garmin/wege.typ': made('typ/wege.typ'),
    'Garmin/lone.typ': loneStyle(),
    'Garmin/broken.img': made('img/cut-short.img'),
    'Garmin/noise.img': made('img/noise.img'),
  };
  const [tdbFile, tile, overview, supp, supp1, supp2, wege, lone, broken, noise] = Object.keys(files).map(at);
  const byPath = (a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0);
  const topoAlps = `Topo Alps, product 1: ${[tdbFile, supp2, supp, supp1].sort(byPath).join(', ')}`;
  return {
    files,
    // In the page's order: case aside, numbers by value.
    answers: [[tdbFile, 'D2 04'], ...[tile, overview, supp, supp1, supp2, wege, lone, broken, noise].map((path) => [path, null])]
      .sort(([a], [b]) => byPath(a, b)),
    rows: [
      { ...row(tdbFile, 1234, 'D2 04', { name: 'Topo Alps', product: 1 }), detail: 'Topo Alps 2026' },
      imageRow(supp2, 1234, 1, 'Topo Alps', 1),
      imageRow(supp2, 53000, 3, 'Wege Süd €', 1),
      imageRow(supp, 1234, 1, 'Topo Alps', 1),
      imageRow(supp1, 1234, 1, 'Topo Alps', 1),
      imageRow(supp1, 1234, 2, 'Topo Alps Winter', 1),
    ].sort((a, b) => byPath(a.path, b.path)),
    status: 'Checked 6 maps.',
    others: 'Not listed: 2 map tiles and overview maps, which hold no family ID of their own.',
    clashes: [{ heading: 'Family ID 1234 (D2 04): 2 maps', paths: [topoAlps, `Topo Alps Winter, product 2: ${supp1}`] }],
    styles: [
      // Both map sets with its family ID: the clash.
      `${supp} (a style inside it): family ID 1234 (D2 04), product 1. It styles Topo Alps and Topo Alps Winter.`,
      `${lone}: family ID 4321 (E1 10), product 1. It styles no map here: a style's family ID must be its map's.`,
      `${wege}: family ID 53000 (08 CF), product 3. It styles Wege Süd €.`,
    ].sort(byPath),
    damaged: [
      `${broken}: its subfile 63240001.LBL has a block past the end of the file.`,
      `${noise}: not a Garmin image: no DSKIMG and GARMIN signatures.`,
    ].sort(byPath),
  };
}

// Counts the bytes that the page's reads of files deliver, streamed or
// whole, in window.bytesRead.
export function countReads() {
  window.bytesRead = 0;
  const read = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = async function arrayBuffer() {
    const bytes = await read.call(this);
    window.bytesRead += bytes.byteLength;
    return bytes;
  };
  const stream = Blob.prototype.stream;
  Blob.prototype.stream = function counted() {
    const reader = stream.call(this).getReader();
    // Pulled as the page reads, never ahead.
    return new ReadableStream({
      async pull(controller) {
        const { done, value } = await reader.read();
        if (done) return controller.close();
        window.bytesRead += value.byteLength;
        controller.enqueue(value);
      },
      cancel: (reason) => reader.cancel(reason),
    }, { highWaterMark: 0 });
  };
}

// A copy of the page at `path`, written into `dir` as `name`, whose policy
// starts no worker: as an engine that will not start one, it does its
// work on its own thread. A page with no policy of its own gets one that
// says only that. Its path.
export async function pageWithoutWorker(path, dir, name = 'velkin-without-worker.html') {
  const html = await readFile(path, 'utf8');
  const meta = /(<meta http-equiv="Content-Security-Policy" content=")([^"]*)(">)/i;
  const refused = "worker-src 'none'";
  const changed = meta.test(html)
    ? html.replace(meta, (_, open, policy, close) => open + [
      ...policy.split(';').map((directive) => directive.trim()).filter((directive) => directive && !/^worker-src\b/i.test(directive)),
      refused,
    ].join('; ') + close)
    : html.replace(/<head[^>]*>/i, (head) => `${head}\n<meta http-equiv="Content-Security-Policy" content="${refused}">`);
  if (!changed.includes(refused)) throw new Error(`${path}: no <head> to put a policy in`);
  const copy = join(dir, name);
  await writeFile(copy, changed);
  return copy;
}
