// The page against its floor, timed from the choice to the painted answer,
// in one browser session: Debian's Chromium (playwright-core) or Firefox ESR
// (puppeteer-core over WebDriver BiDi).
//
//   node ../bench/web/page.mjs [--browser=chromium|firefox] [--files=N] [--rounds=N]
//                              [--floors=stream:64,slice:16,...] [--mode=maps|first-drop|many|device|memory|save|put]
//                              [--page=a.html,b.html] [--timeout=MS] [--floor-files=same|other] [--threads]
//                              [--probe=off] [--count-reads=auto|window|main-thread]
//   (from web/; needs build/wasm/velkin.html)
//
// --mode=maps (default; 10,000 files, 5 rounds): one page, one folder of N
//   maps chosen again and again, interleaved with floor runs in a bare page.
//   Each round prints every floor, then the page's steps and its painted
//   time ÷ the round's best main-thread floor ("painted/best floor") and
//   ÷ the round's best of all floors, workers' among them; then what the
//   probe (below) saw. At the end: a table of medians, and by round with
//   their medians, both ratios, the page ÷ each workers' floor, the longest
//   frame gap, the first frame after the change, and the long tasks.
// --mode=first-drop (say --files=50 --rounds=10): each round loads the page
//   afresh, lets it finish loading, chooses the N maps once, then measures
//   the floor in that same page, for those N files, through an input of its
//   own (a workers' floor in a bare page opened for it, if the page's policy
//   refuses workers, as the page without a worker of its own does). Printed
//   as in maps, and for each round and as medians: the painted time, the
//   floor (the best main-thread one), the page's frame (the median interval
//   between the probe's frames in that page, which runs 500 ms before the
//   choice), the floor plus two frames, and whether the paint came within
//   that (and in how many rounds);
// --mode=many (say --files=100000): one choice of N files; the time, and the
//   page's memory (the peak RSS of its renderer or content process, sampled,
//   and in Chromium its JS heap).
// --mode=device (5 rounds): each round loads the page afresh and chooses a
//   GPS device's Garmin folder (testdata/garmin's images and styles), its
//   gmapsupp.img a sparse file of 16 GiB: the time to its painted answer and
//   to its tiles drawn, and the bytes read. With --tiles=N that image holds
//   a map set of N tiles (--tiles=2000). The bytes are counted by wrapping
//   Blob's reads in the page's window, which sees none of a worker's:
//   --count-reads=main-thread counts them in a copy of the page whose
//   Content-Security-Policy adds worker-src 'none' (the page falls back to
//   its main thread there), auto (the default) does so where the window
//   saw none, window never does.
// --mode=memory (say --files=16): each round chooses, in a page loaded
//   afresh, that device folder, then a folder of N images whose directories
//   are the largest the format allows (65,535 entries, 32 MiB), sparse
//   files of 8 GiB: the peak RSS of every process of the browser (its
//   parent, renderers or content processes, GPU, utility and network
//   processes), from the choice to the painted answer. With --tiles=N the
//   images are laid out as mkgmap's routable map set of N tiles (5 subfiles
//   a tile: --tiles=3400 gives its 17,002 entries).
// --mode=save (3 rounds): a computer's Topo Alps (TDB, MDX, TYP) and a
//   device's Garmin folder whose gmapsupp.img holds Topo Alps and is a
//   sparse 4 GiB (and, in a page of its own, 16 GiB), beside an image of
//   Topo Alps Winter (1234/2): Topo Alps is given 4321. Timed from pressing
//   "Make the copies" to the list of copies (twice in one page: the first
//   press starts the writers' velkin), with the bytes the page reads for
//   it; then the 4 GiB image's copy is saved as a download, while the peak
//   RSS of every browser process is sampled, and checked against mkgmap's
//   build with 4321.
// --mode=put (3 rounds): "Put on the device" over mkgmap's largest image
//   (a sparse 2.2 GB image of 3,400 routable tiles, 128 KiB blocks, 17,002
//   directory entries) and a second map set (testdata/garmin/build/b.img):
//   both ticked, timed from the second tick to the plan shown, with the
//   bytes read for it; then the image made and saved as a download, while
//   the peak RSS of every browser process is sampled. In save and put, the
//   bytes read are counted as in device mode (--count-reads).
//
// The page is timed from its change event ('velkin-change') to its last row
// ('velkin-done', when the DOM holds every result) and to the first frame
// painted after that ('velkin-painted': a requestAnimationFrame callback
// after the last row, then a task, which runs once that frame is out).
// A floor run only reads the first 7 bytes of each file, timed from its own
// change event to the last read: each way named in --floors, the best one is
// the floor. Chromium chooses the folder (webkitdirectory); Firefox's
// WebDriver cannot hand over a folder, so there the page and the floor both
// take the folder's files through a multiple input. The ways: stream:F (the
// first chunk of each file's stream, F at once), slice:F, reader:F, and
// worker:F:K (the stream way in K workers, F at once in each, the workers
// started before the choice). By default stream:64, slice:16 (and slice:64
// in Firefox) on the main thread and worker:64:4: "the best floor" of a
// ratio is the best main-thread one, as the page's reads were; a second
// ratio is against the best of all, whichever thread the page reads on.
//
// Only what the page's main thread shows is relied on, so that the bench
// holds whether the page's work runs there or in a worker: the marks
// 'velkin-change', 'velkin-done', 'velkin-painted' and 'velkin-tiles'; its
// steps 'velkin-reading', 'velkin-read', 'velkin-ran' (and any other
// 'velkin-' mark) only where they are; the DOM; and what the bench injects.
// In maps and first-drop, a probe is injected before each choice (--probe=off:
// none): a requestAnimationFrame loop keeping each frame's time (the time
// the callback is given, when the frame began), and, where the engine has
// PerformanceObserver's 'longtask' (Chromium; n/a elsewhere), the main
// thread's long tasks (50 ms or more). From the change to the paint, it
// gives the longest gap between two frames and when it began, the frames
// counted from the first that began after the change (the one under way
// while the browser hands the files over is not counted; with one frame
// alone, no gap: n/a),
// when that first frame came, the longest long task begun after the change
// and the long task the change itself came in (the browser handing over
// the files, then the page's handler of the change). Firefox's marks count
// whole milliseconds, its frame times finer.
//
// --threads (maps and first-drop): the CPU time of every browser thread,
// the busiest first, from the page's change to its reads' end and from
// there to its paint, and over each floor run.
import { closeSync, mkdirSync, openSync, readFileSync, readSync, readdirSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { writeBigImage } from '../../web/tests/big-image.mjs';
import { createRequire } from 'node:module';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { FIREFOX, FIREFOX_ENV, FIREFOX_PREFS, launchBrowser, makeTempDir, removeTempDir } from '../../web/tests/browser.mjs';
import { countReads, pageWithoutWorker } from '../../web/tests/fixtures.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// --name=value, or --name alone for a flag that is on.
const args = Object.fromEntries(process.argv.slice(2).map((a) => {
  const [name, ...value] = a.replace(/^--/, '').split('=');
  return [name, value.length > 0 ? value.join('=') : true];
}));
const BROWSER = args.browser ?? 'chromium';
const MODE = args.mode ?? 'maps';
const FILES = Number(args.files ?? (MODE === 'first-drop' ? 50 : MODE === 'many' ? 100_000 : MODE === 'memory' ? 16 : 10_000));
const count = new Intl.NumberFormat('en');
const ROUNDS = Number(args.rounds ?? (MODE === 'first-drop' ? 10 : MODE === 'many' || MODE === 'memory' ? 1 : MODE === 'save' || MODE === 'put' ? 3 : 5));
const FLOORS = (args.floors ?? (BROWSER === 'firefox' ? 'stream:64,slice:16,slice:64,worker:64:4' : 'stream:64,slice:16,worker:64:4')).split(',');
// The page's reads may run on its main thread or in a worker: its ratio is
// taken against the best floor read on the main thread, and again against
// the best of all, workers' floors among them.
const inWorker = (way) => way.startsWith('worker:');
const MAIN_FLOORS = FLOORS.filter((way) => !inWorker(way));
const WORKER_FLOORS = FLOORS.filter(inWorker);
// --probe=off: no frame loop nor long-task observer in the page (to see
// what the probe itself costs the page).
const PROBE = args.probe !== 'off';
// --count-reads=window|main-thread|auto (device, save and put): the bytes read,
// counted by wrapping Blob's reads in the page's window, or in a copy of
// the page whose policy refuses workers (so that its reads stay on the
// main thread, where the wrappers see them), or (auto) in the window and,
// if the window saw none, in that copy too.
const COUNT_READS = args['count-reads'] ?? 'auto';
if ((MODE === 'maps' || MODE === 'first-drop') && MAIN_FLOORS.length === 0) {
  throw new Error('--floors: name at least one way read on the main thread (stream, slice or reader), the ratio\'s floor');
}
const RUN_MS = Number(args.timeout ?? 600_000);  // any one run
// --floor-files=other: in first-drop, the floor reads files of its own,
// never read before, rather than the ones the page has just read.
const FLOOR_FILES = args['floor-files'] ?? 'same';
// --page=a.html,b.html: the builds to time, each in every round (in many
// mode, the first alone).
const PAGES = (args.page ?? join(root, 'build/wasm/velkin.html')).split(',').map((page) => pathToFileURL(resolve(page)).href);
const pageName = (i) => (PAGES.length === 1 ? 'page' : `page ${i + 1}`);

// Runs in the page under test: an input of the floor's own, and a reader
// armed before each choice. Each way adds bytes 5 and 6 of every file, so
// none can skip a read.
function installFloor(folder) {
  if (document.getElementById('floor-pick')) return;
  const input = Object.assign(document.createElement('input'), { type: 'file', id: 'floor-pick' });
  if (folder) input.webkitdirectory = true;
  else input.multiple = true;
  document.body.append(input);
  async function streamed(file) {
    const reader = file.stream().getReader();
    const head = new Uint8Array(7);
    let got = 0;
    while (got < 7) {
      const { done, value } = await reader.read();
      if (done) break;
      const part = value.subarray(0, 7 - got);
      head.set(part, got);
      got += part.length;
    }
    reader.cancel().catch(() => {});
    return head;
  }
  const sliced = async (file) => new Uint8Array(await file.slice(0, 7).arrayBuffer());
  const fileReader = (file) => new Promise((res, rej) => {
    const r = new FileReader();
    r.onload = () => res(new Uint8Array(r.result));
    r.onerror = () => rej(r.error);
    r.readAsArrayBuffer(file.slice(0, 7));
  });
  const ways = { stream: streamed, slice: sliced, reader: fileReader };
  async function pool(files, read, inFlight) {
    let next = 0;
    let sum = 0;
    async function lane() {
      while (next < files.length) {
        const head = await read(files[next++]);
        sum += head[5] + 256 * head[6];
      }
    }
    await Promise.all(Array.from({ length: Math.min(inFlight, files.length) }, lane));
    return sum;
  }
  // worker:F:K: the files dealt out to K workers, each reading F at once
  // as the stream way does, on threads of their own. The workers are
  // started and answer once before the choice (window.floorWorkers), as a
  // page's own worker would be waiting when the files come: the run times
  // the files handed over and read, not the workers' start.
  const workerCode = `${streamed}
    ${pool}
    onmessage = async ({ data }) => postMessage(data === 'ready?' ? 'ready' : await pool(data.files, streamed, data.inFlight));`;
  const workers = [];
  window.floorWorkers = async (count) => {
    try {
      while (workers.length < count) {
        workers.push(new Worker(URL.createObjectURL(new Blob([workerCode], { type: 'text/javascript' }))));
      }
    } catch {
      return 'refused';
    }
    // A page whose policy refuses workers gets an error event for each
    // (Chromium and Firefox alike), not an exception.
    const answers = await Promise.all(workers.slice(0, count).map((worker) => new Promise((done) => {
      worker.onmessage = () => done('ready');
      worker.onerror = () => done('refused');
      setTimeout(() => done('no answer within 10 s'), 10_000);
      worker.postMessage('ready?');
    })));
    return answers.find((answer) => answer !== 'ready') ?? 'ready';
  };
  async function inWorkers(files, inFlight, count) {
    const sums = await Promise.all(workers.slice(0, count).map((worker, j) => new Promise((done) => {
      worker.onmessage = ({ data }) => done(data);
      worker.postMessage({ files: files.filter((_, i) => i % count === j), inFlight });
    })));
    return sums.reduce((a, b) => a + b, 0);
  }
  input.addEventListener('change', async (event) => {
    const start = performance.now();
    window.floorStart = performance.timeOrigin + start;
    const [way, inFlight, count] = window.floorArmed.split(':');
    const files = [...event.target.files];
    // As the page does: the same files chosen again into an input that
    // still holds them make no 'change' (Firefox's WebDriver fires
    // 'cancel' then), and the run would wait for ever.
    event.target.value = '';
    const sum = way === 'worker' ? await inWorkers(files, Number(inFlight), Number(count))
                                 : await pool(files, ways[way], Number(inFlight));
    window.floorResult = { ms: performance.now() - start, sum, n: files.length };
  });
  input.addEventListener('cancel', () => { window.floorResult = { cancelled: true }; });
}

// Runs in the page under test, before a choice: a frame callback on every
// frame, keeping each frame's time (the callback's argument: when that
// frame began), and where the engine reports them (Chromium), the main
// thread's long tasks, as PerformanceObserver hands them over. Only what
// any page's main thread shows: it holds whether the page's work runs
// there or in a worker.
function startProbe() {
  window.benchProbe?.stop();
  const probe = { frames: [], longTasks: null };
  let on = true;
  const tick = (t) => {
    if (!on) return;
    probe.frames.push(t);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  let observer = null;
  const keep = (entries) => { for (const e of entries) probe.longTasks.push([e.startTime, e.duration]); };
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    probe.longTasks = [];
    observer = new PerformanceObserver((list) => keep(list.getEntries()));
    observer.observe({ type: 'longtask' });
  }
  probe.stop = () => {
    on = false;
    if (observer) {
      keep(observer.takeRecords());
      observer.disconnect();
    }
  };
  window.benchProbe = probe;
}
// Stops the probe: its frames' times and long tasks ([start, duration]).
function stopProbe() {
  const probe = window.benchProbe;
  if (!probe) return null;
  probe.stop();
  window.benchProbe = null;
  return { frames: probe.frames, longTasks: probe.longTasks };
}

// What the probe saw of one run, from its change to its paint (ms, from the
// page's marks): the frames that began after the change (the one under way
// as the browser hands the files over is not counted) and up to the paint,
// the longest gap between two of them and where it began, when the first
// came, and the median interval between all the frames the probe saw (the
// page's frame); the
// longest long task begun after the change and before the paint, with its
// start from the change, and the long task the change came in, if it was
// one (the browser handing the files over, then the page's handler of the
// change): 0 where none was over 50 ms, null where the engine reports none.
function framesOf({ frames, longTasks }, change, painted) {
  const gaps = (times) => times.slice(1).map((t, i) => t - times[i]);
  const within = frames.filter((t) => t > change && t <= painted);
  const inner = gaps(within);
  const after = longTasks?.filter(([start]) => start > change && start < painted);
  const longest = after?.reduce((a, b) => (b[1] > a[1] ? b : a), [NaN, 0]);
  const changeTask = longTasks?.find(([start, duration]) => start <= change && start + duration > change);
  return {
    frame: median(gaps(frames)),
    frames: within.length,
    first: within.length > 0 ? within[0] - change : NaN,
    gap: inner.length > 0 ? Math.max(...inner) : NaN,
    // Where it began: the frame before it, from the change.
    gapAt: inner.length > 0 ? within[inner.indexOf(Math.max(...inner))] - change : NaN,
    longTask: longest ? longest[1] : null,
    longTaskAt: longest ? longest[0] - change : null,
    changeTask: longTasks ? changeTask?.[1] ?? 0 : null,
    changeTaskAt: changeTask ? changeTask[0] - change : null,
  };
}
const num = (value, digits) => (Number.isFinite(value) ? value.toFixed(digits) : 'n/a');
const msText = (value, digits = 1) => (Number.isFinite(value) ? `${value.toFixed(digits)} ms` : 'n/a');
function framesText(f) {
  const gap = f.frames < 2 ? `n/a (${f.frames} frame${f.frames === 1 ? '' : 's'} after the change)`
                           : `${msText(f.gap)} from +${msText(f.gapAt)} (${f.frames} frames after the change, the first at +${msText(f.first)})`;
  if (f.longTask === null) return `longest frame gap ${gap}; longest long task n/a (no longtask entries in this engine)`;
  const task = f.longTask === 0 ? 'none over 50 ms' : `${msText(f.longTask, 0)}, from +${f.longTaskAt.toFixed(0)} ms`;
  const changeTask = f.changeTask === 0 ? 'under 50 ms'
                   : `${msText(f.changeTask, 0)}, from ${f.changeTaskAt.toFixed(0)} ms`;
  return `longest frame gap ${gap}; longest long task after the change ${task} (the change's own task ${changeTask})`;
}

// A first drop against the floor and two of the page's frames (the
// probe's median frame interval; 60 Hz where no probe ran).
function firstDropGoal(run, { mainMs }) {
  const measured = Number.isFinite(run.frames?.frame);
  const frame = measured ? run.frames.frame : 1000 / 60;
  const goal = mainMs + 2 * frame;
  return { frame, goal, within: run.painted <= goal, measured };
}
function firstDropText(run, floors) {
  const { frame, goal, within, measured } = firstDropGoal(run, floors);
  return `painted ${run.painted.toFixed(1)} ms; floor ${floors.mainMs.toFixed(1)} ms (${floors.main}); ` +
         `frame ${frame.toFixed(1)} ms (${measured ? 'the median frame interval' : '60 Hz: no probe'}); ` +
         `floor + 2 frames ${goal.toFixed(1)} ms: ` +
         (within ? `within, ${(goal - run.painted).toFixed(1)} ms to spare` : `not within, ${(run.painted - goal).toFixed(1)} ms over`);
}

// One browser, driven alike whichever it is.
async function startBrowser() {
  if (BROWSER === 'chromium') {
    const browser = await launchBrowser();
    return {
      version: browser.version(),
      async open(url) {
        const page = await browser.newPage();
        await page.goto(url, { waitUntil: 'load' });
        // The driver's first wait puts its own script (330 KB) into the
        // page, which holds the page's main thread for 35 to 45 ms: done
        // now, not while a first drop's reads are in flight.
        await page.waitForFunction(() => true, null, { timeout: RUN_MS, polling: 20 });
        return {
          evaluate: (fn, arg) => page.evaluate(fn, arg),
          front: () => page.bringToFront(),
          waitFor: (fn, arg) => page.waitForFunction(fn, arg, { timeout: RUN_MS, polling: 20 }),
          choose: (selector, folder, paths) => page.locator(selector).setInputFiles(folder ?? paths, { timeout: RUN_MS }),
          heapUsed: async () => {
            const cdp = await page.context().newCDPSession(page);
            const { metrics } = await cdp.send('Performance.getMetrics').catch(async () => {
              await cdp.send('Performance.enable');
              return cdp.send('Performance.getMetrics');
            });
            return metrics.find((m) => m.name === 'JSHeapUsedSize')?.value;
          },
          // Clicks `selector`, a link that downloads: the file's path once
          // the download is complete, and the ms from the click to then.
          async save(selector) {
            const start = Date.now();
            const [download] = await Promise.all([
              page.waitForEvent('download', { timeout: RUN_MS }),
              page.locator(selector).click({ timeout: RUN_MS }),
            ]);
            const path = await download.path();
            const ms = Date.now() - start;
            const failure = await download.failure();
            if (failure) throw new Error(`the download failed: ${failure}`);
            return { name: download.suggestedFilename(), path, ms, remove: () => download.delete() };
          },
          close: () => page.close(),
        };
      },
      close: () => browser.close(),
      processes: /--type=renderer/,
      folders: true,
    };
  }
  // web/'s own puppeteer-core, as web/tests/browser.mjs takes its playwright-core.
  const fromWeb = createRequire(join(root, 'web/package.json'));
  const { default: puppeteer } = await import(pathToFileURL(fromWeb.resolve('puppeteer-core')).href);
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    headless: true,
    protocolTimeout: RUN_MS,
    extraPrefsFirefox: FIREFOX_PREFS,
    env: { ...process.env, ...FIREFOX_ENV },
  });
  return {
    version: await browser.version(),
    async open(url) {
      // In save mode, a context whose downloads go to a folder of its own,
      // and the downloads' ends as the browser reports them over BiDi.
      const downloads = MODE === 'save' || MODE === 'put' ? await makeTempDir('velkin-bench-dl-') : null;
      const context = downloads
        ? await browser.createBrowserContext({ downloadBehavior: { policy: 'allow', downloadPath: downloads } })
        : null;
      const page = await (context ?? browser).newPage();
      const ended = [];
      let session = null;
      let onEnd = null;
      if (downloads) {
        session = page.mainFrame().browsingContext.userContext.browser.session;
        await session.subscribe(['browsingContext.downloadEnd']);
        const id = page.mainFrame().browsingContext.id;
        onEnd = (event) => { if (event.context === id) ended.push(event); };
        session.on('browsingContext.downloadEnd', onEnd);
      }
      await page.goto(url, { waitUntil: 'load' });
      // As above: the driver's own script goes into the page now.
      await page.waitForFunction(() => true, { timeout: RUN_MS, polling: 20 });
      return {
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        // A tab in the background gets no frames (Firefox): the probe's
        // frames are counted in front.
        front: () => page.bringToFront(),
        waitFor: (fn, arg) => page.waitForFunction(fn, { timeout: RUN_MS, polling: 20 }, arg),
        async choose(selector, folder, paths) {
          // A tab in the background gets no frames: the one chosen in is in front.
          await page.bringToFront();
          const input = await page.$(selector);
          await input.uploadFile(...paths);
          await input.dispose();
        },
        heapUsed: async () => undefined,
        async save(selector) {
          for (const name of readdirSync(downloads)) rmSync(join(downloads, name));
          const before = ended.length;
          // As a user does: scrolled to, then clicked once drawn there.
          await page.bringToFront();
          await page.$eval(selector, (element) => element.scrollIntoView({ block: 'center' }));
          await page.evaluate(() => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res))));
          const start = Date.now();
          await page.click(selector);
          while (ended.length === before) {
            if (Date.now() - start > RUN_MS) throw new Error(`the download: not over within ${RUN_MS} ms`);
            await sleep(20);
          }
          const ms = Date.now() - start;
          const end = ended[before];
          if (end.status !== 'complete') throw new Error(`the download ended ${end.status}`);
          const files = readdirSync(downloads);
          const path = end.filepath ?? join(downloads, files[0]);
          return { name: path.slice(path.lastIndexOf('/') + 1), path, ms, remove: async () => rmSync(path, { force: true }) };
        },
        async close() {
          if (session) session.off('browsingContext.downloadEnd', onEnd);
          try {
            await (context ?? page).close();
          } finally {
            if (downloads) await removeTempDir(downloads);
          }
        },
      };
    },
    close: () => browser.close(),
    processes: /-contentproc.* tab$|-isForBrowser.*tab/,
    folders: false,
  };
}

