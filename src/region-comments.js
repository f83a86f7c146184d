// Comments on a rectangle of an image or of a figure written in HTML: adding one by dragging over
// the element, and the card's buttons that hide or show its frames.
/* global $, TovraBlockMap, TovraComments, TovraImgRegion, TovraImgZoom, TovraRegionHide, TovraRegionParts, activeTab,
   addCommentRefusal, applyDocChange, composeComments, isWritableDocTab, mkCardBtn, nowStamp,
   promptCommentModal, renderCommentPanel, setStatus, toggleCommentPanel, viewer */
/* exported addRegionComment, buildRegionTools, toggleRegionFrames */
'use strict';

const REGION_UNPLACEABLE = 'この画像は位置を特定できないため、範囲にコメントを付けられません';

function regionImageName(img) {
  const alt = (img.getAttribute('alt') || '').trim();
  if (alt) return alt;
  const written = TovraImgRegion.keyOf(img).replace(/[#?].*$/, '');
  return written.split(/[\\/]/).filter(Boolean).pop() || '画像';
}

function regionQuote(element, area, popupCopy) {
  if (element.tagName !== 'IMG') {
    const title = TovraImgRegion.figureTitle(element) || 'HTMLの図';
    const texts = TovraImgRegion.textsIn(element, area, 12, popupCopy);
    return '図「' + title + '」の範囲' + (texts.length ? ': ' + texts.join(' / ') : '');
  }
  return '画像「' + regionImageName(element) + '」の範囲';
}

function regionLineOf(tab, element) {
  const block = TovraBlockMap.blockElementOf(element, viewer);
  const range = block ? TovraBlockMap.rangeOf(block) : null;
  if (!range) return 1;
  return TovraComments.lineOf(TovraComments.parseDocument(tab.content).body, range.start);
}

async function addRegionComment(element, popup) {
  const tab = activeTab();
  if (!isWritableDocTab(tab) || !element || !viewer.contains(element)) return;
  const refusal = addCommentRefusal(tab);
  if (refusal) {
    setStatus(refusal);
    return;
  }
  const src = TovraImgRegion.keyOf(element);
  const n = TovraImgRegion.occurrenceOf(viewer, element, TovraRegionParts.places(viewer));
  if (!src || n == null) {
    setStatus(REGION_UNPLACEABLE);
    return;
  }
  // The pick must see the image as the zoomed view shows it.
  if (element.tagName === 'IMG') TovraImgZoom.ensureFrame(element, viewer);
  const popupCopy = popup ? popup.show() : null;
  const area = await TovraImgRegion.pick(element, viewer);
  if (!area) {
    if (popup) popup.remove();
    return;
  }
  const quote = regionQuote(element, area, popupCopy);
  if (popup) popup.remove();
  const answer = await promptCommentModal({
    title: '範囲にコメントを追加（Ctrl+Enter で追加）',
    message: '対象: ' + quote + '（' + TovraImgRegion.describe(area) + '）',
    okLabel: '追加',
    multiline: true,
    path: tab.path,
  });
  if (!answer) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.addRegionComment(base, {
    region: Object.assign({ src, n }, area), quote, line: regionLineOf(tab, element),
    comment: answer.text, created: nowStamp(), images: answer.images,
  }));
  if (!made) return;
  toggleCommentPanel(true);
  await applyDocChange(made.value.text, '画像の範囲にコメントを追加しました', tab, base);
}

function regionToolButton(action, label, title, cids, hide) {
  const button = mkCardBtn(label, action);
  button.title = title;
  button.dataset.cids = cids.join(' ');
  button.dataset.hide = hide ? '1' : '0';
  if (!hide) button.setAttribute('aria-pressed', 'true');
  return button;
}

function buildRegionTools(cid, group, docPath) {
  const row = document.createElement('div');
  row.className = 'cc-region-tools';
  const ids = Array.isArray(group) ? group.map(String) : [String(cid)];
  const hidden = (id) => TovraRegionHide.isHidden(docPath, id);
  row.appendChild(hidden(cid)
    ? regionToolButton('region-toggle', '枠を表示', '画像のこの範囲の枠と番号を表示します', [cid], false)
    : regionToolButton('region-toggle', '枠を隠す', '画像のこの範囲の枠と番号を隠します（資料は変わりません）', [cid], true));
  if (ids.length > 1) {
    const allHidden = ids.every(hidden);
    const button = regionToolButton('region-toggle-all',
      (allHidden ? 'この画像の枠をすべて表示（' : 'この画像の枠をすべて隠す（') + ids.length + '）',
      '同じ画像に付いた範囲コメントの枠を、まとめて切り替えます', ids, !allHidden);
    button.removeAttribute('aria-pressed');
    row.appendChild(button);
  }
  return row;
}

function toggleRegionFrames(btn) {
  const tab = activeTab();
  if (!btn || !tab || tab.kind !== 'md') return;
  const ids = String(btn.dataset.cids || '').split(' ').filter(Boolean);
  const hide = btn.dataset.hide === '1';
  TovraRegionHide.set(tab.path, ids, hide);
  const list = $('comment-list');
  const scroll = list.scrollTop;
  const shownText = tab.versionView && typeof tab.versionView.content === 'string' ? tab.versionView.content : tab.content;
  renderCommentPanel(TovraComments.parseDocument(shownText).comments);
  list.scrollTop = scroll;
  setStatus(hide ? '画像の枠を隠しました（資料は変わりません）' : '画像の枠を表示しました');
}
