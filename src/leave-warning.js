// Leaving the page: the active tab's text is kept, and a window with unsaved changes closes only
// after the user said so in the page's own dialog box. The shell refuses the engine's own sheet
// (its desktop's language, accepted unseen under automation) and sends "tovra2://confirm-close";
// the page asks and closes its window itself once the user agrees.
/* global confirmModal, listen, setStatus, stashActive, state */
/* exported bindLeaveWarning */
'use strict';

const CONFIRM_CLOSE_EVENT = 'tovra2://confirm-close';

// Set once the user agreed to close: the window's own close then passes the warning.
let closeAgreed = false;

function anyTabDirty() {
  return state.workspaces.some((ws) => ws.tabs.some((tab) => tab.dirty));
}

function onBeforeUnload(event) {
  try {
    stashActive();
  } catch (error) {
    // Whatever keeps the editor's text from being stashed must not also skip the warning.
    console.error(error);
  }
  if (closeAgreed || !anyTabDirty()) return;
  event.preventDefault();
  event.returnValue = '';
}

async function closeWindow() {
  closeAgreed = true;
  try {
    await window.tovraShell.window.close();
  } catch (error) {
    closeAgreed = false;
    setStatus('ウィンドウを閉じられませんでした: ' + (error && error.message ? error.message : String(error)));
  }
}

async function confirmClose() {
  // Saved meanwhile: nothing is lost any more.
  if (!anyTabDirty()) {
    await closeWindow();
    return;
  }
  const ok = await confirmModal({
    title: '保存していない変更があります',
    message: '閉じると、保存していない変更は失われます。このウィンドウを閉じますか?',
    okLabel: '保存せずに閉じる',
    danger: true,
  });
  if (ok) await closeWindow();
}

function bindLeaveWarning() {
  window.addEventListener('beforeunload', onBeforeUnload);
  return listen(CONFIRM_CLOSE_EVENT, () => { confirmClose(); });
}
