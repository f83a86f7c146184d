// TovraRegionHide: which region frames the user hid, per file, on this computer only; neither the
// document nor what the assistant is given changes.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const KEY = 'tovra2.regionHidden.v1';
  let cache = null;

  function isRecord(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function storage() {
    try {
      return root.localStorage || null;
    } catch (_) {
      return null;
    }
  }

  function keyOf(path) {
    return root.TovraPaths ? root.TovraPaths.pathKey(String(path || '')) : String(path || '');
  }

  function load() {
    if (cache) return cache;
    cache = {};
    const store = storage();
    try {
      const parsed = store ? JSON.parse(store.getItem(KEY) || 'null') : null;
      if (isRecord(parsed)) cache = parsed;
    } catch (_) {
      // A damaged entry counts as nothing hidden.
    }
    return cache;
  }

  function listOf(state, key) {
    return Array.isArray(state[key]) ? state[key].map(String) : [];
  }

  function isHidden(path, cid) {
    return listOf(load(), keyOf(path)).includes(String(cid));
  }

  function set(path, cids, hidden) {
    const state = Object.assign({}, load());
    const key = keyOf(path);
    const ids = (Array.isArray(cids) ? cids : [cids]).map(String);
    let list = listOf(state, key);
    list = hidden ? list.concat(ids.filter((id, i) => !list.includes(id) && ids.indexOf(id) === i)) : list.filter((id) => !ids.includes(id));
    if (list.length) state[key] = list;
    else delete state[key];
    cache = state;
    const store = storage();
    try {
      if (store) store.setItem(KEY, JSON.stringify(state));
    } catch (_) {
      // Kept while the page lives.
    }
  }

  const TovraRegionHide = Object.freeze({ isHidden, set });
  root.TovraRegionHide = TovraRegionHide;
  if (typeof module === 'object' && module.exports) module.exports = TovraRegionHide;
})(typeof window !== 'undefined' ? window : globalThis);
