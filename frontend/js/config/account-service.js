// The base address of the maker's account service for requests the page sends itself
// (translation suggestions). A setting: record `accountService` {baseUrl} of config.json,
// absent from a fresh file like the map services.
export const DEFAULT_ACCOUNT_SERVICE = 'https://account.quartzmantle.co.uk';

export function accountServiceBase(record) {
  const stored = record?.accountService?.baseUrl;
  const url = typeof stored === 'string' && stored.trim() ? stored.trim() : DEFAULT_ACCOUNT_SERVICE;
  return url.replace(/\/+$/, '');
}
