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

  // A call with bytes is posted to the page's own protocol with the bytes as the request's body:
  // the engine hands them over off this thread, where a message would first make a string of them
  // here. The call itself, token included, rides percent-encoded in one header.
  async function rawRequest(payload, bytes) {
    const text = JSON.stringify(Object.assign({ id: nextId++, kind: 'raw', token: TOKEN }, payload));
    let answer;
    try {
      const response = await fetch('tovra://localhost/.call', {
        method: 'POST', body: bytes, cache: 'no-store', headers: { 'x-tovra-call': encodeURIComponent(text) },
      });
      answer = await response.json();
    } catch (e) {
      throw 'command `' + String(payload.command) + '`: ' + String(e && e.message || e);
    }
    if (!answer || !answer.ok) throw answer && typeof answer.error === 'string' ? answer.error : 'command `' + String(payload.command) + '` was refused';
    return answer.value;
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(this.id, (m) => this.onmessage(m));
    }
    toJSON() { return { __tovraChannel: this.id }; }
  }

  // The bytes of a raw body, or null when the value holds none.
  function bytesOf(value) {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return null;
  }

  function fromBase64(text) {
    const s = atob(text);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }

  // Malformed calls are refused here with the native side's words; the native side checks again.
  function invoke(command, args, options) {
    const opts = options && typeof options === 'object' ? options : {};
    if (opts.rawBody !== undefined) {
      const bytes = bytesOf(opts.rawBody);
      if (!bytes) return Promise.reject('command `' + String(command) + '`: the raw body must be bytes');
      return rawRequest({ command, headers: opts.headers == null ? {} : opts.headers }, bytes);
    }
    return request('call', { command, args: args == null ? {} : args });
  }

  function op(name, args) { return request('op', { op: name, args: args == null ? {} : args }); }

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

  // Subscribed here first, then the native side is told: what it sends from then on is heard, and
  // what it kept for this page until it listened (documents from a later start) follows.
  function listen(event, handler) {
    if (typeof event !== 'string' || !event) return Promise.reject('listen: the event name must be a non-empty string');
    if (typeof handler !== 'function') return Promise.reject('listen: the handler must be a function');
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    const unlisten = () => { const s = listeners.get(event); if (s) s.delete(handler); };
    return request('listen', { event }).then(() => unlisten);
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
      // The print dialog, offering `name`.pdf in `folder`; resolves when the dialog has closed.
      printPdf: (name, folder) => op('window.printPdf', { name: String(name), folder: folder == null ? null : String(folder) }),
      // A full collection of this page's script heap now; resolves true once done, false when the
      // program runs without the means for it.
      collectGarbage: () => op('window.collectGarbage'),
    }),
  };
  Object.defineProperty(window, 'tovraShell', { value: Object.freeze(shell), enumerable: false });
  Object.defineProperty(window, '__tovraShellReceive', { value: receive, enumerable: false });
  // Message boxes never hold the page.
  window.alert = (text) => shell.dialog.message(text === undefined ? '' : String(text));
})();
