// TovraQuickOpen: finds a file or folder under the sidebar's root by name as the user types (Ctrl+P)
// and opens it. The ranking is pure and runs on every keystroke over up to 30,000 names within one
// frame: the relative paths are lower-cased and joined into one text once per listing, and a keystroke
// finds its matches with one regular-expression scan of that text instead of four string tests per
// name.
/* global TovraSession, TovraUI, invoke, isUiBlocked, loadFile, navigateTo, openExternal, state */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const LIST_MAX = 30000;
  const CACHE_MS = 60000;
  const SHOWN_MAX = 50;
  const RECENT_MAX = 20;
  // Collecting stops once more than this many entries match: the 50 shown are among the best anyway.
  const COLLECT_MAX = 4000;
  const FILTER_DELAY_MS = 100;
  const RECENT_LABEL = '最近使ったファイル';

  // ---- ranking (no DOM)

  // Whether the characters of q occur in text in order, not necessarily together.
  function isSubsequence(q, text) {
    let at = 0;
    for (let i = 0; i < q.length; i++) {
      at = text.indexOf(q[i], at);
      if (at < 0) return false;
      at += 1;
    }
    return true;
  }

  // Both texts already lower-cased; 0 is the best match, -1 none.
  function scoreLowered(relLower, nameLower, q) {
    if (nameLower.startsWith(q)) return 0;
    if (nameLower.includes(q)) return 1;
    if (relLower.includes(q)) return 2;
    if (isSubsequence(q, relLower)) return 3;
    return -1;
  }

  function scoreOf(rel, name, q) {
    return scoreLowered(String(rel).toLowerCase(), String(name).toLowerCase(), q);
  }

  // No path holds NUL, so it can separate them.
  const SEPARATOR = '\u0000';

  // A POSIX listing (its paths begin with one "/") keeps "\\" inside its names, as Linux allows, so
  // only "/" separates its folders; a Windows listing is separated by either.
  function isPosixListing(files) {
    const first = files.length ? String(files[0].path) : '';
    return first.startsWith('/') && !first.startsWith('//');
  }

  // The lower-cased relative paths joined by SEPARATOR, and where each begins.
  function prepare(files) {
    const rels = files.map((entry) => String(entry.rel));
    const joined = rels.join(SEPARATOR);
    let lowered = joined.toLowerCase();
    // Lower-casing only ever lengthens a text ("İ" becomes two units); then the offsets are taken
    // from each path lowered on its own.
    const lowerRels = lowered.length === joined.length ? null : rels.map((rel) => rel.toLowerCase());
    if (lowerRels) lowered = lowerRels.join(SEPARATOR);
    const starts = new Array(files.length);
    const lengths = new Array(files.length);
    let at = 0;
    for (let i = 0; i < files.length; i++) {
      starts[i] = at;
      lengths[i] = lowerRels ? lowerRels[i].length : rels[i].length;
      at += lengths[i] + 1;
    }
    return { files, posix: isPosixListing(files), relLengths: rels.map((rel) => rel.length), lowered, starts, lengths };
  }

  function unitEscape(unit) {
    return '\\u' + unit.charCodeAt(0).toString(16).padStart(4, '0');
  }

  // Matches a relative path that holds the units of q in order. Each gap skips only units that are
  // not the next one wanted, so the first fit is taken and a failed start costs no backtracking.
  function subsequencePattern(q) {
    let source = unitEscape(q[0]);
    for (let i = 1; i < q.length; i++) {
      source += '[^' + unitEscape(q[i]) + '\\u0000]*' + unitEscape(q[i]);
    }
    return new RegExp(source, 'g');
  }

  // A name is the end of its relative path, and every name that holds q also holds its units in
  // order: the scan finds every entry that scores at all, and only those are scored exactly. The
  // scan already found q's units in order in this path, so what is left is 3.
  function scoreAt(prepared, i, q) {
    const relLower = prepared.lowered.slice(prepared.starts[i], prepared.starts[i] + prepared.lengths[i]);
    const cut = prepared.posix ? relLower.lastIndexOf('/')
      : Math.max(relLower.lastIndexOf('/'), relLower.lastIndexOf('\\'));
    const inName = relLower.indexOf(q, cut + 1);
    if (inName === cut + 1) return 0;
    if (inName > cut) return 1;
    return relLower.includes(q) ? 2 : 3;
  }

  // Appends the entries shortest relative path first, equal lengths in listing order, up to `limit`.
  function appendShortestFirst(indices, relLengths, out, limit) {
    const byLength = [];
    for (const i of indices) {
      const length = relLengths[i];
      if (byLength[length]) byLength[length].push(i);
      else byLength[length] = [i];
    }
    for (let length = 0; length < byLength.length && out.length < limit; length++) {
      const group = byLength[length];
      if (!group) continue;
      for (let k = 0; k < group.length && out.length < limit; k++) out.push(group[k]);
    }
  }

  // q: trimmed and lower-cased, not empty. Entries that match are collected in listing order until
  // more than COLLECT_MAX are; then the best score first, the shorter relative path, the listing order.
  function rank(prepared, q, limit = SHOWN_MAX) {
    const { starts, lowered } = prepared;
    const count = starts.length;
    const pattern = subsequencePattern(q);
    const byScore = [[], [], [], []];
    let collected = 0;
    let i = 0;
    // test() rather than exec(): no match object per hit; the match ends inside the entry it is in.
    while (collected <= COLLECT_MAX && pattern.test(lowered)) {
      const last = pattern.lastIndex - 1;
      while (i + 1 < count && starts[i + 1] <= last) i++;
      byScore[scoreAt(prepared, i, q)].push(i);
      collected += 1;
      if (i + 1 >= count) break;
      pattern.lastIndex = starts[i + 1];
    }
    const picked = [];
    for (const indices of byScore) appendShortestFirst(indices, prepared.relLengths, picked, limit);
    return picked.map((k) => prepared.files[k]);
  }

  // ---- the window

  const cache = { root: null, time: 0, files: [], prepared: prepare([]) };
  let results = [];
  let selected = 0;
  let openRequest = 0;
  let filterTimer = 0;
  let shownRoot = null;

  function el(id) {
    return root.document.getElementById(id);
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  function isOpen() {
    const box = el('quickopen');
    return Boolean(box) && !box.classList.contains('hidden');
  }

  function cacheFits(rootDir) {
    return cache.root !== null && root.TovraPaths.pathKey(cache.root) === root.TovraPaths.pathKey(rootDir) &&
      Date.now() - cache.time <= CACHE_MS;
  }

  function recentPaths() {
    const list = TovraSession.recentFiles();
    if (!Array.isArray(list)) return [];
    return list.map((item) => (item && typeof item === 'object' ? item.path : item)).filter((p) => typeof p === 'string' && p);
  }

  function recentRow(path) {
    return { path, rel: RECENT_LABEL, name: root.TovraPaths.basename(path), is_dir: false };
  }

  function iconOf(result) {
    const types = root.TovraTypes;
    return result.is_dir ? '📁' : types.iconFor(types.kindOf(result.path));
  }

  function markSelected(index) {
    const rows = el('qo-list').children;
    if (rows[selected]) rows[selected].classList.remove('selected');
    selected = index;
    const row = rows[selected];
    if (!row) return;
    row.classList.add('selected');
    if (typeof row.scrollIntoView === 'function') row.scrollIntoView({ block: 'nearest' });
  }

  // Names and paths are put in as text: a file called "<img onerror=…>.md" is shown, never run.
  function renderResults() {
    const rows = results.map((result, index) => {
      const row = root.document.createElement('div');
      row.className = index === selected ? 'qo-item selected' : 'qo-item';
      row.dataset.index = String(index);
      const icon = root.document.createElement('span');
      icon.textContent = iconOf(result);
      const name = root.document.createElement('span');
      name.className = 'qo-name';
      name.textContent = result.name !== undefined ? String(result.name) : root.TovraPaths.basename(String(result.path));
      const rel = root.document.createElement('span');
      rel.className = 'qo-rel';
      rel.textContent = String(result.rel);
      row.append(icon, name, rel);
      return row;
    });
    el('qo-list').replaceChildren(...rows);
  }

  // The listing of the root the box was opened for; while a new root is still being listed, the
  // cache holds another root's entries, which must never be offered.
  function shownListing() {
    const fits = cache.root !== null && shownRoot !== null &&
      root.TovraPaths.pathKey(cache.root) === root.TovraPaths.pathKey(shownRoot);
    return fits ? cache : { files: [], prepared: prepare([]) };
  }

  function filter() {
    const q = el('qo-input').value.trim().toLowerCase();
    const listing = shownListing();
    if (q) {
      results = rank(listing.prepared, q);
    } else {
      const recent = recentPaths();
      results = recent.length ? recent.slice(0, RECENT_MAX).map(recentRow) : listing.files.slice(0, SHOWN_MAX);
    }
    selected = 0;
    renderResults();
  }

  function close() {
    const box = el('quickopen');
    // A field that the style hides keeps the input method's text entry on (see applyEditingUI).
    const input = el('qo-input');
    if (input && input === root.document.activeElement) input.blur();
    if (box) box.classList.add('hidden');
  }

  async function open() {
    const rootDir = state.rootDir;
    if (!rootDir) {
      TovraUI.toast('先にフォルダを開いてください(Ctrl+B)', { type: 'warn' });
      return;
    }
    shownRoot = rootDir;
    el('quickopen').classList.remove('hidden');
    const input = el('qo-input');
    input.value = '';
    input.focus();
    results = [];
    selected = 0;
    el('qo-list').replaceChildren();
    const status = el('qo-status');
    status.textContent = 'インデックス中…';

    openRequest += 1;
    const request = openRequest;
    if (!cacheFits(rootDir)) {
      let answer;
      try {
        answer = await invoke('list_files_recursive', { root: rootDir, max: LIST_MAX });
      } catch (error) {
        if (request === openRequest) status.textContent = '一覧の取得に失敗: ' + messageOf(error);
        return;
      }
      // A later opening asked again; its own answer fills the box.
      if (request !== openRequest) return;
      cache.root = rootDir;
      cache.time = Date.now();
      cache.files = Array.isArray(answer && answer.files) ? answer.files : [];
      cache.prepared = prepare(cache.files);
      if (answer.truncated) TovraUI.toast('ファイル数が多いため一部のみインデックスしました', { type: 'warn' });
    }
    status.textContent = cache.files.length.toLocaleString() + '件';
    filter();
  }

  function openItem(result) {
    close();
    if (result.is_dir) {
      navigateTo(result.path);
    } else if (root.TovraTypes.kindOf(result.path) === 'other') {
      openExternal(result.path);
    } else {
      loadFile(result.path, { newTab: true });
    }
  }

  function onInputKey(event) {
    if (event.isComposing || event.keyCode === 229) return;
    if (event.key === 'ArrowDown') {
      if (results.length) markSelected(Math.min(results.length - 1, selected + 1));
    } else if (event.key === 'ArrowUp') {
      if (results.length) markSelected(Math.max(0, selected - 1));
    } else if (event.key === 'Enter') {
      if (results[selected]) openItem(results[selected]);
    } else if (event.key === 'Escape') {
      close();
    } else {
      return;
    }
    event.preventDefault();
  }

  function rowIndexOf(target) {
    const row = target && typeof target.closest === 'function' ? target.closest('.qo-item') : null;
    return row ? Number(row.dataset.index) : -1;
  }

  // Ctrl+P also keeps the web view from starting to print.
  function onWindowKey(event) {
    const letter = String(event.key || '').toLowerCase();
    if (letter === 'p' && (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey) {
      event.preventDefault();
      if (isOpen()) close();
      else if (!isUiBlocked()) open();
      return;
    }
    if (event.key === 'Escape' && isOpen()) close();
  }

  function init() {
    const input = el('qo-input');
    input.addEventListener('input', () => {
      root.clearTimeout(filterTimer);
      filterTimer = root.setTimeout(filter, FILTER_DELAY_MS);
    });
    input.addEventListener('keydown', onInputKey);
    const list = el('qo-list');
    list.addEventListener('click', (event) => {
      const index = rowIndexOf(event.target);
      if (results[index]) openItem(results[index]);
    });
    list.addEventListener('mouseover', (event) => {
      const index = rowIndexOf(event.target);
      if (index >= 0 && index !== selected) markSelected(index);
    });
    const overlay = el('quickopen');
    overlay.addEventListener('mousedown', (event) => {
      if (event.target === overlay) close();
    });
    root.addEventListener('keydown', onWindowKey);
  }

  const TovraQuickOpen = { init, open, close, scoreOf, prepare, rank };

  if (typeof module === 'object' && module && module.exports) module.exports = TovraQuickOpen;
  else root.TovraQuickOpen = TovraQuickOpen;
})(typeof window !== 'undefined' ? window : globalThis);
