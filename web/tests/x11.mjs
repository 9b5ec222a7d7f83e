// A desktop of the tests' own for real drags: an Xvfb display, a window to
// drag files from (drag-source.py), xdotool's pointer to drag them as a
// person does, and each engine's browser shown on that display. The table's
// WebKit (engines.mjs), which has no headless mode, gets its display here too.
// No window manager: every window is placed where it is asked to be.
import { execFile, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { rmSync } from 'node:fs';
import { access, constants, mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { FIREFOX, FIREFOX_ENV, FIREFOX_PREFS, launchBrowser, within } from './browser.mjs';

export { within };

const DRAG_SOURCE = fileURLToPath(new URL('drag-source.py', import.meta.url));
// Debian's Python, which has python3-gi: a version manager's python3 may
// come first on PATH.
const PYTHON = '/usr/bin/python3';
const WEBKIT_DRIVER = '/usr/bin/WebKitWebDriver';

// Every wait is bounded: a hang costs seconds.
const START_TIMEOUT = 30_000;
const COMMAND_TIMEOUT = 10_000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ------------------------------------------------------------- processes

// What start() started and has not seen end. Each is killed, with all it
// started, if node exits first (a test that threw or timed out, ^C, the
// test runner's SIGTERM), so that no Xvfb, driver or browser outlives a run.
const running = new Set();
// The displays' folders (cookie, MiniBrowser's home), removed then too.
const folders = new Set();

function killAll() {
  for (const child of running) {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
}
process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    killAll();
    process.exit(128 + ({ SIGHUP: 1, SIGINT: 2, SIGTERM: 15 })[signal]);
  });
}

// Starts `command` as the leader of a process group of its own, so that
// stopping it stops what it started too.
function start(command, args, options = {}) {
  const child = spawn(command, args, { detached: true, ...options });
  running.add(child);
  child.once('exit', () => running.delete(child));
  child.once('error', () => running.delete(child));
  return child;
}

// Whether any process is left in process group `group`.
function groupAlive(group) {
  try {
    process.kill(-group, 0);
    return true;
  } catch {
    return false;
  }
}

// Ends a child of start() and all it started (a browser's own helper
// processes outlive their parent for a while): SIGTERM, then SIGKILL if
// any lingers. Returns once the whole group is gone, so that their files
// can be removed.
async function stop(child, grace = 3_000) {
  if (!child || !running.has(child)) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try { process.kill(-child.pid, 'SIGTERM'); } catch { return; }
  const until = Date.now() + grace;
  while (groupAlive(child.pid) && Date.now() < until) await sleep(20);
  try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
  await exited;
  const killedBy = Date.now() + COMMAND_TIMEOUT;
  while (groupAlive(child.pid)) {
    if (Date.now() > killedBy) throw new Error(`process group ${child.pid} still there after SIGKILL`);
    await sleep(20);
  }
}

