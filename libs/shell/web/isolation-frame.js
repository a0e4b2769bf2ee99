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
  // The same key as AES-CTR, for the key streams of small calls (below).
  const streamKeyImported = crypto.subtle.importKey('raw', keyBytes, { name: 'AES-CTR' }, false, ['encrypt']);
  keyBytes.fill(0);

  // Small calls are sealed at once rather than by awaiting WebCrypto, whose
  // thread took the call and handed it back at a cost of some 130 us. The
  // seal is the same AES-256-GCM, built from what WebCrypto prepared ahead
  // of time under the same key: the hash key E(K, 0^128) once, and for each
  // prepared random vector the key stream of its counter blocks (the vector
  // and a 32-bit count from 1, as GCM counts). A prepared vector seals one
  // call and is then wiped; larger calls, and calls while none is prepared,
  // are sealed by WebCrypto. The core opens both alike.
  const PREPARED_TEXT = 1024;
  const PREPARED_ADDITIONAL = 512;
  const PREPARED_VECTORS = 4;
  let hashKey = null;
  let streamKey = null;
  const prepared = [];
  let preparing = 0;

  function prepare() {
    while (streamKey && prepared.length + preparing < PREPARED_VECTORS) {
      ++preparing;
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const counter = new Uint8Array(16);
      counter.set(iv);
      counter[15] = 1;
      crypto.subtle
        .encrypt({ name: 'AES-CTR', counter, length: 32 }, streamKey, new Uint8Array(16 + PREPARED_TEXT))
        .then(
          (stream) => {
            --preparing;
            prepared.push({ iv, stream: new Uint8Array(stream) });
          },
          () => {
            // Nothing more is prepared: WebCrypto seals every call.
            --preparing;
            streamKey = null;
          },
        );
    }
  }

  streamKeyImported
    .then(async (k) => {
      const zero = new Uint8Array(16);
      const h = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-CTR', counter: zero, length: 64 }, k, zero));
      hashKey = new Int32Array(4);
      for (let w = 0; w < 4; ++w) hashKey[w] = wordAt(h, 4 * w);
      h.fill(0);
      streamKey = k;
      prepare();
    })
    .catch(() => {});

  // Big-endian 32-bit words, kept as signed integers so that the arithmetic
  // below stays in integers; bytes past the end read as zero.
  function wordAt(bytes, at) {
    let word = 0;
    for (let i = 0; i < 4; ++i) word = (word << 8) | (at + i < bytes.length ? bytes[at + i] : 0);
    return word;
  }

  // y = y * hashKey in GCM's field, bit by bit with masks: no branch and no
  // table lookup depends on the key or the text.
  function multiply(y) {
    let z0 = 0, z1 = 0, z2 = 0, z3 = 0;
    let v0 = hashKey[0], v1 = hashKey[1], v2 = hashKey[2], v3 = hashKey[3];
    for (let w = 0; w < 4; ++w) {
      const word = y[w];
      for (let bit = 0; bit < 32; ++bit) {
        const m = (word << bit) >> 31;
        z0 ^= v0 & m;
        z1 ^= v1 & m;
        z2 ^= v2 & m;
        z3 ^= v3 & m;
        const r = (v3 << 31) >> 31;
        v3 = (v3 >>> 1) | (v2 << 31);
        v2 = (v2 >>> 1) | (v1 << 31);
        v1 = (v1 >>> 1) | (v0 << 31);
        v0 = ((v0 >>> 1) ^ (0xe1000000 & r)) | 0;
      }
    }
    y[0] = z0;
    y[1] = z1;
    y[2] = z2;
    y[3] = z3;
  }

  function absorb(y, bytes) {
    for (let at = 0; at < bytes.length; at += 16) {
      for (let w = 0; w < 4; ++w) y[w] ^= wordAt(bytes, at + 4 * w);
      multiply(y);
    }
  }

  // GHASH of the additional data and the cipher text, each padded to whole
  // blocks, then their lengths in bits (both well below 2^32 here).
  function ghash(additional, cipherText) {
    const y = new Int32Array(4);
    absorb(y, additional);
    absorb(y, cipherText);
    y[1] ^= additional.length * 8;
    y[3] ^= cipherText.length * 8;
    multiply(y);
    const out = new Uint8Array(16);
    for (let w = 0; w < 4; ++w) {
      out[4 * w] = y[w] >>> 24;
      out[4 * w + 1] = y[w] >>> 16;
      out[4 * w + 2] = y[w] >>> 8;
      out[4 * w + 3] = y[w];
    }
    return out;
  }

  // The cipher text and tag of a small call from a prepared vector, which is
  // used up; null when none is prepared or the call is too large.
  function sealPrepared(data, additionalData) {
    if (!hashKey || data.length > PREPARED_TEXT || additionalData.length > PREPARED_ADDITIONAL) return null;
    const vector = prepared.shift();
    if (!vector) return null;
    const stream = vector.stream;
    const sealed = new Uint8Array(data.length + 16);
    for (let i = 0; i < data.length; ++i) sealed[i] = data[i] ^ stream[16 + i];
    const tag = ghash(additionalData, sealed.subarray(0, data.length));
    for (let i = 0; i < 16; ++i) sealed[data.length + i] = tag[i] ^ stream[i];
    stream.fill(0);
    return { iv: vector.iv, sealed };
  }

  // Sealed calls go to the core in the order of their counts, whichever way
  // each was sealed: a call waits for those before it.
  const outbox = [];
  function sendReady() {
    while (outbox.length > 0 && outbox[0].done) {
      const call = outbox.shift();
      if (!call.message) continue;
      try {
        core.postMessage(call.message);
      } catch (e) {
        toParent({ zarnIsolation: 'refused', error: call.error, message: String(e && e.message !== undefined ? e.message : e) });
      }
    }
  }

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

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
      const count = ++sequence;
      const call = { done: false, message: null, error: envelope.error };
      outbox.push(call);
      try {
        // The name and type are bound to the seal: the core opens it only under the name the hook passed.
        const additionalData = encoder.encode(String(message.cmd) + '\0' + contentType + '\0' + FRAME + '\0' + count);
        let seal = sealPrepared(data, additionalData);
        if (!seal) {
          const iv = crypto.getRandomValues(new Uint8Array(12));
          const sealed = new Uint8Array(
            await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, key || (await keyImported), data),
          );
          seal = { iv, sealed };
        }
        // A flat array of plain values: the core's side builds every object
        // and property of a message anew, which cost more than the call.
        call.message = [message.cmd, message.callback, message.error, toBase64(seal.iv), toBase64(seal.sealed), contentType, FRAME, count];
      } finally {
        call.done = true;
        sendReady();
        // The next vector is prepared once the call is on its way: handing
        // work to WebCrypto's thread takes the frame's thread a while.
        prepare();
      }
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
