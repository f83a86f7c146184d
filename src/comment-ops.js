// Comments kept in the document: adding, replying, editing, resolving and deleting them, and keeping
// the assistant's answers as comments. Every change is written through doc-writes.js.
/* global READONLY_REFUSED, TovraAsk, TovraComments, TovraDocBody, TovraQuoteSearch, activeTab, applyDocChange, confirmModal, errorMessage,
   invoke, isWritableDocTab, nowStamp, promptCommentModal, refreshCommentsForPath, renderCommentPanel,
   setStatus, toggleCommentPanel, viewer, whileWritingFile */
/* exported addCommentRefusal, addCommentWithData, commentsOfText, composeComments, continueAskFromComment,
   deleteComment, editComment, editReply, getComment, isRecord, occurrenceBeforeRangeSoon,
   occurrenceBeforeSelection, selectionQuote, refreshCommentNames, replyToComment, resolveComment, saveAskAsComment, truncate */
'use strict';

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

// The text of `within` before the point, as the quote search of the source counts it: diagrams
// are drawn from a source that the search leaves out, so their text is left out here too. In a long
// body drawn in parts, the parts above the point that are out of the body count as well, those
// that a passage of `quote` may reach into read as drawn.
function textBeforePoint(within, container, offset, quote) {
  const parts = [];
  const point = document.createRange();
  point.setStart(container, offset);
  const windowed = within === viewer ? TovraDocBody.of(viewer) : null;
  const away = windowed ? windowed.parts.filter((part) => !part.shown) : [];
  const partOf = partFinder(windowed);
  // A part out of the body stands where its blank does, before the next part in the body.
  const awayBefore = (node) => {
    const index = partOf(node);
    while (away.length > 0 && away[0].index < index) parts.push(textOfAwayPart(windowed, away.shift(), quote));
  };
  const walker = diagramlessWalker(within);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node === container || point.comparePoint(node, 0) >= 0) {
      if (windowed) awayBefore(container);
      if (node === container) parts.push(node.data.slice(0, offset));
      break;
    }
    if (windowed) awayBefore(node);
    parts.push(node.data);
  }
  return parts.join('');
}

// Diagram sources read as the body's text reads them: left out. A part that no passage of `quote`
// reaches into is not read (reading means drawing it): a character nothing matches across stands
// for it.
function textOfAwayPart(windowed, part, quote) {
  if (!windowed.sourceOf(part.index).includes('mermaid')) {
    const texts = windowed.textsMeeting(part, quote);
    return texts ? texts.join('') : TovraQuoteSearch.HIDDEN_CHAR;
  }
  return windowed.nodesOf(part.index).map(textUnder).join('');
}

// The index of the part of a long body that a node in the body belongs to; nodes come in order, so
// the last top-level node is asked about again and again.
function partFinder(windowed) {
  let lastTop = null;
  let lastIndex = -1;
  return (node) => {
    let top = node;
    while (top.parentNode && top.parentNode !== viewer) top = top.parentNode;
    if (top !== lastTop) {
      lastTop = top;
      const part = windowed.parts.find((candidate) => candidate.shown && candidate.nodes.includes(top));
      lastIndex = part ? part.index : -1;
    }
    return lastIndex;
  };
}

// A diagram drawn, or its fence not drawn yet.
function isDiagram(element) {
  return element.classList.contains('mermaid') || element.matches('pre > code.language-mermaid');
}

function diagramlessWalker(within) {
  return document.createTreeWalker(within, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => {
      if (node.nodeType !== Node.ELEMENT_NODE) return NodeFilter.FILTER_ACCEPT;
      return isDiagram(node) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
    },
  });
}

function textUnder(node) {
  if (node.nodeType === Node.TEXT_NODE) return node.data;
  if (node.nodeType !== Node.ELEMENT_NODE || isDiagram(node)) return '';
  const out = [];
  const walker = diagramlessWalker(node);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) out.push(text.data);
  return out.join('');
}

// Badges draw their numbers from an attribute, so the text before the selection holds only what
// the reader sees. A run of white space in the quote stands for any run (a hard-wrapped line break
// reads as a blank). `within` is the body the selection lies in (a change-notes band has its own).
function occurrenceBeforeSelection(sel, quote, within = viewer) {
  try {
    return occurrenceBeforeRange(sel.getRangeAt(0), quote, within);
  } catch (_) {
    return 0;
  }
}

// The same for a range kept from a selection: in a long body it reads every part above it.
function occurrenceBeforeRange(range, quote, within = viewer) {
  if (!quote) return 0;
  try {
    return TovraQuoteSearch.count(textBeforePoint(within, range.startContainer, range.startOffset, quote), quote);
  } catch (_) {
    return 0;
  }
}

// The same, its long body's parts read in tasks first, so that the page keeps answering (the
// comment dialog opens meanwhile): a promise of the count.
async function occurrenceBeforeRangeSoon(range, quote, within = viewer) {
  const windowed = within === viewer && quote ? TovraDocBody.of(viewer) : null;
  if (windowed) await windowed.readMeetingBefore(range.startContainer, quote);
  return occurrenceBeforeRange(range, quote, within);
}

// The selected text as a comment quotes it. The engine's own text of a selection can drop the blank
// after a comment's badge; the ranges' text without the badges keeps it. A line break (a source
// line break or a <br>) and every run of white space read as one blank, as the reader sees them.
function selectionQuote(sel) {
  const parts = [];
  for (let i = 0; sel && i < sel.rangeCount; i++) {
    const piece = sel.getRangeAt(i).cloneContents();
    for (const badge of piece.querySelectorAll('.tovra-comment-badge')) badge.remove();
    for (const br of piece.querySelectorAll('br')) br.replaceWith('\n');
    parts.push(piece.textContent);
  }
  return parts.join(' ').replace(/\s+/g, ' ').trim();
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

// `occurrenceIndex`: how many passages of `quote` stand before the one commented on, or a promise of it.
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
  const occurrence = await occurrenceIndex;
  const base = tab.content;
  const made = composeComments(() => TovraComments.addComment(base, {
    quote, occurrenceIndex: occurrence, comment: answer.text, created: nowStamp(), images: answer.images,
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
  const composed = await whileWritingFile(path, async (save) => {
    try {
      const text = await invoke('read_md', { path });
      const made = composeAskComment(text, { quote, question, answer, cid, sessionId, model, effort }, nowStamp());
      if (made.missing) {
        setStatus('元のコメントが見つかりませんでした(削除された可能性があります)');
        return false;
      }
      await save(made.text);
      return made;
    } catch (error) {
      setStatus('コメントの保存に失敗しました: ' + errorMessage(error));
      return false;
    }
  });
  if (!composed) return false;
  await refreshCommentsForPath(path, composed.text);
  setStatus(composed.message);
  return true;
}

function continueAskFromComment(path, comment, targets) {
  if (!comment) return;
  TovraAsk.continueThread({ path, comment, targets: targets || [path] });
}

function refreshCommentNames() {
  const tab = activeTab();
  if (!tab || tab.kind !== 'md' || tab.versionView || tab.editing) return;
  renderCommentPanel(TovraComments.parseDocument(tab.content).comments);
}
