// The page's own dialog box (confirmations, one-line and multi-line questions, the comment input)
// and the check that tells window-wide handlers a dialog or overlay has the keyboard.
/* global $, TovraAttach, TovraPaths, errorMessage, setStatus, trackMouseDrag */
/* exported bindModal, confirmModal, isDialogOpen, isModalOpen, isUiBlocked, promptCommentModal,
   promptModal */
'use strict';

function isDialogOpen(id) {
  const element = $(id);
  return Boolean(element && element.open);
}

function isOverlayShown(id) {
  const element = $(id);
  return Boolean(element && !element.classList.contains('hidden'));
}

// Window-wide handlers that change documents or panels ask this first.
function isUiBlocked() {
  return isDialogOpen('product-dialog') || isDialogOpen('ask-browser') ||
    isOverlayShown('modal-overlay') || isOverlayShown('quickopen') || isOverlayShown('recentview');
}

// One dialog at a time: its pending answer and the element that had the focus before it opened.
const modalSession = { resolve: null, returnFocus: null, field: null };
// The key press a field already answered: the page-wide handler must not take it as the answer to
// a dialog that the first answer's caller opened in the meantime.
let modalAnsweredKey = null;

// The part of a file name to preselect for renaming: everything before the last dot, unless that
// dot starts the name (.gitignore) or there is none.
function modalSelectionEnd(value) {
  const dot = value.lastIndexOf('.');
  return dot > 0 ? dot : value.length;
}

// field: null (a confirmation), 'line' or 'multiline'. Resolves {ok, value} when it closes.
function openModal({ title, message = '', okLabel = 'OK', danger = false, field = null, defaultValue = '', attach = false }) {
  if (modalSession.resolve) closeModal(false);
  if (!attach && window.TovraAttach) TovraAttach.end();

  const overlay = $('modal-overlay');
  const box = $('modal');
  const line = $('modal-input');
  const area = $('modal-textarea');
  const ok = $('modal-ok');
  const answer = new Promise((resolve) => { modalSession.resolve = resolve; });
  modalSession.returnFocus = document.activeElement;
  modalSession.field = field === 'line' ? line : field === 'multiline' ? area : null;

  $('modal-title').textContent = title == null ? '' : String(title);
  const messageLine = $('modal-message');
  messageLine.textContent = message == null ? '' : String(message);
  messageLine.classList.toggle('hidden', !messageLine.textContent);
  line.classList.toggle('hidden', field !== 'line');
  area.classList.toggle('hidden', field !== 'multiline');
  const attachArea = $('modal-attach');
  if (attachArea && !attach) attachArea.classList.add('hidden');
  ok.textContent = okLabel == null ? 'OK' : String(okLabel);
  ok.classList.toggle('danger', Boolean(danger));

  // A box dragged aside last time opens centred again.
  box.style.position = '';
  box.style.left = '';
  box.style.top = '';
  box.style.margin = '';
  overlay.classList.remove('hidden');

  const text = defaultValue == null ? '' : String(defaultValue);
  if (field === 'multiline') {
    area.value = text;
    area.focus();
    area.setSelectionRange(text.length, text.length);
  } else if (field === 'line') {
    line.value = text;
    line.focus();
    line.setSelectionRange(0, modalSelectionEnd(text));
  } else {
    ok.focus();
  }
  return answer;
}

function closeModal(confirmed) {
  const overlay = $('modal-overlay');
  if (!overlay || overlay.classList.contains('hidden')) return;
  overlay.classList.add('hidden');
  const resolve = modalSession.resolve;
  const back = modalSession.returnFocus;
  // The text is taken now: whatever runs after the answer must not see another dialog's field.
  const value = modalSession.field ? modalSession.field.value : null;
  modalSession.resolve = null;
  modalSession.returnFocus = null;
  modalSession.field = null;
  if (back && back !== document.body && document.contains(back) && typeof back.focus === 'function') back.focus();
  if (resolve) resolve({ ok: confirmed, value });
}

