// Comments kept in the document: adding, replying, editing, resolving and deleting them, keeping the
// assistant's answers as comments, and the one guarded write of such changes to the file.
/* global FIX_RUNNING_REFUSED, TovraAsk, TovraComments, TovraSplit, TovraTheme, activeTab, confirmModal,
   editor, errorMessage, invoke, isFixRunning, pathKey, promptCommentModal, renderCommentPanel, renderContent,
   setDirty, setStatus, state, toggleCommentPanel, viewer */
/* exported WRITE_BUSY_REFUSED, addCommentRefusal, addCommentWithData, applyDocChange, claudeEffort,
   commentsOfText, composeComments, continueAskFromComment, deleteComment, docWritesRunning, editComment,
   editReply, formatSignature, formatStamp, getComment, isRecord, isWritableDocTab, keepSavedText, nowStamp,
   occurrenceBeforeSelection, openTabsWithPath, refreshCommentNames, refreshCommentsForPath, replyToComment,
   resolveComment, saveAskAsComment, saveCheckedText, truncate */
'use strict';

const CLAUDE_EFFORTS = ['low', 'medium', 'high', 'xhigh'];

const EDITING_REFUSED = '編集中は実行できません。先に保存してください';
const OLD_VERSION_CHANGE_REFUSED = '過去の版を表示中は変更できません。最新に戻ってから操作してください';
const READONLY_REFUSED = 'このファイルは表示専用のため変更できません';
const TAB_SWITCHED_REFUSED = '保存の途中でタブが切り替わったため、書き込みを取りやめました。元のタブでもう一度操作してください';
const OUTSIDE_CHANGE_REFUSED = 'このファイルは外部で変更されています。再読み込みしてから、もう一度操作してください';
const WRITE_BUSY_REFUSED = 'このファイルへの書き込み中です。終わってからもう一度操作してください';
const STALE_BASE_REFUSED = '書き込みの間に文書が変わったため、書き込みを取りやめました。もう一度操作してください';

// Files being written by this page, by path key: a second write of the same file would be built on
// the text the first is about to replace, and one of the two changes would be lost.
const docWritesRunning = new Set();

function nowStamp() {
  try {
    return new Date().toISOString();
  } catch (_) {
    return '';
  }
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

function formatStamp(iso) {
  if (iso == null || iso === '') return '';
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return String(iso);
  return date.getFullYear() + '/' + pad2(date.getMonth() + 1) + '/' + pad2(date.getDate()) + ' ' +
    pad2(date.getHours()) + ':' + pad2(date.getMinutes());
}

function claudeEffort() {
  if (typeof TovraTheme === 'undefined') return 'high';
  const effort = TovraTheme.getSetting('claudeEffort', 'high');
  return CLAUDE_EFFORTS.includes(effort) ? effort : 'high';
}

function formatModelName(id) {
  const text = String(id == null ? '' : id).trim()
    .replace(/^claude-/, '')
    .replace(/\[[^\]]*\]$/, '')
    .replace(/-\d{8}$/, '');
  const m = /^([A-Za-z]+)-?(.*)$/.exec(text);
  if (!m) return text;
  const family = m[1].charAt(0).toUpperCase() + m[1].slice(1);
  return m[2] ? family + '-' + m[2].replace(/-/g, '.') : family;
}

function formatSignature(created, model, effort) {
  const name = formatModelName(model);
  if (!name) return '';
  const who = effort ? name + '-' + effort : name;
  return created ? formatStamp(created) + ' by ' + who : 'by ' + who;
}