function exitOf(child, what, log) {
  return new Promise((_, reject) => {
    child.once('error', (error) => reject(new Error(`${what}: ${error.message}`)));
    child.once('exit', (code, signal) => reject(new Error(`${what} ended (${code ?? signal}): ${log()}`)));
  });
}

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, timeout: COMMAND_TIMEOUT, killSignal: 'SIGKILL' }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command} ${args.join(' ')}: ${error.message}${stderr ? `\n${stderr}` : ''}`));
      else resolve(stdout);
    });
  });
}

// The lines of a child's output as they come, and a wait for one of them.
function lines(stream) {
  const seen = [];
  const waiting = new Set();
  createInterface({ input: stream }).on('line', (line) => {
    seen.push(line);
    for (const waiter of waiting) waiter(line);
  });
  return {
    seen,
    next(match) {
      return new Promise((resolve) => {
        const waiter = (line) => {
          const got = match(line);
          if (got) {
            waiting.delete(waiter);
            resolve(got);
          }
        };
        waiting.add(waiter);
      });
    },
  };
}

// ---------------------------------------------------------------- display

// An Xvfb display of its own, on a free number that Xvfb picks, open only
// to holders of a fresh cookie. Returns { display, env, dir, xdotool(),
// screenshot(), stop() }; env is what a program needs to show itself there.
// -noreset: by default the server resets when its last client leaves, and
// drops any client still connecting then; a MiniBrowser starting as the
// last one quits would lose its display, and WebKitWebDriver never answers
// a session whose browser ended before it connected.
export async function startX({ width = 1400, height = 900 } = {}) {
  const dir = await mkdtemp(join(tmpdir(), 'velkin-x11-'));
  folders.add(dir);
  const auth = join(dir, 'Xauthority');
  const cookie = randomBytes(16).toString('hex');
  let xvfb;
  let display;
  try {
    // The server takes every cookie in its file, whatever display it names;
    // clients look theirs up by number, added once Xvfb has picked one.
    await writeFile(auth, '');
    await run('xauth', ['-q', '-f', auth, 'add', ':0', '.', cookie]);
    xvfb = start('Xvfb', ['-displayfd', '3', '-auth', auth, '-nolisten', 'tcp', '-noreset',
                          '-screen', '0', `${width}x${height}x24`],
                 { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let log = '';
    xvfb.stderr.on('data', (chunk) => { log += chunk; });
    const number = await within(Promise.race([
      lines(xvfb.stdio[3]).next((line) => /^\d+$/.test(line) && line),
      exitOf(xvfb, 'Xvfb', () => log),
    ]), START_TIMEOUT, 'Xvfb');
    display = `:${number}`;
    await run('xauth', ['-q', '-f', auth, 'add', display, '.', cookie]);
  } catch (error) {
    await stop(xvfb);
    await rm(dir, { recursive: true, force: true });
    folders.delete(dir);
    throw error;
  }
  // Programs must find this display and nothing of a desktop's: no
  // Wayland, no session bus, no accessibility bus.
  const env = { ...process.env, DISPLAY: display, XAUTHORITY: auth, GDK_BACKEND: 'x11',
                MOZ_ENABLE_WAYLAND: '0', NO_AT_BRIDGE: '1', GTK_A11Y: 'none' };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return {
    display,
    env,
    dir,
    width,
    height,
    xdotool: (...args) => run('xdotool', args.map(String), env),
    // The whole screen as a PNG: what a person would see.
    screenshot: (out) => run(PYTHON, [DRAG_SOURCE, '--screenshot', out], env),
    async stop() {
      await stop(xvfb);
      await rm(dir, { recursive: true, force: true });
      folders.delete(dir);
    },
  };
}

// ------------------------------------------------------------------- drag

// The window that `paths` are dragged from, placed at `at` ({ x, y, width,
// height }). Resolves once it is on screen, with where it is and `events`:
// what it has said since ("begin", "get text/uri-list", "end", "failed ..."),
// to show what a drag did.
export async function startDragSource(x, paths, at) {
  const child = start(PYTHON, [DRAG_SOURCE, '--at', [at.x, at.y, at.width, at.height].join(','), ...paths],
                      { env: x.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const said = lines(child.stdout);
  let where;
  try {
    where = await within(Promise.race([
      said.next((line) => {
        const m = /^ready (\d+) (\d+) (\d+) (\d+)$/.exec(line);
        return m && { x: +m[1], y: +m[2], width: +m[3], height: +m[4] };
      }),
      exitOf(child, 'the drag source', () => log),
    ]), START_TIMEOUT, 'the drag source');
  } catch (error) {
    await stop(child);
    throw error;
  }
  const ended = said.next((line) => line === 'end');
  return {
    ...where,
    events: () => said.seen.filter((line) => !line.startsWith('ready ')),
    // The drag is over for the source once it says "end": the target has
    // taken the data and said it is done, or refused, or the toolkit gave
    // up waiting. Stopping the source before then can lose the drop.
    ended: (ms = COMMAND_TIMEOUT) => within(ended, ms, 'the end of the drag, as its source sees it'),
    stop: () => stop(child),
  };
}

// Drags from the middle of `source` to (toX, toY) as a hand does: press,
// move off a few pixels at a time (the toolkit starts a drag past its
// threshold), cross to the target in steps, hover there with small moves
// (X drag and drop needs motion over the target, and the browser answers
// each with whether it takes the drop), then release.
export async function drag(x, source, toX, toY) {
  const fromX = source.x + Math.round(source.width / 2);
  const fromY = source.y + Math.round(source.height / 2);
  const path = [];
  for (let i = 1; i <= 4; i++) path.push([fromX - 5 * i, fromY]);
  const startX = fromX - 20;
  for (let i = 1; i <= 8; i++) {
    path.push([Math.round(startX + (toX - startX) * i / 8), Math.round(fromY + (toY - fromY) * i / 8)]);
  }
  for (let i = 1; i <= 6; i++) path.push([toX + (i % 2 ? 3 : -3), toY + i]);
  const moves = path.flatMap(([px, py]) => ['mousemove', px, py, 'sleep', '0.06']);
  await x.xdotool('mousemove', fromX, fromY, 'sleep', '0.1', 'mousedown', '1', 'sleep', '0.1',
                  ...moves, 'sleep', '0.3', 'mouseup', '1');
}

// The middle of a browser's page in screen coordinates. With no window
// manager the window has no frame, and all that the browser draws around
// the page (tabs, address bar, toolbar) is above it.
export async function pageCentre(browser) {
  const w = await browser.evaluate(() => ({
    x: screenX, y: screenY, outer: outerHeight, inner: innerHeight, width: innerWidth,
  }));
  return { x: w.x + Math.round(w.width / 2), y: w.y + (w.outer - w.inner) + Math.round(w.inner / 2) };
}

// --------------------------------------------------------------- browsers

// Each browser is shown on `x`'s display with its window at (at.x, at.y),
// at.width × at.height, and is driven through one small interface:
// goto(url); evaluate(fn, arg), fn's value (awaited) in the page; url();
// close().
function evaluator(call) {
  return (fn, arg) => call(`(${fn})(${arg === undefined ? '' : JSON.stringify(arg)})`);
}

export async function launchChromium(x, at) {
  const browser = await launchBrowser({
    headless: false,
    env: x.env,
    timeout: START_TIMEOUT,
    args: ['--ozone-platform=x11', `--window-position=${at.x},${at.y}`, `--window-size=${at.width},${at.height}`],
  });
  try {
    const context = await browser.newContext({ viewport: null, colorScheme: 'light' });
    context.setDefaultTimeout(COMMAND_TIMEOUT);
    const page = await context.newPage();
    return {
      goto: (url) => page.goto(url, { waitUntil: 'load', timeout: COMMAND_TIMEOUT }),
      evaluate: evaluator((expression) => page.evaluate(expression)),
      url: () => page.url(),
      close: () => within(browser.close(), COMMAND_TIMEOUT, 'closing Chromium'),
    };
  } catch (error) {
    await browser.close().catch(() => {});
    throw error;
  }
}

// Firefox ESR through puppeteer-core over WebDriver BiDi.
export async function launchFirefox(x, at) {
  const { default: puppeteer } = await import('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    headless: false,
    env: { ...x.env, ...FIREFOX_ENV },
    timeout: START_TIMEOUT,
    protocolTimeout: COMMAND_TIMEOUT * 2,
    defaultViewport: null,
    extraPrefsFirefox: FIREFOX_PREFS,
    args: ['--width', String(at.width), '--height', String(at.height)],
  });
  try {
    const [page] = await browser.pages();
    page.setDefaultTimeout(COMMAND_TIMEOUT);
    // Firefox takes a size but no position on its command line.
    await placeWindows(x, browser.process().pid, at);
    return {
      goto: (url) => page.goto(url, { waitUntil: 'load', timeout: COMMAND_TIMEOUT }),
      evaluate: evaluator((expression) => page.evaluate(expression)),
      url: () => page.url(),
      close: () => within(browser.close(), COMMAND_TIMEOUT, 'closing Firefox')
        .catch((error) => { browser.process()?.kill('SIGKILL'); throw error; }),
    };
  } catch (error) {
    browser.process()?.kill('SIGKILL');
    throw error;
  }
}

// WebKitGTK: WebKitWebDriver, started here so that it and every
// MiniBrowser it starts on display `x` (MiniBrowser has no headless mode)
// die with the run. MiniBrowser keeps caches and settings under HOME: a
// folder of its own, removed with the display's once they have all ended.
// Returns { session(), stop() }: session() starts a MiniBrowser.
export async function startWebKitDriver(x) {
  const { Builder } = await import('selenium-webdriver');
  const binary = await miniBrowser();
  const home = join(x.dir, 'webkit-home');
  await mkdir(home, { recursive: true });
  const port = await freePort();
  const driverProcess = start(WEBKIT_DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...x.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache'),
           XDG_DATA_HOME: join(home, 'data') },
  });
  let log = '';
  driverProcess.stderr.on('data', (chunk) => { log += chunk; });
  const server = `http://127.0.0.1:${port}`;
  try {
    await Promise.race([waitForDriver(server, START_TIMEOUT), exitOf(driverProcess, 'WebKitWebDriver', () => log)]);
  } catch (error) {
    await stop(driverProcess);
    throw error;
  }
  return {
    session: () => new Builder().usingServer(server).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary, args: ['--automation'] },
    }).build(),
    stop: () => stop(driverProcess),
  };
}

