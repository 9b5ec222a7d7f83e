// What could not be read: what the browser would not hand over, and the
// images and styles that could not be read as one.
import { $, element, pathIn, plural } from './view.js';

// What the browser would not hand over: never given to velkin, which would
// call it missing, but named here with what to do instead.
export function showUnread(unread) {
  const list = $('unread-list');
  list.replaceChildren(...unread.map(({ path, why }) => {
    const item = element('li');
    item.append(element('span', path || 'An item with no name', 'path'), `: ${why}.`);
    return item;
  }));
  $('unread-heading').textContent = `Not read: ${plural(unread.length, 'item', 'items')}`;
  $('unread').hidden = unread.length === 0;
}

// Images and styles that could not be read as one, with why.
export function showDamaged(damaged) {
  $('damaged-list').replaceChildren(...damaged.map(({ path, why }) => {
    const item = pathIn(element('li'), path);
    item.append(`: ${why}.`);
    return item;
  }));
  $('damaged-heading').textContent = `Not read as maps: ${plural(damaged.length, 'file', 'files')}`;
  $('damaged').hidden = damaged.length === 0;
}
