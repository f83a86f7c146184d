// The comment panel: its cards and reply threads, numbering, showing a comment's place in the body,
// and resizing the panel.
/* global $, TovraAttach, TovraBodyCache, TovraCommentUI, TovraDocBody, TovraImgRegion, TovraLinkify, TovraLinks,
   TovraPaths, TovraRegionHide, TovraRegionParts, TovraToolbar, activeTab, buildRegionTools, continueAskFromComment,
   deleteComment, documentTarget, editComment, editReply, errorMessage, formatStamp, getComment, invoke, isRecord, loadFile,
   onClick, onMediaContextMenu, onViewerContextMenu, replyToComment, resolveComment, runClaudeFix, setStatus,
   toggleCommentFix, toggleRegionFrames, trackMouseDrag, truncate, viewer */
/* exported bindCommentsUI, buildCommentCard, commentNumbersIn, flashMark, mkCardBtn, renderCommentPanel,
   toggleCommentPanel */
'use strict';

const REPLY_FOLD_LEN = 420;
const COMMENT_FLASH_MS = 1600;
const COMMENT_WIDTH_KEY = 'tovra.commentWidth';
const COMMENT_WIDTH_MIN = 200;
const COMMENT_WIDTH_MAX = 600;
const NO_NUMBER = 1e9;
const PANEL_FIRST_CARDS = 8;
const PANEL_CARD_BATCH = 10;

function toggleCommentPanel(force) {
  const panel = $('comment-panel');
  const show = force === undefined ? panel.classList.contains('hidden') : Boolean(force);
  panel.classList.toggle('hidden', !show);
  $('comment-resizer').classList.toggle('hidden', !show);
  $('btn-comments').classList.toggle('active-toggle', show);
}

function clampCommentWidth(width) {
  return Math.min(COMMENT_WIDTH_MAX, Math.max(COMMENT_WIDTH_MIN, width));
}

function bindCommentResizer() {
  const grip = $('comment-resizer');
  const panel = $('comment-panel');
  try {
    const stored = localStorage.getItem(COMMENT_WIDTH_KEY);
    if (stored && /^\d+(\.\d+)?px$/.test(stored)) panel.style.width = clampCommentWidth(parseFloat(stored)) + 'px';
  } catch (_) {
    // Storage refused: the default width.
  }
  grip.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    trackMouseDrag('col-resize', (e) => {
      panel.style.width = clampCommentWidth(window.innerWidth - e.clientX) + 'px';
    }, () => {
      try {
        localStorage.setItem(COMMENT_WIDTH_KEY, panel.style.width);
      } catch (_) {
        // The width lasts as long as the page.
      }
    });
  });
}

function isRegionHidden(cid) {
  const tab = activeTab();
  return Boolean(tab) && TovraRegionHide.isHidden(tab.path, cid);
}

// Numbers run through highlights and image regions in body order; a comment keeps the number of its
// first highlight. A long body drawn in parts is numbered whole, and the parts that come in later
// get their frames and numbers as they come.
let numberedComments = [];

function numberComments(comments) {
  numberedComments = comments;
  const windowed = TovraDocBody.of(viewer);
  if (windowed) windowed.onChange(numberArrivedParts);
  return installRegions(comments);
}

function installRegions(comments) {
  const places = comments.length > 0 ? TovraRegionParts.places(viewer, comments) : undefined;
  return TovraImgRegion.install(viewer, comments, { interactive: true, isHidden: isRegionHidden, places });
}

// What drawing the parts whole would have put on them: the kept body stays kept.
function numberArrivedParts() {
  if (numberedComments.length > 0) TovraBodyCache.quietly(() => installRegions(numberedComments));
}

// The number of each comment's first highlight in a rendered body (the change notes have their own).
function commentNumbersIn(body) {
  const numbers = new Map();
  for (const mark of body.querySelectorAll('mark.tovra-comment')) {
    const cid = mark.getAttribute('data-cid');
    if (!numbers.has(cid)) numbers.set(cid, Number(mark.getAttribute('data-num')));
  }
  return numbers;
}

function regionGroups(comments) {
  const groups = new Map();
  for (const c of comments) {
    if (!isRecord(c.region)) continue;
    const key = c.region.src + '#' + c.region.n;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(c.id);
  }
  return groups;
}