// The largest RSS among the browser's page processes, in MiB.
function pageRss(pattern) {
  let most = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'latin1').replaceAll('\0', ' ').trim();
      if (!pattern.test(cmdline)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
      if (rss) most = Math.max(most, Number(rss[1]) / 1024);
    } catch {
      // gone meanwhile
    }
  }
  return most;
}

// Every process of the browser: this script's descendants, by pid, with
// what each is (Chromium's --type and utility sub-type; Firefox's parent,
// or a content process's kind, the last word of its command line).
function browserProcesses() {
  const parents = new Map();
  const lines = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      // Chromium's processes write their command line over as one string.
      lines.set(Number(pid), readFileSync(`/proc/${pid}/cmdline`, 'latin1').split(/[\0 ]/).filter(Boolean));
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let at = parents.get(pid); at; at = parents.get(at)) if (at === process.pid) return true;
    return false;
  };
  const kind = (argv) => {
    const flag = (name) => argv.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1];
    if (/chrom/.test(argv[0] ?? '')) {
      const type = flag('type');
      if (!type) return 'chromium browser';
      const sub = flag('utility-sub-type');
      return `chromium ${type}${sub ? ` (${sub.split('.').pop()})` : ''}`;
    }
    return argv.includes('-contentproc') ? `firefox ${argv.at(-1)}` : 'firefox parent';
  };
  return [...lines.keys()].filter(ours).map((pid) => ({ pid, kind: kind(lines.get(pid)) }));
}