// MiniBrowser on display `x`, its window at `at`, for a real drag.
export async function launchWebKit(x, at) {
  const webDriver = await startWebKitDriver(x);
  let driver;
  try {
    driver = await within(webDriver.session(), START_TIMEOUT, 'a MiniBrowser session');
    await driver.manage().setTimeouts({ script: COMMAND_TIMEOUT, pageLoad: COMMAND_TIMEOUT, implicit: 0 });
    await driver.manage().window().setRect({ x: at.x, y: at.y, width: at.width, height: at.height });
  } catch (error) {
    await driver?.quit().catch(() => {});
    await webDriver.stop();
    throw error;
  }
  return {
    goto: (url) => driver.get(url),
    // WebDriver waits for a promise that the script returns.
    evaluate: evaluator((expression) => driver.executeScript(`return ${expression};`)),
    url: () => driver.getCurrentUrl(),
    async close() {
      try {
        await within(driver.quit(), COMMAND_TIMEOUT, 'closing MiniBrowser');
      } finally {
        await webDriver.stop();
      }
    },
  };
}

// Debian puts it under the architecture's library folder, for the API
// version it was built for.
export async function miniBrowser() {
  for (const arch of await readdir('/usr/lib')) {
    for (const api of ['webkit2gtk-4.1', 'webkit2gtk-4.0']) {
      const path = join('/usr/lib', arch, api, 'MiniBrowser');
      if (await access(path, constants.X_OK).then(() => true, () => false)) return path;
    }
  }
  throw new Error('no MiniBrowser under /usr/lib/*/webkit2gtk-4.*: install webkit2gtk-driver');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(server, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const ready = await fetch(`${server}/status`, { signal: AbortSignal.timeout(1_000) })
      .then((response) => response.json()).then((status) => status.value?.ready, () => false);
    if (ready) return;
    await sleep(100);
  }
  throw new Error(`WebKitWebDriver: not ready within ${ms} ms`);
}

// Moves and sizes the shown top-level windows of process `pid`: with no
// window manager, nothing else would.
async function placeWindows(x, pid, at) {
  let windows = [];
  const until = Date.now() + COMMAND_TIMEOUT;
  while (windows.length === 0) {
    windows = (await x.xdotool('search', '--onlyvisible', '--pid', pid).catch(() => '')).split('\n').filter(Boolean);
    if (windows.length > 0) break;
    if (Date.now() > until) throw new Error(`no window of process ${pid} on ${x.display}`);
    await sleep(100);
  }
  for (const id of windows) {
    await x.xdotool('windowsize', id, at.width, at.height);
    await x.xdotool('windowmove', id, at.x, at.y);
  }
}
