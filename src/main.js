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
  if (typeof toggleEditByMode === 'function') toggleEditByMode();
}

// Each feature binds here once its module exists, in this order: the module starts need every
// button in place, and the toolbar's layout needs every button's handlers.
function bindUI() {
  if (typeof openViaDialog === 'function') onClick('btn-open', openViaDialog);
  if (typeof saveFile === 'function') onClick('btn-save', saveFile);
  if (typeof toggleHistoryBar === 'function') onClick('btn-history', toggleHistoryBar);
  if (typeof toggleSidebar === 'function') onClick('btn-sidebar', toggleSidebar);
  if (typeof toggleTabbar === 'function') onClick('btn-tabbar', toggleTabbar);
  if (typeof updateTabbarButton === 'function') updateTabbarButton();
  if (typeof openFolderDialog === 'function') onClick('btn-folder', openFolderDialog);
  if (typeof refreshTree === 'function') onClick('btn-refresh', refreshTree);
  if (typeof revealInExplorer === 'function') onClick('btn-explorer', revealInExplorer);
  if (typeof navBack === 'function') onClick('bc-back', navBack);
  if (typeof navForward === 'function') onClick('bc-forward', navForward);
  if (typeof navUp === 'function') onClick('bc-up', navUp);
  if (typeof refreshTree === 'function') onClick('bc-refresh', refreshTree);
  if (typeof applyTreeFilter === 'function') bindTreeFilterInput();

  if (typeof bindTreeMouse === 'function') bindTreeMouse();
  if (typeof bindSortControls === 'function') bindSortControls();
  if (typeof bindSidebarResizer === 'function') bindSidebarResizer();
  if (typeof bindLinkInterception === 'function') bindLinkInterception();
  if (typeof bindCheckboxToggle === 'function') bindCheckboxToggle();
  if (typeof bindTaskFoldPeek === 'function') bindTaskFoldPeek();
  bindHoverTips();
  if (typeof bindContextMenu === 'function') bindContextMenu();
  bindModal();
  if (typeof bindCommentsUI === 'function') bindCommentsUI();
  if (typeof bindTreeKeyboard === 'function') bindTreeKeyboard();

  if (typeof TovraUI !== 'undefined') TovraUI.init();
  if (typeof TovraTheme !== 'undefined') TovraTheme.init();
  if (typeof TovraTOC !== 'undefined') TovraTOC.init();
  if (typeof TovraFind !== 'undefined') TovraFind.init();
  if (typeof TovraQuickOpen !== 'undefined') TovraQuickOpen.init();
  if (typeof TovraSearch !== 'undefined') TovraSearch.init();
  if (typeof TovraSession !== 'undefined') TovraSession.init();
  if (typeof TovraSplit !== 'undefined') TovraSplit.init();
  if (typeof TovraDateView !== 'undefined') TovraDateView.init();
  if (typeof TovraAsk !== 'undefined') TovraAsk.init();
  if (typeof TovraBlockEdit !== 'undefined') TovraBlockEdit.init();
  if (typeof TovraAiEdit !== 'undefined') TovraAiEdit.init();
  if (typeof TovraRead !== 'undefined') TovraRead.init();
  if (typeof TovraTabSel !== 'undefined') TovraTabSel.init();
  if (typeof TovraTabDnd !== 'undefined') TovraTabDnd.init();
  if (typeof TovraSavedGroups !== 'undefined') TovraSavedGroups.init();
  if (typeof TovraRecent !== 'undefined') TovraRecent.init();
  if (typeof TovraToolbar !== 'undefined') TovraToolbar.init();

  if (typeof TovraImgZoom !== 'undefined') {
    TovraImgZoom.attach(viewer);
    TovraImgZoom.attach($('viewer-b'));
  }
  if (typeof TovraHistory !== 'undefined') TovraHistory.bindKeys();
  if (typeof TovraViewers !== 'undefined') {
    TovraViewers.bindAudioChip();
    // A playlist's track change never changes the tab's path, so only the chip needs refreshing.
    TovraViewers.onTrackChange = () => TovraViewers.updateAudioChip();
    TovraViewers.onRequestActivate = activateTabByUid;
  }

  if (typeof startExternalChangeWatcher === 'function') startExternalChangeWatcher();

  onClick('btn-toggle', onToggleClick);

  bindEditorKeys();
  bindShortcuts();
  bindLeaveWarning();
}

async function startPage() {
  bindUI();
  if (typeof bindDragDrop === 'function') await bindDragDrop();
  if (typeof TovraWindowing !== 'undefined') {
    try {
      await TovraWindowing.boot();
    } catch (error) {
      setStatus('起動処理に失敗: ' + errorMessage(error));
    }
  }
  if (typeof TovraProduct !== 'undefined') {
    TovraProduct.init({
      openFile: openViaDialog,
      loadFile,
      isEmpty: state.tabs.length === 0,
      refreshComments: refreshCommentNames,
    });
  }
}

// On the window, so that modules starting on the document's ready event run first.
window.addEventListener('DOMContentLoaded', startPage);