// A process's RSS now and its peak since clearPeak, in MiB; null once gone.
function rssOf(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'latin1');
    const mib = (field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)[1]) / 1024;
    return { rss: mib('VmRSS'), peak: mib('VmHWM') };
  } catch {
    return null;
  }
}
// Linux keeps each process's peak RSS (VmHWM); writing 5 to clear_refs
// sets it back to the RSS of now (root may, for any process).
function clearPeak(pid) {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return true;
  } catch {
    return false;
  }
}

// Every browser process's peak RSS while `action()` runs, in MiB: each
// process's peak (VmHWM) set back first, and every process sampled every
// 100 ms (a process that starts or ends meanwhile, or whose peak could
// not be set back). { result, cleared, before: pid → RSS, rows: [pid,
// { kind, rss, peak }], the largest peak first }.
async function peaksDuring(action) {
  const cleared = browserProcesses().every(({ pid }) => clearPeak(pid));
  const sampled = new Map();
  const sample = () => {
    for (const { pid, kind } of browserProcesses()) {
      const now = rssOf(pid);
      if (!now) continue;
      const seen = sampled.get(pid) ?? { kind, rss: 0, peak: 0 };
      sampled.set(pid, { kind, rss: now.rss, peak: Math.max(seen.peak, now.rss, cleared ? now.peak : 0) });
    }
  };
  sample();
  const before = new Map([...sampled].map(([pid, { rss }]) => [pid, rss]));
  const sampler = setInterval(sample, 100);
  let result;
  try {
    result = await action();
  } finally {
    clearInterval(sampler);
  }
  sample();
  return { result, cleared, before, rows: [...sampled].sort(([, a], [, b]) => b.peak - a.peak) };
}