function renderCommentPanel(comments) {
  const list = $('comment-list');
  if (!list) return;
  const items = (Array.isArray(comments) ? comments : []).filter(isRecord);
  const numbers = numberComments(items);
  const groups = regionGroups(items);
  const open = items.filter((c) => c.status !== 'resolved').length;
  $('cp-count').textContent = items.length ? 'コメント (' + open + '/' + items.length + ')' : 'コメント';
  $('btn-comments').classList.toggle('has-comments', items.length > 0);
  const ticked = items.filter((c) => c.fix).length;
  $('cp-toolbar').classList.toggle('hidden', items.length === 0);
  const fixButton = $('cp-fix-btn');
  fixButton.disabled = ticked === 0;
  fixButton.textContent = ticked ? 'Claude Codeで対応 (' + ticked + '件)' : 'Claude Codeで対応';
  pendingCards = null;
  if (items.length === 0) {
    const none = document.createElement('div');
    none.className = 'cp-empty';
    none.textContent = 'コメントはありません。本文を選択し、右クリック →「コメントを追加」';
    list.replaceChildren(none);
    return;
  }
  const numberOf = (c) => (numbers.has(c.id) ? numbers.get(c.id) : NO_NUMBER);
  // Array sorting is stable: comments with equal keys keep the block's order.
  const sorted = items.slice().sort((a, b) => numberOf(a) - numberOf(b));
  const tab = activeTab();
  // A long body still being read may hold a comment's passage further on than it has read.
  const windowed = TovraDocBody.of(viewer);
  const stillReading = Boolean(windowed) && !windowed.complete;
  const build = (c) => {
    const num = numbers.has(c.id) ? numbers.get(c.id) : null;
    const opts = isRecord(c.region) && tab
      ? { regionGroup: groups.get(c.region.src + '#' + c.region.n), docPath: tab.path }
      : {};
    if (stillReading) opts.stillReading = true;
    return buildCommentCard(c, num, opts);
  };
  list.replaceChildren(...sorted.slice(0, PANEL_FIRST_CARDS).map(build));
  if (sorted.length > PANEL_FIRST_CARDS) {
    const batch = { list, build, rest: sorted.slice(PANEL_FIRST_CARDS) };
    pendingCards = batch;
    setTimeout(() => appendPendingCards(batch), 0);
  }
}

// A long review shows its first cards at once and the rest a batch per task, so that a write or a
// tab switch never waits for hundreds of cards; a newer rebuild drops what is still pending.
let pendingCards = null;

function appendPendingCards(batch, all = false) {
  if (!batch || batch !== pendingCards) return;
  const cards = batch.rest.splice(0, all ? batch.rest.length : PANEL_CARD_BATCH);
  batch.list.append(...cards.map(batch.build));
  if (batch.rest.length === 0) {
    pendingCards = null;
    return;
  }
  setTimeout(() => appendPendingCards(batch), 0);
}

function flushPendingCards() {
  appendPendingCards(pendingCards, true);
}

function mkCardBtn(label, action, danger) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = label;
  button.setAttribute('data-cc-action', action);
  if (danger) button.className = 'danger-text';
  return button;
}

function textDiv(className, text) {
  const div = document.createElement('div');
  div.className = className;
  div.textContent = text;
  return div;
}

// Comment texts are plain text; only web links and "#" links become clickable.
function commentTextDiv(className, text) {
  const div = document.createElement('div');
  div.className = className;
  TovraLinkify.fill(div, text, { onOpen: openCommentLink });
  return div;
}

function commentThumbs(images, holderPath) {
  if (!Array.isArray(images) || images.length === 0) return null;
  return TovraAttach.thumbs(images, TovraPaths.parentDir(holderPath || ''), {
    onOpen: (file) => loadFile(file, { newTab: true }),
  });
}

function holderPathOf(opts) {
  if (opts && opts.path) return opts.path;
  const tab = activeTab();
  return tab ? tab.path : '';
}

