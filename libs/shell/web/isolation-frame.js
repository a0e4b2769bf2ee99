// The shell's script in the isolation frame: receives the main page's calls,
// hands each to the program's hook, seals the arguments of those it lets
// through with this run's key and sends them on to the core itself.
(function () {
  'use strict';
  // Only inside the app's page: as a window's own document it has nobody to serve.
  if (window.parent === window) return;
  const MAIN_ORIGIN = __ZARN_MAIN_ORIGIN__;
  const RUN_KEY = __ZARN_RUN_KEY__;
  // The core's number for this frame; with the running count of its calls it
  // is bound into every seal, so that the core runs each sealed call once.
  const FRAME = __ZARN_FRAME_NUMBER__;
  let sequence = 0;
  // Taken before the hook runs. A sealed call goes to the core from here:
  // handing it back to the main page first cost a task in the page and two
  // copies of the message.
  const handlers = window.webkit && window.webkit.messageHandlers;
  const core = handlers && handlers.zarn;
  const encoder = new TextEncoder();

  const keyBytes = Uint8Array.from(atob(RUN_KEY), (c) => c.charCodeAt(0));
  // Imported once; later calls use the key itself rather than await it again.
  let key = null;
  const keyImported = crypto.subtle.importKey('raw', keyBytes, { name: 'AES-GCM' }, false, ['encrypt']).then((k) => {
    key = k;
    return k;
  });
  keyBytes.fill(0);

  // The sealed bytes go to the core as base64 text: the message channel
  // carries no binary (a byte array arrives as an object of numbers). The
  // engine's own encoder, where it has one, takes a small part of the time
  // of building the text a character at a time.
  const toBase64 =
    typeof Uint8Array.prototype.toBase64 === 'function'
      ? (bytes) => bytes.toBase64()
      : (bytes) => {
          let text = '';
          for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
          return btoa(text);
        };

  // Raw bytes go as they are; everything else as JSON text.
  function splitArgs(args) {
    if (args instanceof ArrayBuffer) return { data: new Uint8Array(args), contentType: 'application/octet-stream' };
    if (ArrayBuffer.isView(args))
      return { data: new Uint8Array(args.buffer, args.byteOffset, args.byteLength), contentType: 'application/octet-stream' };
    const text = JSON.stringify(args === undefined ? {} : args);
    return { data: encoder.encode(text === undefined ? '{}' : text), contentType: 'application/json' };
  }

  function toParent(message) {
    window.parent.postMessage(message, MAIN_ORIGIN);
  }

  window.addEventListener('message', async (event) => {
    if (event.origin !== MAIN_ORIGIN || event.source !== window.parent) return;
    const envelope = event.data;
    if (!envelope || typeof envelope !== 'object' || envelope.zarnIsolation !== 'call') return;
    if (typeof envelope.error !== 'number') return;
    let message;
    try {
      if (!core) throw new Error('isolation: the core cannot be reached from the isolation frame');
      const hook = window.__ZARN_ISOLATION_HOOK__;
      message = typeof hook === 'function' ? hook(envelope.message) : envelope.message;
      // A hook may answer with a promise; a plain answer is used as it is.
      if (message && typeof message.then === 'function') message = await message;
      if (!message || typeof message !== 'object') throw new Error('isolation: rejected non-object IPC message');
      const { data, contentType } = splitArgs(message.payload);
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const count = ++sequence;
      // The name and type are bound to the seal: the core opens it only under the name the hook passed.
      const additionalData = encoder.encode(String(message.cmd) + '\0' + contentType + '\0' + FRAME + '\0' + count);
      const sealed = new Uint8Array(
        await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, key || (await keyImported), data),
      );
      // A flat array of plain values, in the order the core reads them
      // (channel.cpp, `part`): the core's side builds every object and
      // property of a message anew, which cost more than the call.
      core.postMessage([message.cmd, message.callback, message.error, toBase64(iv), toBase64(sealed), contentType, FRAME, count]);
    } catch (e) {
      // The call goes no further; its caller learns why.
      toParent({ zarnIsolation: 'refused', error: envelope.error, message: String(e && e.message !== undefined ? e.message : e) });
    }
  });

  // Ready once the program's hook is installed (a function, or explicitly null).
  function ready() {
    const hook = window.__ZARN_ISOLATION_HOOK__;
    if (typeof hook !== 'function' && hook !== null) return false;
    toParent({ zarnIsolation: 'ready' });
    return true;
  }
  if (!ready()) {
    const timer = setInterval(() => {
      if (ready()) clearInterval(timer);
    }, 50);
  }
})();
