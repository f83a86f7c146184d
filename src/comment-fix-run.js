// Handing the ticked comments of the shown document to the assistant: the tick boxes, the run
// itself, and the instruction text it is given.
/* global $, TovraAttach, TovraCommentFix, TovraComments, TovraImgRegion, TovraPaths, TovraSanitize,
   activeTab, claudeEffort, commentsOfText, composeComments, confirmModal, docWriteRefusal, editor,
   errorMessage, invoke, isRecord, isWritableDocTab, keepSavedText, nowStamp, refreshCommentNames,
   renderCommentPanel, renderContent, saveCheckedText, setDirty, setStatus, state, whileFixing */
/* exported buildFixPrompt, runClaudeFix, toggleCommentFix */
'use strict';

function toggleCommentFix(id, checked) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  if (tab.editing || tab.dirty) {
    setStatus('編集中は変更できません。先に保存してください');
    // The tick box shows the stored state again.
    tab.renderCache = null;
    renderContent(tab);
    return;
  }
  const base = tab.content;
  const made = composeComments(() => TovraComments.updateComment(base, id, { fix: Boolean(checked) }));
  if (!made) {
    renderCommentPanel(TovraComments.parseDocument(base).comments);
    return;
  }
  // Saved or refused, the panel shows what the file now holds (a refused tick springs back).
  persistSilently(made.value).then(() => {
    if (activeTab() === tab) renderCommentPanel(TovraComments.parseDocument(tab.content).comments);
  });
}

// Saves the active tab's text without drawing the body again: the tick changes only the block.
async function persistSilently(next) {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return false;
  if (tab.versionView) {
    setStatus('過去の版を表示中は変更できません。最新に戻ってから操作してください');
    return false;
  }
  // A change made outside that the user has not seen would be undone by this write.
  if (!(await saveCheckedText(tab, next, tab.content))) return false;
  keepSavedText(tab, next);
  if (activeTab() === tab) {
    editor.value = next;
    setDirty(false);
  } else {
    tab.dirty = false;
  }
  return true;
}

function collapseSpace(text) {
  return String(text == null ? '' : text).replace(/\s+/g, ' ').trim();
}

function fixTarget(c) {
  const region = isRecord(c.region) ? c.region : null;
  const quote = '"' + String(c.quote == null ? '' : c.quote) + '"';
  if (!region) return '対象引用: ' + quote;
  const n = (Number(region.n) || 0) + 1;
  const where = TovraImgRegion.describe(region);
  if (TovraImgRegion.isHtmlKey(region.src)) {
    return '対象: 本文に HTML で書いた図（' + region.src.slice('html:'.length) + ' の' + n + '個目）の範囲 ' + where +
      '。範囲の中の文字: ' + quote;
  }
  return '対象: 本文の画像 "' + region.src + '"（同じ画像の' + n + '個目）の範囲 ' + where;
}

// Image paths come from the file: only those inside the document's folder are named to the tool,
// which may read and write what it is pointed at.
function fixImages(c, baseDir) {
  const list = (Array.isArray(c.images) ? c.images : []).filter((p) => TovraAttach.isInsideFolder(p));
  return list.length ? ' / 添付画像: ' + list.map((p) => TovraAttach.joinPath(baseDir, p)).join(', ') : '';
}

function fixThread(c) {
  const replies = Array.isArray(c.replies) ? c.replies : [];
  return replies.filter((r) => isRecord(r) && r.body != null && String(r.body) !== '').map((r) => {
    const who = r.role === 'claude' || r.role === 'codex' ? 'Claude' : '書いた人';
    return '\n    - ' + who + 'の返信: ' + collapseSpace(r.body);
  }).join('');
}

const FIX_EXAMPLE = JSON.stringify({
  comments: [{ id: 'c1', status: 'resolved', summary: 'どこをどう直したか、または質問への答え。日本語1〜3文。' }],
});

