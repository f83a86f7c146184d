// TovraSearch: the sidebar's full-text search pane. It asks the native side for the matching lines
// under the root, shows them grouped by file, and opens a hit at its line or word.
/* global TovraDateView, TovraFind, TovraUI, activeTab, invoke, isUiBlocked, loadFile, openExternal,
   setSidebarVisible, state */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // Lines kept above a hit's line when a text file is scrolled to it.
  const LINES_ABOVE_HIT = 3;

  let searching = false;

  function el(id) {
    return root.document.getElementById(id);
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  function dateViewActive() {
    return Boolean(TovraDateView.isActive());
  }

  function paneShown() {
    return !el('search-panel').classList.contains('hidden');
  }

  function showPane(which) {
    const toSearch = which === 'search';
    const sortRow = root.document.querySelector('.sidebar-sort');
    el('search-panel').classList.toggle('hidden', !toSearch);
    el('tree').classList.toggle('hidden', toSearch);
    if (sortRow) sortRow.classList.toggle('hidden', toSearch || dateViewActive());
    el('btn-search-pane').classList.toggle('active-toggle', toSearch);
    if (toSearch) {
      const input = el('gs-input');
      input.focus();
      input.select();
    } else {
      el('tree').focus();
    }
  }

  function openSearch() {
    if (!state.rootDir) {
      TovraUI.toast('先にフォルダを開いてください(Ctrl+B)', { type: 'warn' });
      return;
    }
    setSidebarVisible(true);
    showPane('search');
  }

  function statusText(answer, hitCount) {
    return hitCount.toLocaleString() + '件' + (answer.truncated ? '(上限で打ち切り)' : '') + ' · ' +
      (Number(answer.files_scanned) || 0).toLocaleString() + 'ファイル走査';
  }

  // In the order in which each path is first met.
  function groupByPath(hits) {
    const groups = new Map();
    for (const hit of hits) {
      if (!groups.has(hit.path)) groups.set(hit.path, []);
      groups.get(hit.path).push(hit);
    }
    return groups;
  }

  // File names and lines are put in as text: a line holding markup is shown, never run.
  function hitRow(hit, query) {
    const row = root.document.createElement('div');
    row.className = 'gs-hit';
    row.title = hit.path + ':' + hit.line;
    const line = root.document.createElement('span');
    line.className = 'gs-line';
    line.textContent = String(hit.line);
    const text = root.document.createElement('span');
    text.className = 'gs-text';
    text.textContent = String(hit.text);
    row.append(line, text);
    row.addEventListener('click', () => openHit(hit, query));
    return row;
  }

  function fileGroup(path, hits, query) {
    const group = root.document.createElement('div');
    group.className = 'gs-group';
    const header = root.document.createElement('div');
    header.className = 'gs-file';
    header.title = path;
    const types = root.TovraTypes;
    header.textContent = types.iconFor(types.kindOf(path)) + ' ' + root.TovraPaths.basename(path) + ' (' + hits.length + ')';
    const rows = root.document.createElement('div');
    rows.className = 'gs-rows';
    rows.append(...hits.map((hit) => hitRow(hit, query)));
    header.addEventListener('click', () => rows.classList.toggle('hidden'));
    group.append(header, rows);
    return group;
  }

  function showAnswer(answer, query) {
    const hits = Array.isArray(answer && answer.hits) ? answer.hits : [];
    el('gs-status').textContent = statusText(answer || {}, hits.length);
    const groups = [];
    for (const [path, fileHits] of groupByPath(hits)) groups.push(fileGroup(path, fileHits, query));
    el('gs-results').replaceChildren(...groups);
  }

  async function runSearch() {
    const query = el('gs-input').value;
    if (searching || !state.rootDir || !query.trim()) return;
    searching = true;
    el('gs-status').textContent = '検索中…';
    el('gs-results').replaceChildren();
    try {
      const answer = await invoke('search_in_files', {
        root: state.rootDir,
        query,
        caseSensitive: el('gs-case').checked,
        mdOnly: el('gs-mdonly').checked,
      });
      showAnswer(answer, query);
    } catch (error) {
      el('gs-status').textContent = '検索に失敗しました: ' + messageOf(error);
    } finally {
      searching = false;
    }
  }

  async function openHit(hit, query) {
    if (root.TovraTypes.kindOf(hit.path) === 'other') {
      openExternal(hit.path);
      return;
    }
    await loadFile(hit.path, { newTab: true });
    const tab = activeTab();
    // Paths compare as the platform does: by their keys, exactly on Linux.
    if (!tab || root.TovraPaths.pathKey(tab.path) !== root.TovraPaths.pathKey(hit.path)) return;
    if (tab.kind === 'text' || tab.kind === 'csv') {
      root.TovraViewers.revealLine(el('viewer'), hit.line, LINES_ABOVE_HIT);
    } else if (tab.kind === 'md') {
      TovraFind.open(query);
    }
  }

  function onInputKey(event) {
    if (event.isComposing || event.keyCode === 229) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      runSearch();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      showPane('tree');
    }
  }

  function onWindowKey(event) {
    const letter = String(event.key || '').toLowerCase();
    if (letter !== 'f' || !(event.ctrlKey || event.metaKey) || !event.shiftKey || event.altKey) return;
    if (isUiBlocked()) return;
    event.preventDefault();
    openSearch();
  }

  function init() {
    el('btn-search-pane').addEventListener('click', () => {
      if (paneShown()) showPane('tree');
      else openSearch();
    });
    el('gs-close').addEventListener('click', () => showPane('tree'));
    el('gs-run').addEventListener('click', () => runSearch());
    el('gs-input').addEventListener('keydown', onInputKey);
    root.addEventListener('keydown', onWindowKey);
  }

  const TovraSearch = { init, openSearch, showPane };

  if (typeof module === 'object' && module && module.exports) module.exports = TovraSearch;
  else root.TovraSearch = TovraSearch;
})(typeof window !== 'undefined' ? window : globalThis);
