// The right-click menus of the rendered body and the media view: which actions apply where the user
// clicked, in a fixed order, each handed to the feature that owns it; and the "location" actions
// that lead from the shown file to the tree, the tab bar, the file manager and the clipboard.
/* global $, TovraAiEdit, TovraAsk, TovraBlockMap, TovraFigResize, TovraFreeze, TovraImgRegion, TovraPaths,
   TovraRead, TovraSession, TovraSplit, activeTab, addCommentWithData, addRegionComment, copyToClipboard,
   findGroup, invoke, occurrenceBeforeRangeSoon, openExternal, pathKey, renderTabs, resolveAssetPath,
   scrollTreeToPath, selectSingle, selectionQuote, setRoot, setSidebarVisible, setStatus, setTabbarVisible,
   showContextMenu, treeHoldsPath, viewer */
/* exported askTargets, onMediaContextMenu, onViewerContextMenu, revealInSidebar */
'use strict';

const TAB_FLASH_MS = 1600;

function askTargets(path) {
  const tab = activeTab();
  const candidates = [path || (tab ? tab.path : ''), tab ? tab.path : '', TovraSplit.currentPath()];
  const seen = new Set();
  const targets = [];
  for (const candidate of candidates) {
    if (!candidate) continue;
    const key = pathKey(candidate);
    if (seen.has(key)) continue;
    seen.add(key);
    targets.push(candidate);
  }
  return targets;
}
window.askTargets = askTargets;

function copyPathItem(path) {
  return {
    label: 'パスをコピー',
    onClick: () => {
      return copyToClipboard(path, 'パス');
    },
  };
}

function fileLocationMenuItems(path) {
  if (!path) return [];
  const items = [];
  items.push({ label: 'Claude Code に聞く（このファイル）', onClick: () => TovraAsk.askAbout({ quote: '', targets: askTargets(path) }) });
  items.push(
    { label: 'このファイルの場所を表示', onClick: () => revealInSidebar(path) },
    { label: 'タブバーでこのタブを表示', onClick: () => revealActiveTabInTabbar() },
    { label: '保存場所を表示', onClick: () => invoke('open_in_explorer', { path }) },
    copyPathItem(path),
  );
  return items;
}

async function revealInSidebar(path) {
  if (!path) return;
  if (!treeHoldsPath(path)) {
    const folder = TovraPaths.parentDir(path);
    if (!folder) return;
    let opened = false;
    try {
      opened = await setRoot(folder);
    } catch (_) {
      opened = false;
    }
    if (!opened) {
      setStatus('フォルダを開けませんでした: ' + folder);
      return;
    }
  }
  setSidebarVisible(true);
  selectSingle(path);
  scrollTreeToPath(path);
}
window.revealInSidebar = revealInSidebar;

function revealActiveTabInTabbar() {
  const tab = activeTab();
  if (!tab) return;
  const bar = $('tabbar');
  if (bar.classList.contains('hidden')) setTabbarVisible(true);
  const group = tab.groupId != null ? findGroup(tab.groupId) : null;
  if (group && group.collapsed) {
    group.collapsed = false;
    renderTabs();
    TovraSession.schedule();
  }
  const element = Array.from(bar.querySelectorAll('.tab')).find((el) => el.getAttribute('data-uid') === tab.uid);
  if (!element) return;
  const barBox = bar.getBoundingClientRect();
  const box = element.getBoundingClientRect();
  const centred = bar.scrollLeft + (box.left - barBox.left) - (bar.clientWidth - box.width) / 2;
  bar.scrollTo({ left: Math.max(0, centred), behavior: 'smooth' });
  element.classList.remove('tab-flash');
  void element.offsetWidth;
  element.classList.add('tab-flash');
  setTimeout(() => element.classList.remove('tab-flash'), TAB_FLASH_MS);
}

// ---- the body menu ------------------------------------------------------------------------------

function bodyImageAt(target) {
  if (!(target instanceof Element) || !viewer.contains(target)) return null;
  let img = target.tagName === 'IMG' ? target : null;
  if (!img) {
    const frame = target.closest('.mdimg-frame');
    img = frame && viewer.contains(frame) ? frame.querySelector('img') : null;
  }
  return img && !img.closest('.mermaid') ? img : null;
}

function selectionInViewer() {
  const sel = window.getSelection ? window.getSelection() : null;
  const quote = sel ? sel.toString() : '';
  if (!quote.trim() || !sel.anchorNode) return { sel, quote: '', inBody: false };
  const anchor = sel.anchorNode.nodeType === 1 ? sel.anchorNode : sel.anchorNode.parentElement;
  return { sel, quote, inBody: Boolean(anchor) && viewer.contains(anchor) };
}

