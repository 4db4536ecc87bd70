// The maker's web pages and support address opened from the splash and the About section.
// The build's PALOX_WEB_ADDRESS (src/config/CMakeLists.txt) owns the address: the build writes it
// into this line of its copy; the value here is that setting's default, for unbuilt runs.

export const SITE_BASE = 'https://quartzmantle.co.uk';
export const SUPPORT_EMAIL = `support@${new URL(SITE_BASE).hostname}`;
export const DISH_MAKER_SUPPORT = 'https://www.starlink.com/support';

export const SITE_LINKS = Object.freeze({
  documentation: `${SITE_BASE}/en/docs/pro-edition/`,
  releaseNotes: `${SITE_BASE}/en/changelog/pro/`,
  reportIssue: `${SITE_BASE}/support`,
  privacyPolicy: `${SITE_BASE}/en/privacy/`,
  visitSupport: `${SITE_BASE}/support`,
});

// Opens an address in the default browser through the shell; failures are logged only.
export function openExternal(invoke, url) {
  return Promise.resolve()
    .then(() => invoke('plugin:shell|open', { path: url }))
    .catch((error) => console.error('[Index] Failed to open link:', error));
}
