// The page's way to the native host, injected at document start into the program's own top frame.
// The token is filled in per view; frames and other pages never see it, so they cannot call commands.
(function () {
  'use strict';
  const TOKEN = '@TOKEN@';
  const FILE_PREFIX = '@FILE_PREFIX@';
  const LABEL = '@LABEL@';
  const post = (msg) => window.webkit.messageHandlers.tovra.postMessage(JSON.stringify(msg));

  let nextId = 1;
  const pending = new Map();   // call id -> {resolve, reject}
  const channels = new Map();  // channel id -> callback
  const listeners = new Map(); // event name -> Set of handlers

  function request(kind, payload) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        post(Object.assign({ id, kind, token: TOKEN }, payload));
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message || e));
      }
    });
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(this.id, (m) => this.onmessage(m));
    }
    toJSON() { return { __tovraChannel: this.id }; }
  }

  function toBase64(bytes) {
    const u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    let s = '';
    for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(s);
  }
  function fromBase64(text) {
    const s = atob(text);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }

  function invoke(command, args, options) {
    const opts = options || {};
    if (opts.rawBody !== undefined) {
      return request('raw', { command, bytes: toBase64(opts.rawBody), headers: opts.headers || {} });
    }
    return request('call', { command, args: args === undefined ? {} : args });
  }

  function op(name, args) { return request('op', { op: name, args: args || {} }); }

  // Answers, channel messages and events arrive here, in the order the native side sent them.
  function receive(text) {
    const msg = JSON.parse(text);
    if (msg.kind === 'answer') {
      const p = pending.get(msg.id);
      if (!p) return;
      pending.delete(msg.id);
      if (msg.ok) p.resolve(msg.value); else p.reject(msg.error);
    } else if (msg.kind === 'channel') {
      const cb = channels.get(msg.channel);
      if (cb) cb(msg.message);
    } else if (msg.kind === 'channel-end') {
      channels.delete(msg.channel);
    } else if (msg.kind === 'event') {
      const set = listeners.get(msg.event);
      if (set) for (const h of Array.from(set)) { try { h({ event: msg.event, payload: msg.payload }); } catch (e) { console.error(e); } }
    }
  }

  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return Promise.resolve(() => { const s = listeners.get(event); if (s) s.delete(handler); });
  }

  function convertFileSrc(path) {
    // The server reads everything after the prefix as the absolute path, leading "/" included.
    return FILE_PREFIX + String(path).split('/').map(encodeURIComponent).join('/');
  }

  const shell = {
    invoke, Channel, listen, convertFileSrc,
    dialog: Object.freeze({
      open: (options) => op('dialog.open', options),
      message: (text, options) => { op('dialog.message', Object.assign({ text: String(text) }, options || {})).catch(() => {}); },
    }),
    clipboard: Object.freeze({
      writeText: (text) => op('clipboard.writeText', { text: String(text) }),
      readImage: () => op('clipboard.readImage').then((b64) => (b64 ? fromBase64(b64) : null)),
    }),
    window: Object.freeze({
      label: LABEL,
      close: () => op('window.close'),
      setTitle: (title) => op('window.setTitle', { title: String(title) }),
      setAlwaysOnTop: (on) => op('window.setAlwaysOnTop', { on: !!on }),
      outerPosition: () => op('window.outerPosition'),
      innerSize: () => op('window.innerSize'),
      scaleFactor: () => op('window.scaleFactor'),
    }),
  };
  Object.defineProperty(window, 'tovraShell', { value: Object.freeze(shell), enumerable: false });
  Object.defineProperty(window, '__tovraShellReceive', { value: receive, enumerable: false });
  // Message boxes never hold the page.
  window.alert = (text) => shell.dialog.message(text === undefined ? '' : String(text));
})();
