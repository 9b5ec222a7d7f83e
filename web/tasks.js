// Work on the page's main thread in tasks of its own, so that the browser
// may answer and draw in between.

// Lets the browser's other tasks (the reads' answers) run: a message, not
// setTimeout, which waits 4 ms once nested.
export function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(null);
  });
}

// What a frame may take while the page draws in slices: the slice's own
// work and the browser's styling, layout and painting of what it added.
// Within two frames of 60 Hz: at 30 ms, Chromium's frames while it drew
// 10,000 rows came 50 ms apart, at 20 ms 33, the rows as soon drawn
// (bench/README.md).
const FRAME_MS = 20;
// How long a slice runs: the first, and the least that the frames'
// drawing may make of the others.
const FIRST_SLICE_MS = 3;
const LEAST_SLICE_MS = 1;

// The next frame: resolves in a task once it is drawn, with how long its
// drawing took, from its frame callbacks to that task. A page out of sight
// draws no frames: its slices go on in tasks alone.
// A frame that does not come within FRAME_WAIT_MS (a browser that holds
// its frames back, as a driver may) does not hold up the drawing either.
const FRAME_WAIT_MS = 100;
export function nextFrame() {
  if (document.visibilityState === 'hidden') return nextTask().then(() => 0);
  return new Promise((resolve) => {
    let waited = false;
    const go = (drawn) => {
      if (waited) return;
      waited = true;
      resolve(drawn);
    };
    requestAnimationFrame(() => {
      const start = performance.now();
      nextTask().then(() => go(performance.now() - start));
    });
    setTimeout(() => go(0), FRAME_WAIT_MS);
  });
}

// Does draw(item) for each of `items` (any iterable: a generator makes
// each item as it is asked for) in slices: the first in the task that
// called, so that a small answer is drawn as it always was, in one task;
// each later one after a frame, in a task of its own. Drawing what a
// slice added may take the browser several times as long as adding it
// (thousands of list items, a picture of 10,000 map sets), so each slice
// is made as long as keeps its frame within FRAME_MS, as the last frame
// went, and at most twice as long as the last (a frame's drawing varies,
// and one drawn quickly by chance would make the next slice too long).
// With a message between slices and no frame, Chromium drew a frame
// every 60 to 150 ms, each of all that came in between (up to 140 ms).
// true once every item is drawn, false once cancelled() has stopped it.
export async function drawInSlices(items, draw, cancelled = () => false) {
  let budget = FIRST_SLICE_MS;
  let slice = performance.now();
  let first = true;
  for (const item of items) {
    const worked = performance.now() - slice;
    if (!first && worked > budget) {
      const drawn = await nextFrame();
      if (cancelled()) return false;
      budget = Math.min(Math.max((FRAME_MS * worked) / (worked + drawn), LEAST_SLICE_MS), 2 * budget);
      slice = performance.now();
    }
    first = false;
    draw(item);
  }
  return true;
}

// Takes `nodes` out of the page in slices, as drawInSlices draws: taken
// out at once, with the section that holds them hidden, the 10,000 rows
// and the lists of the last answer held Firefox's thread 50 to 84 ms
// (bench/README.md). Each node goes whole: a long list left half there is
// laid out again, every item, in Chromium's next frame (60 ms for 10,000).
// true once all are out, false once cancelled() has stopped it, what is
// left still in.
export function takeOutInSlices(nodes, cancelled = () => false) {
  return drawInSlices(nodes, (node) => node.remove(), cancelled);
}
