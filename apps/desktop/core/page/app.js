// Shows the daemon connection until the real interface lands, and notes each
// change in the desktop log. It listens first and then reads the current
// status, so no change is missed in between.
const bridge = window.__ZARN_IPC__;
const line = document.getElementById('conn');
let heard = false;

function show(status) {
  const text = status && status.state === 'Online' ? `Online (daemon ${status.version})` : String(status && status.state);
  line.textContent = `Connection: ${text}`;
  bridge.invoke('plugin:log|log', { level: 3, message: `page: connection ${text}` }).catch(() => {});
}

async function start() {
  const handler = bridge.transformCallback((e) => {
    heard = true;
    show(e.payload);
  }, false);
  await bridge.invoke('plugin:event|listen', { event: 'conn-event', target: { kind: 'Any' }, handler });
  // Refused until the core has its state; the events then tell the rest.
  const current = await bridge.invoke('connection_status').catch(() => null);
  if (current && !heard) show(current);
}

if (bridge) start().catch(() => {});
