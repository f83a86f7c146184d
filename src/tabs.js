// Switching, showing and closing the file tabs of the active workspace.
/* global $, TovraAsk, TovraBlockEdit, TovraBodyCache, TovraClosedMemory, TovraFreeze, TovraHistory, TovraPaths, TovraSession,
   TovraTabSel, TovraTypes, TovraUI, TovraViewers, TovraWindowing, activeTab, applyEditingUI,
   cleanupEmptyGroups, confirmModal, editor, editorText, empty, highlightActive, hydrateTab, isOpenTab,
   renderCommentPanel, renderTabs, showTabView, state, viewer */
/* exported activateTab, closeOtherTabs, closeTab, closeTabsToRight, closeTabsWhere, showEmpty, showFileName,
   stashActive */
'use strict';

// Page-wide; an activation that had to wait for a file goes on only while it still holds the latest
// number, so the later of two overlapping activations is the one that ends up shown.
let activationCounter = 0;

function isEditableTab(tab) {
  return TovraTypes.isTextKind(tab.kind) && !tab.readonly;
}

function stashActive() {
  const tab = activeTab();
  if (!tab) return;
  if (TovraTypes.isTextKind(tab.kind) && !tab.lazy && !tab.readonly) tab.content = editorText(tab);
  if (!viewer.classList.contains('hidden')) tab.scroll = viewer.scrollTop;
}

function setButtonEnabled(id, enabled) {
  const button = $(id);
  if (button) button.disabled = !enabled;
}

function showFileName(text, tip) {
  const field = $('filename');
  field.textContent = text;
  if (tip) field.title = tip;
  else field.removeAttribute('title');
}

// After a tab or the empty state has been put on screen.
function afterTabShown(tab) {
  highlightActive();
  TovraWindowing.updateTitle();
  TovraUI.updateFileMeta(tab);
}

async function activateTab(index, { stash = true } = {}) {
  if (stash && index !== state.active) stashActive();
  const previous = activeTab();
  state.active = index;
  const tab = activeTab();
  if (!tab) {
    showEmpty();
    return;
  }
  TovraFreeze.clear();
  const ticket = ++activationCounter;
  if (previous && previous !== tab) TovraViewers.dockCurrent(previous);
  if (tab.lazy) {
    await hydrateTab(tab);
    if (ticket !== activationCounter) return;
  }
  const editable = isEditableTab(tab);
  if (!editable) tab.editing = false;
  const textKind = TovraTypes.isTextKind(tab.kind);
  editor.value = textKind ? tab.content : '';
  showFileName(TovraPaths.basename(tab.path), tab.path);
  empty.classList.add('hidden');
  setButtonEnabled('btn-save', editable);
  setButtonEnabled('btn-toggle', editable);
  setButtonEnabled('btn-toggle-menu', editable);
  setButtonEnabled('btn-save-menu', textKind);
  setButtonEnabled('btn-history', tab.kind === 'md');
  $('dirty').classList.toggle('hidden', !tab.dirty);
  TovraBlockEdit.setActive(false);
  applyEditingUI(tab.editing);
  // A long body, or one with diagrams, takes seconds to arrive in full: the bar, the tree, the title
  // and the status line name this tab from its first screen on, not the tab it replaced, and are
  // brought up to date again once it is all in.
  renderTabs();
  afterTabShown(tab);
  await showTabView(tab);
  TovraHistory.refreshBar(tab);
  renderTabs();
  afterTabShown(tab);
  TovraSession.schedule();
  if (ticket === activationCounter) TovraAsk.follow(tab.path);
}

function showEmpty() {
  TovraFreeze.clear();
  state.active = -1;
  editor.value = '';
  // The body on screen goes to its tab's cache, or is let go with the tab that was closed.
  TovraBodyCache.putAway(isOpenTab);
  viewer.replaceChildren();
  viewer.classList.remove('hidden');
  editor.classList.add('hidden');
  TovraViewers.dockCurrent(null);
  renderCommentPanel([]);
  showFileName('ファイル未選択', '');
  setButtonEnabled('btn-save', false);
  setButtonEnabled('btn-save-menu', false);
  setButtonEnabled('btn-history', false);
  setButtonEnabled('btn-toggle-menu', false);
  setButtonEnabled('btn-toggle', true);
  $('dirty').classList.add('hidden');
  TovraBlockEdit.setActive(false);
  applyEditingUI(false);
  empty.classList.remove('hidden');
  TovraHistory.refreshBar(null);
  TovraSession.renderEmptyRecents();
  renderTabs();
  afterTabShown(null);
}

// The tab to show after the tab at `closed` left a bar that now holds `remaining` tabs: the same tab
// when the closed one lay left of it, else the right-hand neighbour, or the new last tab.
function tabIndexAfterClose(closed, active, remaining) {
  if (remaining <= 0) return -1;
  if (closed < active) return active - 1;
  return Math.min(active, remaining - 1);
}

async function closeTab(index) {
  stashActive();
  const tab = state.tabs[index];
  if (!tab) return;
  if (tab.dirty) {
    const sure = await confirmModal({
      title: 'タブを閉じる',
      message: '「' + TovraPaths.basename(tab.path) + '」には未保存の変更があります。閉じますか？',
      okLabel: '閉じる',
      danger: true,
    });
    if (!sure) return;
  }
  // The question may have taken a while; the tab may have moved meanwhile.
  const at = state.tabs.indexOf(tab);
  if (at < 0) return;
  TovraViewers.destroy(tab.uid);
  TovraSession.rememberClosed(tab.path);
  const wasActive = state.active;
  state.tabs.splice(at, 1);
  TovraClosedMemory.tabsClosed();
  cleanupEmptyGroups();
  TovraTabSel.prune();
  TovraSession.schedule();
  if (state.tabs.length === 0) {
    showEmpty();
    return;
  }
  await activateTab(tabIndexAfterClose(at, wasActive, state.tabs.length), { stash: false });
}

// One after another from the right, so that each index still names its tab when its turn comes and
// every dirty tab asks its own question.
async function closeTabsWhere(keep) {
  const doomed = state.tabs.filter((tab, index) => !keep(tab, index));
  for (let i = doomed.length - 1; i >= 0; i--) {
    const index = state.tabs.indexOf(doomed[i]);
    if (index >= 0) await closeTab(index);
  }
}

async function closeOtherTabs(index) {
  const kept = state.tabs[index];
  if (!kept) return;
  await closeTabsWhere((tab) => tab.uid === kept.uid);
}

async function closeTabsToRight(index) {
  if (!state.tabs[index]) return;
  await closeTabsWhere((tab, i) => i <= index);
}
