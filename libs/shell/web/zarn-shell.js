// The page side of the zarn shell: command calls, events, logging and window
// dragging, over the bridge that the shell injects into its own pages.

function bridge() {
  const b = window.__ZARN_IPC__;
  if (!b) throw new Error('the zarn bridge is not available');
  return b;
}

/** Turns a function into a numeric handle that the core can call back. */
export function transformCallback(callback, once = false) {
  return bridge().transformCallback(callback, once);
}

/**
 * Calls a command. Resolves with its JSON result; rejects with its error value
 * (an IpcError object) or, when the shell refuses the call, a string.
 */
export async function invoke(cmd, args = {}, options) {
  return bridge().invoke(cmd, args, options);
}

/**
 * Listens to an event. The handler receives { event, id, payload }.
 * Resolves to the function that stops listening.
 */
export async function listen(event, handler) {
  const b = bridge();
  const handlerId = b.transformCallback(handler, false);
  let eventId;
  try {
    eventId = await b.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId });
  } catch (e) {
    b.unregisterCallback(handlerId);
    throw e;
  }
  return async () => {
    b.unregisterCallback(handlerId);
    await b.invoke('plugin:event|unlisten', { event, eventId });
  };
}

/** Like listen, for the first event only. */
export async function once(event, handler) {
  let fired = false;
  let stop;
  const unlisten = await listen(event, (e) => {
    if (fired) return;
    fired = true;
    handler(e);
    Promise.resolve(stop).then((f) => f && f());
  });
  stop = unlisten;
  if (fired) unlisten();
  return unlisten;
}

/** Sends an event with its payload to every listener of the page. */
export async function emit(event, payload) {
  await invoke('plugin:event|emit', { event, payload });
}

export const LogLevel = Object.freeze({ Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 });

/** Hands a log record to the core's log. */
export async function log(level, message) {
  await invoke('plugin:log|log', { level, message: String(message) });
}
export const trace = (message) => log(LogLevel.Trace, message);
export const debug = (message) => log(LogLevel.Debug, message);
export const info = (message) => log(LogLevel.Info, message);
export const warn = (message) => log(LogLevel.Warn, message);
export const error = (message) => log(LogLevel.Error, message);

/** Starts moving the window with the pointer; call it from a mousedown. */
export async function startDragging() {
  await invoke('plugin:window|start_dragging');
}

/** Makes elements marked data-zarn-drag-region move the window on a primary-button press. */
export function enableDragRegions(root = document) {
  root.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.detail > 1) return;
    const target = e.target instanceof Element ? e.target : null;
    if (target && target.closest('[data-zarn-drag-region]')) {
      e.preventDefault();
      startDragging().catch(() => {});
    }
  });
}
