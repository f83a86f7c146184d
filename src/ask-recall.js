// TovraAskRecall: going back to earlier conversations of the assistant panel: the history menu of
// the shown file, the list of every file's conversations, switching to one and deleting one.
/* global TovraAskBrowser, TovraAskLinks, TovraAskPaint, TovraAskStore, TovraPaths, activeTab, confirmModal,
   invoke, loadFile, setStatus, showContextMenu */
(function (root) {
  'use strict';

  // The most conversations the history menu lists.
  const HISTORY_MENU_MAX = 20;

  const Convs = () => root.TovraAskConvs;
  // The panel's hooks: `shown()`, `show(conv)`, `setOpen(on)`, `pin()`.
  let panel = null;

  function init(hooks) {
    panel = hooks;
  }

  async function openOwnerFile(path) {
    const tab = activeTab();
    if (!path || (tab && Convs().keyOf(tab.path) === Convs().keyOf(path))) return;
    let info = null;
    try {
      info = await invoke('stat_path', { path });
    } catch (_) {
      info = null;
    }
    if (info && info.exists && info.is_dir) return;
    if (!info || !info.exists) {
      setStatus('会話のファイルが見つかりません（移動・削除された可能性があります）: ' + TovraPaths.basename(path));
      return;
    }
    await loadFile(path, { newTab: true });
  }

  async function switchTo(id) {
    panel.pin();
    const shown = panel.shown();
    if (shown && shown.id === id) {
      panel.setOpen(true);
      return;
    }
    const C = Convs();
    await C.persistAndLoad();
    let conv = C.byId(id);
    if (conv) C.catchUpWithSaved(conv);
    else {
      const stored = C.saved().find((c) => c.id === id);
      if (stored) conv = C.liveOf(stored);
    }
    if (!conv) return;
    C.remember(conv);
    await openOwnerFile(conv.owner);
    // The tab switch that opening caused must not take the choice back.
    panel.pin();
    panel.show(conv);
    panel.setOpen(true);
  }

  async function deleteById(id) {
    const C = Convs();
    const conv = C.byId(id);
    if (conv && conv.pending) {
      setStatus('回答を待っている会話は削除できません');
      return false;
    }
    C.discard(id);
    const shown = panel.shown();
    const wasShown = Boolean(shown && shown.id === id);
    const owner = wasShown ? shown.owner : '';
    if (wasShown) panel.show(null);
    const written = await C.applyChanges({ deletes: [id] });
    if (wasShown && !panel.shown()) panel.show(C.pickFor(owner));
    // A failed write has said so; the id goes with every later write until one succeeds.
    if (written) setStatus('会話を削除しました');
    return true;
  }

  async function deleteCurrent() {
    const shown = panel.shown();
    if (!shown || !shown.messages.length) return;
    const id = shown.id;
    const ok = await confirmModal({
      title: 'この会話を削除',
      message: 'パネルの会話を履歴から削除します。md に「コメントとして残す」で書き込んだ分は消えません。',
      okLabel: '削除',
      danger: true,
    });
    if (ok) await deleteById(id);
  }

  function menuStamp(stampText) {
    const d = new Date(stampText);
    if (Number.isNaN(d.getTime())) return String(stampText || '');
    const two = (n) => String(n).padStart(2, '0');
    return (d.getMonth() + 1) + '/' + d.getDate() + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
  }

  async function showHistoryMenu() {
    const C = Convs();
    await C.persistAndLoad();
    const saved = C.saved();
    const shown = panel.shown();
    const tab = activeTab();
    const owner = shown && shown.owner ? shown.owner : (tab ? tab.path : '');
    const mine = owner ? TovraAskStore.forFile(saved, owner) : [];
    const items = [{
      label: 'このファイルの会話（' + mine.length + '件）: ' + (owner ? TovraAskStore.fileLabel(owner).short : 'なし'),
      disabled: true,
    }];
    if (!mine.length) items.push({ label: '　まだ会話はありません', disabled: true });
    for (const conv of mine.slice(0, HISTORY_MENU_MAX)) {
      const mark = shown && shown.id === conv.id ? '● ' : '　';
      items.push({
        label: mark + (conv.title || '（無題）') + ' · ' + menuStamp(conv.updated),
        onClick: () => switchTo(conv.id),
      });
    }
    if (mine.length > HISTORY_MENU_MAX) {
      items.push({ label: '　ほか ' + (mine.length - HISTORY_MENU_MAX) + ' 件は「一覧」から', disabled: true });
    }
    items.push({ separator: true },
      { label: 'すべてのファイルの会話を一覧で見る…（' + saved.length + '件）', onClick: () => openBrowser() },
      { separator: true },
      { label: 'この会話を削除', danger: true, disabled: !shown || !shown.messages.length, onClick: () => deleteCurrent() });
    const box = document.getElementById('ask-hist').getBoundingClientRect();
    showContextMenu(items, box.left, box.bottom + 4);
  }

  async function openBrowser() {
    const C = Convs();
    await C.persistAndLoad();
    const shown = panel.shown();
    const tab = activeTab();
    TovraAskBrowser.open({
      list: C.saved(),
      currentId: shown ? shown.id : '',
      activePath: tab ? tab.path : '',
      renderAnswer: TovraAskPaint.renderAnswer,
      onLinkClick: (event, baseDir) => TovraAskLinks.onClick(event, baseDir),
      onContinue: (id) => switchTo(id),
      onDelete: (id) => C.freshAfter(() => deleteById(id)),
    });
  }

  const TovraAskRecall = Object.freeze({ init, switchTo, deleteById, showHistoryMenu, openBrowser });

  root.TovraAskRecall = TovraAskRecall;
})(window);
