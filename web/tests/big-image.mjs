// A gmapsupp.img laid out as mkgmap lays out a large map set (3,400 routable
// tiles: 2.2 GB, 128 KiB blocks, 17,002 directory entries), written as a
// sparse file: its header, its directory and its MPS are written, its
// tiles' blocks are left as holes. The page's tests and bench/web use it.
import { open } from 'node:fs/promises';
import { made } from './fixtures.mjs';

const ENTRY = 512;
const DIRECTORY = 2 * ENTRY;  // header byte 0x40 = 2, as mkgmap writes
const BLOCK_EXPONENT = 17;    // 0x61 = 9, 0x62 = 8
const SLOTS = 240;
// Block numbers are 16 bits, 0xFFFF an unused slot.
const MOST_BLOCKS = 0xFFFF;
// A routable tile's subfiles; a tile of a map without routing has the first three.
const TILE_TYPES = ['RGN', 'TRE', 'LBL', 'NET', 'NOD'];

export const BIG_IMAGE = { family: 1234, product: 1, name: 'Topo Alps', firstTile: 63240001 };

function entry(name, type, size, blocks) {
  if (blocks.length > SLOTS) throw new Error(`${blocks.length} blocks in one entry`);
  const e = Buffer.alloc(ENTRY);
  e[0] = 1;
  e.write(name.padEnd(8), 1, 'latin1');
  e.write(type.padEnd(3), 9, 'latin1');
  e.writeUInt32LE(size, 0x0C);
  for (let slot = 0; slot < SLOTS; slot++) e.writeUInt16LE(slot < blocks.length ? blocks[slot] : 0xFFFF, 0x20 + 2 * slot);
  return e;
}

// A TRE subfile's first bytes: its header's length, its signature, then at
// 0x15 the tile's bounds, north, east, south and west, 3 bytes each, in
// units of 360 / 2^24 degrees.
const TRE_HEAD = 0x21;
function treHeader(north, east, south, west) {
  const head = Buffer.alloc(TRE_HEAD);
  head.writeUInt16LE(0xBC, 0);
  head.write('GARMIN TRE', 2, 'latin1');
  [north, east, south, west].forEach((degrees, i) => head.writeIntLE(Math.round(degrees / 360 * 2 ** 24), 0x15 + 3 * i, 3));
  return head;
}

const record = (type, payload) => Buffer.concat([Buffer.from([type.charCodeAt(0), payload.length & 0xFF, payload.length >> 8]), payload]);
const text = (s) => Buffer.from(`${s}\0`, 'latin1');

// The MPS: one F record for the map set, one L record a tile.
function mps(tiles) {
  const { family, product, name, firstTile } = BIG_IMAGE;
  const ids = Buffer.alloc(4);
  ids.writeUInt16LE(product, 0);
  ids.writeUInt16LE(family, 2);
  const records = [record('F', Buffer.concat([ids, text(name)]))];
  for (let t = 0; t < tiles; t++) {
    const tile = Buffer.alloc(4);
    tile.writeUInt32LE(firstTile + t, 0);
    const number = Buffer.alloc(8);
    number.writeUInt32LE(firstTile + t, 0);
    records.push(record('L', Buffer.concat([ids, tile, text(name), text(`Tile ${t + 1}`), text(''), number])));
  }
  return Buffer.concat(records);
}

// Writes the image to `path`: an MPS of `tiles` tiles and `subfiles` tile
// subfiles (one of each of `types` a tile, 63240001.RGN to .NOD unless
// said), each of one block of 2^`exponent` bytes. The file is as many
// blocks long as that takes, or `blocks` where fewer (the subfiles' blocks
// then come round again: a directory of 65,535 entries lists more subfiles
// than its blocks can hold apart), or `size` bytes where that is more.
// Returns the directory's entries, header entry included, and the file's
// size.
export async function writeBigImage(path, { tiles, types = TILE_TYPES, subfiles = types.length * tiles, blocks = MOST_BLOCKS,
                                            exponent = BLOCK_EXPONENT, size = 0 }) {
  const BLOCK = 2 ** exponent;
  const body = mps(tiles);
  const entries = 2 + subfiles;
  const end = DIRECTORY + entries * ENTRY;
  const directoryBlocks = Math.ceil(end / BLOCK);
  const mpsBlocks = Array.from({ length: Math.ceil(body.length / BLOCK) }, (_, i) => directoryBlocks + i);
  const first = directoryBlocks + mpsBlocks.length;
  const total = Math.min(blocks, first + subfiles, MOST_BLOCKS);
  if (total <= first) throw new Error(`no room for the tiles in ${total} blocks`);

  const header = Buffer.from(made('img/gmapsupp.img').subarray(0, ENTRY));
  header[0] = 0;
  header[0x40] = DIRECTORY / ENTRY;
  header[0x61] = 9;
  header[0x62] = exponent - 9;
  const head = Buffer.alloc(end);
  header.copy(head);
  // The header entry: its size is where the directory ends; it lists the
  // blocks that header and directory take, as many as it has slots for.
  const own = entry('', '', end, Array.from({ length: Math.min(directoryBlocks, SLOTS) }, (_, i) => i));
  own[0x10] = 3;
  own.copy(head, DIRECTORY);
  entry('MAKEGMAP', 'MPS', body.length, mpsBlocks).copy(head, DIRECTORY + ENTRY);
  for (let i = 0; i < subfiles; i++) {
    const name = String(BIG_IMAGE.firstTile + Math.floor(i / types.length));
    const block = first + (i % (total - first));
    entry(name, types[i % types.length], BLOCK - 1000, [block]).copy(head, DIRECTORY + (2 + i) * ENTRY);
  }

  const file = await open(path, 'w');
  try {
    await file.write(head, 0, head.length, 0);
    await file.write(body, 0, body.length, mpsBlocks[0] * BLOCK);
    // Each tile's TRE header, where its block is its own: the tiles side by
    // side, 0.1 degrees square, 60 to a row from 45 N, 5 E.
    if (total - first >= subfiles) {
      for (let i = types.indexOf('TRE'); i >= 0 && i < subfiles; i += types.length) {
        const t = Math.floor(i / types.length);
        const south = 45 + 0.1 * Math.floor(t / 60);
        const west = 5 + 0.1 * (t % 60);
        await file.write(treHeader(south + 0.1, west + 0.1, south, west), 0, TRE_HEAD, (first + i) * BLOCK);
      }
    }
    await file.truncate(Math.max(total * BLOCK, size));
  } finally {
    await file.close();
  }
  return { entries, size: Math.max(total * BLOCK, size) };
}
