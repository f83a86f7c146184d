// The start sequence: binds every feature's controls in order and starts the modules. It loads
// last, so every page file's functions are in place when it runs.
/* global $, TovraAiEdit, TovraAsk, TovraBlockEdit, TovraDateView, TovraFind, TovraHistory, TovraImgZoom,
   TovraProduct, TovraQuickOpen, TovraRead, TovraRecent, TovraSavedGroups, TovraSearch, TovraSession,
   TovraSplit, TovraTOC, TovraTabDnd, TovraTabSel, TovraTheme, TovraToolbar, TovraUI, TovraViewers,
   TovraWindowing, activateTabByUid, activeTab, applyTreeFilter, bindCheckboxToggle, bindCommentsUI,
   bindContextMenu, bindDragDrop, bindEditorKeys, bindHoverTips, bindLeaveWarning, bindLinkInterception,
   bindModal, bindShortcuts, bindSidebarResizer, bindSortControls, bindTaskFoldPeek, bindTreeKeyboard,
   bindTreeMouse, errorMessage, loadFile, messageBox, navBack, navForward, navUp, onClick, openFolderDialog,
   openViaDialog, refreshCommentNames, refreshTree, revealInExplorer, saveFile, setStatus,
   startExternalChangeWatcher, state, toggleEditByMode, toggleHistoryBar, toggleSidebar, toggleTabbar,
   updateTabbarButton, viewer */
'use strict';

const TREE_FILTER_DELAY_MS = 150;

function bindTreeFilterInput() {
  let timer = 0;
  $('bc-filter').addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => applyTreeFilter(), TREE_FILTER_DELAY_MS);
  });
}

function onToggleClick() {
  if (!activeTab()) {
    messageBox('先にファイルを開いてください。');
    return;
  }
  toggleEditByMode();
}

// Each feature binds here in this order: the module starts need every button in place, and the
// toolbar's layout needs every button's handlers.
function bindUI() {
  onClick('btn-open', openViaDialog);
  onClick('btn-save', saveFile);
  onClick('btn-history', toggleHistoryBar);
  onClick('btn-sidebar', toggleSidebar);
  onClick('btn-tabbar', toggleTabbar);
  updateTabbarButton();
  onClick('btn-folder', openFolderDialog);
  onClick('btn-refresh', refreshTree);
  onClick('btn-explorer', revealInExplorer);
  onClick('bc-back', navBack);
  onClick('bc-forward', navForward);
  onClick('bc-up', navUp);
  onClick('bc-refresh', refreshTree);
  bindTreeFilterInput();

  bindTreeMouse();
  bindSortControls();
  bindSidebarResizer();
  bindLinkInterception();
  bindCheckboxToggle();
  bindTaskFoldPeek();
  bindHoverTips();
  bindContextMenu();
  bindModal();
  bindCommentsUI();
  bindTreeKeyboard();

  TovraUI.init();
  TovraTheme.init();
  TovraTOC.init();
  TovraFind.init();
  TovraQuickOpen.init();
  TovraSearch.init();
  TovraSession.init();
  TovraSplit.init();
  TovraDateView.init();
  TovraAsk.init();
  TovraBlockEdit.init();
  TovraAiEdit.init();
  TovraRead.init();
  TovraTabSel.init();
  TovraTabDnd.init();
  TovraSavedGroups.init();
  TovraRecent.init();
  TovraToolbar.init();

  TovraImgZoom.attach(viewer);
  TovraImgZoom.attach($('viewer-b'));
  TovraHistory.bindKeys();
  TovraViewers.bindAudioChip();
  // A playlist's track change never changes the tab's path, so only the chip needs refreshing.
  TovraViewers.onTrackChange = () => TovraViewers.updateAudioChip();
  TovraViewers.onRequestActivate = activateTabByUid;

  startExternalChangeWatcher();

  onClick('btn-toggle', onToggleClick);

  bindEditorKeys();
  bindShortcuts();
  bindLeaveWarning();
}

async function startPage() {
  bindUI();
  await bindDragDrop();
  try {
    await TovraWindowing.boot();
  } catch (error) {
    setStatus('起動処理に失敗: ' + errorMessage(error));
  }
  TovraProduct.init({
    openFile: openViaDialog,
    loadFile,
    isEmpty: state.tabs.length === 0,
    refreshComments: refreshCommentNames,
  });
}

// On the window, so that modules starting on the document's ready event run first.
window.addEventListener('DOMContentLoaded', startPage);
