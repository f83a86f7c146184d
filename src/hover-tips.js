// Hover tips: what a click on a link, a tree item or a tab will do.
/* global $, TovraPaths, TovraTypes, ctxMenuVisible, formatDateTime, formatSize, viewer */
/* exported XLINK_NS, bindHoverTips, hideHoverTip */
'use strict';

const XLINK_NS = 'http://www.w3.org/1999/xlink';

// A tip is a list of pieces: text, {kbd}, {br} and {meta}. Names and paths stay plain text when
// drawn, so a file called "<img onerror=…>.md" is shown, never run.
function linkTip(link) {
  const target = link.getAttribute('href') || link.getAttributeNS(XLINK_NS, 'href') || link.getAttribute('xlink:href');
  if (!target) return null;
  if (target.startsWith('#')) return [{ kbd: 'クリック' }, ' この見出しへ移動'];
  if (/^(https?|mailto):/i.test(target)) return [target, { br: true }, { kbd: 'クリック' }, ' ブラウザで開く'];
  const filePart = target.split('#')[0];
  let decoded = filePart;
  try {
    decoded = decodeURIComponent(filePart);
  } catch (e) {
    // a malformed escape is shown as written
  }
  const name = TovraPaths.basename(decoded) || target;
  const kind = TovraTypes.kindOf(name);
  if (kind === 'other') return ['📎 ' + name, { br: true }, { kbd: 'クリック' }, ' 既定アプリで開く'];
  return [TovraTypes.iconFor(kind) + ' ' + name, { br: true }, { kbd: 'クリック' }, ' 新規タブで開く\u3000',
    { kbd: 'Ctrl+クリック' }, ' 新規ウィンドウで開く'];
}

function treeMetaPieces(row) {
  const { modified, size } = row.dataset;
  const facts = [];
  const when = modified === undefined ? '' : formatDateTime(Number(modified));
  if (when) facts.push(when);
  if (size !== undefined) facts.push(formatSize(Number(size)));
  return facts.length ? [{ meta: facts.join('\u3000') }, { br: true }] : [];
}

function treeTip(row) {
  const path = row.dataset.path || '';
  if (row.classList.contains('is-dir')) {
    return ['📁 ' + path, { br: true }, { kbd: 'ダブルクリック' }, ' 開閉\u3000', { kbd: '右クリック' }, ' メニュー'];
  }
  if (row.classList.contains('is-external')) {
    return ['📎 ' + path, { br: true }, ...treeMetaPieces(row), { kbd: 'ダブルクリック' }, ' 既定アプリで開く'];
  }
  const icon = TovraTypes.iconFor(TovraTypes.kindOf(path));
  return [icon + ' ' + path, { br: true }, ...treeMetaPieces(row), { kbd: 'ダブルクリック' }, ' タブで開く'];
}

function tabTip(tab) {
  return ['📄 ' + (tab.dataset.path || ''), { br: true }, { kbd: 'クリック' }, ' 切り替え\u3000', { kbd: 'ドラッグ' },
    ' 並べ替え/切り離し\u3000', { kbd: '中クリック' }, ' 閉じる'];
}

function hoverTipFor(element) {
  if (!element || typeof element.closest !== 'function') return null;
  const link = element.closest('a');
  if (link && viewer.contains(link)) return linkTip(link);
  const row = element.closest('.tree-item');
  if (row && $('tree') && $('tree').contains(row)) return treeTip(row);
  const tab = element.closest('.tab');
  if (tab && $('tabbar') && $('tabbar').contains(tab)) return tabTip(tab);
  return null;
}

function renderHoverTip(tip, pieces) {
  const nodes = pieces.map((piece) => {
    if (typeof piece === 'string') return document.createTextNode(piece);
    if (piece.br) return document.createElement('br');
    const node = document.createElement(piece.kbd !== undefined ? 'kbd' : 'span');
    if (piece.meta !== undefined) node.className = 'tip-meta';
    node.textContent = piece.kbd !== undefined ? piece.kbd : piece.meta;
    return node;
  });
  tip.replaceChildren(...nodes);
}

function hoverTipPlacement(x, y, size, view) {
  let left = x + 14;
  let top = y + 14;
  if (left + size.width > view.width - 8) left = x - size.width - 14;
  if (top + size.height > view.height - 8) top = y - size.height - 14;
  return { left: Math.max(4, left), top: Math.max(4, top) };
}

function placeHoverTip(tip, x, y) {
  const at = hoverTipPlacement(x, y, { width: tip.offsetWidth, height: tip.offsetHeight },
    { width: window.innerWidth, height: window.innerHeight });
  tip.style.left = at.left + 'px';
  tip.style.top = at.top + 'px';
}

function hideHoverTip() {
  const tip = $('hovertip');
  if (tip) tip.classList.add('hidden');
}

function bindHoverTips() {
  const tip = $('hovertip');
  document.addEventListener('pointerover', (event) => {
    if (ctxMenuVisible()) {
      hideHoverTip();
      return;
    }
    const pieces = hoverTipFor(event.target);
    if (!pieces) {
      hideHoverTip();
      return;
    }
    renderHoverTip(tip, pieces);
    tip.classList.remove('hidden');
    placeHoverTip(tip, event.clientX, event.clientY);
  });
  document.addEventListener('pointermove', (event) => {
    if (ctxMenuVisible()) hideHoverTip();
    else if (!tip.classList.contains('hidden')) placeHoverTip(tip, event.clientX, event.clientY);
  });
  document.addEventListener('pointerout', (event) => {
    if (!event.relatedTarget) hideHoverTip();
  });
}
