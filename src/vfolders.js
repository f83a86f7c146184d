// TovraVFolders: the date view's model without a DOM. Every file under a root has a day, from a
// date in its name or else its modification time; the user's virtual folders below the days and the
// files moved into them live in one store (folders made, and a file's rel mapped to its folder).
// A virtual path is names joined by "/": year, month, day, then the user's folders.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const STORE_NAME = '.tovra-vfolders.json';
  const SCAN_MAX = 20000;
  const WDAY = ['日', '月', '火', '水', '木', '金', '土'];
  // The first 20YY, month and day anywhere in a name, each part optionally after "-", "_" or ".".
  const DATE_RE = /20(\d{2})[-_.]?(0[1-9]|1[0-2])[-_.]?(0[1-9]|[12]\d|3[01])/;
  const UNKNOWN_DAY = '不明/00/00';
  const DAY_LEVEL = 3;

  // Levels 1 to 3 are dates and read newest first under the engine's collation; the user's
  // folders read in Japanese order.
  const defaultCollator = new Intl.Collator();
  const jaCollator = new Intl.Collator('ja');

  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  function dayOf(file) {
    const name = String(file.name == null ? '' : file.name);
    // Every date starts with "20": most names without one are told apart without the pattern.
    const m = name.includes('20') ? DATE_RE.exec(name) : null;
    if (m) return '20' + m[1] + '/' + m[2] + '/' + m[3];
    const modified = Number(file.modified) || 0;
    if (modified <= 0) return UNKNOWN_DAY;
    const d = new Date(modified);
    if (Number.isNaN(d.getTime())) return UNKNOWN_DAY;
    return d.getFullYear() + '/' + pad2(d.getMonth() + 1) + '/' + pad2(d.getDate());
  }

  // The scan answers in columns when asked (`columns: true`): "base", the text every path starts with, and the lists "rel",
  // "modified" and "size", a file's three at one index; its name is what follows the last "/" of
  // its rel. Answers the files with their days, also by rel, the store's own file left out.
  function indexScan(answer) {
    const rels = answer && Array.isArray(answer.rel) ? answer.rel : [];
    const times = Array.isArray(answer && answer.modified) ? answer.modified : [];
    const sizes = Array.isArray(answer && answer.size) ? answer.size : [];
    const base = String(answer && answer.base != null ? answer.base : '');
    const files = [];
    const byRel = new Map();
    for (let i = 0; i < rels.length; i += 1) {
      const rel = String(rels[i]);
      const name = rel.slice(rel.lastIndexOf('/') + 1);
      if (name === STORE_NAME) continue;
      const file = { path: base + rel, rel, name, modified: Number(times[i]) || 0, size: Number(sizes[i]) || 0 };
      const entry = { file, day: dayOf(file) };
      files.push(entry);
      byRel.set(rel, entry);
    }
    return { files, byRel, truncated: Boolean(answer && answer.truncated) };
  }

  function levelOf(vpath) {
    return vpath === '' ? 0 : vpath.split('/').length;
  }

  // Whether the path has more than three names, without splitting it.
  function deeperThanDay(vpath) {
    let at = -1;
    for (let i = 0; i < DAY_LEVEL; i += 1) {
      at = vpath.indexOf('/', at + 1);
      if (at < 0) return false;
    }
    return true;
  }

  function lastName(vpath) {
    return vpath.slice(vpath.lastIndexOf('/') + 1);
  }

  function parentOf(vpath) {
    const at = vpath.lastIndexOf('/');
    return at < 0 ? '' : vpath.slice(0, at);
  }

  // A text of non-empty names joined by "/"; anything else in the store places nothing.
  function isPlaceable(value) {
    return typeof value === 'string' && value !== '' && value[0] !== '/' && value[value.length - 1] !== '/' &&
      !value.includes('//');
  }

  const isNumber = (name) => /^\d+$/.test(name);

  // A folder of the user's made on a year or a month sits where dates do; a name that is not a
  // number shows as itself there.
  function labelOf(vpath) {
    // The user's folders below a day (most of the rows of a large store) show their own names.
    if (deeperThanDay(vpath)) return lastName(vpath);
    const names = vpath.split('/');
    const name = names[names.length - 1];
    const level = names.length;
    if (level === 1) {
      if (name === '不明') return '日付不明';
      return isNumber(name) ? name + '年' : name;
    }
    if (level === 2) {
      if (name === '00') return '—';
      return isNumber(name) ? Number(name) + '月' : name;
    }
    if (level === DAY_LEVEL) {
      if (name === '00') return '—';
      if (!isNumber(name)) return name;
      const [y, m] = names;
      if (!isNumber(y) || !isNumber(m)) return Number(name) + '日';
      // A day past the month's end counts on into the next month, as the Date constructor does.
      const weekday = new Date(Number(y), Number(m) - 1, Number(name)).getDay();
      return Number(name) + '日(' + WDAY[weekday] + ')';
    }
    return name;
  }

  // ---- the store

  function emptyStore() {
    return { version: 1, folders: [], assign: Object.create(null) };
  }

  // A missing, broken or ill-shaped store reads as empty parts; the next save writes a clean one.
  // Assignments keep every value as found, also those that place nothing.
  function parseStore(text) {
    const store = emptyStore();
    let data;
    try {
      data = JSON.parse(String(text));
    } catch (_) {
      return store;
    }
    if (!data || typeof data !== 'object') return store;
    if (Array.isArray(data.folders)) store.folders = data.folders.filter((f) => typeof f === 'string');
    // Without a prototype, a file named "__proto__" or "constructor" is a key like any other.
    if (data.assign && typeof data.assign === 'object' && !Array.isArray(data.assign)) {
      Object.assign(store.assign, data.assign);
    }
    return store;
  }

  function storeText(store) {
    return JSON.stringify({ version: 1, folders: store.folders, assign: store.assign }, null, 2);
  }

  // A name never carries a separator: "a/b" becomes "ab".
  function cleanName(name) {
    return String(name == null ? '' : name).replace(/[\\/]/g, '').trim();
  }

  function isAtOrUnder(value, vpath) {
    return typeof value === 'string' && (value === vpath || value.startsWith(vpath + '/'));
  }

  function placeOf(store, file, day) {
    const assigned = store.assign[file.rel];
    return isPlaceable(assigned) ? assigned : day;
  }

  // files: rel → {file, day}. vpath null (or the file's own day) takes the assignment away.
  // Answers how many files changed place.
  function assignIn(store, files, rels, vpath) {
    let changed = 0;
    for (const rel of rels) {
      const entry = files.get(rel);
      if (!entry) continue;
      if (vpath == null || vpath === entry.day) {
        if (!hasOwn(store.assign, rel)) continue;
        delete store.assign[rel];
      } else {
        if (store.assign[rel] === vpath) continue;
        store.assign[rel] = vpath;
      }
      changed += 1;
    }
    return changed;
  }

  function addFolderPath(store, vpath) {
    if (!store.folders.includes(vpath)) store.folders.push(vpath);
  }

  // Answers the new folder's path, or null when the name is empty once cleaned.
  function createFolderIn(store, parent, name) {
    const clean = cleanName(name);
    if (!clean || !isPlaceable(parent)) return null;
    const vpath = parent + '/' + clean;
    addFolderPath(store, vpath);
    return vpath;
  }

  // The folder, the folders below it and every file assigned to any of them take the new prefix.
  // Answers the new path, or null when nothing changed.
  function renameFolderIn(store, vpath, name) {
    const clean = cleanName(name);
    if (!clean || !isPlaceable(vpath)) return null;
    const parent = parentOf(vpath);
    const next = parent ? parent + '/' + clean : clean;
    if (next === vpath) return null;
    const moved = (value) => next + value.slice(vpath.length);
    const folders = [];
    for (const folder of store.folders) {
      const renamed = isAtOrUnder(folder, vpath) ? moved(folder) : folder;
      if (!folders.includes(renamed)) folders.push(renamed);
    }
    store.folders = folders;
    addFolderPath(store, next);
    for (const rel of Object.keys(store.assign)) {
      if (isAtOrUnder(store.assign[rel], vpath)) store.assign[rel] = moved(store.assign[rel]);
    }
    return next;
  }

  // The files inside go back to their days; no real file is touched.
  function removeFolderIn(store, vpath) {
    store.folders = store.folders.filter((folder) => !isAtOrUnder(folder, vpath));
    for (const rel of Object.keys(store.assign)) {
      if (isAtOrUnder(store.assign[rel], vpath)) delete store.assign[rel];
    }
  }

  // The places a file can be moved to by menu: the user's folders and the deeper places files were
  // moved to, each once, in Japanese order.
  function allFolders(store) {
    const seen = new Set(store.folders.filter(isPlaceable));
    for (const value of Object.values(store.assign)) {
      if (isPlaceable(value) && levelOf(value) > DAY_LEVEL) seen.add(value);
    }
    return [...seen].sort(jaCollator.compare);
  }

  // Deeper than a day, or one of the user's folders made on a year or a month: renamed and removed
  // like any folder of the user's.
  function isUserFolder(store, vpath) {
    return levelOf(vpath) > DAY_LEVEL || store.folders.includes(vpath);
  }

  // ---- the model

  // A folder without folders of its own shares one empty map (never written to): a day may hold a
  // hundred thousand folders, and a map each would cost more than the rest of the model.
  const NO_SUBS = new Map();

  function makeNode(vpath) {
    return { vpath, subs: NO_SUBS, files: [], count: 0 };
  }

  function findNode(rootNode, vpath) {
    if (!isPlaceable(vpath)) return null;
    let node = rootNode;
    for (const name of vpath.split('/')) {
      node = node.subs.get(name);
      if (!node) return null;
    }
    return node;
  }

  function countFiles(node) {
    let count = node.files.length;
    if (node.subs !== NO_SUBS) for (const sub of node.subs.values()) count += countFiles(sub);
    node.count = count;
    return count;
  }

  // entries: the scanned files as {file, day}. The user's folders come first, so empty ones stay.
  // Many folders and files share a day or a place: the nodes of dates and of places that hold
  // files are kept by their paths, so each is looked up once; a folder below a day is found from
  // its parent.
  function buildModel(entries, store) {
    const rootNode = makeNode('');
    const byPlace = new Map([['', rootNode]]);
    const placeNode = (vpath, keep) => {
      let node = byPlace.get(vpath);
      if (node) return node;
      const at = vpath.lastIndexOf('/');
      const parentPath = at < 0 ? '' : vpath.slice(0, at);
      const parent = placeNode(parentPath, !deeperThanDay(parentPath));
      const name = vpath.slice(at + 1);
      node = parent.subs.get(name);
      if (!node) {
        node = makeNode(vpath);
        if (parent.subs === NO_SUBS) parent.subs = new Map();
        parent.subs.set(name, node);
      }
      if (keep) byPlace.set(vpath, node);
      return node;
    };
    for (const folder of store.folders) {
      if (isPlaceable(folder)) placeNode(folder, !deeperThanDay(folder));
    }
    for (const entry of entries) placeNode(placeOf(store, entry.file, entry.day), true).files.push(entry.file);
    countFiles(rootNode);
    return rootNode;
  }

  // Each name is cut out once, not at every comparison: a day may hold a hundred thousand folders.
  function sortedSubs(node) {
    const named = [...node.subs].map(([name, sub]) => ({ name, sub }));
    if (levelOf(node.vpath) < DAY_LEVEL) named.sort((a, b) => defaultCollator.compare(b.name, a.name));
    else named.sort((a, b) => jaCollator.compare(a.name, b.name));
    return named.map((entry) => entry.sub);
  }

  function sortedFiles(node) {
    return node.files.slice().sort((a, b) => jaCollator.compare(String(a.name), String(b.name)) ||
      (a.rel < b.rel ? -1 : a.rel > b.rel ? 1 : 0));
  }

  // The folder under the root that holds the file, as the scan names it; empty at the root itself.
  function subFolderOf(rel) {
    return parentOf(String(rel));
  }

  const TovraVFolders = {
    STORE_NAME, SCAN_MAX, WDAY, DATE_RE, UNKNOWN_DAY,
    dayOf, indexScan, levelOf, lastName, parentOf, isPlaceable, labelOf,
    emptyStore, parseStore, storeText, cleanName, placeOf,
    assignIn, createFolderIn, renameFolderIn, removeFolderIn, allFolders, isUserFolder,
    buildModel, findNode, sortedSubs, sortedFiles, subFolderOf,
  };

  if (typeof module === 'object' && module && module.exports) module.exports = TovraVFolders;
  else root.TovraVFolders = TovraVFolders;
})(typeof window !== 'undefined' ? window : globalThis);
