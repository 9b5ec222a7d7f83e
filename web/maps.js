// The table "Every map": a row for each TDB file and each map set in an
// image, in groups that the browser lays out only once they are in view.
import { bytesOf } from './report.js';
import { drawInSlices, nextFrame, takeOutInSlices } from './tasks.js';
import { $, element, pathParts, plural } from './view.js';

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

// Each drawing of the table gets a number: a newer one, or the table
// cleared, stops an older one between its slices.
let tableDrawing = 0;

// Draws `rows` in place of any shown, a group at a time in slices
// (tasks.js): 10,000 rows made at once held Chromium's main thread 60 to
// 80 ms past velkin's run (bench/web/long-tasks.mjs).
// Every row is put in the page, none left for later, so that the
// browser's find reaches each. Resolves once the last row is in (true),
// or once a newer drawing or cancelled() has stopped it (false).
export function showMaps(rows, which = new Map(), cancelled = () => false) {
  tableDrawing++;
  for (const group of $('map-table').querySelectorAll('tbody')) group.remove();
  const drawing = tableDrawing;
  // Rows go in groups of their own <tbody>, each of which the browser may
  // skip laying out while it is off screen (style.css): 10,000 rows in one
  // group cost a second or more to lay out before the first frame.
  const table = $('map-table');
  // A narrow screen puts a row's name and place above the rest (style.css).
  const narrow = matchMedia('(max-width: 30rem)').matches;
  const newRow = rowMaker();
  const groups = Array.from({ length: Math.ceil(rows.length / ROWS_PER_GROUP) }, (_, i) => i * ROWS_PER_GROUP);
  $('maps').hidden = false;
  return drawInSlices(groups, (first) => {
    const group = element('tbody', undefined, 'rows');
    group.setAttribute('role', 'rowgroup');
    // About the height of a group's rows, until it has been laid out once:
    // a row is as high as its cell of most lines (the family ID and, for an
    // image, its bytes; or the name, tiles or series, path and note of the
    // first), and an estimate far off moves what is below as the group
    // comes into view.
    let height = 0;
    for (const row of rows.slice(first, first + ROWS_PER_GROUP)) {
      const parts = rowParts(row, which);
      const idLines = row.velkin ? 1 : 2;
      const setLines = pathCellLines(parts);
      height += ROW_EM + LINE_EM * (narrow ? setLines + idLines : Math.max(idLines, setLines));
      group.append(newRow(parts, row.failed ? 'failed' : ''));
    }
    group.style.containIntrinsicBlockSize = `auto ${height.toFixed(1)}em`;
    table.append(group);
  }, () => drawing !== tableDrawing || cancelled());
}

// Takes the rows out a group at a time, the last (off screen) first, then
// hides the table; a drawing begun meanwhile takes out what is left at once.
// More than a group, from the next frame, not in the task that asked, with
// the rest of the last answer; a group, at once, as it was drawn.
export async function clearMaps() {
  const drawing = ++tableDrawing;
  const stopped = () => drawing !== tableDrawing;
  const groups = [...$('map-table').querySelectorAll('tbody')].reverse();
  if (groups.length > 1) {
    await nextFrame();
    if (stopped()) return;
  }
  if (await takeOutInSlices(groups, stopped)) $('maps').hidden = true;
}
