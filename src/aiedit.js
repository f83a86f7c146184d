// TovraAiEdit: fuzzy editing. A passage of the rendered document (or a new paragraph after a block)
// is sent with its surroundings and a loose instruction to the assistant, whose candidates float in
// a panel; the chosen one is written over exactly the source range the passage came from. Positions
// come only from the offsets the renderer put on the top-level blocks, never from searching the
// whole document, and nothing is written unless the passage is still where it was.
// Core functions (invoke, activeTab, setStatus, promptModal, applyDocChange, ...) are reached at run time.
/* global invoke */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const CONTEXT_CHARS = 600;
  const CANDIDATE_COUNT = 3;
  const QUOTE_CHARS = 160;
  const RAW_CHARS = 800;
  const NONE = '(なし)';

  const BUSY = '処理中です。しばらくお待ちください';
  const NOT_LOCATED = '選択箇所を本文から特定できませんでした';
  const NO_INSERT_POSITION = '挿入位置を特定できませんでした';
  const BODY_CHANGED_REFRESH = '本文が変化しています。表示を更新してください';
  const BODY_CHANGED_RETRY = '本文が変化しています。もう一度やり直してください';
  const INVALID_POSITION = '適用位置を特定できませんでした';
  const LOADING = 'Claude Code に問い合わせ中… (13秒前後)';
  const NO_CANDIDATES = '案を取り出せませんでした。指示を具体的にして、もう一度お試しください。';

  const REWRITE = {
    dialogTitle: 'この表現をどう直しますか',
    dialogMessage: '例: もっと丁寧に / 簡潔に / 具体的な数字を入れて / 断定を避けて',
    panelTitle: '書き換え案',
    blockNote: '選択範囲が装飾記法をまたぐため、この段落全体を書き換えます',
    applied: '書き換えを適用しました',
  };
  const INSERT = {
    dialogTitle: 'ここにどんな内容を足しますか',
    dialogMessage: '趣旨だけで構いません。例: 導入の効果に触れる / 注意点を一言 / 次の段落への橋渡し',
    panelTitle: '挿入する文の候補',
    note: 'この段落の直後に挿入します',
    applied: '文を挿入しました',
  };

  // One request at a time; `target` is what the shown candidates would replace or insert at.
  let busy = false;
  let target = null;
  // Counts the panel's openings and closings: an answer meant for a panel since closed is dropped.
  let panelGeneration = 0;

  function el(id) {
    return root.document.getElementById(id);
  }

  function status(message) {
    root.setStatus(message);
  }

  function currentTab() {
    return root.activeTab();
  }

  function messageOf(error) {
    return root.errorMessage(error);
  }

  function bodyOf(text) {
    return root.TovraComments.parseDocument(text).body;
  }

  function guardMessage(tab) {
    if (!tab || tab.kind !== 'md') return 'Markdown ファイルでのみ使えます';
    if (tab.versionView) return '過去の版を表示中は編集できません。最新に戻ってから操作してください';
    if (tab.editing) return 'テキスト編集モード中は使えません。表示モードに戻してください';
    if (tab.dirty) return '未保存の変更があります。先に保存してください';
    if (tab.readonly) return 'このファイルは編集できません';
    return '';
  }

  // ---- locating the passage ---------------------------------------------------------------------

  // Start positions of `quote` in `text`, each after the end of the one before, as a reader counts
  // the occurrences on screen.
  function occurrences(text, quote) {
    const found = [];
    for (let at = text.indexOf(quote); at >= 0; at = text.indexOf(quote, at + quote.length)) found.push(at);
    return found;
  }

  function renderedText(blockEl, upTo) {
    const range = root.document.createRange();
    range.selectNodeContents(blockEl);
    if (upTo) range.setEnd(upTo.startContainer, upTo.startOffset);
    return range.toString();
  }

  // The selection as the menu was opened on it: choosing a menu item may already have cleared it.
  let menuSelection = null;

  function rememberMenuSelection() {
    const sel = root.getSelection ? root.getSelection() : null;
    menuSelection = sel && sel.rangeCount > 0 && !sel.isCollapsed ? sel.getRangeAt(0).cloneRange() : null;
  }

  function selectionStartIn(blockEl) {
    const sel = root.getSelection ? root.getSelection() : null;
    const live = sel && sel.rangeCount > 0 && !sel.isCollapsed ? sel.getRangeAt(0) : null;
    for (const range of [live, menuSelection]) {
      if (range && blockEl.contains(range.startContainer)) return range;
    }
    return null;
  }

  // How often the quote occurs in the block's rendered text before the selection; 0 on failure.
  function occurrencesBeforeSelection(blockEl, quote) {
    try {
      const start = selectionStartIn(blockEl);
      return start ? occurrences(renderedText(blockEl, start), quote).length : 0;
    } catch (_) {
      return 0;
    }
  }

  function occurrencesInBlock(blockEl, quote) {
    try {
      return occurrences(renderedText(blockEl, null), quote).length;
    } catch (_) {
      return -1;
    }
  }

  // The passage of the body that the selection shows: {start, end, text, scope}, or null. The k-th
  // occurrence of the quote on screen is the k-th in the block's source only when the source holds
  // it as often as the screen does; a quote that also stands in a link's address or in markup the
  // reader does not see could otherwise put the rewrite somewhere else than the selection.
  function resolveSelection(blockEl, quote) {
    const tab = currentTab();
    const range = root.TovraBlockMap.rangeOf(blockEl);
    if (!tab || !range) return null;
    const body = bodyOf(tab.content);
    if (range.end > body.length) return null;
    const block = root.TovraBlockMap.trimmedRange(body, range);
    if (!block) return null;
    const q = quote == null ? '' : String(quote);
    if (q) {
      const inSource = occurrences(block.text, q);
      if (inSource.length > 0 && inSource.length === occurrencesInBlock(blockEl, q)) {
        const at = inSource[occurrencesBeforeSelection(blockEl, q)];
        if (at !== undefined) return { start: block.start + at, end: block.start + at + q.length, text: q, scope: 'selection' };
      }
    }
    return { start: block.start, end: block.end, text: block.text, scope: 'block' };
  }

  // ---- the request --------------------------------------------------------------------------------

  // A cut between the halves of a surrogate pair would leave half a character, which the bridge's
  // JSON cannot carry: the context then gives up that character.
  function splitsPair(text, at) {
    if (at <= 0 || at >= text.length) return false;
    const before = text.charCodeAt(at - 1);
    const after = text.charCodeAt(at);
    return before >= 0xd800 && before <= 0xdbff && after >= 0xdc00 && after <= 0xdfff;
  }

  function contextBefore(body, at) {
    let from = Math.max(0, at - CONTEXT_CHARS);
    if (splitsPair(body, from)) from += 1;
    return body.slice(from, at);
  }

  function contextAfter(body, at) {
    let to = Math.min(body.length, at + CONTEXT_CHARS);
    if (splitsPair(body, to)) to -= 1;
    return body.slice(at, to);
  }

  function orNone(text) {
    return text === '' ? NONE : text;
  }

  function rewritePrompt({ before, passage, after, instruction }) {
    return [
      '# 前の文脈', orNone(before), '',
      '# 書き換える箇所', passage, '',
      '# 後の文脈', orNone(after), '',
      '# 指示', instruction, '',
      '上の「書き換える箇所」を指示どおりに書き換えた案を' + CANDIDATE_COUNT + 'つ、JSON配列で出してください。'
        + '前後の文脈に自然につながるようにし、文体を周囲に合わせてください。'
        + 'text には書き換え後の本文だけを入れてください。',
    ].join('\n');
  }

  function insertPrompt({ before, after, instruction }) {
    return [
      '# 前の文脈', orNone(before), '',
      '# 後の文脈', orNone(after), '',
      '# 指示', instruction, '',
      '上の「前の文脈」と「後の文脈」の間に挿入する文を、指示の趣旨に沿って' + CANDIDATE_COUNT + '案、JSON配列で出してください。'
        + '前後に自然につながる独立した段落にし、文体を周囲に合わせてください。',
    ].join('\n');
  }

  function rewriteModel() {
    return root.TovraTheme.getSetting('rewriteModel', 'sonnet');
  }

  function cut(text, limit) {
    return text.length > limit ? text.slice(0, limit) + '…' : text;
  }

  function showText(id, text) {
    const node = el(id);
    node.textContent = text;
    node.classList.toggle('hidden', !text);
  }

  function bodyLine(className, text) {
    const line = root.document.createElement('div');
    line.className = className;
    line.textContent = text;
    return line;
  }

  function openPanel(request) {
    panelGeneration += 1;
    el('ai-title').textContent = request.panelTitle;
    showText('ai-quote', request.quote ? cut(request.quote, QUOTE_CHARS) : '');
    showText('ai-note', request.note || '');
    el('ai-body').replaceChildren(bodyLine('ai-loading', LOADING));
    el('ai-foot').textContent = '';
    el('ai-panel').classList.remove('hidden');
    return panelGeneration;
  }

  function isOpen() {
    const panel = el('ai-panel');
    return Boolean(panel) && !panel.classList.contains('hidden');
  }

  function close() {
    const panel = el('ai-panel');
    if (!panel) return;
    panelGeneration += 1;
    target = null;
    panel.classList.add('hidden');
    el('ai-body').replaceChildren();
    el('ai-foot').textContent = '';
  }

  async function run(request) {
    if (busy) {
      status(BUSY);
      return;
    }
    const refusal = guardMessage(currentTab());
    if (refusal) {
      status(refusal);
      return;
    }
    const answer = await root.promptModal({ title: request.dialogTitle, message: request.dialogMessage, okLabel: '案を出す' });
    const instruction = answer == null ? '' : String(answer).trim();
    if (!instruction) return;
    busy = true;
    try {
      const generation = openPanel(request);
      target = request.target;
      let result = null;
      let failure = null;
      try {
        result = await invoke('claude_rewrite', { prompt: request.prompt(instruction), model: rewriteModel() });
      } catch (error) {
        failure = error;
      }
      if (generation !== panelGeneration) return;
      if (failure !== null) el('ai-body').replaceChildren(bodyLine('ai-error', '失敗しました: ' + messageOf(failure)));
      else renderCandidates(result);
    } finally {
      busy = false;
    }
  }

  // ---- candidates ---------------------------------------------------------------------------------

  function signature(model) {
    const stamp = root.nowStamp();
    const signed = root.formatSignature(stamp, model, '');
    return signed || (model == null ? '' : String(model));
  }

  function candidateCard(candidate, number) {
    const doc = root.document;
    const card = doc.createElement('div');
    card.className = 'ai-card';
    card.tabIndex = 0;
    card.setAttribute('role', 'button');
    const note = candidate.note ? String(candidate.note) : '';
    card.append(bodyLine('ai-card-head', '案' + number + (note ? '\u3000' + note : '')),
      bodyLine('ai-card-text', String(candidate.text)));
    const apply = () => applyCandidate(String(candidate.text));
    card.addEventListener('click', apply);
    card.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      apply();
    });
    return card;
  }

  function renderCandidates(result) {
    const body = el('ai-body');
    const foot = el('ai-foot');
    const list = result && Array.isArray(result.candidates)
      ? result.candidates.filter((c) => c && typeof c.text === 'string' && c.text !== '')
      : [];
    if (list.length === 0) {
      const shown = [bodyLine('ai-error', NO_CANDIDATES)];
      const raw = result && typeof result.raw === 'string' ? result.raw : '';
      if (raw) {
        const box = root.document.createElement('pre');
        box.className = 'ai-raw';
        box.textContent = cut(raw, RAW_CHARS);
        shown.push(box);
      }
      body.replaceChildren(...shown);
      foot.textContent = '';
      return;
    }
    body.replaceChildren(...list.map((c, i) => candidateCard(c, i + 1)));
    foot.textContent = signature(result.model) + '\u3000クリックで適用';
  }

  // ---- applying -----------------------------------------------------------------------------------

  // The document with the candidate in place, or a refusal. The body is where the document text
  // begins, so its offsets hold in the whole text: the edit goes into the whole text and the
  // comment block after the body stays byte for byte as it is on disk.
  function edited(chosen, text) {
    const body = bodyOf(text);
    const map = root.TovraBlockMap;
    if (chosen.mode === 'rewrite') {
      if (chosen.end > body.length || body.slice(chosen.start, chosen.end) !== chosen.passage) return { refusal: BODY_CHANGED_RETRY };
      return { next: map.replaceRange(text, chosen.start, chosen.end, chosen.candidate) };
    }
    // The block the paragraph follows must still end at the offset: a reload meanwhile may have
    // put other text there.
    const from = chosen.insertAt - chosen.blockText.length;
    if (chosen.insertAt > body.length || from < 0 || body.slice(from, chosen.insertAt) !== chosen.blockText) {
      return { refusal: BODY_CHANGED_RETRY };
    }
    return { next: map.insertParagraphAt(text, chosen.insertAt, chosen.candidate) };
  }

  async function applyCandidate(text) {
    if (!target) return;
    const refusal = guardMessage(currentTab());
    if (refusal) {
      status(refusal);
      return;
    }
    const chosen = Object.assign({}, target, { candidate: text == null ? '' : String(text) });
    const base = chosen.tab.content;
    const outcome = edited(chosen, base);
    if (outcome.refusal) {
      status(outcome.refusal);
      return;
    }
    if (outcome.next == null) {
      status(INVALID_POSITION);
      return;
    }
    close();
    // The candidate's lines and the separators around an inserted paragraph come with "\n": they
    // take the document's own line ends, and every other line keeps the end it had.
    const next = root.TovraLineEnds.restore(base, root.TovraLineEnds.forEditor(outcome.next));
    // Refused there, with nothing written, when another tab is active now or the file changed.
    await root.applyDocChange(next, chosen.mode === 'rewrite' ? REWRITE.applied : INSERT.applied, chosen.tab, base);
  }

  // ---- the two menu entries -----------------------------------------------------------------------

  async function rewriteSelection(blockEl, quote) {
    const tab = currentTab();
    const refusal = guardMessage(tab);
    if (refusal) {
      status(refusal);
      return;
    }
    const found = resolveSelection(blockEl, quote);
    if (!found) {
      status(NOT_LOCATED);
      return;
    }
    const body = bodyOf(tab.content);
    const before = contextBefore(body, found.start);
    const after = contextAfter(body, found.end);
    await run({
      dialogTitle: REWRITE.dialogTitle,
      dialogMessage: REWRITE.dialogMessage,
      panelTitle: REWRITE.panelTitle,
      quote: found.text,
      note: found.scope === 'block' ? REWRITE.blockNote : '',
      prompt: (instruction) => rewritePrompt({ before, passage: found.text, after, instruction }),
      target: { mode: 'rewrite', start: found.start, end: found.end, passage: found.text, tab },
    });
  }

  async function insertAfterBlock(blockEl) {
    const tab = currentTab();
    const refusal = guardMessage(tab);
    if (refusal) {
      status(refusal);
      return;
    }
    const range = root.TovraBlockMap.rangeOf(blockEl);
    if (!range) {
      status(NO_INSERT_POSITION);
      return;
    }
    const body = bodyOf(tab.content);
    if (range.end > body.length) {
      status(BODY_CHANGED_REFRESH);
      return;
    }
    const at = range.end;
    const before = contextBefore(body, at);
    const after = contextAfter(body, at);
    await run({
      dialogTitle: INSERT.dialogTitle,
      dialogMessage: INSERT.dialogMessage,
      panelTitle: INSERT.panelTitle,
      quote: '',
      note: INSERT.note,
      prompt: (instruction) => insertPrompt({ before, after, instruction }),
      target: { mode: 'insert', insertAt: at, blockText: body.slice(range.start, at), tab },
    });
  }

  // ---- binding ------------------------------------------------------------------------------------

  function onKey(event) {
    if (event.key !== 'Escape' || !isOpen() || event.isComposing) return;
    // An open dialog takes its own Escape first.
    if (root.isModalOpen()) return;
    event.preventDefault();
    event.stopPropagation();
    close();
  }

  let bound = false;
  function init() {
    if (bound) return;
    bound = true;
    const closeButton = el('ai-close');
    if (closeButton) closeButton.addEventListener('click', close);
    root.document.addEventListener('keydown', onKey);
    root.document.addEventListener('contextmenu', rememberMenuSelection, true);
    // The candidates' offsets belong to the body as it was; a rebuilt body makes them stale. While a
    // request runs the panel stays, and the passage is checked again when a candidate is chosen.
    root.document.addEventListener('tovra:rerender', () => {
      if (isOpen() && !busy) close();
    });
  }

  const TovraAiEdit = Object.freeze({
    CONTEXT_CHARS,
    init,
    rewriteSelection,
    insertAfterBlock,
    close,
    isOpen,
    guardMessage,
    resolveSelection,
    rewritePrompt,
    insertPrompt,
    renderCandidates,
    applyCandidate,
  });

  root.TovraAiEdit = TovraAiEdit;
  if (typeof module === 'object' && module.exports) module.exports = TovraAiEdit;
})(typeof window !== 'undefined' ? window : globalThis);