function regionItems(tab, target, img, hasSelection) {
  if (tab.kind !== 'md' || tab.versionView) return [];
  if (img) {
    return [{ label: '範囲指定してコメントを追加', onClick: () => addRegionComment(img) }];
  }
  if (hasSelection) return [];
  const figure = TovraImgRegion.htmlFigureOf(target);
  if (!figure) return [];
  // Taken now: moving to the menu ends the hover that shows the figure's popup.
  const popup = TovraImgRegion.snapshotPopup(figure, target);
  return [{ label: '範囲指定してコメントを追加', onClick: () => addRegionComment(figure, popup) }];
}

function imageItems(tab, target, img) {
  const items = [];
  const written = img ? img.getAttribute('data-md-src') : null;
  const local = written !== null ? resolveAssetPath(written) : null;
  if (local) items.push({ label: '画像を既定のアプリで開く', onClick: () => openExternal(local) });
  const figure = TovraFigResize.figureOf(target);
  if (figure && TovraFigResize.isResized(figure)) {
    items.push({ label: '図の大きさを元に戻す', onClick: () => TovraFigResize.reset(figure) });
  }
  return items;
}

function selectionItems(tab, target, selection) {
  const items = [];
  const block = TovraBlockMap.blockElementOf(selection.inBody ? selection.sel.anchorNode : target, viewer);
  if (selection.inBody) {
    const { sel, quote } = selection;
    const quoted = selectionQuote(sel) || quote;
    // Which occurrence of the quote is selected is read from all the text before it, in a long
    // body every part above: only once the comment is asked for, while its dialog is open.
    const selected = sel.getRangeAt(0).cloneRange();
    items.push({ label: 'コメントを追加', onClick: () => addCommentWithData(quoted, occurrenceBeforeRangeSoon(selected, quoted)) });
    items.push({ label: 'Claude Code に聞く', onClick: () => TovraAsk.askAbout({ quote, targets: askTargets(tab.path) }) });
    if (block) {
      items.push({ label: 'この表現を直す（あいまい編集）', onClick: () => TovraAiEdit.rewriteSelection(block, quote) });
    }
  } else if (block) {
    items.push({ label: 'ここに文を足す（あいまい編集）', onClick: () => TovraAiEdit.insertAfterBlock(block) });
  }
  return items;
}

function freezeItems(event) {
  if (TovraFreeze.active()) return [{ label: '固定表示を解除する', onClick: () => TovraFreeze.clear() }];
  const target = event.target;
  const y = event.clientY;
  return [{ label: 'ここまでを固定表示する', onClick: () => TovraFreeze.pin(viewer, target, y) }];
}

function readAloudItems(event, hasSelection) {
  const point = { x: event.clientX, y: event.clientY };
  const items = [{
    label: hasSelection ? '選択範囲から読み上げる' : 'ここから読み上げる',
    onClick: () => TovraRead.readFrom(point, hasSelection),
  }];
  if (TovraRead.isActive()) items.push({ label: '読み上げを停止', onClick: () => TovraRead.stop() });
  return items;
}

// The items of a right click on the body, in their order; separators only between groups.
function viewerMenuItems(tab, event) {
  const target = event.target;
  const selection = selectionInViewer();
  const hasSelection = selection.inBody;
  const img = bodyImageAt(target);
  const groups = [];
  groups.push([...regionItems(tab, target, img, hasSelection), ...imageItems(tab, target, img)]);
  if (tab.kind === 'md') {
    groups.push(selectionItems(tab, target, selection));
    groups.push(freezeItems(event));
  }
  groups.push(readAloudItems(event, hasSelection));
  groups.push(fileLocationMenuItems(tab.path));
  const items = [];
  for (const group of groups) {
    if (group.length === 0) continue;
    if (items.length > 0) items.push({ separator: true });
    items.push(...group);
  }
  return items;
}

function showMenuFor(event, items) {
  if (items.length === 0) return;
  event.preventDefault();
  event.stopPropagation();
  showContextMenu(items, event.clientX, event.clientY);
}

function onViewerContextMenu(event) {
  const tab = activeTab();
  if (!tab) return;
  showMenuFor(event, viewerMenuItems(tab, event));
}

function onMediaContextMenu(event) {
  const tab = activeTab();
  if (!tab) return;
  showMenuFor(event, fileLocationMenuItems(tab.path));
}
