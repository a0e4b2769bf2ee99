/*
 * Holds the page-side half of the command channel as script text. invoke files a resolve and a
 * reject callback under two numbers in one map, then posts the call to a hidden iframe, or queues
 * it until that iframe reports ready. Answers return through deliver, which looks up the number,
 * parses the JSON and runs the callback; a refusal by the iframe runs the reject callback
 * directly. Whichever of the pair runs first deletes the other, so a call settles once. Links
 * meant for outside the app use the same invoke path.
 */
#include "detail/bridge.hpp"

namespace zarn::shell::detail {

// The two __ZARN_ markers stand unquoted because their replacements bring their own quotes.
// Numbering starts at 1 since on_message refuses callback numbers below that. Window messages
// count only when both origin and source match the iframe. "ready" is posted last, once
// __ZARN_IPC__ exists, and on_message drops sealed calls until it has arrived. In deliver, unknown
// numbers are skipped and a throwing callback is only logged, so the rest of the batch still runs.
// An item of two entries passes the bare value; a longer one passes an object with event, id and
// payload.
const std::string_view bridge_script = R"js((function () {
  'use strict';
  if (window.__ZARN_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zarn;
  if (!handler) return;
  const FRAME_ORIGIN = __ZARN_FRAME_ORIGIN__;
  const HIDE_RULE = __ZARN_HIDE_RULE__;
  const post = (message) => handler.postMessage(message);
  const callbacks = new Map();
  let next = 1;

  function transformCallback(fn, once) {
    const id = next++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function run(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.fn(value);
    } catch (e) {
      console.error(e);
    }
  }

  // Every call goes through the isolation frame, which checks it, seals its
  // arguments and sends it to the core; calls wait here until the frame is ready.
  let frame = null;
  let frameReady = false;
  const waiting = [];

  function toFrame(message) {
    frame.contentWindow.postMessage({ zarnIsolation: 'call', error: message.error, message }, FRAME_ORIGIN);
  }

  function addFrame() {
    const style = document.createElement('style');
    style.textContent = HIDE_RULE;
    (document.head || document.documentElement).appendChild(style);
    frame = document.createElement('iframe');
    frame.setAttribute('data-zarn-isolation', '');
    frame.src = FRAME_ORIGIN + '/';
    (document.body || document.documentElement).appendChild(frame);
  }

  window.addEventListener('message', (event) => {
    if (event.origin !== FRAME_ORIGIN || !frame || event.source !== frame.contentWindow) return;
    const m = event.data;
    if (!m || typeof m !== 'object') return;
    if (m.zarnIsolation === 'ready') {
      if (frameReady) return;
      frameReady = true;
      for (const message of waiting.splice(0)) toFrame(message);
    } else if (m.zarnIsolation === 'refused') {
      run(m.error, String(m.message));
    }
  });

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', addFrame, { once: true });
  else addFrame();

  function invoke(cmd, args, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((value) => { callbacks.delete(error); resolve(value); }, true);
      const error = transformCallback((value) => { callbacks.delete(callback); reject(value); }, true);
      const message = { cmd, callback, error, payload: args === undefined ? {} : args, options: options ?? null };
      try {
        if (frameReady) toFrame(message);
        else waiting.push(message);
      } catch (e) {
        callbacks.delete(callback);
        callbacks.delete(error);
        reject(e);
      }
    });
  }

  // Called by the core with [id, json] answers and [id, json, event, listener] events.
  function deliver(items) {
    for (const item of items) {
      if (!callbacks.has(item[0])) continue;
      let value;
      try {
        value = JSON.parse(item[1]);
      } catch (e) {
        value = String(e);
      }
      run(item[0], item.length > 2 ? { event: item[2], id: item[3], payload: value } : value);
    }
  }

  // Links to the outside go to the system's default handler through the
  // opener: a left click, without Meta or Alt, on a link that targets
  // "_blank", or on any link with Ctrl or Shift held.
  const OPENED_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.target instanceof Element ? e.target.closest('a') : null;
    if (!link || typeof link.href !== 'string' || !link.href) return;
    if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (_) {
      return;
    }
    if (!OPENED_SCHEMES.includes(url.protocol)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error(err));
  });

  Object.defineProperty(window, '__ZARN_IPC__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  post({ type: 'ready' });
})();
)js";

}  // namespace zarn::shell::detail
