// TovraUserName: the name under which this computer shows the people of comment threads. It is kept
// in local storage only and never written into a document, so every reader sees their own name on
// every hand-written comment. Storage may be passed as the last argument, for use without a page.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const KEY = 'tovra2.userName.v1';
  const DEFAULT_NAME = 'あなた';
  const MAX_LENGTH = 40;

  const LINE_BREAKS = /[\r\n\t\v\f]+/g;
  // Invisible characters (and the Hangul fillers, which draw as blanks) would give a name that looks
  // empty or differs from what the user thinks they typed.
  const INVISIBLE = /[\p{Cc}\p{Cf}\u2028\u2029\u115F\u1160\u3164\uFFA0]/gu;

  function pageStorage() {
    try {
      return root.localStorage || null;
    } catch (_) {
      return null;
    }
  }

  function normalize(value) {
    const text = value == null ? '' : String(value);
    const cleaned = text.replace(LINE_BREAKS, ' ').replace(INVISIBLE, '').trim();
    return Array.from(cleaned).slice(0, MAX_LENGTH).join('').trim();
  }

  function stored(storage) {
    const store = storage || pageStorage();
    try {
      return store ? normalize(store.getItem(KEY)) : '';
    } catch (_) {
      return '';
    }
  }

  function get(storage) {
    return stored(storage) || DEFAULT_NAME;
  }

  function set(value, storage) {
    const store = storage || pageStorage();
    if (!store) throw new Error('storage unavailable');
    const name = normalize(value);
    if (name) store.setItem(KEY, name);
    else store.removeItem(KEY);
    return name || DEFAULT_NAME;
  }

  // Without a name, the initial of the name shown now.
  function initial(name, storage) {
    const shown = name === undefined ? get(storage) : normalize(name);
    return Array.from(shown || DEFAULT_NAME)[0];
  }

  const TovraUserName = Object.freeze({ KEY, DEFAULT_NAME, MAX_LENGTH, normalize, stored, get, set, initial });

  root.TovraUserName = TovraUserName;
  if (typeof module === 'object' && module.exports) module.exports = TovraUserName;
})(typeof window !== 'undefined' ? window : globalThis);