function truncate(s, n) {
  const text = s == null ? '' : String(s);
  return text.length > n ? text.slice(0, n) + '…' : text;
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function commentsOfText(text) {
  return TovraComments.parseDocument(text).comments.filter(isRecord);
}

function getComment(id) {
  const tab = activeTab();
  if (!tab) return null;
  return commentsOfText(tab.content).find((c) => c.id === id) || null;
}

function isWritableDocTab(tab) {
  return Boolean(tab) && tab.kind === 'md';
}

// The file on disk must still be the text this tab last read or wrote; anything else is a change
// made outside that the user has not seen, and writing would silently undo it.
async function diskMatchesTab(tab) {
  const onDisk = await invoke('read_md', { path: tab.path });
  return onDisk === tab.savedContent;
}

// Guards of a write that a feature makes to the shown document; answers the message that refuses
// it, or an empty text.
function docChangeRefusal(tab, expectedTab, base) {
  if (expectedTab && (activeTab() !== expectedTab || !state.tabs.includes(expectedTab))) return TAB_SWITCHED_REFUSED;
  if (tab.editing || tab.dirty) return EDITING_REFUSED;
  if (tab.readonly) return READONLY_REFUSED;
  if (tab.versionView) return OLD_VERSION_CHANGE_REFUSED;
  if (docWritesRunning.has(pathKey(tab.path))) return WRITE_BUSY_REFUSED;
  if (typeof isFixRunning === 'function' && isFixRunning(tab.path)) return FIX_RUNNING_REFUSED;
  if (base != null && base !== tab.content) return STALE_BASE_REFUSED;
  return '';
}

// Writes `next` over the tab's file while nothing else writes it, the file still holds what the tab
// last read or wrote, and the tab still holds `from`; answers whether it was written.
async function saveCheckedText(tab, next, from) {
  const key = pathKey(tab.path);
  docWritesRunning.add(key);
  try {
    if (!(await diskMatchesTab(tab))) {
      setStatus(OUTSIDE_CHANGE_REFUSED);
      return false;
    }
    // The user may have begun editing, or the watcher reloaded the tab, while the file was read.
    if (tab.editing || tab.dirty || tab.versionView || tab.content !== from) {
      setStatus(tab.content !== from ? STALE_BASE_REFUSED : EDITING_REFUSED);
      return false;
    }
    await invoke('save_md', { path: tab.path, content: next });
    return true;
  } catch (error) {
    setStatus('保存に失敗しました: ' + errorMessage(error));
    return false;
  } finally {
    docWritesRunning.delete(key);
  }
}

function keepSavedText(tab, next) {
  tab.content = next;
  tab.savedContent = next;
  tab.renderCache = null;
  // The watcher's next look only records the new time: this change is the page's own.
  tab.mtime = 0;
}

// The one guarded write path for changes a feature makes to the active Markdown document. `base`
// is the text `next` was built from (the tab's text when the caller does not say).
async function applyDocChange(next, statusMsg, expectedTab, base) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  const refusal = docChangeRefusal(tab, expectedTab, base);
  if (refusal) {
    setStatus(refusal);
    return;
  }
  const from = base == null ? tab.content : base;
  if (!(await saveCheckedText(tab, next, from))) return;
  keepSavedText(tab, next);
  if (activeTab() === tab) {
    editor.value = next;
    setDirty(false);
    await renderContent(tab);
  } else {
    tab.dirty = false;
  }
  if (statusMsg) setStatus(statusMsg);
}

// Badges draw their numbers from an attribute, so the text before the selection holds only what
// the reader sees. `within` is the body the selection lies in (a change-notes band has its own).
function occurrenceBeforeSelection(sel, quote, within = viewer) {
  if (!quote) return 0;
  try {
    const range = document.createRange();
    range.setStart(within, 0);
    const first = sel.getRangeAt(0);
    range.setEnd(first.startContainer, first.startOffset);
    return range.toString().split(quote).length - 1;
  } catch (_) {
    return 0;
  }
}

// Runs a writer of TovraComments; it throws when the document holds a comment block it cannot
// read, and then nothing may be written.
function composeComments(write) {
  try {
    return { value: write() };
  } catch (error) {
    setStatus(errorMessage(error));
    return null;
  }
}

function addCommentRefusal(tab) {
  if (tab.editing || tab.dirty) return '編集中はコメントを追加できません。先に保存してください';
  if (tab.readonly) return READONLY_REFUSED;
  if (tab.versionView) return '過去の版を表示中はコメントを追加できません。最新に戻ってから操作してください';
  return '';
}

