// The page's tests in three browser engines, all Debian's own, none
// downloaded: Chromium through playwright-core, Firefox ESR through
// puppeteer-core over WebDriver BiDi, WebKitGTK's MiniBrowser through
// selenium-webdriver and WebKitWebDriver. One small interface over the
// three: launch(name) gives an engine, engine.open() a fresh page.
import { chown, mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import {
  FIREFOX, FIREFOX_ENV, FIREFOX_PREFS, launchBrowser, makeTempDir, removeTempDir, within,
} from './browser.mjs';
import { startWebKitDriver, startX } from './x11.mjs';

export { makeTempDir, removeTempDir };

export const ENGINE_NAMES = ['chromium', 'firefox', 'webkit'];

// What each driver cannot do in its engine, with the reason, found by
// trying: a test that needs it skips, saying why.
export const CANNOT = {
  chromium: {},
  firefox: {
    folder: "Firefox's WebDriver BiDi input.setFiles refuses a folder (NS_ERROR_FILE_IS_DIRECTORY), and " +
            'under the driver a real click on "Choose a folder" opens no file chooser (tried, with xdotool ' +
            'under Xvfb), so no test here can choose a folder',
    realDrop: 'WebDriver BiDi has no drop of files from disk; only Chromium\'s CDP makes one',
    dragWithin: "only Playwright's Chromium is driven through a drag within the page here; the script-made drags cover the page's side",
    accessibleName: "Firefox's WebDriver BiDi accessibility locator finds no <input type=file> by name, " +
                    'not even one with an aria-label (tried), and no driver here reads a computed name in Firefox',
  },
  webkit: {
    folder: 'WebKitWebDriver hands a folder to a webkitdirectory input as one file named after the folder, ' +
            'not the files in it, and under the driver a real click on "Choose a folder" opens no file ' +
            'chooser (tried, with xdotool under Xvfb)',
    save: 'MiniBrowser under WebKitWebDriver writes no download: "Save as .txt" cannot be read back',
    realDrop: 'WebDriver has no drop of files from disk; only Chromium\'s CDP makes one',
    dragWithin: "only Playwright's Chromium is driven through a drag within the page here; the script-made drags cover the page's side",
    requests: 'WebDriver does not report the requests a page makes',
    narrow: "MiniBrowser's window will not shrink below 447 px of page (tried), so there is no 360 px viewport",
  },
};

// Every driver call is bounded, so a hang costs seconds.
export const STEP_TIMEOUT = 5_000;
const LAUNCH_TIMEOUT = 60_000;
// How often a wait asks the page again: on a timer, not in the page's frame
// callbacks (the drivers' default), which a test may hold back, and which
// Firefox's driver takes from the page's own window.
const POLL_MS = 20;

// ---------------------------------------------------------------- Chromium

async function chromium({ executablePath } = {}) {
  const browser = await launchBrowser(executablePath ? { executablePath } : {});
  return {
    name: 'chromium',
    cannot: CANNOT.chromium,
    async open() {
      const context = await browser.newContext({ colorScheme: 'light', acceptDownloads: true });
      context.setDefaultTimeout(STEP_TIMEOUT);
      const requests = [];
      context.on('request', (request) => requests.push(request.url()));
      const page = await context.newPage();
      page.on('websocket', (socket) => requests.push(socket.url()));
      async function drop(data, point) {
        const cdp = await context.newCDPSession(page);
        for (const type of ['dragEnter', 'dragOver', 'drop']) {
          await within(cdp.send('Input.dispatchDragEvent', { type, ...point, data }), STEP_TIMEOUT, type);
        }
        await cdp.detach();
      }
      return {
        goto: (url) => page.goto(url, { waitUntil: 'load', timeout: STEP_TIMEOUT }),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        waitFor: (fn, arg, timeout) => page.waitForFunction(fn, arg, { timeout, polling: POLL_MS }).then(() => {}),
        setFiles: (selector, paths) => page.locator(selector).setInputFiles(paths),
        // Clicks `selector` and waits for its download: { name, bytes }, or
        // with { read: false } (a file of gigabytes) { name, path }, the
        // file unread; waiting up to `timeout` for it to be written.
        async save(selector, { read = true, timeout = STEP_TIMEOUT } = {}) {
          const [download] = await Promise.all([
            page.waitForEvent('download', { timeout: STEP_TIMEOUT }),
            page.locator(selector).click(),
          ]);
          const path = await within(download.path(), timeout, 'the download');
          return read ? { name: download.suggestedFilename(), bytes: await readFile(path) } : { name: download.suggestedFilename(), path };
        },
        // Clicks `selector`, which starts `count` downloads: each { name, bytes }.
        async saveMany(selector, count) {
          const downloads = [];
          const taken = new Promise((resolve) => {
            const onDownload = (download) => {
              downloads.push(download);
              if (downloads.length === count) {
                page.off('download', onDownload);
                resolve();
              }
            };
            page.on('download', onDownload);
          });
          await page.locator(selector).click();
          await within(taken, STEP_TIMEOUT, `${count} downloads`);
          return Promise.all(downloads.map(async (download) => ({
            name: download.suggestedFilename(),
            bytes: await readFile(await within(download.path(), STEP_TIMEOUT, 'a download')),
          })));
        },
        async named(role, name) {
          return page.getByRole(role, { name, exact: true }).getAttribute('id');
        },
        setViewport: (width, height) => page.setViewportSize({ width, height }),
        requests: () => [...requests],
        // A drop as the browser itself makes it from files on disk: the
        // same path a drag from a file manager takes, entries and all.
        dropFiles: (paths, point) => drop({ items: [], files: paths, dragOperationsMask: 1 }, point),
        // A drag from another program that brings no files: `items` as
        // [{ mimeType, data }], some words or a link, say.
        dropData: (items, point) => drop({ items, dragOperationsMask: 1 }, point),
        // A drag made with the mouse within the page, from one element to
        // another, as a user drags a link or selected text a little way.
        dragWithin: (from, to) => page.locator(from).dragTo(page.locator(to), { timeout: STEP_TIMEOUT }),
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}

// ----------------------------------------------------------------- Firefox

async function firefox({ executablePath = FIREFOX } = {}) {
  const { default: puppeteer } = await import('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath,
    headless: true,
    timeout: LAUNCH_TIMEOUT,
    protocolTimeout: 30_000,
    extraPrefsFirefox: FIREFOX_PREFS,
    env: { ...process.env, ...FIREFOX_ENV },
  });
  return {
    name: 'firefox',
    cannot: CANNOT.firefox,
    async open() {
      const downloads = await makeTempDir('velkin-dl-');
      const context = await browser.createBrowserContext({ downloadBehavior: { policy: 'allow', downloadPath: downloads } });
      const page = await context.newPage();
      page.setDefaultTimeout(STEP_TIMEOUT);
      const requests = [];
      page.on('request', (request) => requests.push(request.url()));
      // The download's end, as the browser reports it over BiDi.
      const session = page.mainFrame().browsingContext.userContext.browser.session;
      await session.subscribe(['browsingContext.downloadEnd']);
      const ended = [];
      const context_ = page.mainFrame().browsingContext.id;
      const onEnd = (event) => { if (event.context === context_) ended.push(event); };
      session.on('browsingContext.downloadEnd', onEnd);
      return {
        goto: (url) => page.goto(url, { waitUntil: 'load', timeout: STEP_TIMEOUT }),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        waitFor: (fn, arg, timeout) => page.waitForFunction(fn, { timeout, polling: POLL_MS }, arg).then(() => {}),
        async setFiles(selector, paths) {
          const input = await page.$(selector);
          await input.uploadFile(...paths);
        },
        async save(selector, { read = true, timeout = STEP_TIMEOUT } = {}) {
          // An earlier download would make this one velkin(1).txt.
          for (const name of await readdir(downloads)) await rm(join(downloads, name));
          const before = ended.length;
          // As a user does: scrolled to first, clicked once the page has
          // drawn it there. Groups of rows drawn as they come into view
          // may move what is below them a little.
          await page.$eval(selector, (element) => element.scrollIntoView({ block: 'center' }));
          await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
          await page.click(selector);
          await waitUntil(() => ended.length > before, timeout, 'the download');
          const end = ended[before];
          if (end.status !== 'complete') throw new Error(`the download ended ${end.status}`);
          const files = await readdir(downloads);
          if (files.length !== 1) throw new Error(`the download left ${JSON.stringify(files)}`);
          const path = end.filepath ?? join(downloads, files[0]);
          return read ? { name: files[0], bytes: await readFile(path) } : { name: files[0], path };
        },
        async saveMany(selector, count) {
          for (const name of await readdir(downloads)) await rm(join(downloads, name));
          const before = ended.length;
          await page.$eval(selector, (element) => element.scrollIntoView({ block: 'center' }));
          await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
          await page.click(selector);
          await waitUntil(() => ended.length >= before + count, STEP_TIMEOUT, `${count} downloads`);
          const ends = ended.slice(before, before + count);
          for (const end of ends) if (end.status !== 'complete') throw new Error(`a download ended ${end.status}`);
          return Promise.all(ends.map(async (end) => ({ name: end.filepath.slice(end.filepath.lastIndexOf('/') + 1), bytes: await readFile(end.filepath) })));
        },
        setViewport: (width, height) => page.setViewport({ width, height }),
        requests: () => [...requests],
        async close() {
          session.off('browsingContext.downloadEnd', onEnd);
          try {
            await context.close();
          } finally {
            await removeTempDir(downloads);
          }
        },
      };
    },
    close: () => browser.close(),
  };
}

async function waitUntil(condition, ms, what) {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// ------------------------------------------------------------------ WebKit

async function webkit() {
  const { By } = await import('selenium-webdriver');
  // MiniBrowser has no headless mode: a display of its own, the size of a
  // desktop.
  const x = await startX({ width: 1280, height: 1024 });
  let webDriver;
  try {
    webDriver = await within(startWebKitDriver(x), LAUNCH_TIMEOUT, 'WebKitWebDriver');
  } catch (error) {
    await x.stop();
    throw error;
  }
  // One MiniBrowser per page: a new session is what a fresh profile is here.
  const session = () => webDriver.session();

  return {
    name: 'webkit',
    cannot: CANNOT.webkit,
    async open() {
      const driver = await within(session(), LAUNCH_TIMEOUT, 'a MiniBrowser session');
      await driver.manage().setTimeouts({ script: STEP_TIMEOUT, pageLoad: STEP_TIMEOUT, implicit: 0 });
      // Runs fn(arg) in the page and hands back its (awaited) value.
      async function evaluate(fn, arg) {
        const got = await driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           Promise.resolve().then(() => (${fn})(arguments[0]))
             .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`,
          arg);
        if (got.error) throw new Error(`in the page: ${got.error}`);
        return got.value;
      }
      return {
        goto: (url) => driver.get(url),
        evaluate,
        async waitFor(fn, arg, timeout) {
          await driver.wait(() => evaluate(fn, arg), timeout, `the page: ${fn} not within ${timeout} ms`);
        },
        async setFiles(selector, paths) {
          await driver.findElement(By.css(selector)).sendKeys(paths.join('\n'));
        },
        async named(role, name) {
          // The browser's own accessibility tree, through WebDriver's
          // computed role and label.
          const found = [];
          for (const element of await driver.findElements(By.css('input, button, a, [role]'))) {
            if (await element.getAriaRole() === role && await element.getAccessibleName() === name) {
              found.push(await element.getAttribute('id'));
            }
          }
          return found.length === 1 ? found[0] : `${found.length} elements`;
        },
        async setViewport(width, height) {
          // The window's size is all WebDriver sets: grow it by what the
          // window takes beyond the page.
          const outer = await driver.manage().window().getRect();
          const inner = await evaluate(() => ({ width: innerWidth, height: innerHeight }));
          await driver.manage().window().setRect({
            width: width + outer.width - inner.width, height: height + outer.height - inner.height });
        },
        async close() {
          await driver.quit();
        },
      };
    },
    async close() {
      try {
        await webDriver.stop();
      } finally {
        await x.stop();
      }
    },
  };
}

const LAUNCHERS = { chromium, firefox, webkit };

// `options.executablePath` starts the engine through another program (see
// asUser).
export function launch(name, options) {
  if (!LAUNCHERS[name]) throw new Error(`No engine ${name}: one of ${ENGINE_NAMES.join(', ')}`);
  return LAUNCHERS[name](options);
}

// A program that starts `binary` as the user `uid` (root reads every file,
// so a file that its user may not read needs a browser run as another):
// the profile folder that the driver made as root is handed to that user
// first, and so is a home of its own. Returns its path, in `dir`.
export async function asUser(binary, uid, dir) {
  const home = join(dir, 'home');
  await mkdir(home);
  await chown(home, uid, uid);
  const script = join(dir, 'as-user.sh');
  await writeFile(script, `#!/bin/sh
prev=
for arg in "$@"; do
  case "$arg" in --user-data-dir=*) chown -R ${uid}:${uid} "\${arg#--user-data-dir=}" ;; esac
  [ "$prev" = --profile ] && chown -R ${uid}:${uid} "$arg"
  prev=$arg
done
export HOME=${home} XDG_CONFIG_HOME=${home}/config XDG_CACHE_HOME=${home}/cache XDG_DATA_HOME=${home}/data
exec setpriv --reuid=${uid} --regid=${uid} --clear-groups ${binary} "$@"
`, { mode: 0o755 });
  return script;
}

// Where each engine's page does its work (web/work.js): in its worker,
// save where the engine does not let that worker read the files chosen.
export function workIn(engineName, origin) {
  // WebKit gives a worker of a page opened from disk no byte of a file
  // chosen in it: the page then reads them on its own thread.
  return engineName === 'webkit' && origin === 'file' ? 'page' : 'worker';
}
