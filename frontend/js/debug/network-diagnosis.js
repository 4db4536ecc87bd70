// Why the dish or the router cannot be reached: the routes this computer would take to their
// fixed LAN addresses, whether their device APIs answer, the interfaces, and hints from these.

import { jsonOrNull } from '../core/json.js';

export const DISH_PROBE_ADDRESS = '192.168.100.1';
export const ROUTER_PROBE_ADDRESS = '192.168.1.1';
export const DISH_GRPC_PORT = 9200;
export const ROUTER_GRPC_PORT = 9000;

const TUNNEL_PREFIXES = ['utun', 'tun', 'wg', 'tap', 'ppp', 'ipsec'];
const BRIDGE_PREFIXES = ['br', 'bridge', 'docker', 'veth'];
const PHYSICAL_PREFIXES = ['en', 'eth', 'wlan', 'wl', 'wi-fi'];

export function interfaceKind(name) {
  if (typeof name !== 'string' || name === '') return 'virtual';
  const lower = name.toLowerCase();
  const starts = (list) => list.some((p) => lower.startsWith(p));
  if (starts(TUNNEL_PREFIXES)) return 'tunnel';
  if (starts(BRIDGE_PREFIXES)) return 'bridge';
  if (starts(PHYSICAL_PREFIXES)) return 'physical';
  return 'virtual';
}

const isTunnel = (route) => interfaceKind(route?.interfaceName) === 'tunnel';

export function platformFromUserAgent(userAgent = '') {
  if (userAgent.includes('Macintosh')) return 'macos';
  if (userAgent.includes('Windows')) return 'windows';
  return 'linux';
}

// Hint keys in their fixed order, each at most once.
export function computeHints({ dishRoute, routerRoute, dishReachable, routerReachable, bindInterfaceEnabled, platform }) {
  const hints = [];
  if (!dishReachable && !routerReachable) hints.push('debug.hintBothUnreachable');
  if (isTunnel(dishRoute) && bindInterfaceEnabled !== true) hints.push('debug.hintVpnTerminal');
  if (routerReachable && !dishReachable && !isTunnel(dishRoute)) hints.push('debug.hintTerminalOnly');
  if (dishReachable && !routerReachable && !isTunnel(routerRoute)) hints.push('debug.hintRouterOnly');
  if (platform === 'macos' && (!dishReachable || !routerReachable)) hints.push('debug.hintCheckPermissions');
  return hints;
}

export const vpnDetected = ({ dishRoute, routerRoute }) => isTunnel(dishRoute) || isTunnel(routerRoute);

function routeOf(value) {
  const route = jsonOrNull(value);
  if (!route || typeof route !== 'object') return null;
  return {
    localAddr: typeof route.localAddr === 'string' ? route.localAddr : '',
    interfaceName: typeof route.interfaceName === 'string' && route.interfaceName !== '' ? route.interfaceName : null,
  };
}

function interfacesOf(value) {
  const list = jsonOrNull(value);
  if (!Array.isArray(list)) return [];
  return list.filter((i) => i && typeof i.name === 'string')
    .map((i) => ({ name: i.name, address: typeof i.address === 'string' ? i.address : '' }));
}

// All five checks at once; a failed one leaves its part unknown (none, false or empty).
export async function diagnoseNetwork(invoke) {
  const call = (name, args = {}) => Promise.resolve().then(() => invoke(name, args));
  const [dishRoute, routerRoute, dish, router, interfaces] = await Promise.allSettled([
    call('check_route', { address: DISH_PROBE_ADDRESS }),
    call('check_route', { address: ROUTER_PROBE_ADDRESS }),
    call('is_dish_reachable'),
    call('is_router_reachable'),
    call('list_network_interfaces'),
  ]);
  const value = (r) => (r.status === 'fulfilled' ? r.value : undefined);
  return {
    dishRoute: routeOf(value(dishRoute)),
    routerRoute: routeOf(value(routerRoute)),
    dishReachable: value(dish) === true,
    routerReachable: value(router) === true,
    interfaces: interfacesOf(value(interfaces)),
  };
}
