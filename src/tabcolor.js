// Folder colours for ungrouped tabs: a stable colour per folder, the same in every window and after
// every restart, because it comes from a hash of the folder's key and not from the tab order.
/* global TovraTheme */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // Hues far apart, so that they stay distinguishable on light and dark backgrounds.
  const PALETTE = ['#0969da', '#1a7f37', '#cf222e', '#8250df', '#bc4c00', '#0e7490', '#bf3989', '#9a6700', '#4d7c0f', '#3730a3'];

  function setting(key, fallback) {
    return TovraTheme.getSetting(key, fallback);
  }

  function enabled() {
    return setting('tabFolderColors', true) !== false;
  }

  function mode() {
    return setting('tabFolderColorMode', 'folder') === 'project' ? 'project' : 'folder';
  }

  // FNV-1a, 32 bits, over UTF-16 code units (equal to the byte form for ASCII keys).
  function hash(text) {
    let value = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) {
      value ^= text.charCodeAt(i);
      value = Math.imul(value, 0x01000193) >>> 0;
    }
    return value >>> 0;
  }

  function trimSeparators(path) {
    const trimmed = String(path).replace(/[\\/]+$/, '');
    return trimmed || String(path);
  }

  // In project mode every file below the root's first folder level counts as that folder, so one
  // sub-project keeps one colour however deep its files lie.
  function folderOf(path, rootDir, projectMode) {
    const paths = root.TovraPaths;
    const parent = paths.parentDir(path);
    if (!projectMode || !rootDir) return parent;
    const rootPath = trimSeparators(rootDir);
    const rootKey = paths.pathKey(rootPath);
    const parentKey = paths.pathKey(parent);
    if (parentKey === rootKey) return rootPath;
    const separator = rootPath.includes('\\') ? '\\' : '/';
    const prefix = rootKey.endsWith(separator) ? rootKey : rootKey + separator;
    if (!parentKey.startsWith(prefix)) return parent;
    const first = paths.normalizeDir(parent).slice(prefix.length).split(/[\\/]/)[0];
    return rootPath.endsWith(separator) ? rootPath + first : rootPath + separator + first;
  }

  function folderName(dir) {
    return root.TovraPaths.basename(dir) || dir;
  }

  // Assigns colours in ascending key order, stepping past indexes earlier keys took; with more than
  // ten folders the steps run out and later folders share their hash's colour.
  function colorsForKeys(keys) {
    const taken = new Set();
    const colors = new Map();
    for (const key of [...keys].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))) {
      let index = hash(key) % PALETTE.length;
      for (let steps = 0; steps < PALETTE.length && taken.has(index); steps++) index = (index + 1) % PALETTE.length;
      taken.add(index);
      colors.set(key, PALETTE[index]);
    }
    return colors;
  }

  // Each path's folder key, kept between calls for the tabs still open: the bar asks on every
  // redraw, and parsing every tab's path each time made a redraw cost grow with the tabs open.
  let known = { rootDir: null, projectMode: false, byPath: new Map() };

  // Paths that are the same text up to a plain last name lie in the same folder: its key is worked
  // out once per folder, not once per tab (a restored window may hold thousands).
  function rawParent(path) {
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    const name = path.slice(cut + 1);
    return cut > 0 && name && name !== '.' && name !== '..' ? path.slice(0, cut + 1) : null;
  }

  function folderKeyOf(path, rootDir, projectMode, seen, byParent) {
    let entry = known.byPath.get(path);
    if (!entry) {
      const parent = rawParent(path);
      entry = parent === null ? null : byParent.get(parent);
      if (!entry) {
        const dir = folderOf(path, rootDir, projectMode);
        entry = { dir, key: root.TovraPaths.pathKey(dir) };
        if (parent !== null) byParent.set(parent, entry);
      }
    }
    seen.set(path, entry);
    return entry;
  }

  // The last answer, given again while the same tabs with the same paths are asked about: a switch
  // between tabs changes no colour. Answers are shared, so callers only read them.
  let last = { tabs: [], paths: [], result: null };

  function sameTabs(tabs) {
    return last.tabs.length === tabs.length && tabs.every((tab, i) => tab === last.tabs[i] && tab.path === last.paths[i]);
  }

  function assign(tabs, rootDir) {
    if (!enabled() || !Array.isArray(tabs) || tabs.length === 0) {
      // The tabs of the last answer are closed or no longer asked about: they are not kept.
      known = { rootDir: null, projectMode: false, byPath: new Map() };
      last = { tabs: [], paths: [], result: null };
      return new Map();
    }
    const projectMode = mode() === 'project';
    if (known.rootDir !== rootDir || known.projectMode !== projectMode) {
      known = { rootDir, projectMode, byPath: new Map() };
      last = { tabs: [], paths: [], result: null };
    }
    if (last.result && sameTabs(tabs)) return last.result;
    const result = new Map();
    const seen = new Map();
    const folders = new Map();
    const tabFolders = [];
    const byParent = new Map();
    for (const tab of tabs) {
      const { dir, key } = folderKeyOf(tab.path, rootDir, projectMode, seen, byParent);
      if (!folders.has(key)) folders.set(key, dir);
      tabFolders.push([tab.uid, key]);
    }
    known.byPath = seen;
    // One folder only: a window whose tabs all come from one place stays plain.
    if (folders.size >= 2) {
      const colors = colorsForKeys(folders.keys());
      const byKey = new Map();
      for (const [key, dir] of folders) byKey.set(key, { color: colors.get(key), key, name: folderName(dir), dir });
      for (const [uid, key] of tabFolders) result.set(uid, byKey.get(key));
    }
    last = { tabs: tabs.slice(), paths: tabs.map((tab) => tab.path), result };
    return result;
  }

  const TovraTabColor = { PALETTE, enabled, mode, assign, hash, folderOf };
  root.TovraTabColor = TovraTabColor;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraTabColor;
})(typeof window !== 'undefined' ? window : globalThis);
