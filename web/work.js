// Where the page's work (service.js) runs: in a worker of the page's own,
// so that the page's thread only takes what is given and draws, and never
// freezes; or, where the engine will not start one (a policy that forbids
// it, say), on the page's thread, as before there was a worker. The worker
// runs the page's own script again, which is every module: the page is one
// file, and asks for nothing once loaded.
import { nextTask } from './tasks.js';
import { READS_IN_FLIGHT, headerGoesOn, readTdbHead } from './runner.js';
import { makeService } from './service.js';

// The worker's first word, once its script has run. Without it in this
// long, the worker is taken for one that will never start.
const READY = 'velkin-ready';
const START_MS = 15_000;

// How many files go to the worker in one message. Chromium's page spends
// about 150 µs on each file the first time it crosses (its size and time
// are asked then), so 10,000 in one message held the page for 1.5 s: in
// messages of this many, the page draws in between, and the worker works
// on the first while the rest are on their way.
const FILES_AT_ONCE = 128;

// Calls that have no answer.
const NOTES = new Set(['dropped', 'forgetPlans']);

// The page's side: a client of the work, with the service's calls.
// check(drop, entries, { started, progress, mark }) takes the steps told
// on the way; the others answer alone. `where` says where the work runs,
// once known: 'worker', or 'page' (on <html data-work> too, for tests).
export function startWork() {
  let local = null;
  let worker = null;
  let next = 0;
  // Calls made before the worker said it is ready, and calls sent.
  const waiting = [];
  const pending = new Map();
  const client = { where: null };
  const settle = (where) => {
    client.where = where;
    document.documentElement.dataset.work = where;
  };

  // Every call from here on runs on this thread, those waiting too; those
  // sent to a worker that failed fail with it.
  const onThisThread = (why) => {
    if (local !== null) return;
    worker?.terminate();
    worker = null;
    local = makeService();
    settle('page');
    for (const { reject } of pending.values()) reject(new Error(`the page's worker stopped (${why})`));
    pending.clear();
    for (const call of waiting.splice(0)) call.run();
  };

  const call = (method, args, tell = () => {}) => new Promise((resolve, reject) => {
    const run = () => {
      if (local !== null) {
        Promise.resolve().then(() => local[method](...args, tell)).then(resolve, reject);
      } else {
        const number = ++next;
        if (!NOTES.has(method)) pending.set(number, { resolve, reject, tell, again: [method, args, tell] });
        if (method === 'check') {
          sendCheck(worker, number, args);
        } else if (method === 'tiles') {
          sendTiles(worker, number, args);
        } else {
          worker.postMessage({ call: number, method, args });
        }
        if (NOTES.has(method)) resolve();
      }
    };
    if (local === null && client.where === null) waiting.push({ run });
    else run();
  });

  const source = ownScript();
  try {
    worker = new Worker(source, { name: 'velkin' });
  } catch (error) {
    URL.revokeObjectURL(source);
    onThisThread(error?.name ?? String(error));
    return withCalls(client, call);
  }
  const timer = setTimeout(() => onThisThread('it did not start'), START_MS);
  worker.addEventListener('error', (event) => {
    event.preventDefault?.();
    onThisThread(event.message || 'it could not run');
  });
  worker.addEventListener('messageerror', () => onThisThread('a message could not be read'));
  worker.addEventListener('message', ({ data }) => {
    if (data === READY) {
      clearTimeout(timer);
      URL.revokeObjectURL(source);
      settle('worker');
      for (const waited of waiting.splice(0)) waited.run();
      return;
    }
    const sent = pending.get(data.call);
    if (!sent) return;
    if ('event' in data) {
      sent.tell(data.event, ...data.values);
    } else {
      pending.delete(data.call);
      if ('error' in data) {
        const error = new Error(data.error);
        error.name = data.name;
        sent.reject(error);
      } else if (data.value?.refused) {
        // Files this worker may not read are read here, from now on.
        onThisThread('it may not read the files given');
        call(...sent.again).then(sent.resolve, sent.reject);
      } else {
        sent.resolve(data.value);
      }
    }
  });
  return withCalls(client, call);
}

