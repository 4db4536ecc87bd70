// The constellation view's texts that stand in its panels between two readings: the dish's
// position and the satellite panel's line while no satellite is matched. Each keeps its key or
// its raw figure on the element, so a change of language writes it again at once.

import { figure, writeFigure, writePlainText, writeText } from '../i18n/bind.js';

export function writeDishPosition(latEl, lonEl, dish) {
  writeFigure(latEl, figure(dish.lat, 4));
  writeFigure(lonEl, figure(dish.lon, 4));
}

// tr(key, values, fallback) -> text. online: the dish answers (then the view is searching).
export function writeNoMatch(nameEl, noradEl, online, tr) {
  writeText(nameEl, 'starlink.noSatMatched', undefined, tr);
  writeText(noradEl, online ? 'starlink.searching' : 'starlink.waitingDish', undefined, tr);
}

// A satellite's own name, and the line under it built in code: no key of an earlier state stays.
export function clearPanelKeys(nameEl, noradEl, name) {
  writePlainText(nameEl, name);
  noradEl.removeAttribute('data-i18n');
  noradEl.replaceChildren();
}
