// TovraRecent: the history shared by all windows (recent.json): its toolbar menu "最近", the
// history list (Ctrl+Shift+H), reopening closed tabs and whole closed windows (Ctrl+Shift+T).
// The page keeps a copy of the file only while a menu or the list shows it; each opening reads the
// file again, so entries written by other windows appear.
/* global TovraPaths, TovraSession, TovraTypes, TovraUI, confirmModal, invoke, isUiBlocked, loadFile,
   setStatus, showContextMenu, state */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const FILTER_DELAY_MS = 100;
  const DAY_MS = 86400000;
  const WEEKDAYS = '日月火水木金土';
  let data = { opens: [], closedTabs: [], closedWindows: [] };
  let filterTimer = 0;

  const el = (id) => root.document.getElementById(id);

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  // Recording is best effort: the page never waits for it and ignores its failures.
  function send(command, args) {
    invoke(command, args).catch(() => {});
  }

  function recordOpen(path) {
    if (path) send('recent_add_open', { path });
  }

  function recordClosedTab(path) {
    if (path) send('recent_add_closed_tab', { path });
  }

  function forgetClosedTab(path) {
    if (path) send('recent_remove_closed_tab', { path });
  }

  function recordClosedWindow(snapshot) {
    if (snapshot) send('recent_add_closed_window', { snapshot });
  }

  function listOf(value, keep) {
    return Array.isArray(value) ? value.filter((entry) => entry && typeof entry === 'object' && keep(entry)) : [];
  }

  function normalize(raw) {
    const file = raw && typeof raw === 'object' ? raw : {};
    return {
      opens: listOf(file.opens, (e) => typeof e.path === 'string' && e.path !== ''),
      closedTabs: listOf(file.closedTabs, (e) => typeof e.path === 'string' && e.path !== ''),
      closedWindows: listOf(file.closedWindows, (e) => typeof e.id === 'string' && e.snapshot && typeof e.snapshot === 'object'),
    };
  }

  async function load() {
    let raw = null;
    try {
      raw = await invoke('recent_load');
    } catch (_) {
      raw = null;
    }
    data = normalize(raw);
    return data;
  }

  function openInWindow() {
    const keys = new Set();
    for (const ws of state.workspaces) for (const tab of ws.tabs) keys.add(TovraPaths.pathKey(tab.path));
    return keys;
  }

  async function takeLatestClosedTab() {
    await load();
    const open = openInWindow();
    const entry = data.closedTabs.find((e) => !open.has(TovraPaths.pathKey(e.path)));
    if (!entry) return null;
    try {
      await invoke('recent_remove_closed_tab', { path: entry.path });
    } catch (_) {
      // Still reopened: the worst case is that the entry shows once more.
    }
    return entry.path;
  }

  async function reopenTab(path) {
    forgetClosedTab(path);
    await loadFile(path, { newTab: true });
  }

  function openFile(path) {
    return loadFile(path, { newTab: true });
  }

  async function restoreWindow(id) {
    await load();
    const entry = data.closedWindows.find((e) => e.id === id);
    if (!entry) return;
    try {
      const args = TovraSession.reopenArgs(null, entry.snapshot, root.devicePixelRatio || 1);
      delete args.payload.prevLabel;
      await invoke('open_secondary_window', args);
    } catch (error) {
      TovraUI.toast('ウィンドウを開き直せませんでした: ' + messageOf(error), { type: 'warn' });
      return;
    }
    try {
      await invoke('recent_remove_closed_window', { id });
    } catch (_) {
      // The window is open again; a stale record only lists it once more.
    }
    setStatus('閉じたウィンドウを開き直しました');
  }

  // ---- text formats (local time)

  const two = (n) => String(n).padStart(2, '0');

  function fmtTime(at) {
    const d = new Date(at);
    return two(d.getHours()) + ':' + two(d.getMinutes());
  }

  function fmtWhen(at) {
    const d = new Date(at);
    return (d.getMonth() + 1) + '/' + d.getDate() + ' ' + fmtTime(at);
  }

  function dayKey(at) {
    const d = new Date(at);
    return d.getFullYear() + '/' + (d.getMonth() + 1) + '/' + d.getDate();
  }

  function dayLabel(at, now = Date.now()) {
    const d = new Date(at);
    const text = dayKey(at) + '（' + WEEKDAYS[d.getDay()] + '）';
    if (dayKey(at) === dayKey(now)) return '今日 — ' + text;
    if (dayKey(at) === dayKey(now - DAY_MS)) return '昨日 — ' + text;
    return text;
  }

  function cut(text, n) {
    const value = String(text);
    return value.length > n ? value.slice(0, n - 1) + '…' : value;
  }

  function summarizeWindow(snapshot) {
    const workspaces = snapshot && Array.isArray(snapshot.workspaces) ? snapshot.workspaces : [];
    const tabs = [];
    const groups = [];
    const roots = [];
    for (const ws of workspaces) {
      if (!ws || typeof ws !== 'object') continue;
      for (const tab of Array.isArray(ws.tabs) ? ws.tabs : []) if (tab && typeof tab.path === 'string' && tab.path) tabs.push(tab.path);
      for (const group of Array.isArray(ws.groups) ? ws.groups : []) if (group && typeof group.name === 'string') groups.push(group.name);
      if (typeof ws.rootDir === 'string' && ws.rootDir) roots.push(TovraPaths.basename(ws.rootDir) || ws.rootDir);
    }
    return { tabs, groups, roots };
  }

  function windowLabel(snapshot) {
    const { tabs, groups, roots } = summarizeWindow(snapshot);
    let text = tabs.length + ' 個のタブ';
    if (groups.length > 0) text += ' · ' + groups.slice(0, 3).join('・') + (groups.length > 3 ? ' ほか' : '');
    else if (roots.length > 0) text += ' · ' + roots.slice(0, 2).join('・');
    return text;
  }

  // Each path once, by the path rule of the platform, newest first.
  function dedupeOpens(opens) {
    const seen = new Set();
    return opens.filter((entry) => {
      const key = TovraPaths.pathKey(entry.path);
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    });
  }

  function fileText(path) {
    return TovraTypes.iconFor(TovraTypes.kindOf(path)) + ' ' + cut(TovraPaths.basename(path), 36);
  }

  // ---- toolbar menu

  async function showMenu() {
    const button = el('btn-recent');
    await load();
    const separator = { separator: true };
    const none = { label: '\u3000（ありません）', disabled: true };
    const closedTabs = data.closedTabs.slice(0, 6).map((e) => ({ label: '\u3000' + fileText(e.path), onClick: () => reopenTab(e.path) }));
    const windows = data.closedWindows.slice(0, 4).map((e) => ({
      label: '\u3000🗔 ' + cut(windowLabel(e.snapshot), 30) + ' · ' + fmtWhen(e.at),
      onClick: () => restoreWindow(e.id),
    }));
    const opens = dedupeOpens(data.opens).slice(0, 8).map((e) => ({ label: '\u3000' + fileText(e.path), onClick: () => openFile(e.path) }));
    const items = [
      { label: '閉じたタブ', disabled: true },
      ...(closedTabs.length ? closedTabs : [none]),
      separator,
      { label: '閉じたウィンドウ', disabled: true },
      ...(windows.length ? windows : [none]),
      separator,
      { label: '最近開いたファイル', disabled: true },
      ...(opens.length ? opens : [none]),
      separator,
      { label: '履歴をすべて表示…\u3000(Ctrl+Shift+H)', onClick: openView },
    ];
    const rect = button.getBoundingClientRect();
    showContextMenu(items, rect.left, rect.bottom + 4);
  }

  // ---- history list

  function isOpen() {
    const view = el('recentview');
    return Boolean(view) && !view.classList.contains('hidden');
  }

  async function openView() {
    const view = el('recentview');
    if (!view) return;
    view.classList.remove('hidden');
    el('rv-filter').value = '';
    await load();
    draw();
    el('rv-filter').focus();
  }

  function closeView() {
    const view = el('recentview');
    // A field that the style hides keeps the input method's text entry on (see applyEditingUI).
    const filter = el('rv-filter');
    if (filter && filter === root.document.activeElement) filter.blur();
    if (view) view.classList.add('hidden');
  }

  function node(tag, className, text) {
    const element = root.document.createElement(tag);
    if (className) element.className = className;
    if (text != null) element.textContent = text;
    return element;
  }

  function section(text) {
    return node('div', 'rv-section', text);
  }

  function fileRow(entry, prefix, onChoose) {
    const row = node('div', 'rv-row');
    row.title = entry.path;
    const name = (prefix ? prefix + ' ' : '') + TovraTypes.iconFor(TovraTypes.kindOf(entry.path)) + ' ' + TovraPaths.basename(entry.path);
    row.append(node('span', 'rv-time', fmtTime(entry.at)), node('span', 'rv-name', name),
      node('span', 'rv-path', TovraPaths.parentDir(entry.path)));
    row.addEventListener('click', () => {
      closeView();
      onChoose();
    });
    return row;
  }

  async function removeWindow(id) {
    try {
      await invoke('recent_remove_closed_window', { id });
    } catch (_) {
      // Drawn again from the file either way.
    }
    await load();
    draw();
  }

  function windowRow(entry) {
    const row = node('div', 'rv-row rv-win');
    const head = node('div', 'rv-win-head');
    const reopen = node('button', null, '開き直す');
    reopen.type = 'button';
    reopen.title = '新しいウィンドウとして、閉じたときのタブ・グループごと開き直す';
    reopen.addEventListener('click', () => {
      closeView();
      restoreWindow(entry.id);
    });
    const remove = node('button', null, '×');
    remove.type = 'button';
    remove.title = 'この記録を消す';
    remove.addEventListener('click', () => removeWindow(entry.id));
    head.append(node('span', 'rv-time', fmtWhen(entry.at)), node('span', 'rv-win-label', '🗔 ' + windowLabel(entry.snapshot)), reopen, remove);
    const { tabs } = summarizeWindow(entry.snapshot);
    const names = tabs.slice(0, 6).map((path) => TovraPaths.basename(path)).join(' · ');
    const files = node('div', 'rv-win-files', names + (tabs.length > 6 ? ' ほか ' + (tabs.length - 6) + ' 件' : ''));
    files.title = tabs.join('\n');
    row.append(head, files);
    return row;
  }

  function draw() {
    const body = el('rv-body');
    if (!body) return;
    const filter = el('rv-filter').value.trim().toLowerCase();
    const matches = (text) => !filter || String(text).toLowerCase().includes(filter);
    const rows = [];
    const windows = data.closedWindows.filter((e) => matches(windowLabel(e.snapshot)) || summarizeWindow(e.snapshot).tabs.some(matches));
    if (windows.length) rows.push(section('閉じたウィンドウ（丸ごと開き直せます）'), ...windows.map(windowRow));
    const closedTabs = data.closedTabs.filter((e) => matches(e.path)).slice(0, 20);
    if (closedTabs.length) rows.push(section('閉じたタブ'), ...closedTabs.map((e) => fileRow(e, '↶', () => reopenTab(e.path))));
    let day = null;
    for (const entry of data.opens.filter((e) => matches(e.path))) {
      if (dayKey(entry.at) !== day) {
        day = dayKey(entry.at);
        rows.push(section(dayLabel(entry.at)));
      }
      rows.push(fileRow(entry, '', () => openFile(entry.path)));
    }
    if (rows.length === 0) rows.push(node('div', 'rv-empty', filter ? '一致する履歴はありません' : '履歴はまだありません'));
    body.replaceChildren(...rows);
  }

  async function clearAll() {
    const sure = await confirmModal({
      title: '履歴を消去',
      message: '開いたファイルの履歴・閉じたタブ・閉じたウィンドウの記録をすべて消します。開いているタブはそのままです。',
      okLabel: '消去',
      danger: true,
    });
    if (!sure) return;
    try {
      await invoke('recent_clear', { kind: 'all' });
    } catch (_) {
      // Drawn again from the file either way.
    }
    await load();
    draw();
  }

  function onWindowKey(event) {
    const ctrl = event.ctrlKey || event.metaKey;
    const letter = String(event.key || '').toLowerCase();
    if (ctrl && event.shiftKey && !event.altKey && letter === 't') {
      if (isUiBlocked()) return;
      event.preventDefault();
      TovraSession.reopenClosed();
      return;
    }
    if (ctrl && event.shiftKey && !event.altKey && letter === 'h') {
      event.preventDefault();
      // Closing always works; opening waits until no other overlay blocks the page.
      if (isOpen()) closeView();
      else if (!isUiBlocked()) openView();
      return;
    }
    if (event.key === 'Escape' && isOpen()) {
      event.preventDefault();
      closeView();
    }
  }

  let started = false;

  function init() {
    if (started) return;
    started = true;
    const button = el('btn-recent');
    if (button) button.addEventListener('click', () => showMenu());
    const view = el('recentview');
    if (view) {
      view.addEventListener('mousedown', (event) => { if (event.target === view) closeView(); });
      el('rv-close').addEventListener('click', closeView);
      el('rv-clear').addEventListener('click', clearAll);
      el('rv-filter').addEventListener('input', () => {
        clearTimeout(filterTimer);
        filterTimer = setTimeout(draw, FILTER_DELAY_MS);
      });
    }
    root.addEventListener('keydown', onWindowKey);
  }

  const TovraRecent = {
    init, load, recordOpen, recordClosedTab, forgetClosedTab, recordClosedWindow, takeLatestClosedTab, reopenTab,
    restoreWindow, showMenu, openView, closeView, windowLabel, dayLabel, fmtTime, fmtWhen, cut, normalize, dedupeOpens,
  };
  root.TovraRecent = TovraRecent;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraRecent;
})(typeof window !== 'undefined' ? window : globalThis);
