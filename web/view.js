// What the page's views share: its elements by ID, new elements, counts
// in words, and paths that break between folders.
export const $ = (id) => document.getElementById(id);
export const count = new Intl.NumberFormat('en');

export function plural(n, one, many) {
  return `${count.format(n)} ${n === 1 ? one : many}`;
}

export function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

// A path, with a place to break after each '/': a narrow screen breaks a
// path between folders before it breaks inside a name.
export function pathIn(target, path) {
  for (const part of pathParts(path)) target.append(part.wbr ? document.createElement('wbr') : part.text);
  return target;
}

// A path's parts: each folder's name with its '/' ({ text }), a place to
// break ({ wbr }), then the last name.
export function pathParts(path) {
  const names = path.split('/');
  return names.flatMap((name, i) => (i < names.length - 1 ? [{ text: name + '/' }, { wbr: true }] : [{ text: name }]));
}
