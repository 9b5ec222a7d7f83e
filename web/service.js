// The page's work: velkin and the readers over what was given, the tiles
// read once asked for, changed copies and the plans of new images. It runs
// in the page's worker, or on the page's own thread where no worker starts
// (work.js); either way each call takes plain data and files and answers
// with plain data, which crosses to the page as a copy.
import { changesOf, checkFiles, contentsOf, startAhead, velkinForChanges } from './runner.js';
import { FAT32_LIMIT, planOf } from './plan.js';

// Paths as a person sorts them: letters without regard to case or accents,
// numbers by value (map2 before map10). Keys made once keep 10,000 paths
// to a few milliseconds.
export function sortedByPath(entries) {
  const key = (path) => path.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase()
    .replace(/\d+/g, (digits) => digits.replace(/^0+(?=.)/, '').padStart(20, '0'));
  const keyed = entries.map((entry) => ({ key: key(entry.path), entry }));
  const order = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  keyed.sort((a, b) => order(a.key, b.key) || order(a.entry.path, b.entry.path));
  return keyed.map(({ entry }) => entry);
}

// Progress is told at most this often: the page shows it at most every
// 200 ms, and each message is a task on the page's thread.
const PROGRESS_TOLD_MS = 50;

// The work, for one page. Each call may tell its caller of steps on the
// way with tell(event, ...values): 'started', 'progress' (read, total)
// and 'mark' (a name, and when, in ms since 1970).
export function makeService() {
  startAhead();
  // The latest drop: a call for an older one ends as soon as it sees it.
  let latest = 0;
  // The latest drop's files by path and its reader of tiles, once checked.
  let checked = null;
  // The contents of images and tiles read for plans, by path, kept for
  // the next plan of the same drop.
  let read = new Map();
  return {
    dropped(drop) {
      latest = Math.max(latest, drop);
    },

    // What velkin and the readers say of `entries` ([{ path, file }], each
    // file perhaps a promise of it, or null where there is none):
    // { results, output, facts, empty } (see checkFiles), or null once a
    // newer drop came.
    async check(drop, entries, tell) {
      latest = Math.max(latest, drop);
      const cancelled = () => drop !== latest;
      let told = -Infinity;
      const run = await checkFiles(entries, {
        order: sortedByPath,
        started: () => tell('started'),
        progress: (done, total) => {
          const now = performance.now();
          if (done < total && now - told < PROGRESS_TOLD_MS) return;
          told = now;
          tell('progress', done, total);
        },
        cancelled,
        mark: (name) => tell('mark', name, performance.timeOrigin + performance.now()),
      });
      if (run === null || cancelled()) return null;
      // Each file as it came: a TDB file's first bytes may have come
      // without it (work.js).
      const files = await Promise.all(entries.map((entry) => entry.file));
      const fileOf = (got) => (got instanceof Blob ? got : got?.file);
      checked = { drop, files: new Map(entries.map((entry, i) => [entry.path, fileOf(files[i])])), tiles: run.tiles };
      const { results, output, facts, empty } = run;
      return { results, output, facts, empty };
    },

    // Where the tiles of `wanted` ([{ path, kind, tiles }], files of the
    // latest drop checked, each with its file where the check had none)
    // lie: see readTiles.
    async tiles(drop, wanted) {
      if (checked === null || checked.drop !== drop) return null;
      const files = await Promise.all(wanted.map(async (want) => ({ ...want, file: (await want.file) ?? checked.files.get(want.path) })));
      return checked.tiles(files, () => drop !== latest);
    },

    // A changed copy's writer's answer (see changesOf).
    async changes(kind, file, change) {
      return changesOf(await velkinForChanges(), kind, file, change);
    },

    // The plans of the images that hold `chosen`, made at `time` (see
    // planOf), each small enough for a FAT32 card.
    async plan(chosen, choices, time) {
      return planOf(await velkinForChanges(), contentsOf, chosen, choices, read, time, FAT32_LIMIT);
    },

    // The contents read for plans are let go: a new drop's are its own.
    forgetPlans() {
      for (const got of read.values()) got.then((value) => value.reader?.free()).catch(() => {});
      read = new Map();
    },
  };
}
