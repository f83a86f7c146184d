// Dragging file tabs, group headings and project tabs with the pointer: inside the bar they reorder
// live; released outside the window they move to the window under the cursor or into a new one;
// released over the compare side of the body they open there.
/* global $, TovraSplit, TovraTabSel, TovraUI, TovraWindowing, dragMoveTab, dragTabsIntoGroup, findGroup,
   groupTabs, moveGroupBlock, moveTabsBlock, moveWorkspace, state */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const THRESHOLD_PX = 6;
  const BAR_MARGIN_PX = 28;
  const CLICK_SUPPRESS_MS = 250;
  const GHOST_DX = 12;
  const GHOST_DY = 14;
  const ICONS = { tab: '📄', group: '🗂', ws: '📁' };

  // One drag at a time. It is released only after a drop's native answer, so a new drag cannot
  // start while the previous drop is still moving tabs.
  let drag = null;
  let suppressUntil = 0;


  // The ghost puts the kind's own icon before the label, so a tab's or project's label loses the
  // icon it begins with in the bar.
  function labelText(element) {
    const label = element && element.querySelector('.tab-label, .ws-tab-label, .tab-group-name');
    if (!label) return '';
    return label.classList.contains('tab-group-name') ? label.textContent : label.textContent.replace(/^\S+ /u, '');
  }

  // What a press on this element would carry; null when it starts nothing.
  function describeStart(bar, target) {
    if (bar.id === 'wsbar') {
      const element = target.closest('.ws-tab');
      if (!element || target.closest('.ws-tab-close')) return null;
      return { kind: 'ws', id: element.dataset.wsId, block: null, label: labelText(element) };
    }
    if (target.closest('.tab-close')) return null;
    const heading = target.closest('.tab-group');
    if (heading) {
      const members = groupTabs(heading.dataset.groupId).map((tab) => tab.uid);
      if (members.length === 0) return null;
      const name = heading.querySelector('.tab-group-name');
      const groupName = findGroup(heading.dataset.groupId) ? findGroup(heading.dataset.groupId).name : (name ? name.textContent : '');
      return { kind: 'group', id: heading.dataset.groupId, block: members, label: groupName + '（' + members.length + ' 個）' };
    }
    const element = target.closest('.tab');
    if (!element) return null;
    const uid = element.dataset.uid;
    const selection = TovraTabSel.has(uid) ? TovraTabSel.tabs() : [];
    if (selection.length >= 2) {
      return { kind: 'tab', id: uid, block: selection.map((tab) => tab.uid), label: selection.length + ' 個のタブ' };
    }
    return { kind: 'tab', id: uid, block: null, label: labelText(element) };
  }

  function onPointerDown(event) {
    if (event.button !== 0 || drag) return;
    const bar = event.currentTarget;
    const start = describeStart(bar, event.target);
    if (!start) return;
    // No capture yet: an ordinary click must still reach the tab, its "×" or the group heading.
    drag = {
      ...start,
      bar,
      startX: event.clientX,
      startY: event.clientY,
      started: false,
      captured: false,
      ghost: null,
      pointerId: event.pointerId,
      dropping: false,
      lastX: event.clientX,
      underPointer: null,
    };
  }

  function makeGhost() {
    const ghost = document.createElement('div');
    ghost.className = 'tab-ghost';
    const label = document.createElement('span');
    label.className = 'tab-ghost-label';
    label.textContent = ICONS[drag.kind] + ' ' + drag.label;
    const hint = document.createElement('span');
    hint.className = 'tab-ghost-hint';
    hint.textContent = '⧉ ドロップで切り離し/結合';
    ghost.append(label, hint);
    document.body.appendChild(ghost);
    return ghost;
  }

  function markDraggingEl() {
    if (!drag) return;
    if (drag.kind === 'ws') {
      const element = document.querySelector('#wsbar .ws-tab[data-ws-id="' + CSS.escape(drag.id) + '"]');
      if (element) element.classList.add('dragging');
      return;
    }
    if (drag.kind === 'group') {
      const box = document.querySelector('#tabbar .tab-group-box[data-group-id="' + CSS.escape(drag.id) + '"]');
      if (box) box.classList.add('dragging');
      return;
    }
    const carried = new Set(drag.block || [drag.id]);
    for (const element of document.querySelectorAll('#tabbar .tab')) {
      if (carried.has(element.dataset.uid)) element.classList.add('dragging');
    }
  }

  // The desktop shows the title of whatever the pointer rests on as a tip in a window of its own,
  // above the ghost: the bars' titles are held while a drag goes on. A title drawn anew meanwhile
  // is kept.
  function holdBarTitles() {
    drag.titles = new Map();
    for (const element of document.querySelectorAll('#tabbar [title], #wsbar [title]')) {
      drag.titles.set(element, element.title);
      element.removeAttribute('title');
    }
  }

  function releaseBarTitles() {
    if (!drag || !drag.titles) return;
    for (const [element, title] of drag.titles) if (!element.hasAttribute('title')) element.title = title;
    drag.titles = null;
  }

  function cleanupVisual() {
    releaseBarTitles();
    if (drag && drag.ghost) drag.ghost.remove();
    for (const ghost of document.querySelectorAll('.tab-ghost')) ghost.remove();
    TovraSplit.clearDropHint();
    document.body.classList.remove('tab-dragging');
    for (const element of document.querySelectorAll('.tab.dragging, .ws-tab.dragging, .tab-group-box.dragging')) {
      element.classList.remove('dragging');
    }
  }

  function capture() {
    try {
      drag.bar.setPointerCapture(drag.pointerId);
      drag.captured = true;
    } catch (_) {
      // Without the capture the drag still works inside the window.
    }
  }

  function release() {
    if (!drag || !drag.captured) return;
    try {
      drag.bar.releasePointerCapture(drag.pointerId);
    } catch (_) {
      // Already released by the engine.
    }
    drag.captured = false;
  }

  function withinBar(x, y) {
    const rect = drag.bar.getBoundingClientRect();
    return x >= rect.left - BAR_MARGIN_PX && x <= rect.right + BAR_MARGIN_PX &&
      y >= rect.top - BAR_MARGIN_PX && y <= rect.bottom + BAR_MARGIN_PX;
  }

  // Hit tests look at the horizontal position only, so a pointer a little above or below the bar
  // still aims at the tab it is over.
  function spans(element, x) {
    const rect = element.getBoundingClientRect();
    return x >= rect.left && x <= rect.right;
  }

  function groupHeaderAt(x) {
    const heading = [...document.querySelectorAll('#tabbar .tab-group')].find((element) => spans(element, x));
    return heading ? heading.dataset.groupId : null;
  }

  function tabUidAt(x, except) {
    const element = [...document.querySelectorAll('#tabbar .tab')].find((e) => e.dataset.uid !== except && spans(e, x));
    return element ? element.dataset.uid : null;
  }

  function wsIndexAt(x) {
    return [...document.querySelectorAll('#wsbar .ws-tab')].findIndex((element) => spans(element, x));
  }

  // What a single tab aims at: a group heading or another tab; null over nothing (or itself).
  function hitAt(x) {
    const groupId = groupHeaderAt(x);
    if (groupId) return { groupId, uid: null };
    const uid = tabUidAt(x, drag.id);
    return uid ? { groupId: null, uid } : null;
  }

  function sameHit(a, b) {
    return a && b ? a.groupId === b.groupId && a.uid === b.uid : a === b;
  }

  // -1 when what was hit lies left of the dragged tab (a heading lies where its first member is),
  // 1 when right of it.
  function sideOf(hit) {
    const at = state.tabs.findIndex((t) => (hit.uid ? t.uid === hit.uid : t.groupId === hit.groupId));
    const own = state.tabs.findIndex((t) => t.uid === drag.id);
    return at < own ? -1 : 1;
  }

  // A live reorder slides the bar under a pointer that stays put: a tab or heading that slid under
  // it lies behind the pointer's way, or was not aimed at. So a hit counts only in the direction the
  // pointer travels, and whatever the redraw put under the pointer counts only once the pointer has
  // left it. Without this a tab joining a group by its heading left it again on the next move, as
  // the heading moved away and a member took its place.
  function reorderFileTab(x) {
    const dx = x - drag.lastX;
    drag.lastX = x;
    const hit = hitAt(x);
    if (sameHit(hit, drag.underPointer)) return;
    drag.underPointer = null;
    if (!hit || dx === 0 || Math.sign(dx) !== sideOf(hit)) return;
    if (hit.groupId) {
      const tab = state.tabs.find((t) => t.uid === drag.id);
      if (!tab || tab.groupId === hit.groupId) return;
      dragTabsIntoGroup([drag.id], hit.groupId);
    } else {
      dragMoveTab(drag.id, hit.uid);
    }
    drag.underPointer = hitAt(x);
    markDraggingEl();
  }

  function reorderWsTab(x) {
    const to = wsIndexAt(x);
    const from = state.workspaces.findIndex((ws) => ws.id === drag.id);
    if (to < 0 || from < 0 || to === from) return;
    moveWorkspace(from, to);
    markDraggingEl();
  }

  function startDrag() {
    drag.started = true;
    capture();
    drag.ghost = makeGhost();
    holdBarTitles();
    document.body.classList.add('tab-dragging');
    markDraggingEl();
  }

  function onPointerMove(event) {
    if (!drag || drag.dropping || event.pointerId !== drag.pointerId) return;
    const x = event.clientX;
    const y = event.clientY;
    if (!drag.started) {
      if (Math.abs(x - drag.startX) + Math.abs(y - drag.startY) < THRESHOLD_PX) return;
      startDrag();
    }
    drag.ghost.style.left = x + GHOST_DX + 'px';
    drag.ghost.style.top = y + GHOST_DY + 'px';
    const inside = withinBar(x, y);
    drag.ghost.classList.toggle('detach', !inside);
    if (inside) {
      TovraSplit.clearDropHint();
      // A block waits for the drop: moving it live makes it jump back and forth under the pointer.
      if (drag.block) return;
      if (drag.kind === 'tab') reorderFileTab(x);
      else if (drag.kind === 'ws') reorderWsTab(x);
      return;
    }
    if (drag.kind === 'tab' && !drag.block) TovraSplit.showDropHint(x, y);
  }

  function suppressNextClick() {
    suppressUntil = Date.now() + CLICK_SUPPRESS_MS;
  }

  function onClickCapture(event) {
    if (Date.now() >= suppressUntil) return;
    event.preventDefault();
    event.stopPropagation();
  }

  function dropBlockInBar(x) {
    if (drag.kind === 'group') {
      moveGroupBlock(drag.id, tabUidAt(x, null));
      return;
    }
    const groupId = groupHeaderAt(x);
    if (groupId) {
      dragTabsIntoGroup(drag.block, groupId);
      return;
    }
    moveTabsBlock(drag.block, tabUidAt(x, null));
  }

  // The live reorder can slide a heading past a tab coming from the right (the tab passes the
  // members first and lands before the group), so a release on a heading still joins that group.
  function dropTabOnHeading(x) {
    const groupId = groupHeaderAt(x);
    const tab = groupId && state.tabs.find((t) => t.uid === drag.id);
    if (tab && tab.groupId !== groupId) dragTabsIntoGroup([drag.id], groupId);
  }

  function carriedTabs() {
    const uids = new Set(drag.block || [drag.id]);
    return state.tabs.filter((tab) => uids.has(tab.uid));
  }

  function toast(text) {
    TovraUI.toast(text);
  }

  function dropToast(action, count) {
    if (drag.kind === 'ws') {
      return action === 'transferred' ? 'プロジェクトを別ウィンドウへ結合しました' : 'プロジェクトを新しいウィンドウに切り離しました';
    }
    const what = count > 1 ? count + ' 個のタブ' : 'タブ';
    return what + (action === 'transferred' ? 'を別ウィンドウへ結合しました' : 'を新しいウィンドウに切り離しました');
  }

  // The tabs leave this window only after the native side has placed them; the windowing module
  // keeps any tab that got an edit handed back while the drop was on its way.
  async function finishDrop() {
    let action;
    let count = 0;
    if (drag.kind === 'ws') {
      action = await TovraWindowing.dropWorkspaceAtCursor(state.workspaces.find((ws) => ws.id === drag.id));
    } else {
      const tabs = carriedTabs();
      count = tabs.length;
      action = await TovraWindowing.dropTabsAtCursor(tabs);
    }
    if (action === 'transferred' || action === 'detached') toast(dropToast(action, count));
  }

  async function onPointerUp(event) {
    if (!drag || drag.dropping || event.pointerId !== drag.pointerId) return;
    release();
    if (!drag.started) {
      drag = null;
      return;
    }
    cleanupVisual();
    suppressNextClick();
    const x = event.clientX;
    const y = event.clientY;
    drag.dropping = true;
    try {
      if (withinBar(x, y)) {
        if (drag.block) dropBlockInBar(x);
        else if (drag.kind === 'tab') dropTabOnHeading(x);
      } else if (drag.kind === 'tab' && !drag.block && TovraSplit.dropZoneAt(x, y) === 'b') {
        const tab = state.tabs.find((t) => t.uid === drag.id);
        if (tab) await TovraSplit.openPath(tab.path);
      } else {
        await finishDrop();
      }
    } finally {
      drag = null;
    }
  }

  function abort() {
    if (!drag || drag.dropping) return;
    release();
    if (drag.started) cleanupVisual();
    drag = null;
  }

  function onPointerCancel(event) {
    if (drag && event.pointerId === drag.pointerId) abort();
  }

  // Handled even while a dialog blocks the page: a drag must always be able to end.
  function onKeyDown(event) {
    if (event.key !== 'Escape' || !drag || !drag.started) return;
    abort();
  }

  function init() {
    for (const bar of [$('tabbar'), $('wsbar')]) {
      if (!bar) continue;
      bar.addEventListener('pointerdown', onPointerDown);
      // The engine would start its own drag of the label's text, which takes the pointer away
      // from the page until the release and never reports that release.
      bar.addEventListener('dragstart', (event) => event.preventDefault());
    }
    // On the window: until the drag starts nothing is captured, and a hand that leaves the bar
    // within its first few pixels must still start the drag and end it.
    window.addEventListener('pointermove', onPointerMove);
    window.addEventListener('pointerup', onPointerUp);
    window.addEventListener('pointercancel', onPointerCancel);
    window.addEventListener('click', onClickCapture, true);
    window.addEventListener('keydown', onKeyDown);
  }

  function active() {
    return drag;
  }

  const TovraTabDnd = { init, active, THRESHOLD_PX, BAR_MARGIN_PX };
  root.TovraTabDnd = TovraTabDnd;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraTabDnd;
})(typeof window !== 'undefined' ? window : globalThis);