// What a TDB file's name ends with (tdb/tdb_name.h): the page reads the
// first bytes of such a file itself where files cross slowly. A guess
// would only cost time: the worker reads any file it is handed whole that
// velkin takes for a map.
const TDB_NAME = /\.tdb$/i;

// A file's first crossing to a worker costs Chromium's page about 155 µs
// (it asks for the file's size and time then), Firefox's about 2 µs
// (bench/README.md). Where this many cross within CHEAP_MS (Chromium's
// take about 2.5 ms, Firefox's well under its clock's 1 ms), every file
// goes to the worker, and the page's thread is left to draw: Firefox's
// reads of 10,000 maps on the page's thread held it for up to 84 ms at a
// time, and in the worker take as long.
const TRIAL_FILES = 16;
const CHEAP_MS = 1.5;

// A check for the worker: its names first, each with `true` where a file
// will follow and null where there is none; then, a few at a time until a
// newer drop, [place, what] for each file: the file itself, or, where
// files cross slowly, for a TDB file its first bytes read here ({ head },
// with { file } where its header block goes on past them, or { error }).
// Reads in a worker are slower than the page's in Chromium
// (bench/README.md), so there the page reads what most drops are made of.
async function sendCheck(worker, number, [drop, entries]) {
  // The first few files themselves too: whether the worker may read them.
  const probes = entries.filter((entry) => entry.file).slice(0, 8).map((entry) => entry.file);
  worker.postMessage({ call: number, method: 'check', args: [drop, entries.map(({ path, file }) => ({ path, file: file ? true : null })), probes] });
  const send = batcher(worker, number, drop);
  const given = [];
  entries.forEach(({ file }, place) => file && given.push([place, file]));
  // Past the probes, which have crossed: how long a few take.
  const trial = given.slice(probes.length, probes.length + TRIAL_FILES);
  const start = performance.now();
  for (const [place, file] of trial) send(place, file);
  send.flush();
  const cheap = performance.now() - start < CHEAP_MS;
  const reads = [];
  const others = given.slice(0, probes.length);
  for (const item of given.slice(probes.length + trial.length)) {
    (!cheap && TDB_NAME.test(entries[item[0]].path) ? reads : others).push(item);
  }
  const sending = sendAll(send, others, drop);
  let next = 0;
  const reader = async () => {
    while (next < reads.length && latestDrop === drop) {
      const [place, file] = reads[next++];
      let got;
      try {
        const head = await readTdbHead(file);
        got = headerGoesOn(head) ? { head, file } : { head };
      } catch (error) {
        got = { error: error?.name ?? 'Error' };
      }
      send(place, got);
    }
  };
  await Promise.all([sending, ...Array.from({ length: Math.min(READS_IN_FLIGHT, reads.length) }, reader)]);
  send.flush();
}

// Sends each [place, file], a batch a task.
async function sendAll(send, files, drop) {
  for (let at = 0; at < files.length && latestDrop === drop; at += FILES_AT_ONCE) {
    if (at > 0) await nextTask();
    for (const [place, file] of files.slice(at, at + FILES_AT_ONCE)) send(place, file);
  }
}

// The files of a call for the tiles: those of the TDB files wanted, whose
// first bytes alone crossed for the check.
async function sendTiles(worker, number, [drop, wanted]) {
  worker.postMessage({ call: number, method: 'tiles', args: [drop, wanted.map(({ file, ...want }) => ({ ...want, file: file ? true : undefined }))] });
  const send = batcher(worker, number, drop);
  const files = [];
  wanted.forEach(({ file }, place) => file && files.push([place, file]));
  await sendAll(send, files, drop);
  send.flush();
}

