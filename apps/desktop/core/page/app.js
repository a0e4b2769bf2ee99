// Shows the daemon connection until the real interface lands, and notes each
// change in the desktop log.
const bridge = window.__ZARN_IPC__;
const line = document.getElementById('conn');

function show(status) {
  const text = status && status.state === 'Online' ? `Online (daemon ${status.version})` : String(status && status.state);
  line.textContent = `Connection: ${text}`;
  bridge.invoke('plugin:log|log', { level: 3, message: `page: connection ${text}` }).catch(() => {});
}

if (bridge) {
  const handler = bridge.transformCallback((e) => show(e.payload), false);
  bridge.invoke('plugin:event|listen', { event: 'conn-event', target: { kind: 'Any' }, handler }).catch(() => {});
}
