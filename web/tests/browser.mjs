// Starts Debian's Chromium through playwright-core, for the page's tests and
// the web benchmarks. Playwright never downloads a browser of its own here.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = '/usr/bin/chromium';

// Chromium refuses to start its sandbox as root, and CI runs as root.
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;

// Nothing here may reach out: no updates, sync, QUIC probes or first-run
// pages. Even so, Chromium asks Google's account and update servers
// (seen in a net log), so no name but the tests' own server's address
// resolves. /dev/shm can be small in containers, so shared memory goes to
// /tmp. Playwright adds --headless and a fresh profile dir that it removes
// on close.
const ARGS = [
  ...(asRoot ? ['--no-sandbox'] : []),
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
  '--disable-dev-shm-usage',
];

export function launchBrowser(options = {}) {
  return chromium.launch({
    executablePath: CHROMIUM,
    timeout: 60_000,
    ...options,
    args: [...ARGS, ...(options.args ?? [])],
  });
}

export function makeTempDir(prefix = 'velkin-web-') {
  return mkdtemp(join(tmpdir(), prefix));
}

export function removeTempDir(dir) {
  return rm(dir, { recursive: true, force: true });
}

// Debian's Firefox ESR, for the page's tests in Firefox.
export const FIREFOX = '/usr/bin/firefox-esr';

// Firefox is kept offline and quiet: no updates, telemetry, captive portal
// or connectivity probes, safe browsing, remote settings, experiments,
// push, prefetch or speculative connections. (puppeteer sets many of these
// too; they are named here so that none depends on its defaults.)
export const FIREFOX_PREFS = {
  'app.update.enabled': false,
  'app.update.auto': false,
  'app.update.checkInstallTime': false,
  'app.update.disabledForTesting': true,
  'app.normandy.enabled': false,
  'app.normandy.api_url': '',
  'app.shield.optoutstudies.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'browser.safebrowsing.downloads.enabled': false,
  'browser.safebrowsing.downloads.remote.enabled': false,
  'browser.safebrowsing.blockedURIs.enabled': false,
  'browser.safebrowsing.provider.mozilla.updateURL': '',
  'browser.safebrowsing.provider.google4.updateURL': '',
  'browser.search.update': false,
  'browser.region.update.enabled': false,
  'browser.region.network.url': '',
  'browser.ping-centre.telemetry': false,
  'browser.newtabpage.enabled': false,
  'browser.topsites.contile.enabled': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'browser.aboutwelcome.enabled': false,
  'browser.shell.checkDefaultBrowser': false,
  'datareporting.healthreport.uploadEnabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.unified': false,
  'toolkit.telemetry.archive.enabled': false,
  'toolkit.telemetry.server': '',
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'network.dns.disablePrefetch': true,
  'network.prefetch-next': false,
  'network.http.speculative-parallel-limit': 0,
  'services.settings.server': 'data:,',  // honoured only with MOZ_REMOTE_SETTINGS_DEVTOOLS, below
  'messaging-system.rsexperimentloader.enabled': false,
  'extensions.update.enabled': false,
  'extensions.getAddons.cache.enabled': false,
  'extensions.blocklist.enabled': false,
  'geo.provider.network.url': '',
  'dom.push.connection.enabled': false,
  'identity.fxaccounts.enabled': false,
};

// A release build keeps its remote settings server, and so keeps asking it,
// whatever the pref says, unless this is set (found with a recording proxy:
// without it, over a hundred connections in 15 s; with it, none).
export const FIREFOX_ENV = { MOZ_REMOTE_SETTINGS_DEVTOOLS: '1' };

// `promise`, or an error naming `what` once `ms` have passed without it:
// every wait on a browser or a driver is bounded, so a hang costs seconds.
export function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}
