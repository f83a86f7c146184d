// TovraBlockEdit: editing one block of the rendered document in place. The block's own Markdown
// source (its range from TovraBlockMap) is edited as text and written back over exactly that range,
// so markers, diagrams and the comment block elsewhere in the file stay byte for byte as they were.
// Core functions (activeTab, setStatus, applyDocChange) are reached at run time only.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const MIN_AREA_HEIGHT = 32;
  const MODE_TEXT = 'text';
  const MODE_BLOCK = 'block';
  const MODE_LABEL = '表示まま編集（ブロックをクリック）';
  const VIEW_LABEL = '表示モード';
  const HINT = '編集して Ctrl+Enter で確定 / Esc で取り消し';
  const NOT_EDITABLE = 'この種類のブロック（コード・表・区切り線）はテキスト編集モードで直してください';
  const BODY_CHANGED = '本文が変化しています。いったん表示を更新してください';
  const RANGE_LOST = '編集範囲を特定できませんでした。変更は取り消しました';
  const SAVED = 'この段落を保存しました';
  // Clicks here belong to what was clicked, not to the block around it.
  const OWN_CLICKS = 'a, input, button.tovra-comment-badge, .mermaid, summary';

  // The open edit: {el, area, start, end, eol}; null while none is open.
  let open = null;
  let committing = false;
  // Without the settings module the mode lives only as long as the page.
  let modeWithoutSettings = MODE_TEXT;

  function el(id) {
    return root.document.getElementById(id);
  }

  function viewerEl() {
    return el('viewer');
  }

  function status(message) {
    root.setStatus(message);
  }

  function currentTab() {
    return root.activeTab();
  }

  function getMode() {
    const stored = root.TovraTheme ? root.TovraTheme.getSetting('editMode', MODE_TEXT) : modeWithoutSettings;
    return stored === MODE_BLOCK ? MODE_BLOCK : MODE_TEXT;
  }

  function setMode(mode) {
    const value = mode === MODE_BLOCK ? MODE_BLOCK : MODE_TEXT;
    if (root.TovraTheme) root.TovraTheme.setSetting('editMode', value);
    else modeWithoutSettings = value;
  }

  function isActive() {
    return root.document.body.classList.contains('block-editing');
  }

  function setActive(on) {
    if (!on) cancel();
    root.document.body.classList.toggle('block-editing', Boolean(on));
    const mode = el('status-mode');
    if (mode) mode.textContent = on ? MODE_LABEL : VIEW_LABEL;
    const toggle = el('btn-toggle');
    if (toggle) toggle.textContent = on ? '表示' : '編集';
  }

  function blockedReason(tab) {
    if (!tab || tab.kind !== 'md') return '表示まま編集は Markdown ファイルでのみ使えます';
    if (tab.readonly) return 'このファイルは編集できません（表示専用）';
    if (tab.versionView) return '過去の版を表示中は編集できません。最新に戻ってから操作してください';
    if (tab.dirty) return '未保存の変更があります。先に保存してください';
    return '';
  }

  function canEdit(tab) {
    return Boolean(tab) && tab.kind === 'md' && !tab.readonly && !tab.versionView && !tab.editing && !tab.dirty && !tab.lazy;
  }

  // A text area gives its text with "\n" line breaks whatever the file uses; a document written with
  // "\r\n" gets its own line breaks back, so that one edited paragraph does not mix the two.
  function lineEndingFor(slice, text) {
    const sample = /\r?\n/.exec(slice) || /\r?\n/.exec(text);
    return sample ? sample[0] : '\n';
  }

  // A long body drawn in parts keeps the editor as a node of the block's part.
  function windowedBody() {
    return root.TovraDocBody ? root.TovraDocBody.of(viewerEl()) : null;
  }

  function cancel() {
    if (!open) return;
    const { el: block, area } = open;
    open = null;
    const show = () => block.classList.remove('block-edit-hidden');
    const windowed = windowedBody();
    if (windowed) windowed.withdraw(area, show);
    else {
      area.remove();
      show();
    }
  }

  function fitHeight(area) {
    area.style.height = 'auto';
    area.style.height = Math.max(area.scrollHeight, MIN_AREA_HEIGHT) + 'px';
  }

  function onAreaKey(event) {
    const confirm = event.key === 'Enter' && (event.ctrlKey || event.metaKey);
    if (event.key !== 'Escape' && !confirm) return;
    event.preventDefault();
    event.stopPropagation();
    if (confirm) commit();
    else cancel();
  }

  // Judged one task later: a control that takes the focus only for a moment gives it back by then.
  function onAreaBlur(area) {
    setTimeout(() => {
      if (open && open.area === area && root.document.activeElement !== area) commit();
    }, 0);
  }

  function begin(block) {
    const tab = currentTab();
    const range = root.TovraBlockMap.rangeOf(block);
    if (!canEdit(tab) || !range) return;
    if (!range.editable) {
      status(NOT_EDITABLE);
      return;
    }
    cancel();
    const text = tab.content;
    const body = root.TovraComments.parseDocument(text).body;
    const trimmed = range.end <= body.length ? root.TovraBlockMap.trimmedRange(body, range) : null;
    if (!trimmed) {
      status(BODY_CHANGED);
      return;
    }
    const doc = root.document;
    const area = doc.createElement('textarea');
    area.className = 'block-edit-area';
    area.spellcheck = false;
    area.value = trimmed.text;
    area.dataset.start = String(trimmed.start);
    area.dataset.end = String(trimmed.end);
    const standIn = () => {
      block.classList.add('block-edit-hidden');
      fitHeight(area);
    };
    const windowed = windowedBody();
    if (!windowed || !windowed.addBefore(block, area, standIn)) {
      block.before(area);
      standIn();
    }
    open = { el: block, area, start: trimmed.start, end: trimmed.end, eol: lineEndingFor(trimmed.text, text) };
    area.addEventListener('input', () => fitHeight(area));
    area.addEventListener('keydown', onAreaKey);
    area.addEventListener('blur', () => onAreaBlur(area));
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
    status(HINT);
  }

  async function commit() {
    if (!open || committing) return;
    committing = true;
    try {
      const tab = currentTab();
      if (!canEdit(tab)) {
        cancel();
        return;
      }
      const { start, end, area, eol } = open;
      const text = tab.content;
      const body = root.TovraComments.parseDocument(text).body;
      const edited = area.value.replace(/\r?\n/g, eol);
      if (end <= body.length && edited === body.slice(start, end)) {
        cancel();
        return;
      }
      // The body is the start of the document text, so the range is replaced in the whole text: the
      // comment block after it is kept exactly as it is on disk, keys of other programs included.
      const next = end <= body.length ? root.TovraBlockMap.replaceRange(text, start, end, edited) : null;
      if (next === null) {
        cancel();
        status(RANGE_LOST);
        return;
      }
      // The write renders the whole document again anyway.
      cancel();
      await root.applyDocChange(next, SAVED, tab, text);
    } finally {
      committing = false;
    }
  }

  function onViewerClick(event) {
    if (!isActive()) return;
    const target = event.target;
    if (!target || typeof target.closest !== 'function') return;
    if (open && open.area.contains(target)) return;
    if (target.closest(OWN_CLICKS)) return;
    const selection = root.getSelection ? root.getSelection() : null;
    // The user was selecting text, not choosing a block.
    if (selection && !selection.isCollapsed && String(selection).length > 0) return;
    const block = root.TovraBlockMap.blockElementOf(target, viewerEl());
    if (!block || (open && open.el === block)) return;
    event.preventDefault();
    begin(block);
  }

  let bound = false;
  function init() {
    if (bound) return;
    bound = true;
    const viewer = viewerEl();
    if (viewer) viewer.addEventListener('click', onViewerClick);
    // Ranges belong to one rendering: any rebuild of the body closes the edit without writing.
    root.document.addEventListener('tovra:rerender', cancel);
  }

  const TovraBlockEdit = Object.freeze({
    init,
    getMode,
    setMode,
    isActive,
    setActive,
    canEdit,
    blockedReason,
    cancel,
    commit,
  });

  root.TovraBlockEdit = TovraBlockEdit;
  if (typeof module === 'object' && module.exports) module.exports = TovraBlockEdit;
})(typeof window !== 'undefined' ? window : globalThis);
