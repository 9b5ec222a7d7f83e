// Takes the picture of the page for the docs: a small folder of maps with
// one clash, as a user would choose it, in the light theme at 1000 px.
//
//   node tests/screenshot.mjs [OUT.png]   (from web/; default ../doc/web-page.png)
//
// The page is VELKIN_PAGE, or ../build/wasm/velkin.html from web/.
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, makeTempDir, removeTempDir } from './browser.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const PAGE = process.env.VELKIN_PAGE ? resolve(process.env.VELKIN_PAGE) : resolve(WEB, '../build/wasm/velkin.html');
const OUT = resolve(process.argv[2] ?? resolve(WEB, '../doc/web-page.png'));
const TIMEOUT = 10_000;

// A map's first bytes, with its family ID at offsets 5 and 6, low byte first.
function tdb(id) {
  return Buffer.from([0x54, 0x44, 0x42, 0x01, 0x00, id & 0xFF, id >> 8, 0x00]);
}

const MAPS = {
  'OpenTopo Alps/alps.tdb': tdb(6324),
  'OpenTopo Alps/63240000.img': Buffer.alloc(16),
  'Cycle Europe/cycle.tdb': tdb(6324),
  'Cycle Europe/63240001.img': Buffer.alloc(16),
  'Hiking Norway/norway.tdb': tdb(4321),
  'Marine Baltic/baltic.tdb': tdb(900),
};

const dir = await makeTempDir();
const browser = await launchBrowser();
try {
  for (const [path, contents] of Object.entries(MAPS)) {
    await mkdir(dirname(join(dir, 'Maps', path)), { recursive: true });
    await writeFile(join(dir, 'Maps', path), contents);
  }
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 }, colorScheme: 'light' });
  page.setDefaultTimeout(TIMEOUT);
  await page.goto(pathToFileURL(PAGE).href, { waitUntil: 'load' });
  await page.locator('#pick-folder').setInputFiles(join(dir, 'Maps'));
  await page.waitForFunction(() => performance.getEntriesByName('velkin-done').length > 0, null, { timeout: TIMEOUT });
  await mkdir(dirname(OUT), { recursive: true });
  await page.screenshot({ path: OUT, fullPage: true });
  console.log(`screenshot: ${OUT}`);
} finally {
  await browser.close();
  await removeTempDir(dir);
}
