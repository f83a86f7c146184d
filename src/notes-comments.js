// TovraNotesComments: comments written into a change-notes file, and the assistant's fix run over
// the ticked ones. The notes file is usually shown in no tab, so every write is checked against
// the file on disk: a change made there since the notes were read is never overwritten.
/* global docWritesRunning */
(function (root) {
  'use strict';

  const call = (command, args) => root.tovraShell.invoke(command, args);

  const OUTSIDE_CHANGE_REFUSED = 'このファイルは外部で変更されています。再読み込みしてから、もう一度操作してください';
  const WRITE_BUSY_REFUSED = 'このファイルへの書き込み中です。終わってからもう一度操作してください';
  const TAB_EDITING_REFUSED = 'そのファイルは編集中です。先に保存してください';

  function status(message) {
    root.setStatus(message);
  }

  function reloadSides(path) {
    if (root.TovraSplit) root.TovraSplit.reloadNotesIfSource(path);
  }

  // The page's one table of files being written (comment-ops.js): a notes write and a write of
  // the same file from its tab never run at once.
  function writesRunning() {
    return typeof docWritesRunning !== 'undefined' ? docWritesRunning : null;
  }

  function refusalFor(path) {
    if (root.openTabsWithPath(path).some((tab) => tab.dirty || tab.editing)) return TAB_EDITING_REFUSED;
    // The assistant may be editing the notes file from its own tab.
    const fixing = typeof root.fixRunRefusal === 'function' ? root.fixRunRefusal(path) : '';
    if (fixing) return fixing;
    const running = writesRunning();
    if (running && running.has(root.TovraPaths.pathKey(path))) return WRITE_BUSY_REFUSED;
    return '';
  }

  // Runs `work` while the file is marked as being written; answers its result, or null when the
  // write was refused (the reason is in the status line).
  async function whileWriting(path, work) {
    const refusal = refusalFor(path);
    if (refusal) {
      status(refusal);
      return null;
    }
    const running = writesRunning();
    const key = root.TovraPaths.pathKey(path);
    if (running) running.add(key);
    try {
      return await work();
    } finally {
      if (running) running.delete(key);
    }
  }

  // Writes `next`, built from `notes.fullText`, to the notes file. Answers true when written.
  async function save(notes, next, message) {
    const path = notes.source;
    const outcome = await whileWriting(path, async () => {
      try {
        const onDisk = await call('read_md', { path });
        if (onDisk !== notes.fullText) return 'outside';
        await call('save_md', { path, content: next });
        return 'saved';
      } catch (error) {
        status('ノートの保存に失敗しました: ' + root.errorMessage(error));
        return 'failed';
      }
    });
    if (outcome === 'outside') {
      status(OUTSIDE_CHANGE_REFUSED);
      reloadSides(path);
    }
    if (outcome !== 'saved') return false;
    // Tabs showing the notes file take the new text, and so does every band showing it.
    await root.refreshCommentsForPath(path, next);
    if (message) status(message);
    return true;
  }

  // A writer of TovraComments throws on a comment block it cannot read: then nothing is written.
  function composed(write) {
    try {
      return write();
    } catch (error) {
      status(root.errorMessage(error));
      return null;
    }
  }

  function commentOf(notes, cid) {
    return notes.comments.find((c) => c && c.id === cid) || null;
  }

  async function add(notes, quote, occurrenceIndex) {
    const answer = await root.promptModal({
      title: 'コメントを追加（変更点ノート）', message: '対象: ' + root.truncate(quote, 80), okLabel: '追加',
    });
    if (answer == null || !String(answer).trim()) return false;
    const made = composed(() => root.TovraComments.addComment(notes.fullText, {
      quote, occurrenceIndex, comment: String(answer).trim(), created: root.nowStamp(),
    }));
    if (!made) return false;
    const message = made.matched ? 'ノートにコメントを追加しました' : '引用付きで記録しました(本文ハイライトは付与できませんでした)';
    return save(notes, made.text, message);
  }

  async function reply(notes, cid) {
    const comment = commentOf(notes, cid);
    if (!comment) return false;
    const answer = await root.promptModal({
      title: 'コメントに返信', message: root.truncate(comment.body || comment.quote || '', 80), okLabel: '返信',
    });
    if (answer == null || !String(answer).trim()) return false;
    const next = composed(() => root.TovraComments.addReply(notes.fullText, cid, {
      role: 'user', body: String(answer).trim(), created: root.nowStamp(),
    }));
    return next !== null && save(notes, next, '返信を追加しました');
  }

  async function toggleResolved(notes, cid) {
    const comment = commentOf(notes, cid);
    if (!comment) return false;
    const next = composed(() => root.TovraComments.updateComment(notes.fullText, cid, {
      status: comment.status === 'resolved' ? 'open' : 'resolved',
    }));
    return next !== null && save(notes, next, '');
  }

  async function edit(notes, cid) {
    const comment = commentOf(notes, cid);
    if (!comment) return false;
    const answer = await root.promptModal({ title: 'コメントを編集', defaultValue: comment.body || '', okLabel: '保存' });
    if (answer == null) return false;
    const next = composed(() => root.TovraComments.updateComment(notes.fullText, cid, { body: String(answer) }));
    return next !== null && save(notes, next, '');
  }

  async function remove(notes, cid) {
    const sure = await root.confirmModal({
      title: 'コメントを削除', message: 'このコメントと本文の目印を削除します。', okLabel: '削除', danger: true,
    });
    if (!sure) return false;
    const next = composed(() => root.TovraComments.removeComment(notes.fullText, cid));
    return next !== null && save(notes, next, '');
  }

  async function setFix(notes, cid, checked) {
    const next = composed(() => root.TovraComments.updateComment(notes.fullText, cid, { fix: Boolean(checked) }));
    return next !== null && save(notes, next, '');
  }

  // The fix run needs the merging of the tool's answer, which comes with its own module.
  function canFix() {
    return typeof root.TovraCommentFix !== 'undefined' && typeof root.buildFixPrompt === 'function';
  }

  function closeBox(title, message) {
    return root.confirmModal({ title, message, okLabel: '閉じる' });
  }

  function fixQuestion(count, path) {
    return count + '件のコメントに Claude Code が対応します。修正の指示は\n' + path +
      '\nを直接編集し、質問には本文を変えずに返信で答えます。\n実行前に自動バックアップ(.tovra-backups)を作成します。続行しますか？';
  }

  // The file stays marked as being written for the whole run: no comment write lands between the
  // tool's edit and the merge of its answers.
  async function runFix(notes) {
    if (!canFix()) return;
    const ticked = notes.comments.filter((c) => c && c.fix);
    if (ticked.length === 0) {
      status('「Claude Codeで対応」にチェックしたコメントがありません');
      return;
    }
    status('Claude Code を確認中…');
    try {
      await call('claude_available', {});
    } catch (error) {
      await closeBox('Claude Code が使えません', root.errorMessage(error));
      return;
    }
    const path = notes.source;
    const go = await root.confirmModal({ title: 'Claude Code で対応（変更点ノート）', message: fixQuestion(ticked.length, path), okLabel: '実行' });
    if (!go) return;
    const merged = await whileWriting(path, async () => {
      try {
        status('Claude Code で修正中…(十数秒〜かかります)');
        const effort = root.claudeEffort();
        const answer = await call('claude_fix_file', { path, prompt: root.buildFixPrompt(path, ticked), effort });
        const fresh = await call('read_md', { path });
        const result = root.TovraCommentFix.applyReplies(fresh, ticked, answer && answer.text, {
          role: 'claude', created: root.nowStamp(), source: 'fix', model: answer && answer.model, effort,
        });
        await call('save_md', { path, content: result.text });
        return { result };
      } catch (error) {
        return { error };
      }
    });
    if (!merged) return;
    if (merged.error) {
      // The file keeps what the tool wrote; its backup is beside it.
      reloadSides(path);
      await closeBox('修正に失敗しました', root.errorMessage(merged.error));
      return;
    }
    await root.refreshCommentsForPath(path, merged.result.text);
    status('ノート: ' + root.TovraCommentFix.describeResult(merged.result));
  }

  const TovraNotesComments = Object.freeze({ save, add, reply, toggleResolved, edit, remove, setFix, runFix, canFix });

  root.TovraNotesComments = TovraNotesComments;
})(window);
