// TovraToolbar: keeps the toolbar on one row by moving the buttons that do not fit into the overflow
// menu behind "»", and opens the toolbar's two split-button dropdowns (edit mode, save).
// Core-script functions (showContextMenu, saveFile, ...) are named bare and reached at run time.
/* global activeTab, chooseEditMode, closeContextMenu, ctxMenuVisible, exportToPdf, saveFile, setStatus,
   showContextMenu */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // First to leave first; the settings button stays longest. Split groups have no id and are
  // known by their first class name.
  const RETREAT_ORDER = [
    'btn-pin', 'btn-theme', 'btn-read', 'btn-help', 'btn-toc', 'btn-groups', 'btn-split', 'btn-history',
    'btn-recent', 'btn-open', 'btn-ask', 'btn-comments', 'edit-group', 'save-group', 'btn-settings',
  ];
  const MENU_EDGE = 4;
  const MENU_GAP = 4;
  const MENU_FALLBACK_WIDTH = 200;
  // The least height the overflow menu keeps, however low the window: a few of its rows.
  const MENU_MIN_HEIGHT = 80;

  function el(id) {
    return root.document.getElementById(id);
  }

  function keyOf(element) {
    return element.id || element.classList[0] || '';
  }

  // Moves elements (in retreat order) out while `overflows()` says the row is too wide, and gives
  // back the moved elements sorted into their toolbar order. Pure over the predicate and the move.
  function planRetreat(recorded, overflows, moveOut) {
    const byKey = new Map(recorded.map((element) => [keyOf(element), element]));
    const moved = [];
    for (const key of RETREAT_ORDER) {
      if (!overflows()) break;
      const element = byKey.get(key);
      if (!element) continue;
      moveOut(element);
      moved.push(element);
    }
    return moved.sort((a, b) => recorded.indexOf(a) - recorded.indexOf(b));
  }

  function menuPosition(buttonRect, menuWidth, windowWidth) {
    const width = menuWidth || MENU_FALLBACK_WIDTH;
    return {
      top: buttonRect.bottom + MENU_GAP,
      left: Math.max(MENU_EDGE, Math.min(buttonRect.right - width, windowWidth - width - MENU_EDGE)),
    };
  }

  let toolbar = null;
  let actions = null;
  let moreButton = null;
  let menu = null;
  let recorded = [];
  let frame = 0;

  function isPanelOpen() {
    return Boolean(menu) && !menu.classList.contains('hidden');
  }

  function closePanel() {
    if (!menu) return;
    menu.classList.add('hidden');
    moreButton.classList.remove('active-toggle');
  }

  function openPanel() {
    menu.classList.remove('hidden');
    const at = menuPosition(moreButton.getBoundingClientRect(), menu.offsetWidth, root.innerWidth);
    menu.style.top = at.top + 'px';
    menu.style.left = at.left + 'px';
    // In a low window the menu scrolls rather than run past the bottom edge.
    menu.style.maxHeight = Math.max(MENU_MIN_HEIGHT, root.innerHeight - at.top - MENU_EDGE) + 'px';
    moreButton.classList.add('active-toggle');
  }

  function overflows() {
    return toolbar.scrollWidth - toolbar.clientWidth > 1;
  }

  function layout() {
    frame = 0;
    if (!toolbar) return;
    // A notice that leaves the same buttons in the menu (the window's height settling, a size it
    // already had) leaves an open menu open, placed again.
    const wasOpen = isPanelOpen();
    const inMenu = Array.from(menu.children);
    closePanel();
    for (const element of recorded) actions.insertBefore(element, moreButton);
    moreButton.classList.add('hidden');
    if (!overflows()) return;
    moreButton.classList.remove('hidden');
    const moved = planRetreat(recorded, overflows, (element) => menu.appendChild(element));
    for (const element of moved) menu.appendChild(element);
    const same = moved.length === inMenu.length && moved.every((element, i) => element === inMenu[i]);
    if (wasOpen && same) openPanel();
  }

  // However many resize notifications arrive, one layout per animation frame.
  function relayout() {
    if (frame) return;
    frame = root.requestAnimationFrame(layout);
  }

  function bindPanel() {
    moreButton.addEventListener('click', (event) => {
      event.stopPropagation();
      if (isPanelOpen()) closePanel();
      else openPanel();
    });
    root.document.addEventListener('mousedown', (event) => {
      if (!isPanelOpen()) return;
      if (menu.contains(event.target) || moreButton.contains(event.target)) return;
      closePanel();
    });
    // Bubbling: the chosen button's own handler has run by the time the menu hears the click.
    menu.addEventListener('click', (event) => {
      if (event.target.closest && event.target.closest('button')) closePanel();
    });
    root.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && isPanelOpen()) closePanel();
    });
  }

  // ---- split-button dropdowns

  function openDropdown(button, items) {
    const rect = button.getBoundingClientRect();
    showContextMenu(items, rect.right, rect.bottom + 2);
  }

  function currentEditMode() {
    return root.TovraBlockEdit.getMode();
  }

  function editModeItems() {
    const mode = currentEditMode();
    return [
      ['text', 'テキスト編集（Markdown ソース）'],
      ['block', '表示まま編集（ブロックをクリック）'],
    ].map(([value, text]) => ({
      label: (value === mode ? '● ' : '\u3000') + text,
      onClick: () => chooseEditMode(value),
    }));
  }

  function saveItems() {
    return [
      { label: '上書き保存（.md）', onClick: () => saveFile() },
      { label: 'PDF として書き出す', onClick: () => exportToPdf() },
    ];
  }

  const boundDropdowns = new Set();

  // A second press on an open dropdown's button only closes it; the press itself never reaches
  // the menu's closer, which would otherwise close and reopen it in one click.
  function bindDropdown(id, open) {
    const button = el(id);
    if (!button || boundDropdowns.has(id)) return;
    boundDropdowns.add(id);
    button.addEventListener('mousedown', (event) => event.stopPropagation());
    button.addEventListener('click', () => {
      if (ctxMenuVisible()) {
        closeContextMenu();
        return;
      }
      open(button);
    });
  }

  function bindEditModeMenu() {
    bindDropdown('btn-toggle-menu', (button) => openDropdown(button, editModeItems()));
  }

  function bindSaveMenu() {
    bindDropdown('btn-save-menu', (button) => {
      if (!activeTab()) {
        setStatus('先にファイルを開いてください');
        return;
      }
      openDropdown(button, saveItems());
    });
  }

  function init() {
    if (toolbar) return;
    toolbar = el('toolbar');
    moreButton = el('btn-more');
    menu = el('toolbar-more');
    actions = toolbar && toolbar.querySelector('.actions');
    if (!toolbar || !moreButton || !menu || !actions) {
      toolbar = null;
      return;
    }
    recorded = Array.from(actions.children).filter((child) => child !== moreButton);
    bindPanel();
    bindEditModeMenu();
    bindSaveMenu();
    if (typeof root.ResizeObserver === 'function') new root.ResizeObserver(relayout).observe(toolbar);
    root.addEventListener('resize', relayout);
    // The unsaved mark takes room from the file name, which the block beside the buttons keeps
    // only by a layout: the toolbar's own size does not change when it shows.
    const dirtyMark = el('dirty');
    if (dirtyMark && typeof root.MutationObserver === 'function') {
      new root.MutationObserver(relayout).observe(dirtyMark, { attributes: true, attributeFilter: ['class'] });
    }
    relayout();
  }

  const TovraToolbar = {
    RETREAT_ORDER,
    planRetreat,
    menuPosition,
    editModeItems,
    bindEditModeMenu,
    bindSaveMenu,
    init,
    relayout,
    isPanelOpen,
  };

  root.TovraToolbar = TovraToolbar;
  if (typeof module === 'object' && module.exports) module.exports = TovraToolbar;
})(typeof window !== 'undefined' ? window : globalThis);
