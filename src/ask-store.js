// TovraAskStore: the saved assistant conversations as lists: which file each belongs to, grouped by
// file, searched, re-pointed after a rename or move, and labels that tell same-named files apart.
// No function changes its arguments.
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  function paths() {
    if (root.TovraPaths) return root.TovraPaths;
    return typeof require === 'function' ? require('./paths.js') : null;
  }

  // Conversations from before owners existed belong to their first file, else their folder.
  function ownerOf(conv) {
    if (!conv) return '';
    if (conv.owner) return conv.owner;
    if (Array.isArray(conv.targets) && conv.targets.length) return conv.targets[0];
    return conv.cwd || '';
  }

  // Every grouping and every drawing of the conversations asks for the key of each one's file, and
  // the browser a label for each file: hundreds of asks for the same few dozen paths, each taking
  // the path apart again. Both depend on the path's text alone, so the answers are remembered.
  const REMEMBERED_PATHS = 4096;

  function rememberedByPath(compute) {
    const known = new Map();
    return (path) => {
      const text = path ? String(path) : '';
      let answer = known.get(text);
      if (answer === undefined) {
        if (known.size >= REMEMBERED_PATHS) known.clear();
        answer = compute(text);
        known.set(text, answer);
      }
      return answer;
    };
  }

  const keyOf = rememberedByPath((path) => (path ? paths().pathKey(path) : ''));

  function newestFirst(list) {
    return list.slice().sort((a, b) => String(b.updated || '').localeCompare(String(a.updated || '')));
  }

  function forFile(list, path) {
    const key = keyOf(path);
    if (!key) return [];
    return newestFirst(list.filter((c) => keyOf(ownerOf(c)) === key));
  }

  function groupByFile(list) {
    const groups = new Map();
    for (const conv of newestFirst(list)) {
      const key = keyOf(ownerOf(conv));
      if (!groups.has(key)) groups.set(key, { key, path: ownerOf(conv), convs: [], updated: conv.updated || '' });
      groups.get(key).convs.push(conv);
    }
    return Array.from(groups.values());
  }

  function searchText(conv) {
    const texts = [conv.title, ownerOf(conv), conv.quote].concat((conv.messages || []).map((m) => m.text));
    return texts.map((t) => String(t || '')).join('\n').toLowerCase();
  }

  function search(list, query) {
    const terms = String(query || '').toLowerCase().split(/\s+/).filter(Boolean);
    if (!terms.length) return list.slice();
    return list.filter((conv) => {
      const text = searchText(conv);
      return terms.every((t) => text.includes(t));
    });
  }

  // The path after from was renamed to to, or null when it is neither from nor inside it.
  function moved(path, from, to) {
    if (!path) return null;
    const P = paths();
    const normal = P.normalizeDir(path);
    const key = keyOf(normal);
    const fromKey = keyOf(P.normalizeDir(from));
    if (!fromKey) return null;
    if (key === fromKey) return P.normalizeDir(to);
    const rest = key.slice(fromKey.length);
    if (!key.startsWith(fromKey) || (rest[0] !== '\\' && rest[0] !== '/')) return null;
    return P.normalizeDir(to) + normal.slice(fromKey.length);
  }

  function retarget(conv, from, to) {
    if (!conv) return conv;
    let changed = false;
    const move = (path) => {
      const next = moved(path, from, to);
      if (next === null) return path;
      changed = true;
      return next;
    };
    const owner = move(ownerOf(conv));
    const targets = (conv.targets || []).map(move);
    const cwd = move(conv.cwd);
    const addDirs = (conv.addDirs || []).map(move);
    const thread = conv.thread ? Object.assign({}, conv.thread, { path: move(conv.thread.path) }) : conv.thread;
    if (!changed) return conv;
    return Object.assign({}, conv, { owner, targets, cwd, addDirs, thread });
  }

  // Labels are shared between callers, so they are frozen.
  const fileLabel = rememberedByPath((path) => Object.freeze(labelOf(path)));

  function labelOf(path) {
    const P = paths();
    const full = path ? P.normalizeDir(path) : '';
    const name = P.basename(full);
    const parent = P.parentDir(full);
    const crumbs = P.breadcrumbSegments(parent);
    const folders = (crumbs.length && isRoot(crumbs[0].label) ? crumbs.slice(1) : crumbs).map((s) => s.label);
    const place = folders.length ? folders.slice(-2).join(' › ') : parent;
    const short = folders.length ? name + '（' + folders[folders.length - 1] + '）' : name;
    return { name, place, short, full };
  }

  function isRoot(label) {
    return label === '/' || /^[A-Za-z]:$/.test(label) || label.startsWith('\\\\');
  }

  const TovraAskStore = Object.freeze({ ownerOf, keyOf, forFile, groupByFile, search, retarget, fileLabel });

  root.TovraAskStore = TovraAskStore;
  if (typeof module === 'object' && module.exports) module.exports = TovraAskStore;
})(typeof window !== 'undefined' ? window : globalThis);
