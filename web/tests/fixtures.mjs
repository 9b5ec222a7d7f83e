// What the page's browser tests share: maps made to order, what velkin
// says of them, and all that the page shows of a run.
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';

export const BANNER =
  'velkin v. 1.0 compiled 19.02.2013 12:50:58\r\n' +
  '(c) 2026 The velkin authors\r\n' +
  '  Show Family ID of Garmin Map reading from TDB file.\r\n';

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

// The table's row for a map, as `shown` reads it.
export function row(path, id, bytes) {
  return { path, id: String(id), bytes };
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
    'Europe/Alps/topo.img': tdb(1),
    'Europe/Alps/Extra/deep.tdb': tdb(258),
    'Cycle/cycle.tdb': tdb(1234),
    'Cycle/map2.tdb': tdb(300),
    'Cycle/map10.tdb': tdb(65535),
    'Cycle/63240001.img': tdb(2),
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
  others: 'Not listed: 3 other files.',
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
      paths: all('li', clash).map((li) => li.textContent),
    })),
    noClash: $('#clash-list .no-clash')?.textContent ?? null,
    others: $('#others').textContent,
    rows: all('#map-table tbody tr').map((tr) => {
      const path = tr.querySelector('td.path');
      // Which of several items with one name the file came with, where said.
      const which = path.querySelector('.which')?.textContent;
      const row = tr.classList.contains('failed')
        ? { path: path.textContent, failed: tr.querySelector('td.report code').textContent }
        : { path: path.textContent, id: tr.querySelector('td.id').textContent, bytes: tr.querySelector('td.bytes').textContent };
      if (which !== undefined) Object.assign(row, { path: row.path.slice(0, -which.length), which });
      return row;
    }),
    dropNote: $('#drop-note').textContent,
    unread: all('#unread-list li').map((li) => li.textContent),
    output: $('#velkin-output').textContent,
    // All of it, drawn or not: a browser may leave rows out of view undrawn.
    text: document.body.textContent,
  };
}
