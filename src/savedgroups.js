// TovraSavedGroups: tab groups saved under a name (savedgroups.json) and reopened later in any
// window from "グループ". Only paths are saved. The page never writes the whole list: every
// operation reads it again and asks the native side to put in or take out one group, so windows
// that save at the same time keep each other's groups.
/* global TovraPaths, TovraUI, addTabsToNewGroupNamed, confirmModal, invoke, loadFile, promptModal, setStatus,
   showContextMenu, state */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const DEFAULT_NAME = 'グループ';
  const ID_CHARS = 'abcdefghijklmnopqrstuvwxyz0123456789';
  let cache = [];

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  function toast(text, type) {
    TovraUI.toast(text, type ? { type } : undefined);
  }

  function newId() {
    const bytes = new Uint8Array(8);
    root.crypto.getRandomValues(bytes);
    return 'sg-' + Array.from(bytes, (b) => ID_CHARS[b % ID_CHARS.length]).join('');
  }

  function text(value) {
    return typeof value === 'string' ? value : value == null ? '' : String(value);
  }

  function stamp(date = new Date()) {
    const two = (n) => String(n).padStart(2, '0');
    return String(date.getFullYear()).padStart(4, '0') + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) +
      ' ' + two(date.getHours()) + ':' + two(date.getMinutes());
  }

  function normalize(answer) {
    const groups = answer && typeof answer === 'object' && Array.isArray(answer.groups) ? answer.groups : [];
    return groups
      .filter((g) => g && typeof g === 'object')
      .map((g) => ({
        id: typeof g.id === 'string' && g.id ? g.id : newId(),
        name: text(g.name).trim() || DEFAULT_NAME,
        color: typeof g.color === 'string' ? g.color : '',
        paths: Array.isArray(g.paths) ? g.paths.filter((p) => typeof p === 'string' && p) : [],
        saved: typeof g.saved === 'string' ? g.saved : '',
      }))
      .filter((g) => g.paths.length > 0);
  }

  async function load() {
    try {
      cache = normalize(await invoke('saved_groups_load'));
    } catch (_) {
      cache = [];
    }
    return cache;
  }

  function list() {
    return cache;
  }

  async function upsert(group) {
    cache = normalize(await invoke('saved_groups_upsert', { group }));
    return cache;
  }

  async function removeById(id) {
    cache = normalize(await invoke('saved_groups_remove', { id }));
    return cache;
  }

  async function saveGroup(group, tabs) {
    const paths = (Array.isArray(tabs) ? tabs : []).map((tab) => tab.path).filter((p) => typeof p === 'string' && p);
    if (paths.length === 0) {
      setStatus('保存できるファイルがありません');
      return;
    }
    const answer = await promptModal({
      title: 'タブグループを保存',
      message: paths.length + ' 個のファイルを、この名前で保存します。',
      defaultValue: (group && group.name) || DEFAULT_NAME,
      okLabel: '保存',
    });
    if (answer === null) return;
    const name = answer.trim() || DEFAULT_NAME;
    // Another window may have saved meanwhile.
    const duplicate = (await load()).find((g) => g.name === name) || null;
    if (duplicate) {
      const overwrite = await confirmModal({
        title: '同じ名前があります',
        message: '「' + name + '」は既に保存されています。上書きしますか。',
        okLabel: '上書き',
      });
      if (!overwrite) return;
    }
    const entry = {
      id: duplicate ? duplicate.id : newId(),
      name,
      color: (group && group.color) || (duplicate && duplicate.color) || '',
      paths,
      saved: stamp(),
    };
    try {
      await upsert(entry);
      toast('タブグループ「' + name + '」を保存しました');
    } catch (error) {
      toast('タブグループを保存できませんでした: ' + messageOf(error), 'warn');
    }
  }

  // A missing file, a folder or a path that cannot be checked is skipped: the loader would raise a
  // message box for each.
  async function isOpenableFile(path) {
    try {
      const info = await invoke('stat_path', { path });
      return Boolean(info && info.exists && !info.is_dir);
    } catch (_) {
      return false;
    }
  }

  async function openGroup(id) {
    const group = (await load()).find((g) => g.id === id);
    if (!group) {
      setStatus('そのタブグループは既に削除されています');
      return;
    }
    let missing = 0;
    for (const path of group.paths) {
      if (await isOpenableFile(path)) await loadFile(path, { newTab: true });
      else missing += 1;
    }
    // Collected by path, so files that were open before join the group too.
    const wanted = new Set(group.paths.map((path) => TovraPaths.pathKey(path)));
    const tabs = state.tabs.filter((tab) => wanted.has(TovraPaths.pathKey(tab.path)));
    if (tabs.length === 0) {
      setStatus('「' + group.name + '」のファイルは1つも開けませんでした');
      return;
    }
    addTabsToNewGroupNamed(tabs, group.name, group.color || null);
    if (missing > 0) toast('「' + group.name + '」を開きました（' + missing + ' 個のファイルが見つかりませんでした）');
    else setStatus('タブグループ「' + group.name + '」を開きました');
  }

  async function renameGroup(id) {
    const group = (await load()).find((g) => g.id === id);
    if (!group) return;
    const answer = await promptModal({ title: '保存名の変更', defaultValue: group.name, okLabel: '変更' });
    if (answer === null) return;
    const name = answer.trim();
    if (!name || name === group.name) return;
    // Read again, so that what another window changed while the question was open is kept.
    const fresh = (await load()).find((g) => g.id === id);
    if (!fresh) {
      setStatus('そのタブグループは既に削除されています');
      return;
    }
    try {
      await upsert({ ...fresh, name });
    } catch (error) {
      toast('タブグループを保存できませんでした: ' + messageOf(error), 'warn');
    }
  }

  async function removeGroup(id) {
    const group = (await load()).find((g) => g.id === id);
    if (!group) return;
    const sure = await confirmModal({
      title: '保存したタブグループを削除',
      message: '「' + group.name + '」の保存を削除します。開いているタブはそのままです。',
      okLabel: '削除',
      danger: true,
    });
    if (!sure) return;
    try {
      await removeById(id);
      toast('「' + group.name + '」を削除しました');
    } catch (error) {
      toast('タブグループを削除できませんでした: ' + messageOf(error), 'warn');
    }
  }

  function menuPlace() {
    const button = root.document.getElementById('btn-groups');
    const rect = button ? button.getBoundingClientRect() : { left: 0, bottom: 0 };
    return [rect.left, rect.bottom + 4];
  }

  const countLabel = (g) => g.name + '（' + g.paths.length + '）';

  async function showMenu() {
    const groups = await load();
    const items = groups.length === 0
      ? [
        { label: '保存したタブグループはありません', disabled: true },
        { separator: true },
        { label: 'グループ見出しを右クリックすると保存できます', disabled: true },
      ]
      : [
        ...groups.map((g) => ({ label: countLabel(g), onClick: () => openGroup(g.id) })),
        { separator: true },
        { label: '保存したグループを管理…', onClick: showManageMenu },
      ];
    showContextMenu(items, ...menuPlace());
  }

  async function showManageMenu() {
    const groups = await load();
    const items = groups.length === 0
      ? [{ label: '保存したタブグループはありません', disabled: true }]
      : groups.map((g) => ({ label: countLabel(g) + (g.saved ? ' · ' + g.saved : ''), onClick: () => showGroupActions(g.id) }));
    showContextMenu(items, ...menuPlace());
  }

  function showGroupActions(id) {
    const group = cache.find((g) => g.id === id);
    if (!group) return;
    showContextMenu([
      { label: '「' + group.name + '」を開く', onClick: () => openGroup(id) },
      { label: '名前を変える', onClick: () => renameGroup(id) },
      { separator: true },
      { label: '保存を削除', danger: true, onClick: () => removeGroup(id) },
    ], ...menuPlace());
  }

  let started = false;

  function init() {
    if (started) return;
    started = true;
    const button = root.document.getElementById('btn-groups');
    if (button) button.addEventListener('click', () => showMenu());
    load();
  }

  const TovraSavedGroups = {
    init, list, load, saveGroup, openGroup, renameGroup, removeGroup, showMenu, showManageMenu, showGroupActions, normalize, stamp,
  };
  root.TovraSavedGroups = TovraSavedGroups;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraSavedGroups;
})(typeof window !== 'undefined' ? window : globalThis);
