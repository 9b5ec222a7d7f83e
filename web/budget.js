// How many bytes the page's reads hold at once, over every file in flight:
// a number of files in flight alone bounds nothing when one image's reader
// asks for a megabyte of its directory a round. A round takes the bytes it
// needs before it reads them and gives them back once its reader has them.
// Rounds wait in the order they came, so a large one is not passed for ever
// by small ones; one that needs more than the whole budget waits until no
// other round holds any, and then holds it alone.
export function byteBudget(limit) {
  let held = 0;
  const waiting = [];  // [bytes, resolve], first come first
  const fits = (bytes) => held === 0 || held + bytes <= limit;
  return {
    // Resolves once `bytes` are the caller's, to give back with release().
    take(bytes) {
      if (waiting.length === 0 && fits(bytes)) {
        held += bytes;
        return Promise.resolve();
      }
      return new Promise((resolve) => waiting.push([bytes, resolve]));
    },
    release(bytes) {
      held -= bytes;
      while (waiting.length > 0 && fits(waiting[0][0])) {
        const [next, resolve] = waiting.shift();
        held += next;
        resolve();
      }
    },
    held: () => held,
  };
}
