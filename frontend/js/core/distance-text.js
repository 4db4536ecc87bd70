// A distance as a view writes it: kilometres with one decimal from 1 km, else whole metres,
// in the units of the language t translates to.
export function distanceText(metres, t) {
  return metres >= 1000 ? `${(metres / 1000).toFixed(1)} ${t('utils.units.km')}` : `${Math.round(metres)} ${t('utils.units.m')}`;
}
