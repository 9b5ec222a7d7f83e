// Gives one map set of a clash a family ID of its own, from the page:
// every copy of it that was dropped (a device's images, a computer's TDB,
// MDX, TYP and Info.xml) is written anew as a changed copy, which the user
// saves; the files dropped are never written. Also gives a style that
// styles no map here the family ID of a map that is here.
//
// The pure pieces (an ID to propose, whether a typed one will do, the
// files of a map set, a changed copy as a Blob) are exported for
// resolve.test.js; the view is made by main.js, on a click, never before
// the results are shown.
import { bytesOf } from './report.js';

// mkgmap's family ID unless told another: the one most maps clash on.
export const MKGMAP_FAMILY = 6324;
const HIGHEST_FAMILY = 0xFFFF;

// A family ID that none of `taken` is, nor mkgmap's: the first free one
// after `from`, going round past 65535 to 1. Null when none is free.
export function proposeFamily(taken, from) {
  for (let step = 1; step <= HIGHEST_FAMILY; step++) {
    const id = (from - 1 + step) % HIGHEST_FAMILY + 1;
    if (id !== MKGMAP_FAMILY && !taken.has(id)) return id;
  }
  return null;
}

// A map set as the page names it.
export function setLabel(set) {
  return set.name === null ? set.paths?.[0] ?? set.path : `${set.name || 'A map with no name'}, product ${set.product}`;
}

// Whether `typed` will do as the new family ID of a map set: { id }, or
// { why } in a user's words. heldBy(id) gives the labels of the other
// map sets here with that ID: giving it would make a new clash.
export function checkFamily(typed, heldBy) {
  const text = String(typed ?? '').trim();
  if (text === '') return { why: 'Type a family ID: a whole number from 1 to 65535.' };
  if (!/^\d+$/.test(text)) return { why: `“${text}” is not a number: a family ID is a whole number from 1 to 65535.` };
  const id = Number(text);
  if (id < 1 || id > HIGHEST_FAMILY) return { why: `${text} is not a family ID: it must be from 1 to 65535.` };
  const holders = heldBy(id);
  if (holders.length > 0) {
    return { why: `Family ID ${id} is held by ${holders.join(' and ')} here: giving it would make a new clash.` };
  }
  return { id };
}

const folderOf = (path) => path.slice(0, Math.max(path.lastIndexOf('/'), 0));
const nameOf = (path) => path.slice(path.lastIndexOf('/') + 1);
const isTdb = (path) => /\.tdb$/i.test(path);

// The files of one map set to write anew, given the paths of its copies
// (`set.paths`: TDB files and images), every file dropped (`entries`,
// [{ path, file }]) and the styles read (listMaps's). In order:
//   - each TDB file, with its folder's tile index (.mdx), its folder's
//     styles of the same family and product, and its .gmap bundle's
//     Info.xml (in its folder, or the bundle's folder just above it);
//   - each image (which changes the styles inside it itself);
//   - styles of the same family and product elsewhere: optional, not
//     chosen unless the user chooses them.
// Each is { path, file, kind: 'tdb' | 'img' | 'typ' | 'mdx' | 'xml', optional }.
export function filesOfSet(set, entries, styles) {
  const byPath = new Map(entries.filter((entry) => entry.file).map((entry) => [entry.path, entry.file]));
  const inFolder = new Map();
  for (const path of byPath.keys()) {
    const folder = folderOf(path);
    if (!inFolder.has(folder)) inFolder.set(folder, []);
    inFolder.get(folder).push(path);
  }
  const itsStyle = (path) => styles.some((style) => !style.inside && style.path === path &&
                                                   style.family === set.family && style.product === set.product);
  const files = [];
  const taken = new Set();
  const add = (path, kind, optional = false) => {
    if (taken.has(path) || !byPath.has(path)) return;
    taken.add(path);
    files.push({ path, file: byPath.get(path), kind, optional });
  };
  for (const path of set.paths.filter(isTdb)) {
    add(path, 'tdb');
    const folder = folderOf(path);
    const beside = inFolder.get(folder) ?? [];
    for (const other of beside) if (/\.mdx$/i.test(other)) add(other, 'mdx');
    for (const other of beside) if (/\.typ$/i.test(other) && itsStyle(other)) add(other, 'typ');
    const bundle = folderOf(folder);
    const infos = [...beside, ...(/\.gmap$/i.test(bundle) && folder !== bundle ? inFolder.get(bundle) ?? [] : [])];
    for (const other of infos) if (/^info\.xml$/i.test(nameOf(other))) add(other, 'xml');
  }
  for (const path of set.paths.filter((path) => !isTdb(path))) add(path, 'img');
  for (const style of styles) if (itsStyle(style.path)) add(style.path, 'typ', true);
  return files;
}

function hexBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return bytes;
}

// A changed copy of `file`: slices of it, and the bytes that a writer's
// answer puts in their place ({ edits: [[offset, hex]] }, bytes written
// over the original's, or { text: [[offset, length, text]] }, stretches
// replaced). Nothing of the file is read here: the Blob reads it when it
// is saved. Throws for edits out of order or past the file's end.
export function changedCopy(file, answer) {
  const encoder = new TextEncoder();
  const stretches = answer.edits
    ? answer.edits.map(([offset, hex]) => [offset, hex.length / 2, hexBytes(hex)])
    : answer.text.map(([offset, length, text]) => [offset, length, encoder.encode(text)]);
  const parts = [];
  let at = 0;
  for (const [offset, length, bytes] of stretches) {
    if (offset < at || offset + length > file.size) throw new Error(`an edit at ${offset} lies outside the file or over another`);
    parts.push(file.slice(at, offset), bytes);
    at = offset + length;
  }
  parts.push(file.slice(at));
  return new Blob(parts, { type: 'application/octet-stream' });
}

// How much of a file a writer's answer changes, in words: the bytes
// written, and for text, how much longer or shorter the copy is.
export function changeSize(answer) {
  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  if (answer.edits) return `${plural(answer.edits.reduce((n, [, hex]) => n + hex.length / 2, 0), 'byte changes', 'bytes change')}`;
  const encoder = new TextEncoder();
  let written = 0;
  let grows = 0;
  for (const [, length, text] of answer.text) {
    const bytes = encoder.encode(text).length;
    written += bytes;
    grows += bytes - length;
  }
  const longer = grows === 0 ? '' : `; the copy is ${plural(Math.abs(grows), 'byte', 'bytes')} ${grows > 0 ? 'longer' : 'shorter'}`;
  return `${plural(written, 'byte changes', 'bytes change')}${longer}`;
}

// The Windows registry's value for a family ID: REG_BINARY, low byte first.
export function registryBytes(id) {
  return bytesOf(id).toLowerCase();
}

// ------------------------------------------------------------------ view

// Every blob: address made for a copy, given back on the next drop.
const copyUrls = [];
export function forgetCopies() {
  for (const url of copyUrls.splice(0)) URL.revokeObjectURL(url);
}

let controls = 0;
const resolveId = (what) => `resolve-${what}-${++controls}`;

function tag(name, text, className) {
  const made = document.createElement(name);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
}

const KIND_WORDS = { tdb: 'TDB file', img: 'image', typ: 'style', mdx: 'tile index', xml: '.gmap bundle\'s Info.xml' };

// A button that opens a panel below it, made on its first use.
function opener(label, make) {
  const box = tag('div', undefined, 'resolve');
  const button = tag('button', label, 'give');
  button.type = 'button';
  button.id = resolveId('give');
  button.setAttribute('aria-expanded', 'false');
  let panel = null;
  button.addEventListener('click', () => {
    if (panel === null) {
      panel = make();
      panel.id = resolveId('panel');
      button.setAttribute('aria-controls', panel.id);
      box.append(panel);
    } else {
      panel.hidden = !panel.hidden;
    }
    button.setAttribute('aria-expanded', String(!panel.hidden));
    if (!panel.hidden) panel.querySelector('input, select')?.focus();
  });
  box.append(button);
  return box;
}

// The changed copies of `jobs` ({ path, file, kind, optional }) for
// `change`, each with its writer's answer; `progress(done, total)`.
async function makeCopies(context, jobs, change, progress) {
  const copies = [];
  for (const job of jobs) {
    let answer;
    try {
      answer = await context.changes(job.kind, job.file, change);
    } catch (error) {
      answer = { damaged: `it could not be read (${error?.name ?? error})` };
    }
    const copy = { ...job, answer, chosen: !job.optional };
    if (!answer.damaged) copy.blob = changedCopy(job.file, answer);
    copies.push(copy);
    progress(copies.length, jobs.length);
  }
  return copies;
}