// send(place, what) gathers what goes to the worker for call `number`, and
// sends it FILES_AT_ONCE at a time, a task apart, or with flush(); nothing
// once a newer drop than `drop` came.
function batcher(worker, number, drop) {
  let batch = [];
  let due = false;
  const flush = () => {
    if (batch.length > 0 && latestDrop === drop) worker.postMessage({ files: number, list: batch });
    batch = [];
  };
  const send = (place, what) => {
    batch.push([place, what]);
    if (batch.length >= FILES_AT_ONCE) flush();
    if (!due) {
      due = true;
      nextTask().then(() => {
        due = false;
        flush();
      });
    }
  };
  send.flush = flush;
  return send;
}
let latestDrop = 0;

function withCalls(client, call) {
  const steps = ({ started = () => {}, progress = () => {} }) => (event, ...values) => {
    if (event === 'started') started();
    else if (event === 'progress') progress(...values);
    // When, on this page's clock: the worker's starts at another time.
    else if (event === 'mark') performance.mark(values[0], { startTime: values[1] - performance.timeOrigin });
  };
  return Object.assign(client, {
    dropped: (drop) => {
      latestDrop = Math.max(latestDrop, drop);
      return call('dropped', [drop]);
    },
    // Only what the work needs of each entry crosses to it.
    check: (drop, entries, told) => call('check', [drop, entries.map(({ path, file }) => ({ path, file }))], steps(told)),
    tiles: (drop, wanted) => call('tiles', [drop, wanted]),
    changes: (kind, file, change) => call('changes', [kind, file, change]),
    plan: (chosen, choices, time) => call('plan', [chosen, choices, time]),
    forgetPlans: () => call('forgetPlans', []),
  });
}

// The page's script, inlined in the page as it is shipped, as a blob: of
// its own for a classic worker: Chromium refuses a module worker made from
// a blob: of a page opened from disk. Strict, as the module is.
function ownScript() {
  const script = document.querySelector('script[type="module"]');
  return URL.createObjectURL(new Blob(["'use strict';\n", script.textContent], { type: 'text/javascript' }));
}

// Whether this worker may read `files`: true once one has given a byte,
// false once the first that holds any would not, null when none holds a
// byte. WebKit gives a worker of a page opened from disk no byte of a
// file chosen in it.
async function readableHere(files) {
  for (const file of files) {
    try {
      if ((await file.slice(0, 1).arrayBuffer()).byteLength > 0) return true;
    } catch {
      return false;
    }
  }
  return null;
}

// The worker's side: the service, answering the page's calls in turn.
// Each answer, and each step told on the way, is a message. A check of
// files this worker may not read answers { refused }, before any work.
export function serveWork() {
  const service = makeService();
  let readable = null;
  // The files of each check still to come, as what gives each its file.
  const coming = new Map();
  addEventListener('message', async ({ data }) => {
    if ('files' in data) {
      const give = coming.get(data.files);
      if (!give) return;
      for (const [place, what] of data.list) {
        give.get(place)?.(what);
        give.delete(place);
      }
      if (give.size === 0) coming.delete(data.files);
      return;
    }
    const { call, method, args } = data;
    if (method === 'check' || method === 'tiles') {
      // Each file to come, a promise of it in its place.
      const give = new Map();
      args[1] = args[1].map((entry, place) => ({
        ...entry, file: entry.file === true ? new Promise((resolve) => give.set(place, resolve)) : entry.file,
      }));
      if (give.size > 0) coming.set(call, give);
    } else if (method === 'dropped') {
      // An older call's files that will not come now: none.
      for (const give of coming.values()) for (const resolve of give.values()) resolve(null);
      coming.clear();
    }
    const probes = method === 'check' ? args.pop() : null;
    const tell = (event, ...values) => postMessage({ call, event, values });
    try {
      if (method === 'check' && !readable) {
        readable = await readableHere(probes);
        if (readable === false) {
          postMessage({ call, value: { refused: true } });
          return;
        }
      }
      const value = await service[method](...args, tell);
      if (!NOTES.has(method)) postMessage({ call, value });
    } catch (error) {
      postMessage({ call, error: String(error?.message ?? error), name: error?.name ?? 'Error' });
    }
  });
  postMessage(READY);
}
