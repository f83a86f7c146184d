// TovraAsk: the assistant panel. The user asks the `claude` tool about the documents shown and reads
// the answer while it is written. A conversation belongs to the file shown when it began, keeps its
// one object in this window while its question runs (so an answer that arrives while another
// conversation is shown lands where it belongs), and only the shown conversation is painted.
/* global TovraAskBrowser, TovraAskComposer, TovraAskContext, TovraAskLinks, TovraAskStore, TovraSanitize,
   activeTab, askTargets, checkExternalChange, claudeEffort, confirmModal, formatSignature, invoke, loadFile,
   nowStamp, saveAskAsComment, setStatus, showContextMenu, state */
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const WIDTH_KEY = 'tovra2.askWidth';
  const ASK_DEFAULT_W = 340;
  const ASK_MIN_W = 220;
  const ASK_MAX_W = 1200;
  // The main area keeps at least this much of the window.
  const MAIN_AREA_MIN_W = 240;
  const TITLE_LEN = 40;
  const QUOTE_SHOWN = 200;
  const QUESTIONS_MAX = 100;
  // The most conversations the shared file keeps, and the most the history menu lists.
  const HISTORY_MAX = 300;
  const HISTORY_MENU_MAX = 20;
  // A change is written this long after the last change of a conversation.
  const SAVE_DELAY_MS = 400;
  // Within this distance of the end the log keeps following a growing answer.
  const FOLLOW_END_PX = 40;

  const PLACEHOLDER = '例: なぜこの数値に変更したのか？ 根拠は？（Ctrl+Enterで送信・@でファイル指定・画像は貼り付け/ドロップ）';
  const PLACEHOLDER_CONTINUE = '続けて質問（Ctrl+Enterで送信）';
  const PLACEHOLDER_QUOTE = '例: なぜこのように変更したのか？ / この推定はどういう考え方？（Ctrl+Enterで送信）';
  const WAITING = 'Claude Code に問い合わせ中…';
  const STOPPED_SUFFIX = '\n\n（ここで停止しました）';
  const ONLY_ATTACHMENTS = '添付を見てください。';

  const TOOL_LABEL = Object.freeze({
    Read: '読んでいます',
    Grep: '探しています',
    Glob: '探しています',
    Edit: '書き換えています',
    Write: '書いています',
  });

  // ---- pure parts ---------------------------------------------------------------------------------

  function paths() {
    if (root.TovraPaths) return root.TovraPaths;
    return typeof require === 'function' ? require('./paths.js') : null;
  }

  function keyOf(path) {
    return path ? paths().pathKey(path) : '';
  }

  function uniqueDirs(dirs, exclude) {
    const seen = new Set(exclude ? [keyOf(exclude)] : []);
    const out = [];
    for (const dir of dirs) {
      if (!dir) continue;
      const key = keyOf(dir);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(dir);
    }
    return out;
  }

  function clampWidth(width, windowWidth) {
    const max = Math.max(ASK_MIN_W, Math.min(ASK_MAX_W, windowWidth - MAIN_AREA_MIN_W));
    return Math.max(ASK_MIN_W, Math.min(max, Math.round(width)));
  }

  function randomBase36(count, random = Math.random) {
    let out = '';
    for (let i = 0; i < count; i++) out += Math.floor(random() * 36).toString(36);
    return out;
  }

  function newReqId(now = Date.now(), random = Math.random) {
    return 'req-' + now.toString(36) + randomBase36(4, random);
  }

  // The activity line under a streaming answer: what the tool is doing, and to which file.
  function toolLine(name, detail) {
    const label = Object.prototype.hasOwnProperty.call(TOOL_LABEL, name) ? TOOL_LABEL[name] : String(name || '');
    if (!detail) return label + '…';
    const file = paths().basename(detail);
    return label + ': ' + (file || detail);
  }

  function titleOf(text) {
    const flat = String(text || '').replace(/\s+/g, ' ').trim();
    return flat.length > TITLE_LEN ? flat.slice(0, TITLE_LEN) + '…' : flat;
  }

  // A failure of a resumed run may only mean that the tool's session has expired; a stopped one
  // must end as the user asked.
  function shouldRetryWithoutResume(resume, stopping) {
    return Boolean(resume) && !stopping;
  }

  // The message a finished run leaves in its conversation.
  function messageFromResult(result, { question, effort, created }) {
    const text = String(result.text || '');
    const edited = Array.isArray(result.edited) ? result.edited.filter((p) => typeof p === 'string' && p) : [];
    let message;
    if (result.stopped && !text) {
      message = { role: 'note', text: '回答を停止しました', model: '', effort: '', created };
    } else if (result.stopped) {
      message = { role: 'a', text: text + STOPPED_SUFFIX, question, model: '', effort, created };
    } else {
      message = { role: 'a', text: text || '(回答が空でした)', question, model: String(result.model || ''), effort, created };
    }
    if (edited.length) message.edited = edited;
    return message;
  }

  function askStore() {
    if (root.TovraAskStore) return root.TovraAskStore;
    return typeof require === 'function' ? require('./ask-store.js') : null;
  }

  function text(value) {
    return typeof value === 'string' ? value : value == null ? '' : String(value);
  }

  function isRecord(value) {
    return Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  }

  function normalizeAttachments(list) {
    if (!Array.isArray(list)) return undefined;
    const out = [];
    for (const a of list) {
      if (!isRecord(a) || typeof a.path !== 'string' || !a.path) continue;
      out.push({ path: a.path, kind: a.kind === 'image' || a.kind === 'folder' ? a.kind : 'file' });
    }
    return out.length ? out : undefined;
  }

  function normalizeMessage(m) {
    const out = { role: text(m.role), text: text(m.text) };
    if (Object.prototype.hasOwnProperty.call(m, 'question')) out.question = text(m.question);
    out.model = text(m.model);
    out.effort = text(m.effort);
    out.created = text(m.created);
    const attachments = normalizeAttachments(m.attachments);
    if (attachments) out.attachments = attachments;
    if (Array.isArray(m.edited)) out.edited = m.edited.filter((p) => typeof p === 'string' && p);
    return out;
  }

  // A stored or in-memory conversation as the file keeps it; null for what is not one.
  function normalizeConv(c) {
    if (!isRecord(c) || !c.id) return null;
    const texts = (list) => (Array.isArray(list) ? list.filter((x) => typeof x === 'string') : []);
    const thread = isRecord(c.thread) && c.thread.path && c.thread.cid
      ? { path: text(c.thread.path), cid: text(c.thread.cid), transcript: text(c.thread.transcript) }
      : null;
    const conv = {
      id: text(c.id),
      created: text(c.created),
      updated: text(c.updated || c.created),
      title: text(c.title),
      owner: '',
      sessionId: c.sessionId ? text(c.sessionId) : null,
      cwd: text(c.cwd),
      addDirs: texts(c.addDirs),
      quote: text(c.quote),
      targets: texts(c.targets),
      thread,
      messages: (Array.isArray(c.messages) ? c.messages : []).filter((m) => isRecord(m) && m.role).map(normalizeMessage),
    };
    conv.owner = askStore().ownerOf({ owner: text(c.owner), targets: conv.targets, cwd: conv.cwd });
    return conv;
  }

  function newestFirst(list) {
    return list.slice().sort((a, b) => b.updated.localeCompare(a.updated));
  }

  // ---- window state -------------------------------------------------------------------------------

  let shown = null;
  const byFile = new Map(); // file key -> the conversation this window shows for that file
  const live = new Map(); // id -> the one object of each conversation of this window
  let pendingFollow = '';
  let followGeneration = 0;
  let saved = []; // the conversations of the shared file, normalised, newest first
  let savedStamp = null; // which version of the file `saved` was read from, when known
  let historyChanges = 0; // counts the times `saved` was set
  const deleted = new Set(); // ids deleted in this window: never written back
  const dirty = new Set(); // conversations changed since their last write
  let saveTimer = null;
  let writeChain = Promise.resolve();
  let pendingBubble = null; // {conv, el, body, activity} while the shown conversation waits
  let paintQueued = false;

  const $ = (id) => document.getElementById(id);

  function stamp() {
    return typeof nowStamp === 'function' ? nowStamp() : new Date().toISOString();
  }

  function status(msg) {
    if (typeof setStatus === 'function') setStatus(msg);
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  function composer() {
    return typeof TovraAskComposer !== 'undefined' ? TovraAskComposer : null;
  }

  function askContext() {
    return typeof TovraAskContext !== 'undefined' ? TovraAskContext : null;
  }

  function currentTab() {
    return typeof activeTab === 'function' ? activeTab() : null;
  }

  function sidebarRoot() {
    return typeof state !== 'undefined' && state ? state.rootDir || '' : '';
  }

  function targetsOfTab(path) {
    if (typeof askTargets === 'function') return askTargets(path);
    return [path];
  }

  function activeTargets() {
    const tab = currentTab();
    return tab ? targetsOfTab(tab.path) : [];
  }

  function targetsFor(path) {
    const tab = currentTab();
    if (tab && keyOf(tab.path) === keyOf(path)) return activeTargets();
    return [path];
  }

  // An explicit choice wins over a tab switch that is still to be applied, and over one whose
  // awaits are still running.
  function pin() {
    pendingFollow = '';
    followGeneration += 1;
  }

  function makeConv({ quote = '', targets = [], owner = '' } = {}) {
    const P = paths();
    const files = targets.filter((t) => typeof t === 'string' && t);
    const rootDir = sidebarRoot();
    const cwd = files.length ? P.parentDir(files[0]) : rootDir;
    const addDirs = uniqueDirs(files.slice(1).map((f) => P.parentDir(f)).concat([rootDir]), cwd);
    const now = stamp();
    return {
      id: 'ask-' + Date.now().toString(36) + '-' + randomBase36(5),
      created: now,
      updated: now,
      title: '',
      owner: owner || files[0] || cwd || '',
      sessionId: null,
      cwd: cwd || '',
      addDirs,
      quote: quote || '',
      targets: files,
      thread: null,
      messages: [],
    };
  }

  function remember(conv) {
    live.set(conv.id, conv);
    if (conv.owner) byFile.set(keyOf(conv.owner), conv);
  }

  // The one object of a saved conversation in this window.
  function liveOf(stored) {
    const existing = live.get(stored.id);
    if (existing) return existing;
    const conv = normalizeConv(stored);
    live.set(conv.id, conv);
    return conv;
  }

  function forget(conv) {
    live.delete(conv.id);
    for (const [key, c] of byFile) if (c.id === conv.id) byFile.delete(key);
  }

  // This window's conversation for a file while it is still current, else the newest saved one,
  // else a new one.
  function pickFor(path) {
    const mine = byFile.get(keyOf(path));
    if (mine) {
      if (mine.pending || dirty.has(mine) || !mine.messages.length) return mine;
      const stored = saved.find((c) => c.id === mine.id);
      if (stored) {
        // Continued in another window meanwhile: its later copy wins.
        if (stored.updated > mine.updated) Object.assign(mine, normalizeConv(stored));
        return mine;
      }
      forget(mine); // deleted in another window
    }
    const newest = askStore().forFile(saved, path)[0];
    if (newest) return liveOf(newest);
    return makeConv({ targets: targetsFor(path), owner: path });
  }

  function pushMessage(conv, message) {
    const target = conv || shown;
    target.messages.push(message);
    target.updated = stamp();
    if (!target.title && message.role === 'q') target.title = titleOf(message.text);
    schedulePersist(target);
  }

  // ---- saving -------------------------------------------------------------------------------------

  function schedulePersist(conv) {
    dirty.add(conv);
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      saveTimer = null;
      persistNow();
    }, SAVE_DELAY_MS);
  }

  // `stamp` is the shared file's stamp read just before the conversations were read from it, so
  // it is never newer than what `saved` holds; null when unknown, as after this window's own write
  // (its answer is the file as written, but another window may write before a stamp could be read).
  function setHistory(conversations, stamp = null) {
    const list = Array.isArray(conversations) ? conversations : [];
    saved = newestFirst(list.map(normalizeConv).filter(Boolean));
    savedStamp = stamp;
    historyChanges += 1;
  }

  async function historyStamp() {
    try {
      const stamp = await invoke('ask_history_stamp', {});
      return typeof stamp === 'string' && stamp ? stamp : null;
    } catch (_) {
      return null;
    }
  }

  // The whole file is read (several megabytes with hundreds of conversations) only when it is no
  // longer the version last read here.
  async function loadHistory() {
    const stamp = await historyStamp();
    if (stamp !== null && stamp === savedStamp) return saved;
    let answer = null;
    try {
      answer = await invoke('ask_history_load', {});
    } catch (_) {
      answer = null;
    }
    setHistory(answer && typeof answer === 'object' ? answer.conversations : null, stamp);
    return saved;
  }

  // Runs a write, then brings the conversations up to the shared file: a write answers the file as
  // it wrote it, so the file is read only when nothing was written.
  async function freshAfter(write) {
    const before = historyChanges;
    await write();
    if (historyChanges === before) await loadHistory();
    return saved;
  }

  function persistAndLoad() {
    return freshAfter(persistNow);
  }

  // Each write waits for the one before; a failed write puts its conversations back among the
  // changed ones, so the next write takes them again.
  function applyChanges({ upserts = [], deletes = [], sources = [] } = {}) {
    const run = writeChain.then(async () => {
      try {
        const answer = await invoke('ask_history_apply', {
          upserts: upserts.filter((c) => !deleted.has(c.id)),
          deletes: Array.from(new Set(deletes.concat(Array.from(deleted)))),
          max: HISTORY_MAX,
        });
        setHistory(answer && answer.conversations);
        return true;
      } catch (error) {
        status('会話を保存できませんでした: ' + messageOf(error));
        for (const conv of sources) if (!deleted.has(conv.id)) dirty.add(conv);
        return false;
      }
    });
    writeChain = run;
    return run;
  }

  // Resolves once this window's writes so far are done.
  function persistNow() {
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = null;
    const convs = Array.from(dirty).filter((c) => c.messages.length && !deleted.has(c.id));
    dirty.clear();
    if (!convs.length) return writeChain;
    return applyChanges({ upserts: convs.map(normalizeConv), sources: convs });
  }

  // ---- drawing ------------------------------------------------------------------------------------

  function renderAnswer(el, text) {
    if (typeof TovraAskLinks !== 'undefined') {
      TovraAskLinks.render(el, text);
      return;
    }
    if (typeof marked === 'undefined' || typeof marked.parse !== 'function' || typeof TovraSanitize === 'undefined') {
      el.textContent = text;
      return;
    }
    el.innerHTML = TovraSanitize.cleanStrict(marked.parse(String(text)));
  }

  // ---- streaming paint ----------------------------------------------------------------------------
  // Re-rendering a long answer on every frame costs far more than a frame, so while it streams only
  // the tail after the last block that can no longer change is rendered again. A block is settled
  // at a blank line outside a code fence once the next complete line cannot continue it (not
  // indented, no list item that could make the list loose, no quote). A block that may hold a
  // reference link or raw HTML is never settled: a later definition or closing tag could change it.

  // A backtick run followed by another backtick on its line is inline code, not a fence.
  const FENCE = /^ {0,3}(`{3,}(?!.*`)|~{3,})/;
  const FENCE_ONLY = /^ {0,3}(`{3,}|~{3,})\s*$/;
  const CONTINUES_BLOCK = /^(\s|[-+*>](\s|$)|\d{1,9}[.)](\s|$))/;
  const MAY_DEPEND_ON_LATER = /\](?!\()|<[A-Za-z/!?]/;

  function closesFence(row, fence) {
    const close = FENCE_ONLY.exec(row);
    return Boolean(close) && close[1][0] === fence[0] && close[1].length >= fence.length;
  }

  // The scan for the settled end goes on where the last paint left it, so a paint reads only the
  // lines that arrived since. `end` is where the settled part ends; once a line may depend on
  // later text, nothing after it settles (`stopped`).
  function newScan() {
    return { pos: 0, end: 0, fence: '', afterBlank: false, stopped: false };
  }

  // Only complete lines count: a half-received line may still become anything.
  function scanSettled(scan, text) {
    if (scan.stopped) return scan.end;
    for (let newline; (newline = text.indexOf('\n', scan.pos)) >= 0; scan.pos = newline + 1) {
      const pos = scan.pos;
      const row = text.slice(pos, newline);
      if (scan.fence) {
        if (closesFence(row, scan.fence)) scan.fence = '';
        continue;
      }
      if (row.trim() === '') {
        scan.afterBlank = true;
        continue;
      }
      if (scan.afterBlank && !CONTINUES_BLOCK.test(row)) scan.end = pos;
      scan.afterBlank = false;
      if (MAY_DEPEND_ON_LATER.test(row)) {
        scan.stopped = true;
        break;
      }
      const open = FENCE.exec(row);
      if (open) scan.fence = open[1];
    }
    return scan.end;
  }

  function markdownNodes(text) {
    const template = document.createElement('template');
    const source = typeof TovraAskLinks !== 'undefined' ? TovraAskLinks.prepare(text) : text;
    template.innerHTML = TovraSanitize.cleanStrict(marked.parse(source));
    return template.content;
  }

  // An open tail longer than this (one long paragraph, say) is not parsed on every paint, which
  // would cost its whole length each time and the square of it over the answer: it is shown as
  // plain text, the new characters appended into pieces of a bounded size, so a paint costs about
  // what arrived since the last. The finished answer is drawn whole as usual.
  const TAIL_PARSED_MAX = 32 * 1024;
  const PLAIN_PIECE_CHARS = 16 * 1024;

  function appendPlainTail(plain, text) {
    for (let at = plain.upTo; at < text.length;) {
      let piece = plain.el.lastChild;
      if (!piece || piece.firstChild.length >= PLAIN_PIECE_CHARS) {
        piece = document.createElement('div');
        piece.append(document.createTextNode(''));
        plain.el.append(piece);
      }
      const part = text.slice(at, at + PLAIN_PIECE_CHARS - piece.firstChild.length);
      piece.firstChild.appendData(part);
      at += part.length;
    }
    plain.upTo = text.length;
  }

  // The body holds the settled blocks (`bubble.settled`, drawn once, `bubble.settledNodes` nodes)
  // followed by the tail, drawn again on every paint while it is short, else appended to as plain
  // text. New nodes go in with one insertion, so a paint is one change of the body. Line references
  // become anchors piece by piece (they never span a block); the finished answer is drawn whole.
  function paintStreamText(bubble, text) {
    const body = bubble.body;
    if (typeof marked === 'undefined' || typeof TovraSanitize === 'undefined') {
      renderAnswer(body, text);
      return;
    }
    if (!text.startsWith(bubble.settled)) forgetSettled(bubble);
    const end = scanSettled(bubble.scan, text);
    const plain = bubble.plainTail;
    if (plain && plain.from === end && text.length - end > TAIL_PARSED_MAX) {
      appendPlainTail(plain, text);
      return;
    }
    while (body.childNodes.length > bubble.settledNodes) body.lastChild.remove();
    bubble.plainTail = null;
    const newlySettled = markdownNodes(text.slice(bubble.settled.length, end));
    bubble.settled = text.slice(0, end);
    bubble.settledNodes += newlySettled.childNodes.length;
    if (text.length - end <= TAIL_PARSED_MAX) {
      body.append(newlySettled, markdownNodes(text.slice(end)));
      return;
    }
    const el = document.createElement('div');
    el.className = 'ask-plain-tail';
    bubble.plainTail = { from: end, upTo: end, el };
    appendPlainTail(bubble.plainTail, text);
    body.append(newlySettled, el);
  }

  function forgetSettled(bubble) {
    bubble.settled = '';
    bubble.settledNodes = 0;
    bubble.scan = newScan();
    bubble.plainTail = null;
  }

  function shortLabel(path) {
    if (typeof TovraAskStore !== 'undefined') return TovraAskStore.fileLabel(path).short;
    const P = paths();
    const name = P.basename(path);
    const folder = P.basename(P.parentDir(path));
    return folder && folder !== name ? name + '（' + folder + '）' : name;
  }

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
    const P = paths();
    box.append(line('ask-owner', 'このファイルの会話: ' + (conv.owner ? shortLabel(conv.owner) : '（ファイルなし）'), conv.owner));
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
      button.textContent = paths().basename(path);
      button.title = path;
      button.addEventListener('click', () => {
        if (typeof loadFile === 'function') loadFile(path, { newTab: true });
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
    const name = paths().basename(target);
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
        saved = typeof saveAskAsComment === 'function' && await saveAskAsComment({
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
        status('コメントの保存に失敗しました: ' + messageOf(error));
      }
      if (!saved) {
        button.disabled = false;
        return;
      }
      button.textContent = '✓ ' + name + ' に記録しました';
      const context = askContext();
      if (thread && context) thread.transcript += context.exchange(message.question, message.text);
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
      const c = composer();
      if (c && message.attachments && message.attachments.length) {
        const row = document.createElement('div');
        c.renderInto(row, message.attachments);
        el.append(row);
      }
    } else {
      el = document.createElement('div');
      el.className = 'ask-msg ask-a';
      const body = document.createElement('div');
      body.className = 'ask-md';
      renderAnswer(body, message.text);
      el.append(body);
      if (message.edited && message.edited.length) el.append(editedLine(message.edited));
      const sign = typeof formatSignature === 'function' ? formatSignature(message.created, message.model, message.effort) : '';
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
    pendingBubble = { conv, el, body, activity, settled: '', settledNodes: 0, scan: newScan(), plainTail: null };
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
      paintStreamText(bubble, text);
      bubble.el.classList.add('streaming');
    } else {
      bubble.body.textContent = WAITING;
      forgetSettled(bubble);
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
    if (conv) remember(conv);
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
      stream.tool = toolLine(event.name, event.detail);
    } else {
      return;
    }
    schedulePaint(conv);
  }

  function askStream(conv, { question, addDirs, resume, effort }) {
    const reqId = newReqId();
    conv.stream = { reqId, text: '', tool: '' };
    schedulePaint(conv);
    const onEvent = new tovraShell.Channel((event) => onStreamEvent(conv, reqId, event));
    return invoke('claude_ask_stream', {
      reqId, question, cwd: conv.cwd, addDirs, resume: resume || null, effort, onEvent,
    });
  }

  // Without the context module the tool is at least told which files the question is about.
  function contextPromptFor(conv, question) {
    const context = askContext();
    if (context) return context.contextPrompt(conv, question);
    if (!conv.targets.length) return '質問: ' + question;
    return ['次のファイルを読んで答えてください:'].concat(conv.targets.map((t) => '- ' + t), ['', '質問: ' + question]).join('\n');
  }

  async function runQuestion(conv, request, contextPrompt) {
    const resume = conv.sessionId;
    try {
      return await askStream(conv, Object.assign({}, request, { resume }));
    } catch (error) {
      if (!shouldRetryWithoutResume(resume, conv.stopping)) throw error;
      conv.sessionId = null;
      return askStream(conv, Object.assign({}, request, { question: contextPrompt, resume: null }));
    }
  }

  function reportEdited(edited) {
    if (typeof checkExternalChange === 'function') checkExternalChange();
    const names = edited.map((p) => paths().basename(p)).join(' / ');
    status('Claude Code が ' + edited.length + ' 件のファイルを書き換えました: ' + names);
  }

  async function send() {
    const input = $('ask-text');
    const typed = input.value.trim();
    const c = composer();
    if (!typed && !(c && c.hasAttachments())) return;
    if (!shown) show(makeConv({ targets: activeTargets(), owner: currentTab() ? currentTab().path : '' }));
    const conv = shown;
    if (conv.pending) return;
    if (!conv.cwd) {
      status('先にファイルかフォルダを開いてください');
      return;
    }
    const attachments = c ? c.take(typed) : [];
    const question = typed || ONLY_ATTACHMENTS;

    conv.pending = true;
    conv.stopping = false;
    updateSendState();
    input.value = '';
    const asked = { role: 'q', text: question, model: '', effort: '', created: stamp() };
    if (attachments.length) asked.attachments = attachments;
    addBubble(conv, asked);
    addPendingBubble(conv);
    scrollToEnd();

    const effort = typeof claudeEffort === 'function' ? claudeEffort() : null;
    const withFiles = question + (c ? c.promptBlock(attachments) : '');
    const addDirs = uniqueDirs(conv.addDirs.concat(c ? c.dirsOf(attachments) : []), conv.cwd);
    const contextPrompt = contextPromptFor(conv, withFiles);
    const sent = conv.sessionId ? withFiles : contextPrompt;
    pushMessage(conv, asked);

    let message;
    try {
      const result = await runQuestion(conv, { question: sent, addDirs, effort }, contextPrompt);
      if (result.session_id) conv.sessionId = result.session_id;
      message = messageFromResult(result, { question, effort: effort || '', created: stamp() });
      if (message.edited) reportEdited(message.edited);
    } catch (error) {
      message = { role: 'error', text: '失敗しました: ' + messageOf(error), model: '', effort: '', created: stamp() };
    }
    finishQuestion(conv, message);
  }

  function finishQuestion(conv, message) {
    conv.pending = false;
    conv.stopping = false;
    conv.stream = null;
    pushMessage(conv, message);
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
    const tab = currentTab();
    if (!shown && !pendingFollow && tab) pendingFollow = tab.path;
    if (!shown && !pendingFollow) show(makeConv({ targets: [], owner: '' }));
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
    await persistNow();
    if (generation !== followGeneration) return;
    await loadHistory();
    if (generation !== followGeneration) return;
    show(pickFor(path));
  }

  // ---- going back to earlier conversations --------------------------------------------------------

  async function openOwnerFile(path) {
    const tab = currentTab();
    if (!path || (tab && keyOf(tab.path) === keyOf(path))) return;
    let info = null;
    try {
      info = await invoke('stat_path', { path });
    } catch (_) {
      info = null;
    }
    if (info && info.exists && info.is_dir) return;
    if (!info || !info.exists) {
      status('会話のファイルが見つかりません（移動・削除された可能性があります）: ' + paths().basename(path));
      return;
    }
    if (typeof loadFile === 'function') await loadFile(path, { newTab: true });
  }

  async function switchTo(id) {
    pin();
    if (shown && shown.id === id) {
      setOpen(true);
      return;
    }
    await persistAndLoad();
    let conv = live.get(id);
    if (!conv) {
      const stored = saved.find((c) => c.id === id);
      if (stored) conv = liveOf(stored);
    }
    if (!conv) return;
    remember(conv);
    await openOwnerFile(conv.owner);
    // The tab switch that opening caused must not take the choice back.
    pin();
    show(conv);
    setOpen(true);
  }

  async function deleteById(id) {
    const conv = live.get(id);
    if (conv && conv.pending) {
      status('回答を待っている会話は削除できません');
      return false;
    }
    deleted.add(id);
    for (const c of dirty) if (c.id === id) dirty.delete(c);
    if (conv) forget(conv);
    for (const [key, c] of byFile) if (c.id === id) byFile.delete(key);
    const wasShown = Boolean(shown && shown.id === id);
    const owner = wasShown ? shown.owner : '';
    if (wasShown) show(null);
    const written = await applyChanges({ deletes: [id] });
    if (wasShown && !shown) show(pickFor(owner));
    // A failed write has said so; the id goes with every later write until one succeeds.
    if (written) status('会話を削除しました');
    return true;
  }

  async function deleteCurrent() {
    if (!shown || !shown.messages.length) return;
    const id = shown.id;
    const ok = typeof confirmModal === 'function' && await confirmModal({
      title: 'この会話を削除',
      message: 'パネルの会話を履歴から削除します。md に「コメントとして残す」で書き込んだ分は消えません。',
      okLabel: '削除',
      danger: true,
    });
    if (ok) await deleteById(id);
  }

  function menuStamp(stampText) {
    const d = new Date(stampText);
    if (Number.isNaN(d.getTime())) return String(stampText || '');
    const two = (n) => String(n).padStart(2, '0');
    return (d.getMonth() + 1) + '/' + d.getDate() + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
  }

  async function showHistoryMenu() {
    await persistAndLoad();
    const tab = currentTab();
    const owner = shown && shown.owner ? shown.owner : (tab ? tab.path : '');
    const mine = owner ? askStore().forFile(saved, owner) : [];
    const items = [{
      label: 'このファイルの会話（' + mine.length + '件）: ' + (owner ? shortLabel(owner) : 'なし'),
      disabled: true,
    }];
    if (!mine.length) items.push({ label: '　まだ会話はありません', disabled: true });
    for (const conv of mine.slice(0, HISTORY_MENU_MAX)) {
      const mark = shown && shown.id === conv.id ? '● ' : '　';
      items.push({
        label: mark + (conv.title || '（無題）') + ' · ' + menuStamp(conv.updated),
        onClick: () => switchTo(conv.id),
      });
    }
    if (mine.length > HISTORY_MENU_MAX) {
      items.push({ label: '　ほか ' + (mine.length - HISTORY_MENU_MAX) + ' 件は「一覧」から', disabled: true });
    }
    items.push({ separator: true },
      { label: 'すべてのファイルの会話を一覧で見る…（' + saved.length + '件）', onClick: () => openBrowser() },
      { separator: true },
      { label: 'この会話を削除', danger: true, disabled: !shown || !shown.messages.length, onClick: () => deleteCurrent() });
    const box = $('ask-hist').getBoundingClientRect();
    if (typeof showContextMenu === 'function') showContextMenu(items, box.left, box.bottom + 4);
  }

  async function openBrowser() {
    if (typeof TovraAskBrowser === 'undefined') return;
    await persistAndLoad();
    const tab = currentTab();
    TovraAskBrowser.open({
      list: saved,
      currentId: shown ? shown.id : '',
      activePath: tab ? tab.path : '',
      renderAnswer,
      onLinkClick: (event, baseDir) => (typeof TovraAskLinks !== 'undefined' ? TovraAskLinks.onClick(event, baseDir) : null),
      onContinue: (id) => switchTo(id),
      onDelete: (id) => freshAfter(() => deleteById(id)),
    });
  }

  // ---- renames and moves --------------------------------------------------------------------------

  function movedPath(path, from, to) {
    if (!path) return path;
    return askStore().retarget({ owner: path, targets: [], cwd: '', addDirs: [], thread: null }, from, to).owner;
  }

  function retarget(from, to) {
    if (!from || !to) return Promise.resolve();
    const S = askStore();
    for (const conv of live.values()) {
      const next = S.retarget(conv, from, to);
      if (next === conv) continue;
      // The same object, so a running question keeps writing where it belongs.
      Object.assign(conv, { owner: next.owner, targets: next.targets, cwd: next.cwd, addDirs: next.addDirs, thread: next.thread });
    }
    const held = new Set(byFile.values());
    byFile.clear();
    for (const conv of held) if (conv.owner) byFile.set(keyOf(conv.owner), conv);
    pendingFollow = movedPath(pendingFollow, from, to);
    renderContext();
    const run = writeChain.then(async () => {
      await loadHistory();
      const changed = saved.map((c) => S.retarget(c, from, to)).filter((c, i) => c !== saved[i]);
      if (!changed.length) return;
      try {
        // Their `updated` stays: the merge replaces copies of an equal one.
        const answer = await invoke('ask_history_apply', { upserts: changed, deletes: Array.from(deleted), max: HISTORY_MAX });
        setHistory(answer && answer.conversations);
      } catch (error) {
        status('会話の参照先を付け替えられませんでした: ' + messageOf(error));
      }
    });
    writeChain = run.catch(() => {});
    return run;
  }

  function askAbout({ quote = '', targets = [] } = {}) {
    pin();
    show(makeConv({ quote, targets }));
    setOpen(true);
    if (quote) {
      $('ask-text').value = '';
      $('ask-text').placeholder = PLACEHOLDER_QUOTE;
    }
  }

  function continueThread({ path, comment, targets } = {}) {
    if (!path || !comment) return;
    pin();
    const context = askContext();
    const conv = makeConv({ quote: comment.quote || '', targets: targets && targets.length ? targets : [path], owner: path });
    conv.thread = { path, cid: comment.id, transcript: context ? context.threadTranscript(comment) : '' };
    conv.sessionId = context ? context.lastSessionId(comment) : null;
    conv.title = 'スレッド: ' + titleOf(comment.body || comment.quote || comment.id);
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
    const tab = currentTab();
    const targets = tab ? activeTargets() : (shown ? shown.targets : []);
    const owner = tab ? tab.path : (shown ? shown.owner : '');
    show(makeConv({ targets, owner }), PLACEHOLDER);
    status('新しい会話を始めました（前の会話は「履歴」から戻れます）');
  }

  // For the composer's arrow-key recall: newest first, the shown conversation before the others.
  function previousQuestions() {
    const out = [];
    const seen = new Set();
    const convs = [shown].concat(Array.from(live.values()).filter((c) => c !== shown));
    for (const conv of convs) {
      if (!conv) continue;
      for (let i = conv.messages.length - 1; i >= 0; i--) {
        const m = conv.messages[i];
        if (m.role !== 'q' || seen.has(m.text)) continue;
        seen.add(m.text);
        out.push(m.text);
        if (out.length >= QUESTIONS_MAX) return out;
      }
    }
    return out;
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
    if (event.type === 'auxclick' || typeof TovraAskLinks === 'undefined') {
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
    $('ask-hist').addEventListener('click', () => showHistoryMenu());
    $('ask-all').addEventListener('click', () => openBrowser());
    // An answer that ended just before the window lost focus or closed is written at once.
    root.addEventListener('blur', () => {
      if (saveTimer || dirty.size) persistNow();
    });
    root.addEventListener('beforeunload', () => persistNow());
    root.addEventListener('pagehide', () => persistNow());
    $('ask-send').addEventListener('click', () => {
      if (shown && shown.pending) stop();
      else send();
    });
    const c = composer();
    if (c) c.init({ getConv: () => shown, getQuestions: previousQuestions });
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
    init, askAbout, continueThread, isOpen, setOpen, toggle, follow, switchTo, retarget, openBrowser,
    persistNow, deleteById, normalizeConv,
  };

  root.TovraAsk = TovraAsk;
  if (typeof module === 'object' && module.exports) module.exports = TovraAsk;
})(typeof window !== 'undefined' ? window : globalThis);