// The list of copies, each with what changes in it or why it cannot be
// changed, a link that saves it, and for a style elsewhere a box to choose
// it; then "Save all" and, where the browser can, "Save into a folder".
// done(saved) once every chosen copy has been saved.
function showCopies(where, copies, say, done) {
  const list = tag('ul', undefined, 'copy-list');
  const saved = new Set();
  const chosen = () => copies.filter((copy) => copy.blob && copy.chosen);
  const check = () => {
    const waiting = chosen().filter((copy) => !saved.has(copy));
    if (waiting.length === 0 && saved.size > 0) done([...saved].filter((copy) => copy.chosen));
  };
  for (const copy of copies) {
    const item = tag('li');
    const path = tag('span', copy.path, 'path');
    if (copy.optional && copy.blob) {
      const box = tag('input');
      box.type = 'checkbox';
      box.id = resolveId('choose');
      box.checked = false;
      const label = tag('label', 'Change this style too: ');
      label.htmlFor = box.id;
      label.append(path);
      item.append(box, ' ', label);
      box.addEventListener('change', () => {
        copy.chosen = box.checked;
        copy.link.hidden = !box.checked;
        saveAll.textContent = saveAllText();
        saveAll.disabled = chosen().length === 0;
      });
    } else {
      item.append(path);
    }
    item.append(copy.optional ? ' (a style of the same family and product, in another folder): ' : ` (${KIND_WORDS[copy.kind]}): `);
    if (!copy.blob) {
      item.classList.add('refused');
      item.append(tag('span', `not changed: ${copy.answer.damaged}.`, 'why'));
    } else {
      item.append(`${changeSize(copy.answer)}. `);
      const url = URL.createObjectURL(copy.blob);
      copyUrls.push(url);
      const link = tag('a', `Save ${nameOf(copy.path)}`, 'button save-copy');
      link.href = url;
      link.download = nameOf(copy.path);
      link.dataset.path = copy.path;
      link.hidden = !copy.chosen;
      link.addEventListener('click', () => {
        saved.add(copy);
        // After the browser has taken the link: the list may be redrawn.
        setTimeout(check, 0);
      });
      copy.link = link;
      item.append(link);
    }
    list.append(item);
  }
  const buttons = tag('div', undefined, 'buttons');
  const saveAllText = () => (chosen().length === 1 ? 'Save the copy' : `Save all ${chosen().length} copies`);
  const saveAll = tag('button', saveAllText(), 'save-all');
  saveAll.type = 'button';
  saveAll.addEventListener('click', () => {
    const all = chosen();
    for (const copy of all) {
      saved.add(copy);
      copy.link.click();
    }
    setTimeout(check, 0);
  });
  buttons.append(saveAll);
  if (typeof window.showDirectoryPicker === 'function') {
    const intoFolder = tag('button', 'Save into a folder…', 'save-folder');
    intoFolder.type = 'button';
    intoFolder.addEventListener('click', async () => {
      let folder;
      try {
        folder = await window.showDirectoryPicker({ id: 'velkin-copies', mode: 'readwrite' });
      } catch {
        return;  // no folder chosen
      }
      const { written, refused } = await saveIntoFolder(folder, chosen(), where.entries);
      say(written.length > 0
        ? `Saved into “${folder.name}”: ${written.map((copy) => nameOf(copy.path)).join(', ')}.` +
          (refused.length > 0 ? ` Not saved: ${refused.map(({ copy, why }) => `${nameOf(copy.path)}, ${why}`).join('; ')}.` : '')
        : `Nothing was saved into “${folder.name}”: ${refused.map(({ copy, why }) => `${nameOf(copy.path)}, ${why}`).join('; ')}.`);
      for (const copy of written) saved.add(copy);
      check();
    });
    buttons.append(intoFolder);
  }
  return { list, buttons: chosen().length > 0 || copies.some((copy) => copy.blob) ? buttons : null };
}

// Writes `copies` into `folder` (a FileSystemDirectoryHandle) under their
// names, never over a file that was dropped: a name there already is
// written over only when the page holds the handle of every file dropped
// and none is that file; two copies with one name, the second is not
// written. Returns { written, refused: [{ copy, why }] }.
export async function saveIntoFolder(folder, copies, entries) {
  const handles = entries.map((entry) => entry.handle).filter(Boolean);
  const allHandles = handles.length === entries.length && entries.length > 0;
  const written = [];
  const refused = [];
  const names = new Set();
  for (const copy of copies) {
    const name = nameOf(copy.path);
    if (names.has(name.toLowerCase())) {
      refused.push({ copy, why: 'another copy saved there has that name' });
      continue;
    }
    names.add(name.toLowerCase());
    try {
      let there = null;
      try {
        there = await folder.getFileHandle(name);
      } catch (error) {
        if (error?.name !== 'NotFoundError') throw error;
      }
      if (there !== null) {
        let dropped = !allHandles;
        for (const handle of handles) if (await there.isSameEntry(handle)) dropped = true;
        if (dropped) {
          refused.push({ copy, why: allHandles ? 'that is the very file you dropped'
            : 'a file of that name is there, and the page cannot tell that it is not the one you dropped' });
          continue;
        }
      }
      const handle = await folder.getFileHandle(name, { create: true });
      const stream = await handle.createWritable();
      await stream.write(copy.blob);
      await stream.close();
      written.push(copy);
    } catch (error) {
      refused.push({ copy, why: `the browser would not write it (${error?.name ?? error})` });
    }
  }
  return { written, refused };
}

