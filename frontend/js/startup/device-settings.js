// The device settings of config.json handed to the back end at start-up, all at once. A
// setting the back end refuses (for example a time-out stored as text by an old version)
// is logged and the back end keeps its default for it.

const DEFAULT_CONNECT_SECS = 5;
const DEFAULT_REQUEST_SECS = 10;

// The commands to send for a settings record: [name, args] pairs.
export function deviceSettingCommands(record = {}) {
  const network = { ...(record.network ?? {}) };
  const commands = [
    ['set_minimise_to_tray', { enabled: record.minimiseToTray === true }],
    ['set_tray_title', { enabled: record.trayTitle !== false }],
  ];
  if (network.bindInterfaceEnabled === true) {
    commands.push(['set_bind_interface', { interface: network.bindInterface || 'en0' }]);
  }
  const dish = network.dishAddress || null;
  const router = network.routerAddress || null;
  if (dish || router) commands.push(['set_device_addresses', { dishAddress: dish, routerAddress: router }]);
  const connect = network.connectTimeoutSecs ?? DEFAULT_CONNECT_SECS;
  const request = network.requestTimeoutSecs ?? DEFAULT_REQUEST_SECS;
  if (connect !== DEFAULT_CONNECT_SECS || request !== DEFAULT_REQUEST_SECS) {
    commands.push(['set_connection_timeouts', {
      connectSecs: connect || DEFAULT_CONNECT_SECS,
      requestSecs: request || DEFAULT_REQUEST_SECS,
    }]);
  }
  return commands;
}

// Sends them in parallel and waits for all; answers the names of the refused ones.
export async function sendDeviceSettings(invoke, record, log = console) {
  const commands = deviceSettingCommands(record);
  const results = await Promise.allSettled(commands.map(([name, args]) => Promise.resolve().then(() => invoke(name, args))));
  const refused = [];
  results.forEach((result, i) => {
    if (result.status === 'fulfilled') return;
    const [name] = commands[i];
    refused.push(name);
    log.error(`[Index] Device setting ${name} was refused, the default stays in force:`, result.reason);
  });
  return refused;
}
