// Puts the PDF report into the page: the export menu's `session:export-pdf` event and the
// sidebar's PDF button open the report options; the report module loads on first use.

import { createReportExport } from './report-options.js';
import { createVectorTileLayer } from '../geo/tile-layer.js';
import { installTileTokenInjection, mapServices } from '../geo/map-services.js';

// deps: invoke, t, translate(root), config (the settings store), hooks (the page's liveHooks),
// banner(type, text, duration), getDeviceRecord(), locale(), mount(name), doc
export function installReportExport(deps) {
  const doc = deps.doc ?? globalThis.document;
  const { hooks } = deps;
  const services = () => mapServices(deps.config.getConfig?.() ?? null);
  const controller = createReportExport({
    t: deps.t,
    config: deps.config,
    getSession: () => {
      const s = hooks.getSessionState?.() ?? {};
      return { sessionId: s.sessionId ?? null, name: s.name ?? '', samples: s.samples ?? [], markers: s.markers ?? [], summary: s.summary ?? null };
    },
    getPingData: () => hooks.getPingResults?.() ?? null,
    getDeviceRecord: deps.getDeviceRecord,
    addLog: (level, text) => (typeof hooks.addLog === 'function' ? hooks.addLog(level, text) : console.log(`[PdfReport] ${level}: ${text}`)),
    banner: deps.banner,
    countUsage: (name) => hooks.countUsage?.(name, true),
    mount: () => deps.mount('modals/report-options-modal'),
    translate: deps.translate,
    loadModule: () => import('./pdf-report.js'),
    moduleEnv: () => ({
      invoke: deps.invoke,
      t: deps.t,
      locale: deps.locale?.(),
      geocodeBaseUrl: services().placeSearchBaseUrl,
      createLayer: () => {
        installTileTokenInjection(services);
        return createVectorTileLayer({ dark: false, language: deps.locale?.() ?? 'en', services: services() });
      },
      doc,
    }),
    doc,
  });
  doc.addEventListener('session:export-pdf', () => { controller.open(); });
  doc.addEventListener('click', (event) => {
    if (event.target?.closest?.('#btn-export-pdf')) controller.open();
  });
  return controller;
}