// What to do with the copies once saved, in a list of steps.
function nextSteps(set, id, saved) {
  const steps = [];
  const images = saved.filter((copy) => copy.kind === 'img');
  const computer = saved.filter((copy) => copy.kind !== 'img');
  if (images.length > 0) {
    steps.push(`On the GPS device: keep the original ${images.map((copy) => copy.path).join(', ')} somewhere off the device, ` +
               'and put the copy in its place, under the same name.');
  }
  if (computer.length > 0) {
    steps.push(`On the computer: keep the originals (${computer.map((copy) => copy.path).join(', ')}) somewhere else, ` +
               'and put the copies in their places, under the same names.');
    steps.push('If a map installer installed the map set (BaseCamp and MapSource on Windows), the registry holds its ' +
               'family ID too: set HKLM\\SOFTWARE\\[Wow6432Node\\]Garmin\\MapSource\\Families\\<name>\\ID (REG_BINARY; ' +
               `<name> is the map set's key there) to ${registryBytes(id)}, or install the map set again from the copies.`);
  }
  steps.push(`If you build ${set.name || 'the map'} yourself, give mkgmap --family-id=${id} from now on.`);
  return steps;
}

// Says, in the clash section's note, what was saved and what next, and
// moves the focus there: the control that was used is redrawn.
function tellSaved(context, text, steps) {
  const note = context.note;
  note.replaceChildren(tag('h3', 'Copies saved'), tag('p', text));
  if (steps.length > 0) {
    const list = tag('ol');
    list.append(...steps.map((step) => tag('li', step)));
    note.append(list);
  }
  note.hidden = false;
  note.focus();
}

// The control of one map set of a clash ({ name, product, paths } with
// the family ID of the clash): an ID to type, the copies to make, and
// their saving. `context` is the run's: { sets, styles, entries, changes,
// note, rejudge }.
export function clashControl(clash, set, context) {
  const full = { ...set, family: clash.id };
  const label = setLabel(set);
  // A TDB file with no header block has no product ID: no writer takes it.
  if (set.product === null) return tag('p', 'Its TDB file has no header block, so the page cannot give it another family ID.', 'resolve');
  // "Give Topo Alps, product 2, a family ID of its own": a comma closes
  // the product that a comma opened.
  return opener(`Give ${label}, a family ID of its own`, () => {
    const form = tag('form', undefined, 'resolve-form');
    const input = tag('input');
    input.id = resolveId('id');
    input.inputMode = 'numeric';
    input.autocomplete = 'off';
    input.size = 6;
    const field = tag('label', 'New family ID (1 to 65535)');
    field.append(tag('span', ` for ${label}`, 'visually-hidden'));
    field.htmlFor = input.id;
    const make = tag('button', 'Make the copies');
    make.type = 'submit';
    const hint = tag('p', undefined, 'hint');
    hint.id = resolveId('hint');
    const why = tag('p', undefined, 'why');
    why.id = resolveId('why');
    why.setAttribute('role', 'status');
    input.setAttribute('aria-describedby', `${hint.id} ${why.id}`);
    const copiesBox = tag('div', undefined, 'copies');
    const row = tag('div', undefined, 'buttons');
    row.append(field, input, make);
    form.append(row, hint, why, copiesBox);

    const held = new Set([...context.sets.map((s) => s.family), ...context.styles.map((s) => s.family)]);
    const proposed = proposeFamily(held, clash.id);
    if (proposed !== null) {
      input.value = String(proposed);
      hint.textContent = `Proposed: ${proposed} (${bytesOf(proposed)}), which no map set or style here holds. ` +
                         'You may type another. Every copy of this map set that you dropped gets it.';
    }
    const heldBy = (id) => [...new Set(context.sets.filter((s) => s.family === id &&
      !(s.family === full.family && s.product === full.product && s.name === full.name && s.name !== null))
      .map((s) => setLabel(s)))];

    let busy = false;
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      if (busy) return;
      const checked = checkFamily(input.value, heldBy);
      copiesBox.replaceChildren();
      if (checked.why) {
        why.textContent = checked.why;
        why.classList.add('refused');
        input.setAttribute('aria-invalid', 'true');
        input.focus();
        return;
      }
      input.removeAttribute('aria-invalid');
      why.classList.remove('refused');
      busy = true;
      why.textContent = 'Making the copies…';
      const jobs = filesOfSet(full, context.entries, context.styles);
      const change = { family: clash.id, product: set.product, newFamily: checked.id };
      let copies;
      try {
        copies = await makeCopies(context, jobs, change, (done, total) => {
          why.textContent = `Making the copies… ${done} of ${total}`;
        });
      } catch (error) {
        why.textContent = `The copies could not be made: ${error}. Reload the page and try again.`;
        busy = false;
        return;
      }
      busy = false;
      const made = copies.filter((copy) => copy.blob && !copy.optional).length;
      const refused = copies.filter((copy) => !copy.blob).length;
      if (made === 0) {
        why.textContent = `Nothing could be changed for family ID ${checked.id}: see why below. The files stay as they are.`;
      } else {
        why.textContent = `${made === 1 ? '1 copy is' : `${made} copies are`} ready with family ID ${checked.id} ` +
          `(${bytesOf(checked.id)})${refused > 0 ? `; ${refused} ${refused === 1 ? 'file' : 'files'} could not be changed` : ''}. ` +
          'Save them; the files you dropped are not changed.';
      }
      const say = (text) => { why.textContent = text; };
      const { list, buttons } = showCopies(context, copies, say, (saved) => {
        const names = saved.map((copy) => nameOf(copy.path)).join(', ');
        tellSaved(context, `Saved ${saved.length === 1 ? 'a changed copy' : `${saved.length} changed copies`} of ${label} ` +
                  `with family ID ${checked.id} (${bytesOf(checked.id)}): ${names}. The files you dropped are unchanged. Next:`,
                  nextSteps(set, checked.id, saved));
        context.rejudge({ set: full, newFamily: checked.id, paths: new Set(saved.map((copy) => copy.path)) });
      });
      copiesBox.append(list);
      if (buttons && made > 0) copiesBox.append(buttons);
    });
    return form;
  });
}

