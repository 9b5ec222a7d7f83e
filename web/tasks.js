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

