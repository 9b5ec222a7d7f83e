// The styles: each TYP file or subfile and the map set it styles.
import { bytesOf } from './report.js';
import { styleControl } from './resolve.js';
import { $, element, pathIn } from './view.js';

// Each TYP file or subfile, with the map set it styles, or word that it
// styles none here; a TYP file that styles none, a control to give it the
// family ID of a map set here.
export function showStyles(styles, context) {
  $('style-list').replaceChildren(...styles.map((style) => {
    const item = pathIn(element('li', undefined, style.maps.length > 0 ? undefined : 'lone'), style.path);
    if (style.inside) item.append(' (a style inside it)');
    item.append(`: family ID ${style.family} (${bytesOf(style.family)}), product ${style.product}. `);
    item.append(style.maps.length > 0 ? `It styles ${style.maps.join(' and ')}.`
      : 'It styles no map here: a style\'s family ID must be its map\'s.');
    if (style.copied !== undefined) item.append(` A changed copy was saved; the file here still holds ${style.copied}.`);
    if (context && style.maps.length === 0 && !style.inside && context.sets.length > 0) item.append(styleControl(style, context));
    return item;
  }));
  $('styles').hidden = styles.length === 0;
}
