// The page's module in Node: its reader of TDB header blocks over 10,000
// maps, in batches as the page gives them, without a browser's noise.
//
//   node bench/web/readers.mjs [--module=build/wasm/velkin-web.mjs] [--rounds=15]
//
// Prints the median and the first round, ms: the blocks copied into the
// module's memory, the module's call, and its answer decoded and parsed.
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const args = Object.fromEntries(process.argv.slice(2).map((a) => a.replace(/^--/, '').split('=')));
const MODULE = resolve(args.module ?? resolve(root, 'build/wasm/velkin-web.mjs'));
const ROUNDS = Number(args.rounds ?? 15);
const MAPS = 10_000;
const BATCH = 500;  // as the page's HEADERS_AT_ONCE

const { default: createVelkin } = await import(pathToFileURL(MODULE).href);
const module = await createVelkin({ printErr: () => {} });

// The header blocks that bench/web/page.mjs writes: type 0x50, its length,
// product 1, family i, version, and the names "Map i" twice.
const encoder = new TextEncoder();
const blocks = Array.from({ length: MAPS }, (_, n) => {
  const i = n + 1;
  const name = encoder.encode(`Map ${i}\0`);
  const payload = new Uint8Array([1, 0, i & 0xff, (i >> 8) & 0xff, 0x97, 0x01, ...name, 0x64, 0, ...name]);
  return new Uint8Array([0x50, payload.length, 0, ...payload]);
});

const decoder = new TextDecoder();
function round() {
  const spent = { copy: 0, call: 0, parse: 0 };
  for (let at = 0; at < MAPS; at += BATCH) {
    const batch = blocks.slice(at, at + BATCH);
    let t = performance.now();
    const pointer = module._malloc(batch.reduce((n, block) => n + block.length, 0));
    batch.reduce((to, block) => (module.HEAPU8.set(block, to), to + block.length), pointer);
    const lap = (step) => {
      const now = performance.now();
      spent[step] += now - t;
      t = now;
    };
    lap('copy');
    const text = module._velkin_tdb_headers(pointer, batch.length);
    lap('call');
    const facts = JSON.parse(decoder.decode(module.HEAPU8.subarray(text, module.HEAPU8.indexOf(0, text))));
    lap('parse');
    module._free(pointer);
    if (facts.length !== batch.length) throw new Error(`${facts.length} answers for ${batch.length} blocks`);
  }
  return spent;
}

const rounds = Array.from({ length: ROUNDS }, round);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`${MODULE}: ${MAPS} header blocks in batches of ${BATCH}, ${ROUNDS} rounds, ms`);
for (const step of ['copy', 'call', 'parse']) {
  console.log(`  ${step}: median ${median(rounds.map((r) => r[step])).toFixed(1)}, first ${rounds[0][step].toFixed(1)}`);
}