// Every thread of the browser's processes: its CPU time so far (user and
// system), in clock ticks, by process and thread id, with what it is.
function threadTicks() {
  const ticks = new Map();
  for (const { pid, kind } of browserProcesses()) {
    let threads = [];
    try {
      threads = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;  // gone meanwhile
    }
    for (const tid of threads) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'latin1');
        const name = `${kind}: ${stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))}`;
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks.set(`${pid}/${tid}`, { name, ticks: Number(fields[11]) + Number(fields[12]) });
      } catch {
        // gone meanwhile
      }
    }
  }
  return ticks;
}

// With --threads: every browser thread's CPU time, sampled every 20 ms
// while `action()` runs. The returned between(from, to) (epoch ms) gives the
// busiest threads' ms from the sample nearest `from` to the one nearest `to`.
async function threadsDuring(action) {
  if (!args.threads) return { result: await action(), between: () => '' };
  const samples = [[Date.now(), threadTicks()]];
  const sampler = setInterval(() => samples.push([Date.now(), threadTicks()]), 20);
  let result;
  try {
    result = await action();
    await sleep(40);
  } finally {
    clearInterval(sampler);
  }
  const near = (at) => samples.reduce((best, s) => (Math.abs(s[0] - at) < Math.abs(best[0] - at) ? s : best))[1];
  const between = (from, to) => {
    const [a, b] = [near(from), near(to)];
    const by = new Map();
    for (const [id, { name, ticks }] of b) {
      const grown = ticks - (a.get(id)?.ticks ?? 0);
      if (grown > 0) by.set(name, (by.get(name) ?? 0) + grown);
    }
    // Linux counts CPU time in ticks of 10 ms (USER_HZ, 100).
    return [...by].sort((x, y) => y[1] - x[1]).slice(0, 6).map(([name, t]) => `${name} ${t * 10}`).join('; ');
  };
  return { result, between };
}

