// TovraAsk: the assistant panel. The user asks the `claude` tool about the documents shown and reads
// the answer while it is written. Its conversations and their saving are ask-convs.js's, the
// painting of an answer ask-paint.js's, going back to earlier ones ask-recall.js's; only the shown
// conversation is painted.
/* global TovraAskComposer, TovraAskContext, TovraAskLinks, TovraAskPaint, TovraAskRecall, TovraAskStore,
   TovraPaths, activeTab, checkExternalChange, claudeEffort, errorMessage, formatSignature, invoke, loadFile,
   nowStamp, saveAskAsComment, setStatus */
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const WIDTH_KEY = 'tovra2.askWidth';
  const ASK_DEFAULT_W = 340;
  const ASK_MIN_W = 220;
  const ASK_MAX_W = 1200;
  // The main area keeps at least this much of the window.
  const MAIN_AREA_MIN_W = 240;
  const QUOTE_SHOWN = 200;
  // Within this distance of the end the log keeps following a growing answer.
  const FOLLOW_END_PX = 40;

  const PLACEHOLDER = '例: なぜこの数値に変更したのか？ 根拠は？（Ctrl+Enterで送信・@でファイル指定・画像は貼り付け/ドロップ）';
  const PLACEHOLDER_CONTINUE = '続けて質問（Ctrl+Enterで送信）';
  const PLACEHOLDER_QUOTE = '例: なぜこのように変更したのか？ / この推定はどういう考え方？（Ctrl+Enterで送信）';
  const WAITING = 'Claude Code に問い合わせ中…';
  const ONLY_ATTACHMENTS = '添付を見てください。';

  // The conversations, as the page has them or as node loads them for a test of the pure parts.
  function convs() {
    if (root.TovraAskConvs) return root.TovraAskConvs;
    return typeof require === 'function' ? require('./ask-convs.js') : null;
  }

  function keyOf(path) {
    return convs().keyOf(path);
  }

  function clampWidth(width, windowWidth) {
    const max = Math.max(ASK_MIN_W, Math.min(ASK_MAX_W, windowWidth - MAIN_AREA_MIN_W));
    return Math.max(ASK_MIN_W, Math.min(max, Math.round(width)));
  }

  // ---- window state -------------------------------------------------------------------------------

  let shown = null;
  let pendingFollow = '';
  let followGeneration = 0;
  let pendingBubble = null; // {conv, el, body, activity} while the shown conversation waits
  let paintQueued = false;

  const $ = (id) => document.getElementById(id);

  // An explicit choice wins over a tab switch that is still to be applied, and over one whose
  // awaits are still running.
  function pin() {
    pendingFollow = '';
    followGeneration += 1;
  }

  // ---- drawing ------------------------------------------------------------------------------------

  function line(className, text, title) {
    const el = document.createElement('div');
    el.className = className;
    el.textContent = text;
    if (title) el.title = title;
    return el;
  }

  function renderContext() {
    const box = $('ask-context');
    box.replaceChildren();
    const conv = shown;
    box.classList.toggle('hidden', !conv);
    if (!conv) return;
    const P = TovraPaths;
    box.append(line('ask-owner', 'このファイルの会話: ' + (conv.owner ? TovraAskStore.fileLabel(conv.owner).short : '（ファイルなし）'), conv.owner));
    const ownerKey = keyOf(conv.owner);
    if (!conv.targets.length || conv.targets.some((t) => keyOf(t) !== ownerKey)) {
      const names = conv.targets.length ? conv.targets.map((t) => P.basename(t)).join(' / ') : P.basename(conv.cwd);
      box.append(line('ask-files', '参照: ' + names, (conv.targets.length ? conv.targets : [conv.cwd]).join('\n')));
    }
    if (conv.quote) {
      const q = conv.quote.length > QUOTE_SHOWN ? conv.quote.slice(0, QUOTE_SHOWN) + '…' : conv.quote;
      box.append(line('ask-quote', q));
    }
    if (conv.thread) {
      box.append(line('ask-thread-tag', 'コメント ' + conv.thread.cid + ' のスレッドを継続中（回答はこのコメントの返信になります）'));
    }
    if (conv.addDirs.length) {
      box.append(line('ask-dirs', '追加参照: ' + conv.addDirs.map((d) => P.basename(d)).join(' / '), conv.addDirs.join('\n')));
    }
  }

  function editedLine(edited) {
    const el = document.createElement('div');
    el.className = 'ask-edited';
    el.append('書き換えたファイル: ');
    edited.forEach((path, i) => {
      if (i) el.append(' / ');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'ask-edited-file';
      button.textContent = TovraPaths.basename(path);
      button.title = path;
      button.addEventListener('click', () => {
        loadFile(path, { newTab: true });
      });
      el.append(button);
    });
    return el;
  }

  function saveTargetOf(conv) {
    if (conv.thread) return conv.thread.path;
    return conv.targets.find((t) => /\.md$/i.test(t)) || '';
  }

  function buildSaveBar(conv, message) {
    const bar = document.createElement('div');
    bar.className = 'ask-save';
    const target = saveTargetOf(conv);
    if (!target) {
      bar.append(line('ask-save-off', 'この会話は保存先(.md)が無いため残せません'));
      return bar;
    }
    const name = TovraPaths.basename(target);
    const thread = conv.thread;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = thread ? '💬 このやりとりをスレッドに追加' : '💬 コメントとして残す';
    button.title = thread
      ? name + ' の同じコメントに、質問と回答を返信として追加します'
      : name + ' に、引用付きのコメント + Claudeの回答（返信）として書き込みます';
    button.addEventListener('click', async () => {
      button.disabled = true;
      let saved = false;
      try {
        saved = await saveAskAsComment({
          path: target,
          cid: thread ? thread.cid : null,
          quote: conv.quote,
          sessionId: conv.sessionId,
          question: message.question,
          answer: message.text,
          model: message.model,
          effort: message.effort,
        });
      } catch (error) {
        setStatus('コメントの保存に失敗しました: ' + errorMessage(error));
      }
      if (!saved) {
        button.disabled = false;
        return;
      }
      button.textContent = '✓ ' + name + ' に記録しました';
      if (thread) thread.transcript += TovraAskContext.exchange(message.question, message.text);
    });
    bar.append(button);
    return bar;
  }

  function addBubble(conv, message) {
    let el;
    if (message.role === 'note') {
      el = line('ask-thread-note', message.text);
    } else if (message.role === 'error') {
      el = line('ask-msg ask-a ask-error', message.text);
    } else if (message.role === 'q') {
      el = line('ask-msg ask-q', message.text);
      if (message.attachments && message.attachments.length) {
        const row = document.createElement('div');
        TovraAskComposer.renderInto(row, message.attachments);
        el.append(row);
      }
    } else {
      el = document.createElement('div');
      el.className = 'ask-msg ask-a';
      const body = document.createElement('div');
      body.className = 'ask-md';
      TovraAskPaint.renderAnswer(body, message.text);
      el.append(body);
      if (message.edited && message.edited.length) el.append(editedLine(message.edited));
      const sign = formatSignature(message.created, message.model, message.effort);
      if (sign) el.append(line('ask-sign', sign));
      if (message.question) el.append(buildSaveBar(conv, message));
    }
    $('ask-log').append(el);
    return el;
  }

  function addPendingBubble(conv) {
    const el = document.createElement('div');
    el.className = 'ask-msg ask-a ask-pending';
    const body = document.createElement('div');
    body.className = 'ask-md';
    body.textContent = WAITING;
    const activity = line('ask-activity hidden', '');
    el.append(body, activity);
    $('ask-log').append(el);
    pendingBubble = { conv, el, body, activity };
    TovraAskPaint.forgetSettled(pendingBubble);
    paintStream();
  }

  function scrollToEnd() {
    const log = $('ask-log');
    log.scrollTop = log.scrollHeight;
  }

  function renderLog() {
    $('ask-log').replaceChildren();
    pendingBubble = null;
    if (!shown) return;
    for (const message of shown.messages) addBubble(shown, message);
    if (shown.pending) addPendingBubble(shown);
    scrollToEnd();
  }

  function paintStream() {
    const bubble = pendingBubble;
    if (!bubble || bubble.conv !== shown || !bubble.conv.stream) return;
    const log = $('ask-log');
    const nearEnd = log.scrollHeight - log.scrollTop - log.clientHeight <= FOLLOW_END_PX;
    const { text, tool } = bubble.conv.stream;
    if (text) {
      TovraAskPaint.paintStreamText(bubble, text);
      bubble.el.classList.add('streaming');
    } else {
      bubble.body.textContent = WAITING;
      TovraAskPaint.forgetSettled(bubble);
      bubble.el.classList.remove('streaming');
    }
    bubble.activity.textContent = tool;
    bubble.activity.classList.toggle('hidden', !tool);
    if (nearEnd) scrollToEnd();
  }

  // A fast stream sends many small pieces; the answer is drawn at most once a frame.
  function schedulePaint(conv) {
    if (conv !== shown || paintQueued) return;
    paintQueued = true;
    requestAnimationFrame(() => {
      paintQueued = false;
      paintStream();
    });
  }

  function updateSendState() {
    const button = $('ask-send');
    const waiting = Boolean(shown && shown.pending);
    button.disabled = false;
    button.textContent = waiting ? '停止' : '送信';
    button.classList.toggle('ask-stop', waiting);
    button.title = waiting ? '回答を途中で止める（それまでの回答は残ります）' : '送信（Ctrl+Enter）';
  }

  function show(conv, placeholder) {
    shown = conv;
    if (conv) convs().remember(conv);
    renderContext();
    renderLog();
    updateSendState();
    $('ask-text').placeholder = placeholder || (conv && conv.thread ? PLACEHOLDER_CONTINUE : PLACEHOLDER);
  }

  // ---- asking -------------------------------------------------------------------------------------

  function onStreamEvent(conv, reqId, event) {
    const stream = conv.stream;
    if (!stream || stream.reqId !== reqId || !event) return;
    if (event.kind === 'delta') {
      stream.text += String(event.text || '');
      stream.tool = '';
    } else if (event.kind === 'tool') {
      stream.tool = convs().toolLine(event.name, event.detail);
    } else {
      return;
    }
    schedulePaint(conv);
  }

  function askStream(conv, { question, addDirs, resume, effort }) {
    const reqId = convs().newReqId();
    conv.stream = { reqId, text: '', tool: '' };
    schedulePaint(conv);
    const onEvent = new tovraShell.Channel((event) => onStreamEvent(conv, reqId, event));
    return invoke('claude_ask_stream', {
      reqId, question, cwd: conv.cwd, addDirs, resume: resume || null, effort, onEvent,
    });
  }

  function contextPromptFor(conv, question) {
    return TovraAskContext.contextPrompt(conv, question);
  }

  async function runQuestion(conv, request, contextPrompt) {
    const resume = conv.sessionId;
    try {
      return await askStream(conv, Object.assign({}, request, { resume }));
    } catch (error) {
      if (!convs().shouldRetryWithoutResume(resume, conv.stopping)) throw error;
      conv.sessionId = null;
      return askStream(conv, Object.assign({}, request, { question: contextPrompt, resume: null }));
    }
  }

  function reportEdited(edited) {
    checkExternalChange();
    const names = edited.map((p) => TovraPaths.basename(p)).join(' / ');
    setStatus('Claude Code が ' + edited.length + ' 件のファイルを書き換えました: ' + names);
  }

  async function send() {
    const input = $('ask-text');
    const typed = input.value.trim();
    const c = TovraAskComposer;
    if (!typed && !c.hasAttachments()) return;
    if (!shown) show(convs().makeConv({ targets: convs().activeTargets(), owner: activeTab() ? activeTab().path : '' }));
    const conv = shown;
    if (conv.pending) return;
    if (!conv.cwd) {
      setStatus('先にファイルかフォルダを開いてください');
      return;
    }
    const attachments = c.take(typed);
    const question = typed || ONLY_ATTACHMENTS;

    conv.pending = true;
    conv.stopping = false;
    updateSendState();
    input.value = '';
    const asked = { role: 'q', text: question, model: '', effort: '', created: nowStamp() };
    if (attachments.length) asked.attachments = attachments;
    addBubble(conv, asked);
    addPendingBubble(conv);
    scrollToEnd();

    const effort = claudeEffort();
    const withFiles = question + c.promptBlock(attachments);
    const addDirs = convs().uniqueDirs(conv.addDirs.concat(c.dirsOf(attachments)), conv.cwd);
    const contextPrompt = contextPromptFor(conv, withFiles);
    const sent = conv.sessionId ? withFiles : contextPrompt;
    convs().pushMessage(conv, asked);

    let message;
    try {
      const result = await runQuestion(conv, { question: sent, addDirs, effort }, contextPrompt);
      if (result.session_id) conv.sessionId = result.session_id;
      message = convs().messageFromResult(result, { question, effort: effort || '', created: nowStamp() });
      if (message.edited) reportEdited(message.edited);
    } catch (error) {
      message = { role: 'error', text: '失敗しました: ' + errorMessage(error), model: '', effort: '', created: nowStamp() };
    }
    finishQuestion(conv, message);
  }

  function finishQuestion(conv, message) {
    conv.pending = false;
    conv.stopping = false;
    conv.stream = null;
    convs().pushMessage(conv, message);
    if (conv !== shown) return;
    const bubble = pendingBubble;
    if (bubble && bubble.conv === conv && bubble.el.isConnected) {
      pendingBubble = null;
      const el = addBubble(conv, message);
      bubble.el.replaceWith(el);
      scrollToEnd();
    } else {
      renderLog();
    }
    updateSendState();
  }

  function stop() {
    const conv = shown;
    if (!conv || !conv.pending || !conv.stream) return;
    conv.stopping = true;
    Promise.resolve()
      .then(() => invoke('claude_ask_cancel', { reqId: conv.stream ? conv.stream.reqId : '' }))
      .catch(() => {});
  }

  // ---- opening and entry points -------------------------------------------------------------------

  function isOpen() {
    return !$('ask-panel').classList.contains('hidden');
  }

  function setOpen(on) {
    $('ask-panel').classList.toggle('hidden', !on);
    $('ask-resizer').classList.toggle('hidden', !on);
    $('btn-ask').classList.toggle('active-toggle', Boolean(on));
    if (!on) return;
    applyPendingFollow();
    $('ask-text').focus();
  }

  function toggle() {
    if (isOpen()) {
      setOpen(false);
      return;
    }
    const tab = activeTab();
    if (!shown && !pendingFollow && tab) pendingFollow = tab.path;
    if (!shown && !pendingFollow) show(convs().makeConv({ targets: [], owner: '' }));
    setOpen(true);
  }

  // Tab switches only leave a note while the panel is closed; opening it shows that file's
  // conversation.
  function follow(path) {
    if (!path) return;
    pendingFollow = path;
    if (isOpen()) applyPendingFollow();
  }

  // The last tab activation or explicit choice wins: each await gives way to a newer one.
  async function applyPendingFollow() {
    const path = pendingFollow;
    pendingFollow = '';
    if (!path) return;
    followGeneration += 1;
    const generation = followGeneration;
    if (shown && keyOf(shown.owner) === keyOf(path)) return;
    await convs().persistNow();
    if (generation !== followGeneration) return;
    await convs().loadHistory();
    if (generation !== followGeneration) return;
    show(convs().pickFor(path));
  }

  // A renamed or moved file or folder takes its conversations along.
  function retarget(from, to) {
    if (!from || !to) return Promise.resolve();
    const run = convs().retarget(from, to);
    pendingFollow = convs().movedPath(pendingFollow, from, to);
    renderContext();
    return run;
  }

  function askAbout({ quote = '', targets = [] } = {}) {
    pin();
    show(convs().makeConv({ quote, targets }));
    setOpen(true);
    if (quote) {
      $('ask-text').value = '';
      $('ask-text').placeholder = PLACEHOLDER_QUOTE;
    }
  }

  function continueThread({ path, comment, targets } = {}) {
    if (!path || !comment) return;
    pin();
    const conv = convs().makeConv({ quote: comment.quote || '', targets: targets && targets.length ? targets : [path], owner: path });
    conv.thread = { path, cid: comment.id, transcript: TovraAskContext.threadTranscript(comment) };
    conv.sessionId = TovraAskContext.lastSessionId(comment);
    conv.title = 'スレッド: ' + convs().titleOf(comment.body || comment.quote || comment.id);
    conv.messages.push({ role: 'q', text: comment.body || '(コメント)', model: '', effort: '', created: comment.created || '' });
    for (const reply of comment.replies || []) {
      if (reply.role === 'claude') {
        conv.messages.push({ role: 'a', text: reply.body, model: reply.model || '', effort: reply.effort || '', created: reply.created || '' });
      } else {
        conv.messages.push({ role: 'q', text: reply.body, model: '', effort: '', created: reply.created || '' });
      }
    }
    conv.messages.push({
      role: 'note',
      text: conv.sessionId
        ? 'ここから続けて質問できます（当時のセッションを引き継ぎます）'
        : 'ここから続けて質問できます（当時のセッションが無いため、上のやりとりを文脈として渡します）',
      model: '', effort: '', created: '',
    });
    show(conv, PLACEHOLDER_CONTINUE);
    setOpen(true);
  }

  function reset() {
    pin();
    const tab = activeTab();
    const targets = tab ? convs().activeTargets() : (shown ? shown.targets : []);
    const owner = tab ? tab.path : (shown ? shown.owner : '');
    show(convs().makeConv({ targets, owner }), PLACEHOLDER);
    setStatus('新しい会話を始めました（前の会話は「履歴」から戻れます）');
  }

  // ---- width grip ---------------------------------------------------------------------------------

  function applyWidth(width) {
    $('ask-panel').style.width = clampWidth(width, root.innerWidth) + 'px';
  }

  function bindGrip() {
    const grip = $('ask-resizer');
    try {
      const stored = Number(localStorage.getItem(WIDTH_KEY));
      if (stored > 0) applyWidth(stored);
    } catch (_) {
      // the default width applies
    }
    grip.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      grip.classList.add('dragging');
      root.trackMouseDrag('col-resize', (e) => applyWidth(root.innerWidth - e.clientX), () => {
        grip.classList.remove('dragging');
        try {
          localStorage.setItem(WIDTH_KEY, String(parseInt($('ask-panel').style.width, 10) || ASK_DEFAULT_W));
        } catch (_) {
          // kept for this page only
        }
      });
    });
    grip.addEventListener('dblclick', () => {
      $('ask-panel').style.width = ASK_DEFAULT_W + 'px';
      try {
        localStorage.removeItem(WIDTH_KEY);
      } catch (_) {
        // nothing stored to forget
      }
    });
  }

  // ---- start --------------------------------------------------------------------------------------

  // Links in answers never navigate the page: that would reload the program.
  function onLogClick(event) {
    const link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (event.type === 'auxclick') {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    TovraAskLinks.onClick(event, shown ? shown.cwd : '');
  }

  function init() {
    bindGrip();
    $('ask-close').addEventListener('click', () => setOpen(false));
    $('ask-new').addEventListener('click', () => reset());
    $('ask-hist').addEventListener('click', () => TovraAskRecall.showHistoryMenu());
    $('ask-all').addEventListener('click', () => TovraAskRecall.openBrowser());
    // An answer that ended just before the window lost focus or closed is written at once.
    root.addEventListener('blur', () => {
      if (convs().hasUnsaved()) convs().persistNow();
    });
    root.addEventListener('beforeunload', () => convs().persistNow());
    root.addEventListener('pagehide', () => convs().persistNow());
    $('ask-send').addEventListener('click', () => {
      if (shown && shown.pending) stop();
      else send();
    });
    TovraAskComposer.init({ getConv: () => shown, getQuestions: () => convs().previousQuestions(shown) });
    TovraAskRecall.init({ shown: () => shown, show, setOpen, pin });
    $('ask-log').addEventListener('click', onLogClick);
    $('ask-log').addEventListener('auxclick', onLogClick);
    $('btn-ask').addEventListener('click', () => toggle());
    $('ask-text').addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || !event.ctrlKey || event.isComposing) return;
      event.preventDefault();
      if (!(shown && shown.pending)) send();
    });
    $('ask-text').placeholder = PLACEHOLDER;
    updateSendState();
  }

  const TovraAsk = {
    init, askAbout, continueThread, isOpen, setOpen, toggle, follow, retarget,
    switchTo: (id) => TovraAskRecall.switchTo(id),
    openBrowser: () => TovraAskRecall.openBrowser(),
    deleteById: (id) => TovraAskRecall.deleteById(id),
    persistNow: () => convs().persistNow(),
    normalizeConv: (c) => convs().normalizeConv(c),
  };

  root.TovraAsk = TovraAsk;
  if (typeof module === 'object' && module.exports) module.exports = TovraAsk;
})(typeof window !== 'undefined' ? window : globalThis);
