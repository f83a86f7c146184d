// TovraCommentFix: merges what the assistant did to a document into its comment block, after it
// worked through the ticked comments: one reply per ticked comment, each comment's status from what
// could be confirmed, and any comment definition the assistant damaged put back.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const UNCONFIRMED = '対応内容は未確認です。本文を確認し、必要な修正を続けてください。';
  const RECOVERED = '元のコメントを復元しました。変更内容は未確認のため、確認が必要です。';
  const MISSING_ANCHOR = '対象箇所の目印を確認できず、反映位置は未確認です。本文を確認してください。';
  const ANSWER_ONLY = '本文は変えていません';
  const ID_RE = /^[A-Za-z0-9_]+$/;
  const OPEN_WORDS = ['失敗', '未対応', '未修正', '未完了', '未確認', '要確認', '保留', 'できません', 'できなかった',
    '一部対応', '部分対応', '未反映', '見送', '対象外'];
  const FENCE_RE = /```(?:json)?[ \t]*\r?\n([\s\S]*?)```/gi;
  const LEGACY_START_RE = /^[ \t]*(?:[-*+][ \t]+)?\[([A-Za-z0-9_]+)\][ \t]+(.+)$/;
  const LEGACY_MORE_RE = /^(?:[ \t]{2,}|\t)\S/;

  function isRecord(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function fail(message) {
    throw new Error(message);
  }

  function validateSelection(freshText, checked) {
    if (typeof freshText !== 'string') fail('本文が文字列ではないため、返信を保存できません。');
    if (!Array.isArray(checked)) fail('対象コメントは配列で指定してください。');
    const seen = new Set();
    for (const c of checked) {
      if (!isRecord(c) || typeof c.id !== 'string' || !ID_RE.test(c.id)) fail('対象コメントのIDを確認できないため、返信を保存できません。');
      if (seen.has(c.id)) fail('対象コメントのIDが重複しています。元のデータを確認してください。');
      seen.add(c.id);
    }
  }

  function comments() {
    return root.TovraComments;
  }

  function readDocument(freshText) {
    const doc = comments().readDocument(freshText);
    // A block the parser could not read is still in the body: another block would stack on it.
    if (comments().holdsUnreadBlock(doc.body)) fail('コメント情報が壊れているか、正しく読み取れません。元のデータを確認してください。');
    if (!Array.isArray(doc.comments) || doc.comments.length === 0) {
      fail('コメント情報がすべて失われています。実行前のバックアップから履歴を確認してください。');
    }
    const seen = new Set();
    for (const c of doc.comments) {
      if (!isRecord(c) || typeof c.id !== 'string' || !ID_RE.test(c.id)) fail('コメントIDを読み取れません。元のデータを確認してください。');
      if (seen.has(c.id)) fail('ファイル内のコメントIDが重複しています。元のデータを確認してください。');
      seen.add(c.id);
    }
    return doc;
  }

  function statusOfWords(summary) {
    return OPEN_WORDS.some((w) => summary.includes(w)) ? 'open' : 'resolved';
  }

  function parseLegacy(text) {
    const entries = [];
    let current = null;
    for (const line of text.split(/\r?\n/)) {
      const start = LEGACY_START_RE.exec(line);
      if (start) {
        current = { id: start[1], lines: [start[2].trim()] };
        entries.push(current);
      } else if (current && LEGACY_MORE_RE.test(line)) {
        current.lines.push(line.trim());
      } else {
        current = null;
      }
    }
    return entries.map((e) => {
      const summary = e.lines.join('\n');
      return { id: e.id, status: statusOfWords(summary), summary };
    });
  }

  // A damaged structured answer is never read as a list: its lines could pass for other entries.
  function parseResponse(responseText) {
    const text = String(responseText == null ? '' : responseText).trim();
    const fences = Array.from(text.matchAll(FENCE_RE));
    const structured = /^[{[]/.test(text) && !/^\[[A-Za-z0-9_]+\]\s/.test(text);
    if (!structured && fences.length === 0 && !/```json/i.test(text)) return parseLegacy(text);
    if (fences.length > 1) return [];
    let value;
    try {
      value = JSON.parse(fences.length === 1 ? fences[0][1] : text);
    } catch (_) {
      return [];
    }
    if (!isRecord(value) || !Array.isArray(value.comments)) return [];
    return value.comments.filter(isRecord);
  }

  function validResult(matches) {
    if (matches.length !== 1) return null;
    const entry = matches[0];
    const ok = (entry.status === 'resolved' || entry.status === 'open') && typeof entry.summary === 'string' && entry.summary.trim() !== '';
    return ok ? entry : null;
  }

  // Keys sorted at every level, so that two equal replies compare equal whatever their key order.
  function stableValue(value) {
    if (Array.isArray(value)) return value.map(stableValue);
    if (!isRecord(value)) return value;
    const out = {};
    for (const key of Object.keys(value).sort()) out[key] = stableValue(value[key]);
    return out;
  }

  function mergeHistory(before, after) {
    const kept = Array.isArray(before) ? before.slice() : [];
    const counts = new Map();
    const keyOf = (reply) => JSON.stringify(stableValue(reply));
    for (const reply of kept) counts.set(keyOf(reply), (counts.get(keyOf(reply)) || 0) + 1);
    for (const reply of Array.isArray(after) ? after : []) {
      const key = keyOf(reply);
      const left = counts.get(key) || 0;
      if (left > 0) counts.set(key, left - 1);
      else kept.push(reply);
    }
    return kept;
  }

  function makeReply(body, metadata) {
    const m = isRecord(metadata) ? metadata : {};
    const text = (v) => (v == null ? '' : String(v));
    return {
      role: m.role === 'codex' || m.role === 'user' ? m.role : 'claude',
      body,
      created: text(m.created),
      source: m.source ? String(m.source) : 'fix',
      sessionId: text(m.sessionId),
      model: text(m.model),
      effort: text(m.effort),
    };
  }

  function occurrences(text, part) {
    if (!part) return 0;
    let count = 0;
    for (let at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.length)) count += 1;
    return count;
  }

  function hasAnchor(body, id) {
    const open = '<!--mc:' + id + '-->';
    const close = '<!--/mc:' + id + '-->';
    return occurrences(body, open) === 1 && occurrences(body, close) === 1 && body.indexOf(close) > body.indexOf(open);
  }

  // A picture's source as the region overlay names it: percent-escapes decoded.
  function decodedSource(written) {
    try {
      return decodeURI(written);
    } catch (_) {
      return written;
    }
  }

  const MD_IMAGE_RE = /!\[(?:[^\]\\\n]|\\.)*\]\([ \t]*(?:<([^>\n]*)>|([^\s)]+))/g;
  const HTML_IMAGE_RE = /<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/gi;

  // Without a renderer, pictures are counted by the sources written in the text: Markdown's
  // "![…](…)" and HTML's "<img src>".
  function countImagesInText(body, src) {
    let count = 0;
    for (const m of body.matchAll(MD_IMAGE_RE)) if (decodedSource(m[1] !== undefined ? m[1] : m[2]) === src) count += 1;
    for (const m of body.matchAll(HTML_IMAGE_RE)) if (decodedSource(m[1] || m[2] || m[3] || '') === src) count += 1;
    return count;
  }

  // Without a renderer, a figure is counted by its opening tag and first class in the text.
  function countFiguresInText(body, key) {
    const [tag, cls] = key.slice('html:'.length).split('.');
    if (!tag) return 0;
    const re = cls
      ? new RegExp('<' + tag + '\\b[^>]*\\bclass\\s*=\\s*["\']\\s*' + cls.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '(?=[\\s"\'])', 'gi')
      : new RegExp('<' + tag + '\\b', 'gi');
    return (body.match(re) || []).length;
  }

  // Whether the body still holds the element the region is on. `options.countElements(body, key)`,
  // when given, counts the pictures or figures of that key as the view draws them.
  function hasImage(body, region, options) {
    if (!isRecord(region) || typeof region.src !== 'string' || !region.src) return false;
    const n = Number(region.n) || 0;
    if (options && typeof options.countElements === 'function') return options.countElements(body, region.src) >= n + 1;
    const count = region.src.startsWith('html:') ? countFiguresInText(body, region.src) : countImagesInText(body, region.src);
    return count >= n + 1;
  }

  function prepareOutcome(before, current, entries, body, metadata, options) {
    const entry = validResult(entries.filter((e) => e.id === before.id));
    const recovered = !current;
    const anchored = isRecord(before.region) ? hasImage(body, before.region, options) : hasAnchor(body, before.id);
    const confirmed = Boolean(entry) && !recovered && anchored;
    const status = confirmed ? entry.status : 'open';
    const summary = entry ? entry.summary.trim() : '';
    const answered = confirmed && summary.startsWith(ANSWER_ONLY);
    let reply = UNCONFIRMED;
    if (recovered) reply = RECOVERED;
    else if (!anchored) reply = MISSING_ANCHOR;
    else if (confirmed) reply = summary;
    // The definition as it was before the run wins over whatever the assistant wrote into it.
    const comment = Object.assign({}, current || {}, before, {
      status,
      fix: status === 'open' && !answered,
      replies: mergeHistory(before.replies, current ? current.replies : []).concat([makeReply(reply, metadata)]),
    });
    return { comment, confirmed, answered, recovered };
  }

  // The block keeps every other top-level key of the block it replaces, in its order.
  function serializeDocument(doc, list) {
    return comments().writeDocument({ body: doc.body, comments: list, blockObject: doc.blockObject, eol: doc.eol });
  }

  function applyReplies(freshText, checkedComments, responseText, metadata, options) {
    validateSelection(freshText, checkedComments);
    const empty = { text: freshText, resolvedCount: 0, openCount: 0, answeredCount: 0, fixedCount: 0, reviewCount: 0, missingIds: [] };
    if (checkedComments.length === 0) return empty;
    const doc = readDocument(freshText);
    const entries = parseResponse(responseText);
    const outcomes = new Map();
    const recovered = [];
    for (const before of checkedComments) {
      const current = doc.comments.find((c) => c.id === before.id) || null;
      const outcome = prepareOutcome(before, current, entries, doc.body, metadata, options);
      outcome.id = before.id;
      outcomes.set(before.id, outcome);
      if (outcome.recovered) recovered.push(outcome.comment);
    }
    const list = doc.comments.map((c) => (outcomes.has(c.id) ? outcomes.get(c.id).comment : c)).concat(recovered);
    const all = Array.from(outcomes.values());
    const count = (test) => all.filter(test).length;
    return {
      text: serializeDocument(doc, list),
      resolvedCount: count((o) => o.comment.status === 'resolved'),
      openCount: count((o) => o.comment.status === 'open'),
      answeredCount: count((o) => o.answered),
      fixedCount: count((o) => o.comment.status === 'resolved' && !o.answered),
      reviewCount: count((o) => o.comment.status === 'open' && !o.answered),
      missingIds: all.filter((o) => !o.confirmed).map((o) => o.id),
    };
  }

  function describeResult(result) {
    const r = isRecord(result) ? result : {};
    const parts = [];
    if (r.fixedCount) parts.push('直した ' + r.fixedCount + '件');
    if (r.answeredCount) parts.push('質問に答えた ' + r.answeredCount + '件(本文は変えていません)');
    if (r.reviewCount) parts.push('要確認 ' + r.reviewCount + '件');
    return (parts.length ? parts.join('・') : '対応した件数を確認できません') + '。各コメントへの返信を確認してください';
  }

  const TovraCommentFix = Object.freeze({
    UNCONFIRMED, RECOVERED, MISSING_ANCHOR, ANSWER_ONLY, ID_RE,
    applyReplies, describeResult, parseResponse, hasAnchor, hasImage, mergeHistory,
  });
  root.TovraCommentFix = TovraCommentFix;
  if (typeof module === 'object' && module.exports) module.exports = TovraCommentFix;
})(typeof window !== 'undefined' ? window : globalThis);
