// The page's one way of writing a time or a date: in the locale of the interface language
// (set by the translation layer), on the 24-hour clock, for charts, tables, logs and reports
// alike. A caller may name another locale; without one the interface's is used.

const DEFAULT_LOCALE = 'en-GB';
let current = DEFAULT_LOCALE;

export function setTimeLocale(tag) {
  current = typeof tag === 'string' && tag !== '' ? tag : DEFAULT_LOCALE;
}

export const timeLocale = () => current;

const FORMATS = {
  timeOfDay: { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' },
  hourMinute: { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
  date: { day: 'numeric', month: 'short', year: 'numeric' },
  dayMonth: { day: 'numeric', month: 'short' },
};

// Formatters are costly to make and charts ask for many texts a frame.
const formatters = new Map();
function formatter(kind, locale) {
  const tag = locale || current;
  const key = `${kind}|${tag}`;
  let made = formatters.get(key);
  if (!made) {
    try {
      made = new Intl.DateTimeFormat(tag, FORMATS[kind]);
    } catch {
      made = new Intl.DateTimeFormat(DEFAULT_LOCALE, FORMATS[kind]);
    }
    formatters.set(key, made);
  }
  return made;
}

const write = (kind) => (ms, locale) => {
  const n = Number(ms);
  return Number.isFinite(n) ? formatter(kind, locale).format(new Date(n)) : '\u2014';
};

// 14:05:09
export const timeOfDay = write('timeOfDay');
// 14:05
export const hourMinute = write('hourMinute');
// 16 Dec 2026
export const dateText = write('date');
// 16 Dec
export const dayMonth = write('dayMonth');
// 16 Dec 2026 14:05:09
export const dateTimeText = (ms, locale) => (Number.isFinite(Number(ms)) ? `${dateText(ms, locale)} ${timeOfDay(ms, locale)}` : '\u2014');

// A time axis's tick text, by the span its ticks cover: days, a day, minutes or seconds. The
// charting library hands its own text first; the time is the tick's value.
export function timeTick(text, index, ticks = []) {
  const at = Number(ticks[index]?.value ?? text);
  if (!Number.isFinite(at)) return text;
  const first = Number(ticks[0]?.value ?? at);
  const last = Number(ticks[ticks.length - 1]?.value ?? at);
  const span = Math.abs(last - first);
  const step = ticks.length > 1 ? span / (ticks.length - 1) : Infinity;
  if (span >= 3 * 86_400_000) return dayMonth(at);
  if (span >= 20 * 3_600_000) return `${dayMonth(at)} ${hourMinute(at)}`;
  return step < 60_000 ? timeOfDay(at) : hourMinute(at);
}

const TIME_SCALES = ['time', 'timeseries', 'realtime'];

// Every time axis and every tooltip over one of the charting library writes its times as above
// (the library's own defaults follow the browser's locale and clock).
export function installChartTimeText(Chart) {
  const scales = Chart?.defaults?.scales;
  if (!scales) return;
  for (const type of TIME_SCALES) {
    if (!scales[type]) continue;
    scales[type].ticks = { ...(scales[type].ticks ?? {}), callback: timeTick };
  }
  const callbacks = Chart.defaults.plugins?.tooltip?.callbacks;
  if (!callbacks || callbacks.title?.paloxTimeText) return;
  const title = callbacks.title;
  callbacks.title = function timeTitle(items, ...rest) {
    const item = items?.[0];
    const axis = item?.chart?.scales?.[item?.dataset?.xAxisID ?? 'x'];
    if (axis && TIME_SCALES.includes(axis.type) && Number.isFinite(item.parsed?.x)) return dateTimeText(item.parsed.x);
    return typeof title === 'function' ? title.call(this, items, ...rest) : (item?.label ?? '');
  };
  callbacks.title.paloxTimeText = true;
}

// A number of days, hours, minutes or seconds ('d', 'h', 'm', 's') in the interface language:
// the unit's table text places the number ("5h", "5 h", "5 ч"), so each language keeps its own
// spacing and abbreviation.
export function timeUnit(t, unit, n) {
  return t(`utils.time.${unit}`, { n });
}

// The two largest whole units of a span of seconds: "2d 5h", "5h 12m", "12m" (at least minutes).
// A space inside one unit is a no-break space, so that the text wraps only between its units
// ("1 ημ 0 ώ", never "1 ημ 0" above "ώ").
export function daysHoursMinutes(seconds, t) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  const days = Math.floor(s / 86400);
  const hours = Math.floor((s % 86400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const unit = (name, n) => timeUnit(t, name, n).replace(/ /g, '\u00a0');
  if (days > 0) return `${unit('d', days)} ${unit('h', hours)}`;
  if (hours > 0) return `${unit('h', hours)} ${unit('m', minutes)}`;
  return unit('m', minutes);
}
