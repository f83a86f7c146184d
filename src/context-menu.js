// The one context menu every part of the page opens: placing it, its rows and colour swatches,
// and the rules that close it.
/* global $, errorMessage, hideHoverTip, setStatus */
/* exported closeContextMenu, ctxMenuVisible, showContextMenu, showContextMenuEndingAt */
'use strict';

// Where a menu of the given size opens for a press at (x, y): flipped to the left or up when it
// would pass the window's right or bottom edge, and never closer than 4 pixels to the top or left.
function contextMenuPlacement(x, y, size, view) {
  let left = x;
  let top = y;
  if (left + size.width > view.width - 8) left = x - size.width;
  if (top + size.height > view.height - 8) top = y - size.height;
  return { left: Math.max(4, left), top: Math.max(4, top) };
}

// Runs a chosen entry after the menu has closed; its failure is told in the status line.
async function runMenuAction(onClick) {
  try {
    await onClick();
  } catch (error) {
    setStatus('操作に失敗しました: ' + errorMessage(error));
  }
}

function contextMenuRow(item) {
  if (item.separator) {
    const rule = document.createElement('div');
    rule.className = 'ctxmenu-sep';
    return rule;
  }
  if (Array.isArray(item.swatches)) {
    const row = document.createElement('div');
    row.className = 'ctxmenu-swatches';
    for (const swatch of item.swatches) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = swatch.active ? 'ctx-swatch active' : 'ctx-swatch';
      button.style.background = String(swatch.color);
      button.title = String(swatch.name);
      button.setAttribute('aria-label', String(swatch.name));
      button.addEventListener('click', () => {
        closeContextMenu();
        runMenuAction(swatch.onClick);
      });
      row.appendChild(button);
    }
    return row;
  }
  const row = document.createElement('div');
  row.className = 'ctxmenu-item';
  if (item.danger) row.classList.add('danger');
  if (item.disabled) row.classList.add('disabled');
  row.textContent = item.label == null ? '' : String(item.label);
  if (!item.disabled) {
    row.addEventListener('click', () => {
      closeContextMenu();
      runMenuAction(item.onClick);
    });
  }
  return row;
}

// The desktop shows a button's title as a tip below the pointer, over the first rows of the menu
// the button has just opened, whenever the pointer moves on it: while its menu is shown the button
// that opened it has no title.
let heldTitle = null; // { element, title }

function holdOpenerTitle() {
  releaseOpenerTitle();
  const opener = document.querySelector('[aria-haspopup="true"]:hover');
  if (!opener || !opener.title) return;
  heldTitle = { element: opener, title: opener.title };
  opener.removeAttribute('title');
}

function releaseOpenerTitle() {
  if (!heldTitle) return;
  heldTitle.element.title = heldTitle.title;
  heldTitle = null;
}

function showContextMenu(items, clientX, clientY) {
  const menu = $('ctxmenu');
  bindContextMenuCloser();
  holdOpenerTitle();
  menu.replaceChildren(...items.map(contextMenuRow));
  menu.classList.remove('hidden');
  const at = contextMenuPlacement(clientX, clientY, { width: menu.offsetWidth, height: menu.offsetHeight },
    { width: window.innerWidth, height: window.innerHeight });
  menu.style.left = at.left + 'px';
  menu.style.top = at.top + 'px';
  hideHoverTip();
}

// A dropdown whose right edge lines up with its button's, whatever the menu's width turns out to be.
function showContextMenuEndingAt(items, clientRight, clientY) {
  showContextMenu(items, clientRight, clientY);
  const menu = $('ctxmenu');
  const at = contextMenuPlacement(clientRight - menu.offsetWidth, clientY, { width: menu.offsetWidth, height: menu.offsetHeight },
    { width: window.innerWidth, height: window.innerHeight });
  menu.style.left = at.left + 'px';
  menu.style.top = at.top + 'px';
}

function closeContextMenu() {
  const menu = $('ctxmenu');
  if (!menu) return;
  menu.classList.add('hidden');
  menu.replaceChildren();
  releaseOpenerTitle();
}

function ctxMenuVisible() {
  const menu = $('ctxmenu');
  return Boolean(menu) && !menu.classList.contains('hidden');
}

// The closing rules hold for every menu, so they are installed with the first one shown. Buttons
// that open a dropdown stop their own press, which therefore never reaches this closer.
let contextMenuCloserBound = false;
function bindContextMenuCloser() {
  if (contextMenuCloserBound) return;
  contextMenuCloserBound = true;
  document.addEventListener('mousedown', (event) => {
    if (ctxMenuVisible() && !$('ctxmenu').contains(event.target)) closeContextMenu();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && ctxMenuVisible()) closeContextMenu();
  });
  window.addEventListener('blur', closeContextMenu);
  const tree = $('tree');
  if (tree) tree.addEventListener('scroll', closeContextMenu);
}