function buildFixPrompt(path, comments) {
  const baseDir = TovraPaths.parentDir(path);
  const lines = (Array.isArray(comments) ? comments : []).filter(isRecord).map((c) =>
    '- [' + c.id + '] ' + fixTarget(c) + ' / 指示: ' + String(c.body == null ? '' : c.body) + fixImages(c, baseDir) + fixThread(c));
  return [
    '次のMarkdownファイルを編集して保存してください:',
    path,
    '',
    'このファイルには校正コメントが埋め込まれています:',
    '- 本文中の対象範囲は <!--mc:ID-->対象テキスト<!--/mc:ID--> で囲まれています',
    '- ファイル末尾の <!-- tovra-comments:v1 ... --> ブロックに各コメントのJSON定義があります',
    '- 画像の範囲へのコメントには本文の目印がありません。対象の画像ファイルを開き、指定の範囲(画像の幅・高さに対する割合)を見て判断してください',
    '- 添付画像はコメントを書いた人が貼った参考画像です。必要なら開いて確認してください',
    '',
    '以下のコメントに対応してください:',
    lines.join('\n'),
    '',
    'コメントには、修正の指示と、聞いているだけの質問(「〜できてないの？」「これはなぜ？」など)が混ざっています。コメントごとに書いた人の意図を読み取り、柔軟に対応してください:',
    '- 修正を求めている(はっきり頼んでいる、または「〜にして」「〜を足して」「〜は違う」など直す前提の書き方)→ 本文を直す。',
    '- 質問だけ → 本文は変えず、summary で質問に答える。答えの中で、直したほうがよい点があれば「こう直せます」と案を添え、statusはopenにする(書いた人が直すかを決める)。直す必要がなければstatusはresolved。',
    '- どちらか迷う → 本文は変えず、質問として答えたうえで直し方の案を添え、statusはopenにする。',
    '- 返信(やりとり)が付いているコメントは、最後の「書いた人の返信」を今回の依頼として読む(例: 前回の答えのあとに「直して」とあれば、その案どおりに本文を直す)。',
    '',
    '手順:',
    '1. 修正を求めるコメントだけ、該当箇所(目印の内側、または引用テキスト)を指示どおりに修正する。質問のコメントの箇所は変えない。',
    '2. 本文の目印ペア(<!--mc:ID--> と <!--/mc:ID-->)は削除せず、そのまま残すこと。',
    '3. ファイル末尾の <!-- tovra-comments:v1 ... --> ブロックは一切編集しないこと(コメント履歴はアプリ側が管理する)。',
    '4. 上記リスト以外の本文・体裁は変更しないこと。',
    '5. 変更をファイルに保存する。',
    '',
    '最後の回答は次のJSON形式だけにしてください。各IDのsummaryがそのコメントへの返信になります。',
    FIX_EXAMPLE,
    '対象IDをそれぞれ1回ずつ記載し、summaryは、直したコメントなら具体的な反映内容を、質問として答えたコメントなら「本文は変えていません。」で始めて答えを簡潔に書くこと。',
    '根拠にした資料・ウェブページがある場合は、summary の中に [資料名](URL) の形でリンクを書くこと(アプリで押せるリンクになる)。本文の見出しへは [§1](#s1) のように書ける。',
    '実際に反映し確認できたものだけstatusをresolvedにする。未対応・一部対応・確認できない場合はopenにして、理由と残る確認事項を書くこと。',
  ].join('\n');
}

// Pictures and figures written in HTML, counted the way the view draws the body and the region
// overlay finds them (a picture by its decoded source), in a document of their own so that nothing
// in it loads. One drawing serves every region of a run.
function renderedElementCounter() {
  let drawn = null;
  return (body, key) => {
    if (!drawn || drawn.body !== body) {
      const holder = document.implementation.createHTMLDocument('').createElement('div');
      const input = body.includes('mc:') ? TovraComments.markersToHtml(body) : body;
      holder.innerHTML = TovraSanitize.clean(marked.parse(input));
      drawn = { body, index: TovraImgRegion.indexCandidates(holder) };
    }
    return (drawn.index.get(key) || []).length;
  };
}

function showFixFailure(title, message) {
  confirmModal({ title, message, okLabel: '閉じる' });
}

async function mergeFixOutcome(tab, path, ticked, answer, effort, save) {
  const fresh = await invoke('read_md', { path });
  const result = TovraCommentFix.applyReplies(fresh, ticked, answer.text, {
    role: 'claude', created: nowStamp(), source: 'fix', model: answer.model, effort,
  }, { countElements: renderedElementCounter() });
  await save(result.text);
  const stillOpen = state.workspaces.some((ws) => ws.tabs.includes(tab));
  if (stillOpen && !tab.dirty && !tab.editing) {
    keepSavedText(tab, result.text);
    if (activeTab() === tab) {
      editor.value = result.text;
      setDirty(false);
      await renderContent(tab);
    }
  }
  setStatus(TovraCommentFix.describeResult(result));
}

async function runClaudeFix() {
  const tab = activeTab();
  if (!isWritableDocTab(tab)) return;
  if (tab.editing || tab.dirty) {
    setStatus('編集中は実行できません。先に保存してください');
    return;
  }
  if (tab.versionView) {
    setStatus('過去の版を表示中は実行できません。最新に戻ってから操作してください');
    return;
  }
  const held = docWriteRefusal(tab.path);
  if (held) {
    setStatus(held);
    return;
  }
  const ticked = commentsOfText(tab.content).filter((c) => c.fix);
  if (ticked.length === 0) {
    setStatus('「Claude Codeで対応」にチェックしたコメントがありません');
    return;
  }
  setStatus('Claude Code を確認中…');
  try {
    await invoke('claude_available');
  } catch (error) {
    const message = errorMessage(error);
    setStatus('Claude Code を実行できません: ' + message);
    showFixFailure('Claude Code が使えません', message);
    return;
  }
  const sure = await confirmModal({
    title: 'Claude Code で対応',
    message: ticked.length + '件のコメントに Claude Code が対応します。修正の指示はこのファイルを直接編集し、質問には本文を変えずに返信で答えます。\n' +
      '実行前に自動バックアップ(.tovra-backups)を作成します。続行しますか？',
    okLabel: '実行',
  });
  if (!sure) return;
  const path = tab.path;
  const prompt = buildFixPrompt(path, ticked);
  const button = $('cp-fix-btn');
  button.disabled = true;
  try {
    await whileFixing(path, async (save) => {
      setStatus('Claude Code で修正中…(十数秒〜かかります)');
      try {
        const effort = claudeEffort();
        const answer = await invoke('claude_fix_file', { path, prompt, effort });
        await mergeFixOutcome(tab, path, ticked, answer, effort, save);
      } catch (error) {
        const message = errorMessage(error);
        setStatus('Claude Code の実行に失敗しました: ' + message);
        showFixFailure('修正に失敗しました', message);
      }
      return true;
    });
  } finally {
    button.disabled = false;
    // The panel of the tab now shown says whether anything is left to hand over.
    refreshCommentNames();
  }
}