async function addCommentWithData(quote, occurrenceIndex) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  const refusal = addCommentRefusal(tab);
  if (refusal) {
    setStatus(refusal);
    return;
  }
  const answer = await promptCommentModal({
    title: 'コメントを追加', message: '対象: ' + truncate(quote, 80), okLabel: '追加', path: tab.path,
  });
  if (!answer) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.addComment(base, {
    quote, occurrenceIndex, comment: answer.text, created: nowStamp(), images: answer.images,
  }));
  if (!made) return;
  toggleCommentPanel(true);
  const message = made.value.matched ? 'コメントを追加しました' : '引用付きで記録しました(本文ハイライトは付与できませんでした)';
  await applyDocChange(made.value.text, message, tab, base);
}

// A question that the fix run answered without changing the text: the user's answer to it is
// meant for the next run.
function answersFixQuestion(comment) {
  const replies = Array.isArray(comment.replies) ? comment.replies : [];
  const last = replies[replies.length - 1];
  return !comment.fix && isRecord(last) && last.role === 'claude' && last.source === 'fix';
}

async function replyToComment(id) {
  const tab = activeTab();
  const comment = getComment(id);
  if (!tab || !comment) return;
  const answer = await promptCommentModal({
    title: 'コメントに返信（Ctrl+Enter で送信）',
    message: truncate(comment.body || comment.quote || '', 80),
    okLabel: '返信',
    multiline: true,
    path: tab.path,
  });
  if (!answer) return;
  const base = tab.content;
  const current = commentsOfText(base).find((c) => c.id === id);
  if (!current) return;
  const reopen = answersFixQuestion(current);
  const made = composeComments(() => {
    const replied = TovraComments.addReply(base, id, { role: 'user', body: answer.text, created: nowStamp(), images: answer.images });
    return reopen ? TovraComments.updateComment(replied, id, { fix: true, status: 'open' }) : replied;
  });
  if (!made) return;
  const message = reopen
    ? '返信を追加しました。「Claude Codeで対応」を押すと、この返信を読んで対応します'
    : '返信を追加しました';
  await applyDocChange(made.value, message, tab, base);
}

async function resolveComment(id) {
  const tab = activeTab();
  const comment = getComment(id);
  if (!tab || !comment) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.updateComment(base, id, {
    status: comment.status === 'resolved' ? 'open' : 'resolved',
  }));
  if (made) await applyDocChange(made.value, 'コメントの状態を更新しました', tab, base);
}

async function editComment(id) {
  const tab = activeTab();
  const comment = getComment(id);
  if (!tab || !comment) return;
  const answer = await promptCommentModal({
    title: 'コメントを編集',
    message: 'Ctrl+Enter で更新、Esc で取り消し',
    defaultValue: comment.body || '',
    okLabel: '更新',
    multiline: true,
    images: Array.isArray(comment.images) ? comment.images : [],
    path: tab.path,
    allowEmpty: true,
  });
  if (!answer) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.updateComment(base, id, { body: answer.text, images: answer.images }));
  if (made) await applyDocChange(made.value, 'コメントを更新しました', tab, base);
}

function sameList(a, b) {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

async function editReply(cid, index) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  const comment = getComment(cid);
  const reply = comment && Array.isArray(comment.replies) ? comment.replies[index] : null;
  // Assistant replies are kept as the record of what it answered.
  if (!isRecord(reply) || reply.role === 'claude' || reply.role === 'codex') return;
  const oldImages = Array.isArray(reply.images) ? reply.images : [];
  const answer = await promptCommentModal({
    title: '返信を編集',
    message: 'Ctrl+Enter で更新、Esc で取り消し',
    defaultValue: reply.body || '',
    okLabel: '更新',
    multiline: true,
    images: oldImages,
    path: tab.path,
  });
  if (!answer) return;
  if (answer.text === String(reply.body || '') && sameList(answer.images, oldImages)) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.updateReply(base, cid, index, {
    body: answer.text, images: answer.images, edited: nowStamp(),
  }));
  if (made) await applyDocChange(made.value, '返信を更新しました', tab, base);
}

