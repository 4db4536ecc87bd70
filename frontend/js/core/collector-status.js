// The collector's own account of what it runs (`get_collector_status`): the terminal it polls and
// the session it records. Null when it cannot be asked (the failure is logged).
import { jsonOrNull } from './json.js';

export async function collectorStatus(invoke, log = console) {
  try {
    const status = jsonOrNull(await invoke('get_collector_status', {}));
    return status && typeof status === 'object' ? status : null;
  } catch (error) {
    log.warn('[Collector] Reading the collector status failed:', error);
    return null;
  }
}

// A text member that names something: the text, else null.
export const namedText = (value) => (typeof value === 'string' && value !== '' ? value : null);
