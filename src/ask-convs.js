// TovraAskConvs: the assistant panel's conversations in this window: the one object of each, the
// conversation each file shows, and their saving into the file all windows share. A conversation
// belongs to the file shown when it began and keeps its one object while its question runs, so an
// answer that arrives while another conversation is shown lands where it belongs.
/* global activeTab, askTargets, errorMessage, invoke, nowStamp, setStatus, state */
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const TITLE_LEN = 40;
  const QUESTIONS_MAX = 100;
  // The most conversations the shared file keeps.
  const HISTORY_MAX = 300;
  // A change is written this long after the last change of a conversation.
  const SAVE_DELAY_MS = 400;
  const STOPPED_SUFFIX = '\n\n（ここで停止しました）';

  const TOOL_LABEL = Object.freeze({
    Read: '読んでいます',
    Grep: '探しています',
    Glob: '探しています',
    Edit: '書き換えています',
    Write: '書いています',
  });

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

  // ---- this window's conversations ----------------------------------------------------------------

  const byFile = new Map(); // file key -> the conversation this window shows for that file
  const live = new Map(); // id -> the one object of each conversation of this window
  let saved = []; // the conversations of the shared file, normalised, newest first
  let savedStamp = null; // which version of the file `saved` was read from, when known
  const deleted = new Set(); // ids deleted in this window: never written back
  const dirty = new Set(); // conversations changed since their last write
  let saveTimer = null;
  let writeChain = Promise.resolve();

  // The files a question asked in the shown tab is about.
  function activeTargets() {
    const tab = activeTab();
    return tab ? askTargets(tab.path) : [];
  }

  function targetsFor(path) {
    const tab = activeTab();
    if (tab && keyOf(tab.path) === keyOf(path)) return activeTargets();
    return [path];
  }

  function makeConv({ quote = '', targets = [], owner = '' } = {}) {
    const P = paths();
    const files = targets.filter((t) => typeof t === 'string' && t);
    const rootDir = state.rootDir || '';
    const cwd = files.length ? P.parentDir(files[0]) : rootDir;
    const addDirs = uniqueDirs(files.slice(1).map((f) => P.parentDir(f)).concat([rootDir]), cwd);
    const now = nowStamp();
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

  // Continued in another window meanwhile: the file's copy wins. It may be no later than this one
  // and still hold more: the merge keeps the messages of every window's copy, so one that another
  // window asked in before this window's last write is there only.
  function catchUp(mine, stored) {
    if (stored.updated > mine.updated || stored.messages.length > mine.messages.length) {
      Object.assign(mine, normalizeConv(stored));
    }
  }

  // A conversation of this window brought up to the saved copy, unless it has news of its own.
  function catchUpWithSaved(conv) {
    if (conv.pending || dirty.has(conv)) return;
    const stored = saved.find((c) => c.id === conv.id);
    if (stored) catchUp(conv, stored);
  }

  // This window's conversation for a file while it is still current, else the newest saved one,
  // else a new one.
  function pickFor(path) {
    const mine = byFile.get(keyOf(path));
    if (mine) {
      if (mine.pending || dirty.has(mine) || !mine.messages.length) return mine;
      const stored = saved.find((c) => c.id === mine.id);
      if (stored) {
        catchUp(mine, stored);
        return mine;
      }
      forget(mine); // deleted in another window
    }
    const newest = askStore().forFile(saved, path)[0];
    if (newest) return liveOf(newest);
    return makeConv({ targets: targetsFor(path), owner: path });
  }

  function pushMessage(conv, message) {
    conv.messages.push(message);
    conv.updated = nowStamp();
    if (!conv.title && message.role === 'q') conv.title = titleOf(message.text);
    schedulePersist(conv);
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
  // it is never newer than what `saved` holds; null when unknown.
  function setHistory(conversations, stamp = null) {
    const list = Array.isArray(conversations) ? conversations : [];
    saved = newestFirst(list.map(normalizeConv).filter(Boolean));
    savedStamp = stamp;
  }

  // A write answers the ids in the file's order and the stored copies of what it sent, not the
  // whole file. When the file was, just before this write, the version `saved` was read from, the
  // new list is known exactly; otherwise another window wrote meanwhile, and what it wrote is read
  // when it is next needed.
  function takeWriteAnswer(answer) {
    const order = answer && Array.isArray(answer.order) ? answer.order : [];
    const byId = new Map(saved.map((c) => [c.id, c]));
    for (const c of answer && Array.isArray(answer.changed) ? answer.changed : []) {
      const conv = normalizeConv(c);
      if (conv) byId.set(conv.id, conv);
    }
    const list = order.map((id) => byId.get(id)).filter(Boolean);
    const exact = Boolean(answer && answer.before) && answer.before === savedStamp && list.length === order.length;
    saved = newestFirst(list);
    savedStamp = exact && typeof answer.stamp === 'string' && answer.stamp ? answer.stamp : null;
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

  // Runs a write, then brings the conversations up to the shared file, which is read again only
  // when another window changed it.
  async function freshAfter(write) {
    await write();
    return loadHistory();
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
        takeWriteAnswer(answer);
        return true;
      } catch (error) {
        setStatus('会話を保存できませんでした: ' + errorMessage(error));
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

  // A deleted conversation is gone from this window at once and never written back; `applyChanges`
  // then removes it from the shared file.
  function discard(id) {
    const conv = live.get(id);
    deleted.add(id);
    for (const c of dirty) if (c.id === id) dirty.delete(c);
    if (conv) forget(conv);
    for (const [key, c] of byFile) if (c.id === id) byFile.delete(key);
  }

  // Whether a change is still to be written: a window that loses focus or closes writes it at once.
  function hasUnsaved() {
    return Boolean(saveTimer) || dirty.size > 0;
  }

  // ---- renames and moves --------------------------------------------------------------------------

  function movedPath(path, from, to) {
    if (!path) return path;
    return askStore().retarget({ owner: path, targets: [], cwd: '', addDirs: [], thread: null }, from, to).owner;
  }

  function retarget(from, to) {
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
    const run = writeChain.then(async () => {
      await loadHistory();
      const changed = saved.map((c) => S.retarget(c, from, to)).filter((c, i) => c !== saved[i]);
      if (!changed.length) return;
      try {
        // Their `updated` stays: the merge replaces copies of an equal one.
        const answer = await invoke('ask_history_apply', { upserts: changed, deletes: Array.from(deleted), max: HISTORY_MAX });
        takeWriteAnswer(answer);
      } catch (error) {
        setStatus('会話の参照先を付け替えられませんでした: ' + errorMessage(error));
      }
    });
    writeChain = run.catch(() => {});
    return run;
  }

  // For the composer's arrow-key recall: newest first, the shown conversation before the saved
  // ones of every file and window, in the list's order; a saved one this window holds is read from
  // its own copy, which may have gone further.
  function previousQuestions(shown) {
    const out = [];
    const seen = new Set();
    const others = saved.filter((c) => !shown || c.id !== shown.id).map((c) => live.get(c.id) || c);
    const convs = [shown].concat(others);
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

  const TovraAskConvs = Object.freeze({
    keyOf, uniqueDirs, newReqId, toolLine, titleOf, shouldRetryWithoutResume, messageFromResult, normalizeConv,
    activeTargets, makeConv, remember, liveOf, byId: (id) => live.get(id), catchUpWithSaved, pickFor, pushMessage, discard,
    saved: () => saved, loadHistory, freshAfter, persistAndLoad, applyChanges, persistNow, hasUnsaved,
    movedPath, retarget, previousQuestions,
  });

  root.TovraAskConvs = TovraAskConvs;
  if (typeof module === 'object' && module.exports) module.exports = TovraAskConvs;
})(typeof window !== 'undefined' ? window : globalThis);