function buildCommentCard(c, num, opts = {}) {
  const card = document.createElement('div');
  card.className = 'comment-card';
  if (c.status === 'resolved') card.classList.add('resolved');
  if (c.fix) card.classList.add('will-fix');
  card.setAttribute('data-cid', String(c.id));
  card.setAttribute('aria-label', 'コメント ' + (num != null ? num : c.id));
  const header = TovraCommentUI.buildHeader(c, { number: num, stamp: formatStamp(c.created), state: c.status });
  card.appendChild(header);
  card.appendChild(textDiv('cc-quote', c.quote ? truncate(c.quote, 140) : '(引用なし)'));

  const region = isRecord(c.region) ? c.region : null;
  const shownDocument = !opts.path;
  if (region && shownDocument) {
    const crop = TovraImgRegion.cropElement(viewer, region, TovraRegionParts.places(viewer, [c]));
    if (crop) card.appendChild(crop);
    if (opts.regionGroup) {
      card.appendChild(buildRegionTools(c.id, opts.regionGroup, opts.docPath));
    }
  }
  card.appendChild(commentTextDiv('cc-body', c.body == null ? '' : String(c.body)));
  const thumbs = commentThumbs(c.images, holderPathOf(opts));
  if (thumbs) card.appendChild(thumbs);

  const meta = [];
  if (c.line != null && c.line !== '') meta.push('行 ' + c.line);
  if (region) meta.push(TovraImgRegion.describe(region));
  if (num == null && !opts.stillReading) meta.push(region ? '画像が見つかりません' : '本文未一致');
  if (meta.length) card.appendChild(textDiv('cc-meta', meta.join(' · ')));

  if (Array.isArray(c.replies) && c.replies.length) card.appendChild(buildReplyThread(c.replies, opts));

  const fix = document.createElement('label');
  fix.className = 'cc-fix';
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.setAttribute('data-cc-fix', '1');
  box.checked = Boolean(c.fix);
  fix.append(box, document.createTextNode(' Claude Codeで対応'));
  card.appendChild(fix);

  const actions = document.createElement('div');
  actions.className = 'cc-actions';
  actions.append(
    mkCardBtn('返信', 'reply'),
    mkCardBtn('続きを聞く', 'continue'),
    mkCardBtn(c.status === 'resolved' ? '未解決に戻す' : '解決', 'resolve'),
    mkCardBtn('編集', 'edit'),
    mkCardBtn('削除', 'delete', true),
  );
  card.appendChild(actions);
  return card;
}

function replyBody(text) {
  const body = commentTextDiv('cc-reply-body', text.length > REPLY_FOLD_LEN ? text.slice(0, REPLY_FOLD_LEN) + '…' : text);
  if (text.length <= REPLY_FOLD_LEN) return [body];
  const more = document.createElement('button');
  more.type = 'button';
  more.className = 'cc-reply-more';
  more.textContent = '全文を表示';
  more.setAttribute('data-cc-action', 'noop');
  let folded = true;
  more.addEventListener('click', (event) => {
    event.stopPropagation();
    folded = !folded;
    const shown = folded ? text.slice(0, REPLY_FOLD_LEN) + '…' : text;
    TovraLinkify.fill(body, shown, { onOpen: openCommentLink });
    more.textContent = folded ? '全文を表示' : '折りたたむ';
  });
  return [body, more];
}

function buildReplyThread(replies, opts = {}) {
  const thread = document.createElement('div');
  thread.className = 'cc-replies';
  const holder = holderPathOf(opts);
  replies.forEach((reply, index) => {
    if (!isRecord(reply)) return;
    const role = reply.role === 'claude' || reply.role === 'codex' ? reply.role : 'user';
    const item = document.createElement('div');
    item.className = 'cc-reply from-' + role;
    item.setAttribute('data-reply-index', String(index));
    item.appendChild(TovraCommentUI.buildHeader(reply, { stamp: formatStamp(reply.created) }));
    item.append(...replyBody(reply.body == null ? '' : String(reply.body)));
    const thumbs = commentThumbs(reply.images, holder);
    if (thumbs) item.appendChild(thumbs);
    if (role === 'user') {
      const actions = document.createElement('div');
      actions.className = 'cc-reply-actions';
      actions.appendChild(mkCardBtn('編集', 'edit-reply'));
      item.appendChild(actions);
    }
    thread.appendChild(item);
  });
  return thread;
}

// A highlight broken around another comment's end is several marks: all of them light up.
function flashMark(mark) {
  if (!mark) return;
  const cid = mark.getAttribute('data-cid');
  const pieces = mark.matches('mark.tovra-comment') && viewer.contains(mark)
    ? Array.from(viewer.querySelectorAll('mark.tovra-comment')).filter((m) => m.getAttribute('data-cid') === cid)
    : [mark];
  for (const piece of pieces) piece.classList.add('active');
  setTimeout(() => {
    for (const piece of pieces) piece.classList.remove('active');
  }, COMMENT_FLASH_MS);
}

function scrollIntoViewIfPossible(element, options) {
  if (typeof element.scrollIntoView === 'function') element.scrollIntoView(options);
}

function highlightCard(cid) {
  flushPendingCards();
  const list = $('comment-list');
  let chosen = null;
  for (const card of list.querySelectorAll('.comment-card')) {
    const match = card.getAttribute('data-cid') === cid;
    card.classList.toggle('active', match);
    if (match && !chosen) chosen = card;
  }
  if (chosen) scrollIntoViewIfPossible(chosen, { block: 'nearest' });
}

