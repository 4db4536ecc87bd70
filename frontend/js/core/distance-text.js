// A distance as a view writes it: kilometres with one decimal from 1 km, else whole metres,
// in the units of the language t translates to.

import { numberText } from './number-text.js';

export function distanceText(metres, t) {
  return metres >= 1000 ? `${numberText(metres / 1000, 1)} ${t('utils.units.km')}` : `${numberText(metres, 0)} ${t('utils.units.m')}`;
}
