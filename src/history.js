// TovraHistory: the page's side of a document's version history. It asks the native side for a
// snapshot when a Markdown document is opened, saved or reloaded, and draws the history bar under
// the breadcrumb, where the user reads an earlier version (read only), restores it into the editor,
// records one by hand or clears them all. History is an extra: its failures only reach the status
// line, and nothing here stops the work on the document. Nothing is listed or recorded at start.
/* global TovraPaths, TovraTheme, activeTab, confirmModal, invoke, isUiBlocked, renderContent, setDirty,
   setStatus, stashActive */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // A text longer than this is not sent; the native side has its own 2 MiB limit on the file.
  const MAX_BYTES = 2 * 1024 * 1024;
  const MD_ONLY = 'バージョン履歴は Markdown ファイルで利用できます';
  const NO_VERSIONS = 'まだ履歴がありません（保存・再読込のたびに自動記録されます）';
  const ORIGIN_LABELS = { open: '開いたとき', save: '保存', external: '外部変更', manual: '手動' };

  // ---- Pure helpers

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  // MM-DD HH:mm in local time, for the chips.
  function shortStamp(ts) {
    const d = new Date(Number(ts));
    return pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + ' ' + pad2(d.getHours()) + ':' + pad2(d.getMinutes());
  }

  // YYYY-MM-DD HH:mm in local time, for tips, the notice band and messages.
  function fullStamp(ts) {
    const d = new Date(Number(ts));
    return String(d.getFullYear()).padStart(4, '0') + '-' + shortStamp(ts);
  }

  function originLabel(origin) {
    return Object.prototype.hasOwnProperty.call(ORIGIN_LABELS, origin) ? ORIGIN_LABELS[origin] : String(origin);
  }

  function chipLabel(entry) {
    return 'v' + entry.n + ' ' + shortStamp(entry.ts);
  }

  function chipTip(entry) {
    return fullStamp(entry.ts) + '（' + originLabel(entry.origin) + '）';
  }

  // Where a step of the arrow keys lands: an index into `entries`, `entries.length` for the current
  // text ("最新"), or null when nothing moves. `shownN` is the shown version's number, or null.
  function stepTarget(entries, shownN, step) {
    if (!Array.isArray(entries) || entries.length === 0) return null;
    const current = shownN == null ? entries.length : entries.findIndex((e) => e.n === shownN);
    if (current < 0) return null;
    const next = Math.max(0, Math.min(entries.length, current + step));
    return next === current ? null : next;
  }

  // ---- Module state

  let barOpen = false;
  let cache = { path: null, entries: [] };
  // Numbers each list request, so that an answer overtaken by a newer one is dropped.
  let listSeq = 0;
  // True while a version is being read: repeated arrow keys must not overlap.
  let switching = false;

  function el(id) {
    return root.document.getElementById(id);
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  function currentTab() {
    return activeTab();
  }

  function status(text) {
    setStatus(text);
  }

  function isMarkdown(tab) {
    return Boolean(tab) && tab.kind === 'md' && !tab.lazy;
  }

  function autoRecording() {
    return TovraTheme.getSetting('versionHistory', true) !== false;
  }

  function emptyCache() {
    cache = { path: null, entries: [] };
  }

  function isViewing(tab) {
    return Boolean(tab && tab.versionView);
  }

  // ---- Snapshots

  function tooLongToSend(tab) {
    return typeof tab.content !== 'string' || tab.content.length > MAX_BYTES;
  }

  // The entry the native side recorded, or null when nothing was. It records the file on disk; the
  // text goes along only as the page's copy.
  function requestSnapshot(tab, origin) {
    if (!isMarkdown(tab) || tooLongToSend(tab)) return Promise.resolve(null);
    return invoke('history_snapshot', { path: tab.path, content: tab.content, origin });
  }

  function capture(tab, origin) {
    if (!autoRecording() || !isMarkdown(tab)) return;
    requestSnapshot(tab, origin).then((entry) => {
      if (entry && barOpen && currentTab() === tab) refreshBar(tab);
    }, () => {});
  }

  // Both null answers of a manual capture look alike; the file's size tells them apart.
  async function overSizeLimit(tab) {
    if (tooLongToSend(tab)) return true;
    try {
      const info = await invoke('stat_path', { path: tab.path });
      return Boolean(info && info.size > MAX_BYTES);
    } catch (_) {
      return false;
    }
  }

  async function captureByHand() {
    const tab = currentTab();
    if (!isMarkdown(tab)) return;
    if (isViewing(tab)) {
      status('過去の版を表示中は記録できません。最新に戻ってから操作してください');
      return;
    }
    stashActive();
    try {
      const entry = await requestSnapshot(tab, 'manual');
      if (entry) status('v' + entry.n + ' として記録しました');
      else if (await overSizeLimit(tab)) status('ファイルが 2 MB を超えるため記録しませんでした');
      else status('内容が直前の版と同じため記録しませんでした');
    } catch (error) {
      status('版を記録できませんでした: ' + messageOf(error));
    }
    await refreshBar(tab);
  }

  // ---- Showing versions

  // Renders the tab again where the reader was.
  async function repaint(tab) {
    if (currentTab() !== tab) return;
    const viewer = el('viewer');
    const top = viewer ? viewer.scrollTop : 0;
    await renderContent(tab);
    if (viewer && currentTab() === tab) viewer.scrollTop = top;
  }

  function drawIfShowing(tab) {
    if (barOpen && currentTab() === tab && cache.path === tab.path) draw(tab);
  }

  async function showVersion(tab, entry) {
    if (!tab || !entry || switching) return;
    if (tab.editing) {
      status('編集中は版を切り替えできません');
      return;
    }
    if (tab.versionView && tab.versionView.n === entry.n) return;
    switching = true;
    let content;
    try {
      content = await invoke('history_read', { path: tab.path, name: entry.name });
    } catch (error) {
      switching = false;
      status('版を読み込めませんでした: ' + messageOf(error));
      drawIfShowing(tab);
      return;
    }
    if (currentTab() !== tab || tab.editing) {
      switching = false;
      return;
    }
    try {
      tab.versionView = { n: entry.n, name: entry.name, ts: entry.ts, origin: entry.origin, content: String(content) };
      await repaint(tab);
      status('v' + entry.n + '（' + fullStamp(entry.ts) + '）を表示中 — 閲覧専用');
    } finally {
      switching = false;
    }
    drawIfShowing(tab);
  }

  async function exitView(tab) {
    if (!isViewing(tab)) return;
    tab.versionView = null;
    await repaint(tab);
    drawIfShowing(tab);
    status('最新の内容に戻りました');
  }

  async function restoreShown() {
    const tab = currentTab();
    const shown = tab && tab.versionView;
    if (!shown) return;
    const lines = ['v' + shown.n + '（' + fullStamp(shown.ts) + '）の内容をエディタに展開します。', '上書き保存するまでファイルは変わりません。'];
    if (tab.dirty) lines.push('保存していない変更は失われます。');
    const sure = await confirmModal({ title: 'この版を復元', message: lines.join('\n'), okLabel: '復元' });
    // Only what the user was asked about is restored.
    if (!sure || currentTab() !== tab || tab.versionView !== shown) return;
    const editor = el('editor');
    // The tab keeps the version's own text: the editor folds every line end into "\n", and a save
    // gives the text back the line ends of the tab's content.
    tab.content = shown.content;
    editor.value = shown.content;
    tab.renderCache = null;
    tab.versionView = null;
    setDirty(true);
    await repaint(tab);
    drawIfShowing(tab);
    status('v' + shown.n + ' を展開しました。Ctrl+S で保存すると確定します');
  }

  async function clearAll() {
    const tab = currentTab();
    if (!isMarkdown(tab)) return;
    const name = TovraPaths.basename(tab.path);
    const sure = await confirmModal({
      title: '履歴を全削除',
      message: '「' + name + '」のバージョン履歴をすべて削除します。元に戻せません。',
      okLabel: '削除',
      danger: true,
    });
    if (!sure || currentTab() !== tab) return;
    if (isViewing(tab)) await exitView(tab);
    try {
      await invoke('history_clear', { path: tab.path });
      status('履歴を削除しました');
    } catch (error) {
      status('履歴を削除できませんでした: ' + messageOf(error));
    }
    await refreshBar(tab);
  }

  // ---- The bar

  function button(className, label, tip, onClick) {
    const b = root.document.createElement('button');
    b.type = 'button';
    b.className = className;
    b.textContent = label;
    if (tip) b.title = tip;
    b.addEventListener('click', onClick);
    return b;
  }

  function emptyLine(text) {
    const span = root.document.createElement('span');
    span.className = 'hist-empty';
    span.textContent = text;
    return span;
  }

  function chipStrip(tab) {
    const strip = root.document.createElement('div');
    strip.className = 'hist-chips';
    if (cache.entries.length === 0) {
      strip.append(emptyLine(NO_VERSIONS));
      return strip;
    }
    const shownN = tab.versionView ? tab.versionView.n : null;
    for (const entry of cache.entries) {
      const chip = button('hist-chip', chipLabel(entry), chipTip(entry), () => showVersion(currentTab(), entry));
      if (entry.n === shownN) chip.classList.add('active');
      strip.append(chip);
    }
    const latest = button('hist-chip', '最新', '編集できる最新の内容に戻る', () => exitView(currentTab()));
    latest.dataset.latest = '1';
    if (shownN == null) latest.classList.add('active');
    strip.append(latest);
    return strip;
  }

  function noticeBand(tab) {
    const v = tab.versionView;
    const band = root.document.createElement('div');
    band.className = 'hist-notice';
    const text = root.document.createElement('span');
    text.className = 'hist-notice-text';
    text.textContent = '過去の版 v' + v.n + '（' + fullStamp(v.ts) + '）を表示中 — 閲覧専用';
    band.append(text,
      button('hist-act', 'この版を復元', '', () => restoreShown()),
      button('hist-act', '最新に戻る', '', () => exitView(currentTab())));
    return band;
  }

  // Only the strip scrolls, so the document keeps its place: the shown version's chip is centred,
  // else the newest end is shown.
  function scrollStrip(strip) {
    const active = strip.querySelector('.hist-chip.active:not([data-latest])');
    if (active) {
      strip.scrollLeft = active.offsetLeft - (strip.clientWidth - active.offsetWidth) / 2;
    } else {
      strip.scrollLeft = strip.scrollWidth;
    }
  }

  function draw(tab) {
    const bar = el('history-bar');
    if (!bar) return;
    const row = root.document.createElement('div');
    row.className = 'hist-row';
    const strip = chipStrip(tab);
    const clear = button('hist-act', '履歴を全削除', '', () => clearAll());
    clear.disabled = cache.entries.length === 0;
    row.append(button('hist-act', '今の内容を版として保存', 'いま表示している内容を1版として記録します', () => captureByHand()), strip, clear);
    bar.replaceChildren(row);
    if (tab.versionView) bar.append(noticeBand(tab));
    scrollStrip(strip);
  }

  async function refreshBar(tab) {
    if (!barOpen) return;
    const seq = ++listSeq;
    const bar = el('history-bar');
    if (!isMarkdown(tab)) {
      emptyCache();
      if (bar) bar.replaceChildren(emptyLine(MD_ONLY));
      return;
    }
    let entries;
    try {
      entries = await invoke('history_list', { path: tab.path });
    } catch (_) {
      entries = [];
    }
    if (seq !== listSeq || !barOpen || currentTab() !== tab) return;
    cache = { path: tab.path, entries: Array.isArray(entries) ? entries : [] };
    draw(tab);
  }

  function toggleBar() {
    const tab = currentTab();
    if (!barOpen && !isMarkdown(tab)) {
      status(MD_ONLY);
      return;
    }
    const bar = el('history-bar');
    const toggle = el('btn-history');
    barOpen = !barOpen;
    if (bar) bar.classList.toggle('hidden', !barOpen);
    if (toggle) toggle.classList.toggle('active-toggle', barOpen);
    if (barOpen) {
      refreshBar(tab);
      return;
    }
    ++listSeq;
    if (isViewing(tab)) exitView(tab);
    emptyCache();
    if (bar) bar.replaceChildren();
  }

  // ---- Arrow keys

  function focusKeepsArrows(element) {
    if (!element || !element.tagName) return false;
    if (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.isContentEditable) return true;
    return Boolean(element.closest && element.closest('#sidebar'));
  }

  function onKey(event) {
    if (!barOpen || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
    if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    if (isUiBlocked()) return;
    if (focusKeepsArrows(root.document.activeElement)) return;
    const tab = currentTab();
    if (!isMarkdown(tab) || tab.editing) return;
    event.preventDefault();
    if (cache.path !== tab.path) return;
    const shownN = tab.versionView ? tab.versionView.n : null;
    const next = stepTarget(cache.entries, shownN, event.key === 'ArrowLeft' ? -1 : 1);
    if (next === null) return;
    if (next === cache.entries.length) exitView(tab);
    else showVersion(tab, cache.entries[next]);
  }

  function bindKeys() {
    root.addEventListener('keydown', onKey);
  }

  const TovraHistory = {
    capture, toggleBar, refreshBar, isViewing, exitView, bindKeys,
    // For tests of the pure parts.
    shortStamp, fullStamp, originLabel, chipLabel, chipTip, stepTarget, MAX_BYTES,
  };

  root.TovraHistory = TovraHistory;
  // The toolbar button and Ctrl+H of the core script call this by name.
  root.toggleHistoryBar = () => TovraHistory.toggleBar();
  if (typeof module === 'object' && module && module.exports) module.exports = TovraHistory;
})(typeof window !== 'undefined' ? window : globalThis);
