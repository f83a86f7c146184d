// TovraAskBrowser: the window of all assistant conversations, grouped by file, searched, previewed,
// continued and deleted. It is a modal dialog; an application dialog cannot open above it, so
// deleting asks inside it.
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const QUOTE_SHOWN = 300;
  const CONTINUE_TITLE = '会話のファイルを開き、質問パネルにこの会話を出します（ダブルクリック・Enter でも同じ）';

  function store() {
    if (root.TovraAskStore) return root.TovraAskStore;
    return typeof require === 'function' ? require('./ask-store.js') : null;
  }

  // year/month/day hours:minutes, month and day unpadded.
  function dateText(stamp) {
    const d = new Date(String(stamp || ''));
    if (Number.isNaN(d.getTime())) return String(stamp || '');
    const two = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + '/' + (d.getMonth() + 1) + '/' + d.getDate() + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
  }

  function questionCount(conv) {
    return (conv.messages || []).filter((m) => m.role === 'q').length;
  }

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(className, text, onClick) {
    const b = el('button', className, text);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  let opts = null;
  let list = [];
  let selectedId = '';
  let confirming = false;
  let dialog = null;
  let parts = null;

  // A conversation can hold dozens of long answers, and rendering all of them as Markdown made
  // opening the window several times slower than drawing its whole list. So the preview renders an
  // answer once it is near the visible part: the ones in view before the window is first painted,
  // the others as scrolling brings them within a pane's height. Until then an answer keeps a height
  // guessed from its lines, so the scroll bar tells about the length it will have. An answer shown
  // before, here or in the panel, comes back from the renderer as a copy of its earlier rendering.
  const pendingAnswers = new Map(); // answer body -> its text, not rendered yet
  let answerWatch = null;
  const GUESSED_LINE_CHARS = 40;
  const LINE_HEIGHT_EM = 1.6;

  function guessedLines(text) {
    return String(text).split('\n').reduce((n, line) => n + Math.max(1, Math.ceil(line.length / GUESSED_LINE_CHARS)), 0);
  }

  function renderAnswerNow(body) {
    const text = pendingAnswers.get(body);
    if (text === undefined) return;
    pendingAnswers.delete(body);
    if (answerWatch) answerWatch.unobserve(body);
    body.style.minHeight = '';
    opts.renderAnswer(body, text);
  }

  function watchAnswers() {
    if (answerWatch || typeof root.IntersectionObserver !== 'function') return;
    answerWatch = new root.IntersectionObserver((entries) => {
      for (const entry of entries) if (entry.isIntersecting) renderAnswerNow(entry.target);
    }, { root: parts.right, rootMargin: '100% 0px' });
  }

  // Renders the answers that intersect the preview now; needs the dialog shown to measure. Without
  // an observer to bring the others in later, all are rendered. Every answer is measured before any
  // is rendered: a measure after a rendering lays the whole window out again, list and all.
  function renderAnswersInView() {
    if (!pendingAnswers.size || !dialog.open) return;
    if (!answerWatch) {
      for (const body of Array.from(pendingAnswers.keys())) renderAnswerNow(body);
      return;
    }
    const pane = parts.right.getBoundingClientRect();
    const inView = [];
    for (const body of pendingAnswers.keys()) {
      const box = body.getBoundingClientRect();
      if (box.top >= pane.bottom) break;
      if (box.bottom > pane.top) inView.push(body);
    }
    for (const body of inView) renderAnswerNow(body);
  }

  function build() {
    dialog = el('dialog', 'ask-browser');
    dialog.id = 'ask-browser';
    const head = el('div', 'ab-head');
    const title = el('h2', 'ab-title', 'Claude Code に聞く — すべての会話');
    const count = el('span', 'ab-count');
    const close = button('ab-close', '閉じる', () => dialog.close());
    head.append(title, count, close);
    const body = el('div', 'ab-body');
    const left = el('div', 'ab-left');
    const search = el('input', 'ab-search');
    search.type = 'search';
    search.placeholder = '題名・ファイル名・やりとりの中身で探す';
    search.setAttribute('aria-label', '会話を探す');
    const listBox = el('div', 'ab-list');
    listBox.setAttribute('role', 'listbox');
    listBox.setAttribute('aria-label', 'ファイルごとの会話');
    listBox.tabIndex = 0;
    left.append(search, listBox);
    const right = el('div', 'ab-right');
    right.setAttribute('aria-live', 'polite');
    body.append(left, right);
    dialog.append(head, body);
    document.body.append(dialog);
    parts = { count, search, listBox, right };
    watchAnswers();

    search.addEventListener('input', () => draw());
    search.addEventListener('keydown', (e) => onListKey(e, false));
    listBox.addEventListener('keydown', (e) => onListKey(e, true));
    // One handler for hundreds of rows, redrawn with every search.
    const rowOf = (e) => (e.target.closest ? e.target.closest('.ab-conv') : null);
    listBox.addEventListener('click', (e) => {
      const row = rowOf(e);
      if (row) select(row.dataset.id, false);
    });
    listBox.addEventListener('dblclick', (e) => {
      const row = rowOf(e);
      if (row) continueWith(row.dataset.id);
    });
    // The page's shortcuts stay out of the dialog; Escape still closes it (the dialog's own cancel).
    dialog.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') e.stopPropagation();
    });
    right.addEventListener('click', onPreviewClick);
    right.addEventListener('auxclick', (e) => {
      if (e.target.closest && e.target.closest('a[href]')) e.preventDefault();
    });
  }

  function shownConvs() {
    return groupsShown().flatMap((g) => g.convs);
  }

  function groupsShown() {
    const S = store();
    const groups = S.groupByFile(S.search(list, parts.search.value));
    const activeKey = S.keyOf(opts.activePath);
    const active = groups.filter((g) => activeKey && g.key === activeKey);
    return active.concat(groups.filter((g) => !(activeKey && g.key === activeKey)));
  }

  function selected() {
    return list.find((c) => c.id === selectedId) || null;
  }

  function drawCount(groups, shownCount) {
    parts.count.textContent = parts.search.value.trim()
      ? shownCount + ' / ' + list.length + ' 件'
      : list.length + ' 件・' + groups.length + ' ファイル';
  }

  function convRow(conv) {
    const row = el('button', 'ab-conv');
    row.type = 'button';
    row.dataset.id = conv.id;
    row.setAttribute('role', 'option');
    const isSelected = conv.id === selectedId;
    row.classList.toggle('selected', isSelected);
    row.classList.toggle('current', conv.id === opts.currentId);
    row.setAttribute('aria-selected', String(isSelected));
    row.append(el('div', 'ab-conv-title', conv.title || '（無題）'),
      el('div', 'ab-conv-meta', dateText(conv.updated) + '・質問 ' + questionCount(conv)));
    return row;
  }

  function groupView(group, activeKey) {
    const S = store();
    const box = el('div', 'ab-group');
    const label = S.fileLabel(group.path);
    const file = el('div', 'ab-file');
    file.title = label.full;
    file.append(el('span', 'ab-file-name', label.name || '（ファイルなし）'));
    if (activeKey && group.key === activeKey) file.append(el('span', 'ab-badge', '表示中'));
    file.append(el('span', 'ab-file-count', group.convs.length + '件'));
    box.append(file, el('div', 'ab-file-dir', label.place));
    for (const conv of group.convs) box.append(convRow(conv));
    return box;
  }

  function draw() {
    const groups = groupsShown();
    const convs = groups.flatMap((g) => g.convs);
    if (convs.length && !convs.some((c) => c.id === selectedId)) selectedId = convs[0].id;
    if (!convs.length) selectedId = '';
    drawCount(groups, convs.length);
    const activeKey = store().keyOf(opts.activePath);
    if (!groups.length) {
      parts.listBox.replaceChildren(el('div', 'ab-empty', list.length ? '見つかりませんでした' : 'まだ会話はありません'));
    } else {
      parts.listBox.replaceChildren(...groups.map((g) => groupView(g, activeKey)));
    }
    drawPreview();
  }

  function messageView(conv, m) {
    if (m.role === 'a') {
      const bubble = el('div', 'ask-msg ask-a');
      const body = el('div', 'ask-md');
      if (typeof opts.renderAnswer === 'function') {
        pendingAnswers.set(body, m.text);
        body.style.minHeight = guessedLines(m.text) * LINE_HEIGHT_EM + 'em';
      } else {
        body.textContent = m.text;
      }
      bubble.append(body);
      return bubble;
    }
    if (m.role === 'error') return el('div', 'ask-msg ask-a ask-error', m.text);
    if (m.role === 'note') return el('div', 'ask-thread-note', m.text);
    return el('div', 'ask-msg ask-q', m.text);
  }

  function actionsView(conv) {
    const box = el('div', 'ab-actions');
    if (confirming) {
      box.append(el('div', 'ab-confirm', 'この会話を履歴から削除します。md に残したコメントは消えません。'),
        button('ab-delete danger', '本当に削除する', () => confirmDelete(conv.id)),
        button('ab-cancel', 'やめる', () => {
          confirming = false;
          drawPreview();
        }));
      return box;
    }
    const go = button('ab-continue', 'このファイルで続ける', () => continueWith(conv.id));
    go.title = CONTINUE_TITLE;
    box.append(go, button('ab-delete', '削除', () => {
      confirming = true;
      drawPreview();
    }));
    return box;
  }

  function drawPreview() {
    if (answerWatch) answerWatch.disconnect();
    pendingAnswers.clear();
    const conv = selected();
    if (!conv) {
      parts.right.replaceChildren(el('div', 'ab-empty', list.length ? '左の一覧から会話を選んでください' : ''));
      return;
    }
    const head = el('div', 'ab-prev-head');
    head.append(el('div', 'ab-prev-title', conv.title || '（無題）'), el('div', 'ab-prev-file', store().ownerOf(conv)),
      el('div', 'ab-prev-date', '始めた日時 ' + dateText(conv.created) + '・最後のやりとり ' + dateText(conv.updated)));
    if (conv.quote) {
      const quote = conv.quote.length > QUOTE_SHOWN ? conv.quote.slice(0, QUOTE_SHOWN) + '…' : conv.quote;
      head.append(el('div', 'ask-quote', quote));
    }
    head.append(actionsView(conv));
    const log = el('div', 'ab-log');
    log.dataset.id = conv.id;
    for (const m of conv.messages || []) log.append(messageView(conv, m));
    parts.right.replaceChildren(head, log);
    renderAnswersInView();
    if (answerWatch) for (const body of pendingAnswers.keys()) answerWatch.observe(body);
  }

  function select(id, focusRow) {
    selectedId = id;
    confirming = false;
    for (const row of parts.listBox.querySelectorAll('.ab-conv')) {
      const on = row.dataset.id === id;
      row.classList.toggle('selected', on);
      row.setAttribute('aria-selected', String(on));
      if (on) {
        if (typeof row.scrollIntoView === 'function') row.scrollIntoView({ block: 'nearest' });
        if (focusRow) row.focus();
      }
    }
    drawPreview();
  }

  function onListKey(event, fromList) {
    if (event.isComposing) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const convs = shownConvs();
      const at = convs.findIndex((c) => c.id === selectedId);
      const next = Math.max(0, Math.min(convs.length - 1, at + (event.key === 'ArrowDown' ? 1 : -1)));
      if (convs[next]) select(convs[next].id, fromList);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const row = fromList && document.activeElement && document.activeElement.closest
        ? document.activeElement.closest('.ab-conv') : null;
      const id = row ? row.dataset.id : selectedId;
      if (id) continueWith(id);
    }
  }

  function onPreviewClick(event) {
    const log = event.target.closest ? event.target.closest('.ab-log') : null;
    if (!log || !event.target.closest('a[href]')) return;
    const conv = list.find((c) => c.id === log.dataset.id);
    const target = typeof opts.onLinkClick === 'function' ? opts.onLinkClick(event, conv ? conv.cwd : '') : null;
    if (!event.defaultPrevented) event.preventDefault();
    // The opened tab is behind the modal window.
    if (target && target.kind === 'file') dialog.close();
  }

  function continueWith(id) {
    dialog.close();
    if (typeof opts.onContinue === 'function') opts.onContinue(id);
  }

  async function confirmDelete(id) {
    confirming = false;
    let next = null;
    try {
      next = typeof opts.onDelete === 'function' ? await opts.onDelete(id) : null;
    } catch (_) {
      next = null;
    }
    if (Array.isArray(next)) list = next.slice();
    selectedId = '';
    draw();
    parts.listBox.focus();
  }

  function initialSelection() {
    if (opts.currentId && list.some((c) => c.id === opts.currentId)) return opts.currentId;
    const mine = store().forFile(list, opts.activePath);
    if (mine.length) return mine[0].id;
    return list.length ? list[0].id : '';
  }

  function open(options) {
    opts = Object.assign({}, options || {});
    if (!dialog) build();
    list = Array.isArray(opts.list) ? opts.list.slice() : [];
    parts.search.value = '';
    confirming = false;
    selectedId = initialSelection();
    draw();
    if (!dialog.open) {
      if (typeof dialog.showModal === 'function') dialog.showModal();
      else dialog.setAttribute('open', '');
    }
    renderAnswersInView();
    parts.search.focus();
    const row = parts.listBox.querySelector('.ab-conv.selected');
    if (row && typeof row.scrollIntoView === 'function') row.scrollIntoView({ block: 'nearest' });
  }

  function isOpen() {
    return Boolean(dialog && dialog.open);
  }

  const TovraAskBrowser = Object.freeze({ open, isOpen, dateText });

  root.TovraAskBrowser = TovraAskBrowser;
  if (typeof module === 'object' && module.exports) module.exports = TovraAskBrowser;
})(typeof window !== 'undefined' ? window : globalThis);