// The control of a style that styles no map here: the family ID of a map
// set that is here, chosen from a list, in a changed copy.
export function styleControl(style, context) {
  return opener(`Give ${nameOf(style.path)} the family ID of a map set here`, () => {
    const form = tag('form', undefined, 'resolve-form');
    const select = tag('select');
    select.id = resolveId('style');
    const byFamily = new Map();
    for (const set of context.sets) {
      if (!byFamily.has(set.family)) byFamily.set(set.family, new Set());
      byFamily.get(set.family).add(set.name ?? set.path);
    }
    for (const [family, names] of [...byFamily].sort(([a], [b]) => a - b)) {
      const option = tag('option', `${family} (${bytesOf(family)}): ${[...names].join(', ')}`);
      option.value = String(family);
      select.append(option);
    }
    const field = tag('label', 'Family ID of');
    field.htmlFor = select.id;
    const make = tag('button', 'Make the copy');
    make.type = 'submit';
    const why = tag('p', undefined, 'why');
    why.setAttribute('role', 'status');
    const copiesBox = tag('div', undefined, 'copies');
    const row = tag('div', undefined, 'buttons');
    row.append(field, select, make);
    form.append(row, why, copiesBox);
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const id = Number(select.value);
      copiesBox.replaceChildren();
      const entry = context.entries.find((e) => e.path === style.path);
      why.textContent = 'Making the copy…';
      const change = { family: style.family, product: style.product, newFamily: id };
      const copies = await makeCopies(context, [{ path: style.path, file: entry.file, kind: 'typ', optional: false }], change, () => {});
      why.textContent = copies[0].blob ? `The copy is ready with family ID ${id} (${bytesOf(id)}). Save it; the file you dropped is not changed.`
        : 'It could not be changed: see why below.';
      const { list } = showCopies(context, copies, (text) => { why.textContent = text; }, (saved) => {
        tellSaved(context, `Saved a changed copy of ${style.path} with family ID ${id} (${bytesOf(id)}). The file you dropped is unchanged. ` +
                  'Next: keep the original elsewhere and put the copy in its place, under the same name.', []);
        context.rejudge({ style, newFamily: id, paths: new Set(saved.map((copy) => copy.path)) });
      });
      copiesBox.append(list);
    });
    return form;
  });
}
