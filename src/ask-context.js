// TovraAskContext: a conversation or a comment thread as plain text for the `claude` tool, for the
// runs whose own session cannot be resumed: the files to read, the quoted passage and the earlier
// exchanges. Speakers get fixed labels; the display name never goes in, because in the tool's
// instructions "you" means the tool itself.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const ASKER = '利用者';
  const LIMIT = 6000;
  const FENCE = '"""';
  const SPEAKERS = Object.freeze({ claude: 'Claude', codex: 'Codex' });

  function speaker(role) {
    return Object.prototype.hasOwnProperty.call(SPEAKERS, role) ? SPEAKERS[role] : ASKER;
  }

  function messagesTranscript(messages, limit = LIMIT) {
    const parts = [];
    for (const m of messages || []) {
      if (m.role === 'q') parts.push(ASKER + ': ' + m.text);
      else if (m.role === 'a') parts.push('Claude: ' + m.text);
    }
    const text = parts.join('\n\n');
    // The most recent exchanges matter most; the start goes.
    return text.length > limit ? '…' + text.slice(text.length - limit) : text;
  }

  // Only pictures kept beside the document reach the tool: a crafted document could otherwise name
  // any file of the computer for the tool to read.
  function isLocalImagePath(path) {
    const p = String(path || '');
    if (!p || p.startsWith('/') || p.startsWith('\\') || /^[A-Za-z][A-Za-z0-9+.-]*:/.test(p)) return false;
    return !p.split(/[\\/]/).includes('..');
  }

  function withImages(text, images) {
    const list = (Array.isArray(images) ? images : []).filter(isLocalImagePath);
    return list.length ? text + '\n(添付画像: ' + list.join(', ') + ')' : text;
  }

  function percent(fraction) {
    return Math.round(Number(fraction) * 100);
  }

  function regionText(r) {
    return '左から' + percent(r.x) + '%・上から' + percent(r.y) + '%、幅' + percent(r.w) + '%・高さ' + percent(r.h) + '%';
  }

  function threadTranscript(comment) {
    const c = comment || {};
    const lines = [];
    if (c.quote) lines.push('引用: ' + c.quote);
    if (c.region && c.region.src) lines.push('対象の画像: ' + c.region.src + ' の範囲(' + regionText(c.region) + ')');
    lines.push(withImages(ASKER + ': ' + String(c.body || ''), c.images));
    for (const r of c.replies || []) lines.push(withImages(speaker(r.role) + ': ' + String(r.body || ''), r.images));
    return lines.join('\n\n');
  }

  function exchange(question, answer) {
    return '\n\n' + ASKER + ': ' + question + '\n\nClaude: ' + answer;
  }

  function block(title, text) {
    return [title, FENCE, text, FENCE, ''];
  }

  function contextPrompt(conv, question) {
    const lines = [];
    const targets = (conv && conv.targets) || [];
    if (targets.length) lines.push('次のファイルを読んで答えてください:', ...targets.map((t) => '- ' + t), '');
    if (conv && conv.quote) lines.push(...block('私が見ている箇所（引用）:', conv.quote));
    if (conv && conv.thread && conv.thread.transcript) {
      lines.push(...block('この箇所について、以前このようなやりとりをしています:', conv.thread.transcript));
    } else if (conv && (conv.messages || []).some((m) => m.role === 'a')) {
      lines.push(...block('この件について、これまでこのようなやりとりをしています:', messagesTranscript(conv.messages)));
    }
    lines.push('質問: ' + question);
    return lines.join('\n');
  }

  function lastSessionId(comment) {
    const replies = (comment && comment.replies) || [];
    for (let i = replies.length - 1; i >= 0; i--) {
      if (replies[i].sessionId) return replies[i].sessionId;
    }
    return null;
  }

  const TovraAskContext = Object.freeze({
    ASKER, LIMIT, speaker, messagesTranscript, threadTranscript, exchange, contextPrompt, lastSessionId,
  });

  root.TovraAskContext = TovraAskContext;
  if (typeof module === 'object' && module.exports) module.exports = TovraAskContext;
})(typeof window !== 'undefined' ? window : globalThis);