async function promptModal({ title, message = '', defaultValue = '', okLabel = 'OK', danger = false, multiline = false, attach = false } = {}) {
  const { ok, value } = await openModal({ title, message, okLabel, danger, defaultValue, attach, field: multiline ? 'multiline' : 'line' });
  return ok ? value : null;
}

async function confirmModal({ title, message = '', okLabel = 'OK', danger = false } = {}) {
  const { ok } = await openModal({ title, message, okLabel, danger, field: null });
  return ok;
}

// The input box of comments and replies: the text, and the images pasted into it saved beside the
// document. Nothing is answered (so no comment is written) when an image cannot be saved.
async function promptCommentModal({ title, message = '', defaultValue = '', okLabel = 'OK', multiline = false, images = [], path, allowEmpty = false } = {}) {
  const attach = window.TovraAttach || null;
  const existing = Array.isArray(images) ? images : [];
  const token = attach ? attach.begin({ existing, baseDir: TovraPaths.parentDir(path || '') }) : null;
  try {
    const text = await promptModal({ title, message, defaultValue, okLabel, multiline, attach: true });
    if (text === null) return null;
    let saved;
    try {
      saved = attach ? await attach.commit(path) : existing.slice();
    } catch (error) {
      setStatus('画像を保存できませんでした: ' + errorMessage(error));
      return null;
    }
    const trimmed = text.trim();
    if (!trimmed && saved.length === 0 && !allowEmpty) return null;
    return { text: trimmed, images: saved };
  } finally {
    if (attach) attach.end(token);
  }
}

function isModalOpen() {
  const overlay = $('modal-overlay');
  return Boolean(overlay) && !overlay.classList.contains('hidden');
}

// Enter pressed while an input method is composing belongs to the composition (Japanese input
// confirms a conversion with it), never to the dialog.
function isComposingKey(event) {
  return event.isComposing || event.keyCode === 229;
}

function bindModalDrag() {
  const handle = $('modal-title');
  const box = $('modal');
  handle.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const start = box.getBoundingClientRect();
    const offsetX = event.clientX - start.left;
    const offsetY = event.clientY - start.top;
    box.style.position = 'absolute';
    box.style.margin = '0';
    box.style.left = start.left + 'px';
    box.style.top = start.top + 'px';
    trackMouseDrag('grabbing', (e) => {
      const left = Math.max(0, Math.min(e.clientX - offsetX, window.innerWidth - box.offsetWidth));
      const top = Math.max(0, Math.min(e.clientY - offsetY, window.innerHeight - box.offsetHeight));
      box.style.left = left + 'px';
      box.style.top = top + 'px';
    });
  });
}

function bindModal() {
  const overlay = $('modal-overlay');
  const box = $('modal');
  $('modal-ok').addEventListener('click', () => closeModal(true));
  $('modal-cancel').addEventListener('click', () => closeModal(false));
  overlay.addEventListener('mousedown', (event) => {
    if (event.target === overlay) closeModal(false);
  });
  $('modal-input').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || isComposingKey(event)) return;
    event.preventDefault();
    modalAnsweredKey = event;
    closeModal(true);
  });
  $('modal-textarea').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey) || isComposingKey(event)) return;
    event.preventDefault();
    modalAnsweredKey = event;
    closeModal(true);
  });
  document.addEventListener('keydown', (event) => {
    if (!isModalOpen() || isComposingKey(event) || event === modalAnsweredKey) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      closeModal(false);
      return;
    }
    // A confirmation only: Enter typed into a field behind the overlay must never confirm it.
    if (event.key === 'Enter' && !modalSession.field && (event.target === document.body || box.contains(event.target))) {
      // Also keeps the focused OK button from turning this Enter into a click on the next dialog.
      event.preventDefault();
      closeModal(true);
    }
  });
  bindModalDrag();
  TovraAttach.bind();
}