function focusComment(cid) {
  const comment = getComment(cid);
  if (comment && isRecord(comment.region)) {
    if (!TovraImgRegion.flash(viewer, cid, comment.region, TovraRegionParts.reach(viewer, comment.region))) {
      setStatus('この範囲の画像が本文に見つかりませんでした(画像の差し替え・削除の可能性があります)');
    }
    highlightCard(cid);
    return;
  }
  const find = (body) => Array.from(body.querySelectorAll('mark.tovra-comment')).find((m) => m.getAttribute('data-cid') === cid);
  // In a long body the comment's part comes in first, and the jump is immediate: the parts that
  // come in on the way of a smooth scroll move the view and cut the scroll short.
  const windowed = TovraDocBody.of(viewer);
  const mark = windowed ? windowed.reach('data-cid="' + cid + '"', find) : find(viewer);
  if (mark) {
    for (const other of viewer.querySelectorAll('mark.tovra-comment.active')) other.classList.remove('active');
    scrollIntoViewIfPossible(mark, { behavior: windowed ? 'auto' : 'smooth', block: 'center' });
    flashMark(mark);
  } else {
    setStatus('この引用は本文に見つかりませんでした(編集で位置がずれた可能性があります)');
  }
  highlightCard(cid);
}

async function openCommentLink(href) {
  const link = String(href || '');
  if (link.startsWith('#')) {
    const id = TovraLinks.safeDecodeURIComponent(link.slice(1));
    const target = documentTarget(id);
    if (!target) {
      setStatus('リンク先の見出しが表示中の資料に見つかりませんでした');
      return;
    }
    for (let up = target.parentElement; up && up !== viewer; up = up.parentElement) {
      if (up.tagName === 'DETAILS') up.open = true;
    }
    scrollIntoViewIfPossible(target, { behavior: 'smooth', block: 'start' });
    return;
  }
  // Comment texts come from the file: only web addresses leave the page.
  if (!/^https?:\/\//i.test(link)) {
    setStatus('リンクを開けませんでした: ' + link);
    return;
  }
  try {
    await invoke('open_url', { url: link });
  } catch (error) {
    setStatus('リンクを開けませんでした: ' + errorMessage(error));
  }
}

function onViewerMarkClick(e) {
  const badge = e.target && typeof e.target.closest === 'function' ? e.target.closest('button.tovra-comment-badge') : null;
  if (!badge || !viewer.contains(badge)) return;
  e.preventDefault();
  e.stopPropagation();
  toggleCommentPanel(true);
  highlightCard(badge.getAttribute('data-cid'));
  flashMark(badge.closest('mark.tovra-comment, .mdimg-region'));
}

function onCommentListClick(e) {
  const target = e.target;
  if (!target || typeof target.closest !== 'function') return;
  const card = target.closest('.comment-card');
  if (!card || target.closest('.cc-fix')) return;
  const cid = card.getAttribute('data-cid');
  const actionEl = target.closest('[data-cc-action]');
  const action = actionEl && card.contains(actionEl) ? actionEl.getAttribute('data-cc-action') : '';
  const tab = activeTab();
  switch (action) {
    case 'noop':
      return;
    case 'reply':
      replyToComment(cid);
      return;
    case 'resolve':
      resolveComment(cid);
      return;
    case 'edit':
      editComment(cid);
      return;
    case 'delete':
      deleteComment(cid);
      return;
    case 'edit-reply': {
      const reply = target.closest('.cc-reply');
      editReply(cid, reply ? Number(reply.getAttribute('data-reply-index')) : -1);
      return;
    }
    case 'continue':
      if (tab) continueAskFromComment(tab.path, getComment(cid));
      return;
    case 'region-toggle':
    case 'region-toggle-all':
      toggleRegionFrames(actionEl);
      return;
    default:
      focusComment(cid);
  }
}

function onCommentFixChange(e) {
  const box = e.target;
  if (!box || box.getAttribute('data-cc-fix') !== '1') return;
  const card = box.closest('.comment-card');
  if (card) toggleCommentFix(card.getAttribute('data-cid'), box.checked);
}

function bindCommentsUI() {
  // The save dropdown's one binding lives with the other split buttons; binding it twice would
  // open and close the menu in one click.
  TovraToolbar.bindSaveMenu();
  onClick('btn-comments', () => toggleCommentPanel());
  onClick('cp-close', () => toggleCommentPanel(false));
  viewer.addEventListener('contextmenu', onViewerContextMenu);
  viewer.addEventListener('click', onViewerMarkClick, true);
  $('mediaview').addEventListener('contextmenu', onMediaContextMenu);
  $('comment-list').addEventListener('click', onCommentListClick);
  $('comment-list').addEventListener('change', onCommentFixChange);
  onClick('cp-fix-btn', runClaudeFix);
  bindCommentResizer();
}
