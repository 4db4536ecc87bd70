// Puts the constellation view into the page: its entry points get the page's bridge, bus,
// settings, translations, live record and position, and the view hooks call them.

import { invoke } from '../core/bridge.js';
import { eventBus } from '../core/event-bus.js';
import * as config from '../config/config.js';
import { t, getLocaleTag } from '../i18n/i18n.js';
import { liveHooks, callHook } from '../live/hooks.js';
import { mapServices } from '../geo/map-services.js';
import { SITE_BASE, openExternal } from '../settings/site.js';
import {
  attachStarlinkViewerListeners, configureStarlinkViewer, initStarlinkViewer, pauseStarlinkViewer, resumeStarlinkViewer,
} from './starlink-viewer.js';

let wired = false;
let markWired;
const wiredOnce = new Promise((resolve) => { markWired = resolve; });
let active = false;

// getTelemetry: the live record of the dish.
export function wireStarlinkView({ getTelemetry = () => callHook(liveHooks, 'getVozedudoz') ?? {} } = {}) {
  if (wired) return;
  wired = true;
  configureStarlinkViewer({
    invoke,
    bus: eventBus,
    config,
    t,
    locale: () => getLocaleTag(),
    getTelemetry,
    currentPosition: () => callHook(liveHooks, 'currentPosition') ?? null,
    currentGpsHint: () => callHook(liveHooks, 'currentGpsHint') ?? null,
    openUrl: (url) => openExternal(invoke, url),
    docsUrl: () => `${mapServices(config.getConfig()).docsBaseUrl || SITE_BASE}/en/docs/pro-edition/constellation/`,
    imageryBase: () => {
      const services = mapServices(config.getConfig());
      return { url: services.tileBaseUrl, token: services.tileToken };
    },
  });
  attachStarlinkViewerListeners();
  markWired();
}

// The view is entered before its template has arrived; the globe starts once it is wired.
export async function enterStarlinkView() {
  active = true;
  await wiredOnce;
  if (!active) return;
  await initStarlinkViewer();
  if (active) resumeStarlinkViewer();
  else pauseStarlinkViewer();
}

export function leaveStarlinkView() {
  active = false;
  pauseStarlinkViewer();
}
