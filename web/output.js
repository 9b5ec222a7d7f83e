// velkin's output as it printed it, to copy or to save as a file.
import { nextTask } from './tasks.js';
import { $ } from './view.js';

// "Save as .txt": the address of the output's bytes, once made, and the
// bytes it is still to be made of.
let savedUrl = null;
let toSave = null;

export function showOutput(bytes) {
  $('velkin-output').textContent = new TextDecoder().decode(bytes);
  // The saved file's address is made once the answer is drawn, or when
  // the link is used, if that is sooner: made before, it cost a first drop
  // of 50 maps 2 of the 45 ms to its last row (bench/README.md).
  toSave = bytes;
  requestAnimationFrame(() => nextTask().then(makeSaveLink));
  $('output').hidden = false;
}

function makeSaveLink() {
  if (toSave === null) return;
  savedUrl = URL.createObjectURL(new Blob([toSave], { type: 'text/plain' }));
  $('save').href = savedUrl;
  toSave = null;
}
// The output's buttons.
export function listenOutput() {
  // Before the browser follows the link, or offers to save it.
  for (const type of ['pointerdown', 'click', 'contextmenu']) $('save').addEventListener(type, makeSaveLink);

  $('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('velkin-output').textContent);
      $('copied').textContent = 'Copied.';
    } catch {
      $('copied').textContent = 'Copying is not allowed here: select the text and copy it.';
    }
  });
}

export function clearOutput() {
  $('velkin-output').textContent = '';
  $('copied').textContent = '';
  if (savedUrl) URL.revokeObjectURL(savedUrl);
  savedUrl = null;
  toSave = null;
}