// A process's CPU time so far (user and system), in clock ticks.
function cpuOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}
// The process that runs `page`: the browser process whose CPU time grows
// most while the page computes for 400 ms.
async function pageProcess(page) {
  const processes = browserProcesses();
  const before = new Map(processes.map(({ pid }) => [pid, cpuOf(pid)]));
  await page.evaluate(() => {
    const end = performance.now() + 400;
    let x = 0;
    while (performance.now() < end) x += Math.sqrt(x + 1);
    return x;
  });
  const grown = processes.map(({ pid, kind }) => ({ pid, kind, ticks: cpuOf(pid) - before.get(pid) }));
  return grown.sort((a, b) => b.ticks - a.ticks)[0];
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// One page's run in a round: its steps as marked, then done and painted,
// in ms from the change.
function runText(name, { steps, done, painted }, digits) {
  const times = [...Object.entries(steps), ['done', done], ['painted', painted]];
  return `  ${name}: ${times.map(([step, ms]) => `${step} ${ms.toFixed(digits)}`).join(', ')} ms`;
}
const rotate = (list, by) => list.slice(by % list.length).concat(list.slice(0, by % list.length));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const dir = await makeTempDir('velkin-bench-');
const browser = await startBrowser();
try {
  // A folder of N maps; the same maps under another name for the floor
  // with --floor-files=other.
  function makeMaps(name) {
    const folder = join(dir, name);
    mkdirSync(folder);
    const made = [];
    for (let i = 1; i <= FILES; i++) {
      const file = join(folder, `map${String(i).padStart(6, '0')}.tdb`);
      // A header block as a map compiler writes one (type 0x50, product,
      // family, version, series and family names), so that the page reads
      // its names as it would a real map's.
      const name = Buffer.from(`Map ${i}\0`);
      const payload = Buffer.concat([Buffer.from([1, 0, 0, 0, 0x97, 0x01]), name, Buffer.from([0x64, 0]), name]);
      payload.writeUInt16LE(i & 0xffff, 2);
      const bytes = Buffer.alloc(64, 0x20);
      Buffer.concat([Buffer.from([0x50, payload.length, 0]), payload]).copy(bytes);
      writeFileSync(file, bytes);
      made.push(file);
    }
    return [folder, made];
  }
  // A device's Garmin folder: images of each layout the readers know, two
  // styles, and a gmapsupp.img of 16 GiB whose directory and MPS lie at
  // its start, as on a memory card.
  function makeDevice() {
    const folder = join(dir, 'Garmin');
    mkdirSync(folder);
    const fixture = (path) => readFileSync(join(root, 'testdata/garmin', path));
    const files = {
      'gmapsupp.img': fixture('img/with-typ.img'),
      'gmapsupp1.img': fixture('img/two-products.img'),
      'gmapsup2.img': fixture('img/mps-split.img'),
      'gmapsup3.img': fixture('img/xor.img'),
      'gmapsup4.img': fixture('img/blocks-16k.img'),
      'gmapsup5.img': fixture('img/dir-at-8.img'),
      'wege.typ': fixture('typ/wege.typ'),
      'styles.typ': fixture('typ/styles.typ'),
    };
    for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, name), bytes);
    truncateSync(join(folder, 'gmapsupp.img'), 16 * 1024 ** 3);
    return [folder, Object.keys(files).map((name) => join(folder, name))];
  }
  let expectedSum = 0;
  for (let i = 1; i <= FILES; i++) expectedSum += i & 0xffff;
  const [maps, paths] = MODE === 'device' || MODE === 'memory' ? makeDevice() : MODE === 'save' || MODE === 'put' ? [undefined, []] : makeMaps('maps');
  const [floorMaps, floorPaths] = FLOOR_FILES === 'other' ? makeMaps('floor-maps') : [maps, paths];
  const blank = join(dir, 'floor.html');
  writeFileSync(blank, '<!doctype html><meta charset="utf-8"><title>floor</title>');
  const [pagePick, folder, floorFolder] = browser.folders ? ['#pick-folder', maps, floorMaps] : ['#pick-files'];

  // A copy of a page (a file: URL) whose Content-Security-Policy refuses
  // workers: a page that reads in a worker falls back there to its main
  // thread, where a window's wrappers of Blob's reads see them. The copy
  // lies in the bench's temporary folder; its address, as a file: URL.
  const noWorkerCopy = async (url, i) => pathToFileURL(await pageWithoutWorker(fileURLToPath(url), dir, `no-workers-${i}.html`)).href;

  // One choice in the page (of the bench's folder, or of `chosen`): its
  // two times from the change, in ms. With `probe`, the probe runs in the
  // page from before the choice (started here, 300 ms ahead, unless one is
  // running already) to the end of the run, and `frames` says what it saw.
  async function pageRun(page, chosen = { folder, paths }, { probe = false } = {}) {
    const before = await page.evaluate(() => performance.getEntriesByName('velkin-painted').length);
    const tilesBefore = await page.evaluate(() => performance.getEntriesByName('velkin-tiles').length);
    if (probe && PROBE && !await page.evaluate(() => Boolean(window.benchProbe))) {
      await page.front();
      await page.evaluate(startProbe);
      await sleep(300);
    }
    const { between } = await threadsDuring(async () => {
      await page.choose(pagePick, chosen.folder, chosen.paths);
      await page.waitFor((n) => performance.getEntriesByName('velkin-painted').length > n, before);
    });
    if (args.threads) {
      // The page's 'velkin-read' where it marks it on its main thread.
      const [change, read, painted] = await page.evaluate(() => ['velkin-change', 'velkin-read', 'velkin-painted']
        .map((name) => performance.getEntriesByName(name).at(-1))
        .map((mark) => mark && performance.timeOrigin + mark.startTime));
      if (read > change) {
        console.log(`    CPU ms, change to read: ${between(change, read)}`);
        console.log(`    CPU ms, read to painted: ${between(read, painted)}`);
      } else {
        console.log(`    CPU ms, change to painted: ${between(change, painted)}`);
      }
    }
    // The tiles, read after the answer, are done before anything else is
    // timed (a page without them has no #where).
    await page.waitFor((n) => !document.getElementById('where') || performance.getEntriesByName('velkin-tiles').length > n,
                       tilesBefore);
    const seen = probe && PROBE ? await page.evaluate(stopProbe) : null;
    const run = await page.evaluate((n) => {
      const at = (name) => performance.getEntriesByName(name).at(-1)?.startTime;
      const [change, done, painted] = ['velkin-change', 'velkin-done', 'velkin-painted'].map(at);
      // The page's own steps, where it marks them (reads set going, reads
      // done, velkin's runs done, and any other mark a copy of the page
      // makes), in the order they came.
      const ends = new Set(['velkin-change', 'velkin-done', 'velkin-painted']);
      const names = [...new Set(performance.getEntriesByType('mark').map((mark) => mark.name))]
        .filter((name) => name.startsWith('velkin-') && !ends.has(name) && at(name) > change);
      const steps = Object.fromEntries(names.sort((a, b) => at(a) - at(b)).map((name) => [name.slice(7), at(name) - change]));
      if (performance.getEntriesByName('velkin-painted').length !== n + 1) throw new Error('more than one run');
      if (document.querySelectorAll('#map-table tbody tr').length === 0) throw new Error('no rows');
      return { done: done - change, painted: painted - change, steps, marks: { change, painted } };
    }, before);
    run.frames = seen ? framesOf(seen, run.marks.change, run.marks.painted) : null;
    return run;
  }

  async function floorRun(page, way) {
    await page.evaluate(installFloor, Boolean(folder));
    await page.evaluate((w) => { window.floorResult = null; window.floorArmed = w; }, way);
    if (inWorker(way)) {
      // Before the choice, so that a page that refuses workers has been
      // handed no files.
      const answer = await page.evaluate((k) => window.floorWorkers(k), Number(way.split(':')[2]));
      if (answer !== 'ready') throw Object.assign(new Error(`floor ${way}: the workers: ${answer}`), { refused: answer === 'refused' });
    }
    const { between } = await threadsDuring(async () => {
      await page.choose('#floor-pick', floorFolder, floorPaths);
      await page.waitFor(() => window.floorResult);
    });
    const { ms, sum, n, cancelled } = await page.evaluate(() => window.floorResult);
    if (args.threads && !cancelled) {
      const start = await page.evaluate(() => window.floorStart);
      console.log(`    CPU ms, floor ${way}: ${between(start, start + ms)}`);
    }
    if (cancelled) throw new Error(`floor ${way}: the choice made no change event`);
    if (sum !== expectedSum || n !== FILES) throw new Error(`floor ${way} read ${n} files, sum ${sum}`);
    return ms;
  }

  const load = () => loadavg().map((x) => x.toFixed(2)).join(' ');
  console.log(`${BROWSER} ${browser.version}, mode ${MODE}, ${MODE === 'save' || MODE === 'put' ? '' : `${FILES} files, `}${ROUNDS} rounds, load before ${load()}`);

  // A round's floors: the best read on the main thread, and the best of
  // all (workers' among them), each with its way.
  function roundFloors(times, round) {
    const best = (ways) => ways.reduce((a, b) => (times[b][round] < times[a][round] ? b : a));
    const [main, all] = [best(MAIN_FLOORS), best(FLOORS)];
    return { main, mainMs: times[main][round], all, allMs: times[all][round] };
  }
  const floorsText = (times, round, elsewhere = new Set()) => FLOORS.map((f) => `${f} ${times[f][round].toFixed(MODE === 'maps' ? 0 : 1)}` +
                                                                        (elsewhere.has(f) ? ' (in a bare page)' : '')).join(', ');
  const ratiosText = (run, { main, mainMs, all, allMs }) => `painted/best floor ${(run.painted / mainMs).toFixed(3)} ` +
    `(the best main-thread floor, ${main}); painted/best of all floors ${(run.painted / allMs).toFixed(3)} (${all})`;

  if (MODE === 'maps') {
    const pages = [];
    for (const page of PAGES) pages.push(await browser.open(page));
    const floorPage = await browser.open(pathToFileURL(blank).href);
    const kinds = [...PAGES.map((_, i) => pageName(i)), ...FLOORS];
    const times = Object.fromEntries(kinds.map((k) => [k, []]));
    for (let round = 0; round < ROUNDS; round++) {
      for (const kind of rotate(kinds, round)) {
        const page = kinds.indexOf(kind);
        times[kind].push(page < PAGES.length ? await pageRun(pages[page], undefined, { probe: true }) : await floorRun(floorPage, kind));
      }
      const floors = roundFloors(times, round);
      console.log(`round ${round + 1}: ${floorsText(times, round)} ms; best main-thread ${floors.main}, best of all ${floors.all}`);
      PAGES.forEach((_, i) => {
        const run = times[pageName(i)].at(-1);
        console.log(`${runText(pageName(i), run, 0)}; ${ratiosText(run, floors)}`);
        if (run.frames) console.log(`    ${framesText(run.frames)}`);
      });
    }
    report(times);
  } else if (MODE === 'first-drop') {
    // Each page's floor is read in that page, right after it: the best
    // floor of those is the round's. A page whose policy refuses workers
    // (the page before its work moved into one) has its workers' floor
    // read in a bare page opened for it, for the same files.
    const times = Object.fromEntries([...PAGES.map((_, i) => pageName(i)), ...FLOORS].map((k) => [k, []]));
    const elsewhere = new Set();
    for (let round = 0; round < ROUNDS; round++) {
      const floors = Object.fromEntries(FLOORS.map((f) => [f, []]));
      for (const i of rotate([...PAGES.keys()], round)) {
        const velkin = await browser.open(PAGES[i]);
        // The page has finished loading, as when a person gets to choose;
        // the probe sees its last 500 ms of that, for its frame.
        await sleep(500);
        if (PROBE) {
          await velkin.front();
          await velkin.evaluate(startProbe);
        }
        await sleep(500);
        times[pageName(i)].push(await pageRun(velkin, undefined, { probe: true }));
        for (const way of rotate(FLOORS, round)) {
          let floor = await floorRun(velkin, way).catch((error) => {
            if (error.refused) return null;
            throw error;
          });
          if (floor === null) {
            elsewhere.add(way);
            const bare = await browser.open(pathToFileURL(blank).href);
            floor = await floorRun(bare, way);
            await bare.close();
          }
          floors[way].push(floor);
        }
        await velkin.close();
      }
      for (const f of FLOORS) times[f].push(Math.min(...floors[f]));
      const best = roundFloors(times, round);
      console.log(`round ${round + 1}: ${floorsText(times, round, elsewhere)} ms; best main-thread ${best.main}, best of all ${best.all}`);
      PAGES.forEach((_, i) => {
        const run = times[pageName(i)].at(-1);
        console.log(runText(pageName(i), run, 1));
        console.log(`    ${firstDropText(run, best)}; ${ratiosText(run, best)}`);
        if (run.frames) console.log(`    ${framesText(run.frames)}`);
      });
    }
    if (elsewhere.size > 0) {
      console.log(`(${[...elsewhere].join(', ')}: read in a bare page, as the page's policy refuses workers)`);
    }
    report(times, { firstDrop: true });
  } else if (MODE === 'device') {
    // With --tiles=N, its gmapsupp.img is a map set of N tiles without
    // routing (3 subfiles a tile), in 256 KiB blocks, each TRE with its
    // bounds: the time to its tiles drawn, and the bytes read, too.
    if (args.tiles !== undefined) {
      await writeBigImage(join(maps, 'gmapsupp.img'), { tiles: Number(args.tiles), types: ['RGN', 'TRE', 'LBL'], exponent: 18,
                                                         size: 16 * 1024 ** 3 });
    }
    // The bytes read are counted by wrapping Blob's reads in the page's
    // window (countReads), which sees none of a worker's reads: per
    // --count-reads, they are counted (too) in a copy of the page whose
    // policy refuses workers.
    const copies = COUNT_READS === 'window' ? [] : await Promise.all(PAGES.map((page, i) => noWorkerCopy(page, i)));
    // One choice in a page loaded afresh: its run, the tiles drawn and the
    // bytes its window saw read.
    async function deviceRun(url) {
      const velkin = await browser.open(url);
      await sleep(1000);
      await velkin.evaluate(countReads);
      const run = await pageRun(velkin);
      await velkin.waitFor(() => performance.getEntriesByName('velkin-tiles').length > 0);
      Object.assign(run, await velkin.evaluate(() => ({
        tiles: performance.getEntriesByName('velkin-tiles').at(-1).startTime -
               performance.getEntriesByName('velkin-change').at(-1).startTime,
        read: window.bytesRead,
        outlines: document.querySelectorAll('#picture .tile').length,
      })));
      await velkin.close();
      return run;
    }
    const times = Object.fromEntries(PAGES.map((_, i) => [pageName(i), []]));
    for (let round = 0; round < ROUNDS; round++) {
      for (const i of rotate([...PAGES.keys()], round)) {
        const run = await deviceRun(PAGES[i]);
        run.windowRead = run.read;
        if (COUNT_READS === 'main-thread' || (COUNT_READS === 'auto' && run.read === 0)) {
          run.read = (await deviceRun(copies[i])).read;
          run.readIn = `counted in a copy whose policy refuses workers${run.windowRead === 0 ? ', as the window saw none read' : ''}`;
        }
        times[pageName(i)].push(run);
      }
      console.log(`round ${round + 1}:`);
      PAGES.forEach((_, i) => {
        const run = times[pageName(i)].at(-1);
        console.log(`${runText(pageName(i), run, 1)}; tiles drawn ${run.tiles.toFixed(1)} ms (${run.outlines} outlines); ` +
                    `${(run.read / 1024 ** 2).toFixed(2)} MiB read` +
                    (run.readIn ? ` (${run.readIn}; the window saw ${(run.windowRead / 1024 ** 2).toFixed(2)} MiB)` : ''));
        if (run.read === 0) {
          console.log(`    (no reads seen${run.readIn ? ' in the window nor in the copy' : ' in the window: --count-reads=main-thread counts them in a copy that refuses workers'})`);
        }
      });
    }
    PAGES.forEach((_, i) => {
      const runs = times[pageName(i)];
      console.log(`${pageName(i)}: done ${median(runs.map((t) => t.done)).toFixed(1)} ms, ` +
                  `painted ${median(runs.map((t) => t.painted)).toFixed(1)} ms (medians; ` +
                  `painted ${Math.min(...runs.map((t) => t.painted)).toFixed(1)} to ${Math.max(...runs.map((t) => t.painted)).toFixed(1)}), ` +
                  `tiles drawn ${median(runs.map((t) => t.tiles)).toFixed(1)} ms, ${(median(runs.map((t) => t.read)) / 1024 ** 2).toFixed(2)} MiB read`);
    });
  } else if (MODE === 'memory') {
    // N images whose directories are as long as the format allows: one
    // MPS and 65,534 tile subfiles, each of one 128 KiB block; or, with
    // --tiles=3400, as mkgmap's routable map set of 3,400 tiles: an MPS
    // and five subfiles a tile, 17,002 entries.
    const tiles = Number(args.tiles ?? 13_107);
    const subfiles = args.tiles === undefined ? 65_534 : 5 * tiles;
    const bigFolder = join(dir, 'Big');
    mkdirSync(bigFolder);
    const bigPaths = [];
    for (let i = 0; i < FILES; i++) {
      const path = join(bigFolder, `gmapsup${i}.img`);
      const { entries } = await writeBigImage(path, { tiles, subfiles });
      if (entries !== subfiles + 2) throw new Error(`${entries} directory entries`);
      bigPaths.push(path);
    }
    const tileText = `${count.format(tiles)} tiles`;
    const folders = [
      ['device folder', { folder: browser.folders ? maps : undefined, paths }, 0],
      [`${FILES} images of ${count.format(subfiles + 1)} entries after the header entry`, { folder: browser.folders ? bigFolder : undefined, paths: bigPaths }, FILES],
    ];
    const peaks = {};
    for (let round = 0; round < ROUNDS; round++) {
      for (const [name, chosen, images] of folders) {
        const velkin = await browser.open(PAGES[0]);
        await sleep(1000);
        const { result: run, cleared, before, rows } = await peaksDuring(() => pageRun(velkin, chosen));
        const shown = await velkin.evaluate(() => ({
          rows: [...document.querySelectorAll('#map-table tbody tr')].map((tr) => tr.textContent),
          damaged: [...document.querySelectorAll('#damaged-list li')].map((li) => li.textContent),
        }));
        if (shown.damaged.length > 0) throw new Error(`${name}: ${shown.damaged.join('; ')}`);
        if (images > 0 && shown.rows.filter((text) => text.includes(tileText)).length !== images) {
          throw new Error(`${name}: ${shown.rows.length} rows, not ${images} map sets of ${tileText}`);
        }
        await velkin.close();
        console.log(`round ${round + 1}, ${name}: painted ${run.painted.toFixed(0)} ms; ` +
                    `peak RSS (MiB, ${cleared ? 'VmHWM set back before the choice, and sampled' : 'sampled every 100 ms'}):`);
        for (const [pid, { kind, peak }] of rows) {
          console.log(`  ${kind} (${pid}): ${(before.get(pid) ?? 0).toFixed(0)} before, peak ${peak.toFixed(0)}`);
        }
        const most = rows[0][1].peak;
        peaks[name] = [...(peaks[name] ?? []), most];
      }
    }
    for (const [name] of folders) {
      const most = Math.max(...peaks[name]);
      console.log(`${name}: largest process peak ${most.toFixed(0)} MiB (goal: every process under 400 MiB)`);
    }
  } else if (MODE === 'put') {
    const top = join(dir, 'put', 'Garmin');
    mkdirSync(top, { recursive: true });
    const big = join(top, 'gmapsupp.img');
    await writeBigImage(big, { tiles: 3400 });
    writeFileSync(join(top, 'b.img'), readFileSync(join(root, 'testdata/garmin/build/b.img')));
    const chosen = { folder: browser.folders ? top : undefined, paths: [big, join(top, 'b.img')] };
    // Runs in the page: ticks every map set, and once the plan is shown
    // (the second tick's), window.planned holds the ms from that tick and
    // the bytes read meanwhile through Blob.arrayBuffer and stream().
    function tickAll() {
      window.planned = null;
      window.benchBytes = 0;
      const arrayBuffer = Blob.prototype.arrayBuffer;
      Blob.prototype.arrayBuffer = async function counted() {
        const bytes = await arrayBuffer.call(this);
        window.benchBytes += bytes.byteLength;
        return bytes;
      };
      const stream = Blob.prototype.stream;
      Blob.prototype.stream = function counted() {
        window.benchBytes += this.size;
        return stream.call(this);
      };
      const boxes = [...document.querySelectorAll('#device-list input')];
      const plan = document.getElementById('device-plan');
      boxes[0].click();
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (plan.textContent.endsWith('planning…') || document.getElementById('device-make').hidden) return;
        observer.disconnect();
        window.planned = { ms: performance.now() - start, bytes: window.benchBytes, text: plan.textContent };
        Blob.prototype.arrayBuffer = arrayBuffer;
        Blob.prototype.stream = stream;
      });
      observer.observe(document.getElementById('device'), { childList: true, subtree: true, characterData: true, attributes: true });
      for (const box of boxes.slice(1)) box.click();
    }
    // The page at `url` loaded afresh, the folder chosen, every map set
    // ticked: the page, its process, and the plan.
    async function planIn(url) {
      const velkin = await browser.open(url);
      await sleep(1000);
      const own = await pageProcess(velkin);
      const plain = rssOf(own.pid)?.rss ?? NaN;
      await pageRun(velkin, chosen);
      await velkin.evaluate(tickAll);
      await velkin.waitFor(() => window.planned);
      const planned = await velkin.evaluate(() => window.planned);
      if (!/^One image of 2 map sets: 3,401 tiles, 2\.2 GB\.$/.test(planned.text)) throw new Error(`the plan: ${planned.text}`);
      return { velkin, own, plain, planned };
    }
    // The window sees none of a worker's reads: per --count-reads, they
    // are counted in a copy of the page whose policy refuses workers.
    const copy = COUNT_READS === 'window' ? null : await noWorkerCopy(PAGES[0], 0);
    const runs = [];
    for (let round = 0; round < ROUNDS; round++) {
      const { velkin, own, plain, planned } = await planIn(PAGES[0]);
      const { result: saved, cleared, before, rows } = await peaksDuring(async () => {
        await velkin.evaluate(() => document.getElementById('device-make').click());
        await velkin.waitFor(() => document.querySelector('#device-result a.save-image'));
        return velkin.save('#device-result a.save-image');
      });
      const size = statSync(saved.path).size;
      await saved.remove?.();
      const page = rows.find(([pid]) => pid === own.pid)?.[1].peak ?? NaN;
      // The copy's reads are counted once the page's process is measured:
      // the copy may be opened in that process, and what it took stays in
      // the process's RSS after it closes (110 MiB in Firefox).
      await velkin.close();
      if (COUNT_READS === 'main-thread' || (COUNT_READS === 'auto' && planned.bytes === 0)) {
        const counted = await planIn(copy);
        await counted.velkin.close();
        console.log(`  (the plan's reads counted in a copy whose policy refuses workers: ${counted.planned.bytes} bytes; the window saw ${planned.bytes})`);
        planned.bytes = counted.planned.bytes;
      }
      const other = rows.find(([pid]) => pid !== own.pid);
      runs.push({ plan: planned.ms, bytes: planned.bytes, save: saved.ms, page, plain, other: other?.[1] });
      console.log(`round ${round + 1} (load ${loadavg()[0].toFixed(2)}): planned in ${planned.ms.toFixed(0)} ms, ` +
                  `${planned.bytes} bytes read; made and saved (${size} bytes) in ${saved.ms} ms; peak RSS (MiB, ` +
                  `${cleared ? 'VmHWM set back before the click, and sampled' : 'sampled every 100 ms'}):`);
      for (const [pid, { kind, peak }] of rows) {
        console.log(`    ${kind} (${pid})${pid === own.pid ? `, the page's (${plain.toFixed(0)} with the page alone)` : ''}: ` +
                    `${(before.get(pid) ?? 0).toFixed(0)} before, peak ${peak.toFixed(0)}`);
      }
    }
    const range = (values, digits = 0) => `${median(values).toFixed(digits)} (${values.map((v) => v.toFixed(digits)).join(', ')})`;
    console.log(`\nmedians: planned in ${range(runs.map((r) => r.plan))} ms (goal: under 1 s), read ${range(runs.map((r) => r.bytes / 2 ** 20), 1)} MiB ` +
                `(goal: under 32); saved in ${range(runs.map((r) => r.save))} ms; the page's process peak ${range(runs.map((r) => r.page))} MiB, ` +
                `${range(runs.map((r) => r.page / r.plain), 2)} times its RSS with the page alone (goals: under 256, and 2); ` +
                `largest other: ${runs.map((r) => `${r.other?.kind} ${r.other?.peak.toFixed(0)}`).join(', ')} MiB`);
  } else if (MODE === 'save') {
    // A computer's Topo Alps (mkgmap's 1234-1 build) and a device's Garmin
    // folder: gmapsupp.img holds Topo Alps, its bytes at its start and the
    // file made `gib` GiB with holes (its directory and blocks lie in its
    // first 14 KiB), and gmapsupp1.img holds Topo Alps and Topo Alps
    // Winter (1234/2): the clash.
    const fixture = (path) => readFileSync(join(root, 'testdata/garmin', path));
    const GIB = 1024 ** 3;
    function makeSaveFolder(gib) {
      const top = join(dir, `save-${gib}`, 'Maps');
      const files = {
        'Computer/Topo Alps/osmmap.tdb': fixture('changed/1234-1.tdb'),
        'Computer/Topo Alps/osmmap.mdx': fixture('changed/1234-1.mdx'),
        'Computer/Topo Alps/styles.typ': fixture('changed/1234-1.typ'),
        'Garmin/gmapsupp.img': fixture('changed/1234-1.img'),
        'Garmin/gmapsupp1.img': fixture('img/two-products.img'),
      };
      for (const [path, bytes] of Object.entries(files)) {
        mkdirSync(dirname(join(top, path)), { recursive: true });
        writeFileSync(join(top, path), bytes);
      }
      truncateSync(join(top, 'Garmin/gmapsupp.img'), gib * GIB);
      return { folder: browser.folders ? top : undefined, paths: Object.keys(files).map((path) => join(top, path)) };
    }
    const sizes = [4, 16].map((gib) => ({ gib, chosen: makeSaveFolder(gib) }));
    // What the copy of the 4 GiB image must start with: mkgmap's build
    // with 4321, whole (its first KiB, the goal, among it).
    const oracle = fixture('changed/4321-1.img');

    // Runs in the page: presses its "Make the copies" (the form open, the
    // ID typed) and, once the list of copies is in the DOM, waits for the
    // next frame; window.pressed then holds both times from the press, the
    // bytes read meanwhile through Blob.arrayBuffer (how the writers read;
    // any other read, through stream(), text() or a FileReader, is counted
    // apart) and what the list says.
    function pressMake() {
      const form = [...document.querySelectorAll('.resolve-form')].find((f) => !f.hidden);
      const box = form.querySelector('.copies');
      if (!window.benchReads) {
        window.benchReads = { bytes: 0, reads: 0, otherReads: 0 };
        const arrayBuffer = Blob.prototype.arrayBuffer;
        Blob.prototype.arrayBuffer = function counted() {
          window.benchReads.bytes += this.size;
          window.benchReads.reads += 1;
          return arrayBuffer.call(this);
        };
        for (const [proto, names] of [[Blob.prototype, ['stream', 'text', 'bytes']],
                                      [FileReader.prototype, ['readAsArrayBuffer', 'readAsText', 'readAsDataURL', 'readAsBinaryString']]]) {
          for (const name of names.filter((n) => typeof proto[n] === 'function')) {
            const own = proto[name];
            proto[name] = function counted(...rest) {
              window.benchReads.otherReads += 1;
              return own.apply(this, rest);
            };
          }
        }
      }
      Object.assign(window.benchReads, { bytes: 0, reads: 0, otherReads: 0 });
      window.pressed = null;
      let start;
      const observer = new MutationObserver(() => {
        if (!box.querySelector('.copy-list')) return;
        const listed = performance.now();
        observer.disconnect();
        const read = { ...window.benchReads };
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            window.pressed = {
              listed: listed - start, painted: performance.now() - start, ...read,
              why: form.querySelector('.why').textContent,
              saves: [...box.querySelectorAll('a.save-copy')].map((a) => a.dataset.path),
            };
          };
          channel.port2.postMessage(null);
        });
      });
      observer.observe(box, { childList: true });
      start = performance.now();
      form.querySelector('button[type=submit]').click();
    }
    async function press(page) {
      await page.evaluate(pressMake);
      await page.waitFor(() => window.pressed);
      const pressed = await page.evaluate(() => window.pressed);
      if (!pressed.why.startsWith('5 copies are ready with family ID 4321 (E1 10)') || pressed.saves.length !== 5) {
        throw new Error(`the copies: ${pressed.why} ${JSON.stringify(pressed.saves)}`);
      }
      if (pressed.otherReads > 0) console.log(`  (${pressed.otherReads} reads other than arrayBuffer, not counted in bytes)`);
      return pressed;
    }
    // The saved copy: its size, and its bytes at its start and in two
    // places past mkgmap's (which must be holes, read as zeros), read in
    // pieces of 1 MiB at most.
    function checkCopy(path, size) {
      const got = statSync(path).size;
      if (got !== size) throw new Error(`the copy is ${got} bytes, not ${size}`);
      const fd = openSync(path, 'r');
      try {
        const at = (offset, length) => {
          const bytes = Buffer.alloc(length);
          readSync(fd, bytes, 0, length, offset);
          return bytes;
        };
        const firstKib = at(0, 1024).equals(oracle.subarray(0, 1024));
        const whole = at(0, oracle.length).equals(oracle);
        const zero = (bytes) => bytes.every((b) => b === 0);
        const holes = zero(at(oracle.length, 1 << 20)) && zero(at(size / 2, 1 << 20)) && zero(at(size - (1 << 20), 1 << 20));
        if (!firstKib) throw new Error('the copy\'s first KiB differs from mkgmap\'s build with 4321');
        return { firstKib, whole, holes };
      } finally {
        closeSync(fd);
      }
    }

    // The page at `url` loaded afresh, `chosen` given, Topo Alps given
    // 4321, and "Make the copies" pressed twice.
    async function copiesIn(url, chosen) {
      const velkin = await browser.open(url);
      await sleep(1000);
      const own = await pageProcess(velkin);
      const drop = await pageRun(velkin, chosen);
      const clashes = await velkin.evaluate(() => [...document.querySelectorAll('#clash-list .clash h3')].map((h) => h.textContent));
      if (clashes.join() !== 'Family ID 1234 (D2 04): 2 maps') throw new Error(`clashes: ${clashes.join('; ')}`);
      await velkin.evaluate(() => {
        const label = 'Give Topo Alps, product 1, a family ID of its own';
        const button = [...document.querySelectorAll('button.give')].find((b) => b.textContent === label);
        if (!button) throw new Error(`no button ${label}`);
        button.click();
        const input = [...document.querySelectorAll('.resolve-form')].find((f) => !f.hidden).querySelector('input');
        input.value = '4321';
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await sleep(500);
      const first = await press(velkin);
      await sleep(500);
      const second = await press(velkin);
      return { velkin, own, drop, first, second };
    }
    // The window sees none of a worker's reads: per --count-reads, they
    // are counted in a copy of the page whose policy refuses workers.
    const copy = COUNT_READS === 'window' ? null : await noWorkerCopy(PAGES[0], 0);
    const runs = Object.fromEntries(sizes.map(({ gib }) => [gib, []]));
    for (let round = 0; round < ROUNDS; round++) {
      for (const { gib, chosen } of rotate(sizes, round)) {
        const { velkin, own, drop, first, second } = await copiesIn(PAGES[0], chosen);
        const run = { load: loadavg()[0], drop: drop.painted, first, second };
        if (gib === 4) {
          const image = first.saves.find((path) => /(^|\/)gmapsupp\.img$/.test(path));
          const { result: saved, cleared, before, rows } = await peaksDuring(() => velkin.save(`a.save-copy[data-path="${image}"]`));
          try {
            if (saved.name !== 'gmapsupp.img') throw new Error(`the download is named ${saved.name}`);
            run.check = checkCopy(saved.path, gib * GIB);
          } finally {
            await saved.remove();
          }
          run.save = saved.ms;
          run.page = { kind: own.kind, before: before.get(own.pid) ?? 0, peak: rows.find(([pid]) => pid === own.pid)?.[1].peak ?? NaN };
          const others = rows.filter(([pid]) => pid !== own.pid);
          run.other = { kind: others[0][1].kind, before: before.get(others[0][0]) ?? 0, peak: others[0][1].peak };
          console.log(`  saved gmapsupp.img (${gib} GiB) in ${saved.ms} ms; size right, first KiB as mkgmap's 4321-1.img` +
                      `${run.check.whole ? ', and all of its 13,824 bytes' : ' (but not all of its bytes)'}` +
                      `${run.check.holes ? ', zeros after them' : ', NOT zeros after them'}; ` +
                      `peak RSS (MiB, ${cleared ? 'VmHWM set back before the click, and sampled' : 'sampled every 100 ms'}):`);
          for (const [pid, { kind, peak }] of rows) {
            console.log(`    ${kind} (${pid})${pid === own.pid ? ', the page\'s' : ''}: ${(before.get(pid) ?? 0).toFixed(0)} before, peak ${peak.toFixed(0)}`);
          }
        }
        // The copy's reads are counted once the page's process is measured
        // (see put).
        await velkin.close();
        if (COUNT_READS === 'main-thread' || (COUNT_READS === 'auto' && first.bytes === 0)) {
          const counted = await copiesIn(copy, chosen);
          await counted.velkin.close();
          console.log(`  (the copies' reads counted in a copy of the page whose policy refuses workers: ${counted.first.bytes} ` +
                      `and ${counted.second.bytes} bytes; the window saw ${first.bytes} and ${second.bytes})`);
          Object.assign(first, { bytes: counted.first.bytes, reads: counted.first.reads });
          Object.assign(second, { bytes: counted.second.bytes, reads: counted.second.reads });
        }
        console.log(`round ${round + 1}, ${gib} GiB image (load ${run.load.toFixed(2)}): choice painted ${drop.painted.toFixed(0)} ms; ` +
                    `Make the copies: listed ${first.listed.toFixed(1)} ms, painted ${first.painted.toFixed(1)} ms, ` +
                    `${first.reads} reads of ${first.bytes} bytes; ` +
                    `again: listed ${second.listed.toFixed(1)} ms, painted ${second.painted.toFixed(1)} ms, ${second.reads} reads of ${second.bytes} bytes`);
        runs[gib].push(run);
      }
    }
    const range = (values, digits = 0) => `${median(values).toFixed(digits)} (${values.map((v) => v.toFixed(digits)).join(', ')})`;
    console.log('\nmedians (each round):');
    for (const { gib } of sizes) {
      const rs = runs[gib];
      console.log(`${gib} GiB image: Make the copies, listed ${range(rs.map((r) => r.first.listed))} ms, ` +
                  `painted ${range(rs.map((r) => r.first.painted))} ms; again, listed ${range(rs.map((r) => r.second.listed))} ms, ` +
                  `painted ${range(rs.map((r) => r.second.painted))} ms; read ${range(rs.map((r) => r.first.bytes))} bytes ` +
                  '(goal: within a second)');
    }
    const saves = runs[4];
    console.log(`4 GiB copy saved in ${range(saves.map((r) => r.save))} ms; ` +
                `${saves[0].page.kind}, the page's, before ${range(saves.map((r) => r.page.before))}, ` +
                `peak ${range(saves.map((r) => r.page.peak))} MiB (goal: under 256); ` +
                `largest other: ${saves.map((r) => `${r.other.kind} ${r.other.before.toFixed(0)} → ${r.other.peak.toFixed(0)}`).join(', ')} MiB`);
  } else {
    const velkin = await browser.open(PAGES[0]);
    await sleep(1000);
    const before = pageRss(browser.processes);
    let peak = before;
    const sampler = setInterval(() => { peak = Math.max(peak, pageRss(browser.processes)); }, 100);
    const wall = Date.now();
    const run = await pageRun(velkin);
    clearInterval(sampler);
    const after = pageRss(browser.processes);
    const heap = await velkin.heapUsed();
    console.log(`page: done ${run.done.toFixed(0)} ms, painted ${run.painted.toFixed(0)} ms ` +
                `(${Date.now() - wall} ms with the choosing)`);
    console.log(`page process RSS: ${before.toFixed(0)} MiB before, peak ${peak.toFixed(0)} MiB, ` +
                `${after.toFixed(0)} MiB after` + (heap ? `; JS heap used ${(heap / 2 ** 20).toFixed(0)} MiB` : ''));
    const floorPage = await browser.open(pathToFileURL(blank).href);
    const floor = await floorRun(floorPage, FLOORS[0]);
    console.log(`floor (${FLOORS[0]}, bare page): ${floor.toFixed(0)} ms; ` +
                `painted/floor ${(run.painted / floor).toFixed(3)}`);
  }
  console.log(`load after ${load()}`);

  // Medians over the rounds, and the median of the ratios within a round
  // (runs in one round are close in time, so their ratio drifts less).
  function report(times, { firstDrop = false } = {}) {
    const rounds = times[FLOORS[0]].map((_, round) => roundFloors(times, round));
    const best = MAIN_FLOORS.reduce((a, b) => (median(times[a]) <= median(times[b]) ? a : b));
    const bestMs = median(times[best]);
    console.log(`\n| what | median ms | ÷ best main-thread floor (${best}) median | within a round ÷ its best main-thread floor, median | ` +
                'within a round ÷ its best of all floors, median |');
    console.log('|---|---:|---:|---:|---:|');
    PAGES.forEach((_, i) => {
      const runs = times[pageName(i)];
      const within = (key, floor) => median(runs.map((t, round) => t[key] / rounds[round][floor])).toFixed(3);
      for (const key of ['done', 'painted']) {
        const m = median(runs.map((t) => t[key]));
        console.log(`| ${pageName(i)}, ${key} | ${m.toFixed(1)} | ${(m / bestMs).toFixed(3)} | ${within(key, 'mainMs')} | ${within(key, 'allMs')} |`);
      }
    });
    for (const f of FLOORS) {
      const m = median(times[f]);
      console.log(`| floor ${f}${inWorker(f) ? ' (in workers)' : ''} | ${m.toFixed(1)} | ${(m / bestMs).toFixed(3)} | | |`);
    }
    const list = (values, digits) => `${values.map((v) => num(v, digits)).join(', ')}; median ${num(median(values.filter(Number.isFinite)), digits)}`;
    PAGES.forEach((_, i) => {
      const runs = times[pageName(i)];
      const name = pageName(i);
      console.log(`\n${name}, painted ÷ the round's best main-thread floor, by round: ${list(runs.map((t, r) => t.painted / rounds[r].mainMs), 3)}`);
      console.log(`${name}, painted ÷ the round's best of all floors, by round: ${list(runs.map((t, r) => t.painted / rounds[r].allMs), 3)}`);
      for (const f of WORKER_FLOORS) {
        console.log(`${name}, painted ÷ ${f} (in workers), by round: ${list(runs.map((t, r) => t.painted / times[f][r]), 3)}`);
      }
      if (runs[0].frames) {
        console.log(`${name}, longest gap between frames from the change to the paint (the first frame after the change on), ` +
                    `ms, by round: ${list(runs.map((t) => t.frames.gap), 1)}` +
                    (runs.some((t) => t.frames.frames < 2) ? ' (n/a: a round with one frame after the change, so no gap; not in the median)' : ''));
        console.log(`${name}, the first frame after the change, ms from it, by round: ${list(runs.map((t) => t.frames.first), 1)}`);
        if (runs[0].frames.longTask === null) {
          console.log(`${name}, longest main-thread long task: n/a (this engine reports no longtask entries)`);
        } else {
          console.log(`${name}, longest main-thread long task begun after the change and before the paint, ms, by round: ` +
                      `${list(runs.map((t) => t.frames.longTask), 0)} (0: none over 50 ms)`);
          console.log(`${name}, the long task the change came in (the files handed over, the page's change handler), ms, by round: ` +
                      `${list(runs.map((t) => t.frames.changeTask), 0)} (0: under 50 ms)`);
        }
      }
      if (firstDrop) {
        const goals = runs.map((t, r) => firstDropGoal(t, rounds[r]));
        const painted = median(runs.map((t) => t.painted));
        const goal = median(goals.map((g) => g.goal));
        console.log(`${name}, first drop of ${FILES}: painted ${painted.toFixed(1)} ms, floor ${median(rounds.map((r) => r.mainMs)).toFixed(1)} ms ` +
                    `(the round's best main-thread floor), frame ${median(goals.map((g) => g.frame)).toFixed(1)} ms ` +
                    `(${goals[0].measured ? "the probe's median frame interval" : '60 Hz: no probe'}), floor + 2 frames ${goal.toFixed(1)} ms ` +
                    `(medians): ${painted <= goal ? 'within' : 'not within'}; within in ${goals.filter((g) => g.within).length} of ${runs.length} rounds`);
      }
    });
  }
} finally {
  await browser.close();
  await removeTempDir(dir);
}
