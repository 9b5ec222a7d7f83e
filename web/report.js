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
  const [low, high] = bytes.split(' ').map((hex) => parseInt(hex, 16));
  return low + 256 * high;
}

// The family IDs held by more than one map, lowest first, each with its
// maps in the order given: [{ id, bytes, names }].
export function findClashes(maps) {
  const byId = new Map();
  for (const map of maps) {
    const id = familyIdOf(map.bytes);
    if (!byId.has(id)) byId.set(id, { id, bytes: map.bytes, names: [] });
    byId.get(id).names.push(map.name);
  }
  return [...byId.values()].filter((group) => group.names.length > 1).sort((a, b) => a.id - b.id);
}
