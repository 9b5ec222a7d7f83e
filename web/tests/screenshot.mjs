// Takes the picture of the page for the docs: a computer's maps and a
// device's Garmin folder with a clash of each kind, as a user would choose them, in
// the light theme at 1000 px (VELKIN_WIDTH, VELKIN_SCHEME change that).
// With VELKIN_RESOLVE=ID, Topo Alps is then given family ID ID, and the
// copies it makes are listed (doc/resolve.png). With VELKIN_DEVICE=1, a
// computer's map set and two map sets of a device's image are ticked in
// "Put on the device", the image made, and that section alone is taken
// (doc/device.png).
//
//   node tests/screenshot.mjs [OUT.png]   (from web/; default ../doc/web-page.png)
//   VELKIN_RESOLVE=4321 node tests/screenshot.mjs ../doc/resolve.png
//   VELKIN_DEVICE=1 node tests/screenshot.mjs ../doc/device.png
//
// The page is VELKIN_PAGE, or ../build/wasm/velkin.html from web/.
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, makeTempDir, removeTempDir } from './browser.mjs';
import { computerAndDevice, made } from './fixtures.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const PAGE = process.env.VELKIN_PAGE ? resolve(process.env.VELKIN_PAGE) : resolve(WEB, '../build/wasm/velkin.html');
const OUT = resolve(process.argv[2] ?? resolve(WEB, '../doc/web-page.png'));
const TIMEOUT = 10_000;

// A computer's map folder and a device's Garmin folder, made with mkgmap,
// with a clash; and two map sets of tiles of their own, one with the
// default tile number as Topo Alps has, one with a tile far away.
const MAPS = process.env.VELKIN_DEVICE ? {
  'Computer/Topo Alps/osmmap.tdb': made('build/set-osmmap.tdb'),
  'Computer/Topo Alps/63240001.img': made('build/set-63240001.img'),
  'Computer/Topo Alps/63240002.img': made('build/set-63240002.img'),
  'Computer/Topo Alps/osmmap.img': made('build/set-osmmap.img'),
  'Computer/Topo Alps/osmmap_mdr.img': made('build/set-osmmap_mdr.img'),
  'Computer/Topo Alps/styles.typ': made('build/set-styles.typ'),
  'Garmin/gmapsupp.img': made('build/abc.img'),
  'Garmin/GarminDevice.xml': Buffer.from('<Device><Model><PartNumber>006-B1870-00</PartNumber>' +
                                         '<Description>GPSMAP 64s</Description></Model></Device>\n'),
} : {
  ...computerAndDevice().files,
  'Computer/Second/osmmap.tdb': made('tiles/second.tdb'),
  'Garmin/gmapsup3.img': made('tiles/apart.img'),
};

const dir = await makeTempDir();
const browser = await launchBrowser();
try {
  for (const [path, contents] of Object.entries(MAPS)) {
    await mkdir(dirname(join(dir, 'Maps', path)), { recursive: true });
    await writeFile(join(dir, 'Maps', path), contents);
  }
  const page = await browser.newPage({ viewport: { width: Number(process.env.VELKIN_WIDTH ?? 1000), height: 800 },
                                       colorScheme: process.env.VELKIN_SCHEME ?? 'light' });
  page.setDefaultTimeout(TIMEOUT);
  await page.goto(pathToFileURL(PAGE).href, { waitUntil: 'load' });
  await page.locator('#pick-folder').setInputFiles(join(dir, 'Maps'));
  await page.waitForFunction(() => performance.getEntriesByName('velkin-done').length > 0, null, { timeout: TIMEOUT });
  // And where the maps lie, which is read after.
  await page.waitForFunction(() => document.querySelector('#tile-clash-list').childElementCount > 0 &&
                                   document.querySelector('#where-status').textContent === '', null, { timeout: TIMEOUT });
  if (process.env.VELKIN_DEVICE) {
    for (const name of ['Topo Alps, product 1', 'B, product 1', 'C, product 1']) {
      await page.locator('#device-list .device-choice label').filter({ hasText: name }).first().click();
      await page.waitForFunction(() => !document.getElementById('device-plan').textContent.endsWith('planning…'), null, { timeout: TIMEOUT });
    }
    await page.locator('#device-make').click();
    await page.locator('#device-result a.save-image').waitFor({ timeout: TIMEOUT });
    await mkdir(dirname(OUT), { recursive: true });
    await page.locator('#device').screenshot({ path: OUT });
    console.log(`screenshot: ${OUT}`);
    await browser.close();
    await removeTempDir(dir);
    process.exit(0);
  }
  // Rows are drawn once they come into view (style.css): a window as tall
  // as the page has them all in view.
  const width = Number(process.env.VELKIN_WIDTH ?? 1000);
  await page.setViewportSize({ width, height: await page.evaluate(() => document.documentElement.scrollHeight) });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  if (process.env.VELKIN_RESOLVE) {
    await page.getByRole('button', { name: 'Give Topo Alps, product 1, a family ID of its own', exact: true }).click();
    await page.getByLabel('New family ID (1 to 65535) for Topo Alps, product 1').fill(process.env.VELKIN_RESOLVE);
    await page.getByRole('button', { name: 'Make the copies' }).click();
    await page.locator('.resolve-form .save-all').waitFor({ timeout: TIMEOUT });
    await page.locator('#clashes').scrollIntoViewIfNeeded();
  }
  await mkdir(dirname(OUT), { recursive: true });
  await page.screenshot({ path: OUT, fullPage: true });
  console.log(`screenshot: ${OUT}`);
} finally {
  await browser.close();
  await removeTempDir(dir);
}
