#include "detail/bridge.hpp"

namespace zarn::shell::detail {

const std::string_view bridge_script = R"js((function () {
  'use strict';
  if (window.__ZARN_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zarn;
  if (!handler) return;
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

  function invoke(cmd, args, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((value) => { callbacks.delete(error); resolve(value); }, true);
      const error = transformCallback((value) => { callbacks.delete(callback); reject(value); }, true);
      try {
        post({ type: 'invoke', cmd, callback, error, payload: args === undefined ? {} : args, options: options ?? null });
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
      const entry = callbacks.get(item[0]);
      if (!entry) continue;
      if (entry.once) callbacks.delete(item[0]);
      let value;
      try {
        value = JSON.parse(item[1]);
      } catch (e) {
        value = String(e);
      }
      const arg = item.length > 2 ? { event: item[2], id: item[3], payload: value } : value;
      try {
        entry.fn(arg);
      } catch (e) {
        console.error(e);
      }
    }
  }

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