// The comment's image files stay on disk: an older version of the document may still show them.
async function deleteComment(id) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  const sure = await confirmModal({
    title: 'コメントを削除', message: 'このコメントを削除します。よろしいですか？', okLabel: '削除', danger: true,
  });
  if (!sure) return;
  const base = tab.content;
  const made = composeComments(() => TovraComments.removeComment(base, id));
  if (made) await applyDocChange(made.value, 'コメントを削除しました', tab, base);
}

function openTabsWithPath(path) {
  return state.workspaces.flatMap((ws) => ws.tabs).filter((tab) => tab.path === path);
}

// The assistant's reply keeps who answered, so that the conversation can be resumed later.
function askReply(answer, stamp, { sessionId, model, effort }) {
  return { role: 'claude', body: answer, created: stamp, source: 'ask', sessionId: sessionId || '', model: model || '', effort: effort || '' };
}

function composeAskComment(text, { quote, question, answer, cid, sessionId, model, effort }, stamp) {
  const who = { sessionId, model, effort };
  if (cid) {
    if (!commentsOfText(text).some((c) => c.id === cid)) return { missing: true };
    const asked = TovraComments.addReply(text, cid, { role: 'user', body: question, created: stamp, source: 'ask' });
    return { text: TovraComments.addReply(asked, cid, askReply(answer, stamp, who)), message: 'スレッドに追加しました' };
  }
  const added = TovraComments.addComment(text, { quote: quote || '', occurrenceIndex: 0, comment: question || '(質問)', created: stamp });
  return {
    text: TovraComments.addReply(added.text, added.id, askReply(answer, stamp, who)),
    message: added.matched ? 'やりとりをコメントとして残しました' : 'やりとりを残しました(本文ハイライトは付与できませんでした)',
  };
}

// May write a file that no tab shows (the compare pane's notes, say), so it builds on the file as
// it is on disk rather than on a tab's text.
async function saveAskAsComment({ path, quote, question, answer, cid, sessionId, model, effort } = {}) {
  if (!path || !/\.md$/i.test(path)) {
    setStatus('コメントとして残せるのは .md ファイルだけです');
    return false;
  }
  if (openTabsWithPath(path).some((tab) => tab.dirty || tab.editing)) {
    setStatus('そのファイルは編集中です。先に保存してください');
    return false;
  }
  const key = pathKey(path);
  if (docWritesRunning.has(key)) {
    setStatus(WRITE_BUSY_REFUSED);
    return false;
  }
  docWritesRunning.add(key);
  let composed;
  try {
    const text = await invoke('read_md', { path });
    composed = composeAskComment(text, { quote, question, answer, cid, sessionId, model, effort }, nowStamp());
    if (composed.missing) {
      setStatus('元のコメントが見つかりませんでした(削除された可能性があります)');
      return false;
    }
    await invoke('save_md', { path, content: composed.text });
  } catch (error) {
    setStatus('コメントの保存に失敗しました: ' + errorMessage(error));
    return false;
  } finally {
    docWritesRunning.delete(key);
  }
  await refreshCommentsForPath(path, composed.text);
  setStatus(composed.message);
  return true;
}

async function refreshCommentsForPath(path, nextText) {
  for (const tab of openTabsWithPath(path)) {
    if (tab.dirty || tab.editing) continue;
    tab.content = nextText;
    tab.savedContent = nextText;
    tab.renderCache = null;
    tab.mtime = 0;
    if (activeTab() === tab) {
      editor.value = nextText;
      setDirty(false);
      await renderContent(tab);
    }
  }
  if (typeof TovraSplit !== 'undefined' && typeof TovraSplit.reloadNotesIfSource === 'function') {
    TovraSplit.reloadNotesIfSource(path);
  }
}

function continueAskFromComment(path, comment, targets) {
  if (!comment || typeof TovraAsk === 'undefined') return;
  TovraAsk.continueThread({ path, comment, targets: targets || [path] });
}

function refreshCommentNames() {
  const tab = activeTab();
  if (!tab || tab.kind !== 'md' || tab.versionView || tab.editing) return;
  renderCommentPanel(TovraComments.parseDocument(tab.content).comments);
}
