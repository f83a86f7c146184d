// TovraAskComposer: the assistant's input area. Pictures pasted or dropped, files and folders
// dropped from the system, files of the open folders named with "@", earlier questions recalled
// with the arrow keys and text of the conversation quoted into the question. On sending, the panel
// takes the attachments and lists their paths in the question.
/* global convertFileSrc, invoke, loadFile, setStatus, state */
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const MAX_ATTACH = 20;
  const MENTION_MAX = 12;
  const LIST_MAX = 30000;
  const LIST_FRESH_MS = 60000;
  // Past this many matches the best twelve are already among them; scanning on costs a keystroke.
  const MATCH_SCAN_MAX = 2000;
  const MENTION_CLOSE_DELAY_MS = 150;
  const QUOTE_EDGE_PX = 8;
  const QUOTE_BELOW_PX = 6;
  const QUOTE_ABOVE_PX = 32;

  const IMAGE_NAME = /\.(png|jpe?g|gif|webp|bmp)$/i;
  const CLIPBOARD_IMAGE_EXT = Object.freeze({
    'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp',
  });
  const KIND_LABEL = Object.freeze({ image: '画像', file: 'ファイル', folder: 'フォルダ' });
  const FOLDER_PREFIX = '[フォルダ] ';

  function paths() {
    if (root.TovraPaths) return root.TovraPaths;
    return typeof require === 'function' ? require('./paths.js') : null;
  }

  // ---- pure parts ---------------------------------------------------------------------------------

  function kindOfFile(path) {
    return IMAGE_NAME.test(String(path || '')) ? 'image' : 'file';
  }

  function keyOf(path) {
    return path ? paths().pathKey(path) : '';
  }

  // Whether path lies in folder or is the folder, compared as the path's own platform does.
  function isInside(path, folder) {
    const inner = keyOf(path);
    const outer = keyOf(folder);
    if (!inner || !outer) return false;
    if (inner === outer) return true;
    const sep = paths().separatorOf(folder);
    return inner.startsWith(outer.endsWith(sep) ? outer : outer + sep);
  }

  // The folders whose files "@" offers: the sidebar's root alone when it holds the conversation's
  // folder, else both.
  function mentionRoots(convDir, rootDir) {
    if (rootDir && convDir && isInside(convDir, rootDir)) return [rootDir];
    return [convDir, rootDir].filter(Boolean);
  }

  // The lowered texts are computed once per listing, so ranking on each keystroke only compares.
  function prepareEntries(files) {
    const P = paths();
    return files.map((f) => {
      const rel = String(f.rel || '');
      const windows = P.separatorOf(f.path) === '\\';
      const relLower = rel.toLowerCase();
      const nameLower = P.basename(rel).toLowerCase();
      return { path: f.path, rel, isDir: Boolean(f.is_dir), windows, relLower, nameLower };
    });
  }

  // A Windows path is matched with "\" for the "/" typed; a POSIX one keeps "/" (where "\" is a
  // character of a name).
  function rank(entries, query, limit = MENTION_MAX) {
    const lowered = String(query || '').toLowerCase();
    if (!lowered) return entries.filter((e) => !e.isDir).slice(0, limit);
    const forWindows = lowered.replace(/\//g, '\\');
    const hits = [];
    for (const e of entries) {
      const q = e.windows ? forWindows : lowered;
      let score;
      if (e.nameLower.startsWith(q)) score = 0;
      else if (e.nameLower.includes(q)) score = 1;
      else if (e.relLower.includes(q)) score = 2;
      else continue;
      hits.push({ e, score: e.isDir ? score + 0.5 : score });
      if (hits.length > MATCH_SCAN_MAX) break;
    }
    hits.sort((a, b) => a.score - b.score || a.e.rel.length - b.e.rel.length);
    return hits.slice(0, limit).map((h) => h.e);
  }

  // The "@" query that ends at the caret: {start, query}, or null.
  function mentionAt(text, caret) {
    const before = String(text).slice(0, caret);
    const m = /(^|\s)@([^\s@]*)$/.exec(before);
    if (!m) return null;
    return { start: m.index + m[1].length, query: m[2] };
  }

  function tokenFor(rel) {
    return '@' + String(rel).replace(/\\/g, '/').replace(/\s/g, '_');
  }

  function promptBlock(list) {
    if (!list || !list.length) return '';
    const lines = list.map((a) => '- ' + (KIND_LABEL[a.kind] || KIND_LABEL.file) + ': ' + a.path);
    return '\n\n[添付]\n' + lines.join('\n') + '\n（添付は Read ツールで開いて中身を確認してから答えてください）';
  }

  function dirsOf(list) {
    const P = paths();
    const seen = new Set();
    const out = [];
    for (const a of list || []) {
      const dir = a.kind === 'folder' ? a.path : P.parentDir(a.path);
      const key = keyOf(dir);
      if (!dir || seen.has(key)) continue;
      seen.add(key);
      out.push(dir);
    }
    return out;
  }

  function quoteBlock(input, selected) {
    const quoted = String(selected).split(/\r?\n/).map((l) => '> ' + l).join('\n') + '\n\n';
    if (!input) return quoted;
    return input + (input.endsWith('\n') ? '' : '\n\n') + quoted;
  }

  // ---- module state -------------------------------------------------------------------------------

  let options = { getConv: () => null, getQuestions: () => [] };
  let attachments = [];
  const mentions = new Map(); // token -> {path, kind}
  let listCache = { key: '', time: 0, entries: [] };
  let menu = null; // {start, items, index}
  let recall = { index: -1, draft: '', list: [] };
  let lookup = 0; // the latest "@" lookup; older ones drop their result
  let quoteButton = null;

  const $ = (id) => document.getElementById(id);

  function status(msg) {
    setStatus(msg);
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  function call(command, args, opts) {
    return invoke(command, args, opts);
  }

  // ---- attachments --------------------------------------------------------------------------------

  function isAttached(path) {
    const key = keyOf(path);
    return attachments.some((a) => keyOf(a.path) === key);
  }

  function addAttachment(path, kind) {
    if (!path || isAttached(path)) return false;
    if (attachments.length >= MAX_ATTACH) {
      status('添付は ' + MAX_ATTACH + ' 件までです');
      return false;
    }
    attachments.push({ path, kind });
    drawAttachments();
    return true;
  }

  function removeAttachment(path) {
    attachments = attachments.filter((a) => a.path !== path);
    drawAttachments();
  }

  function openAttachment(att) {
    if (att.kind === 'folder') return;
    loadFile(att.path, { newTab: true });
  }

  function attachmentView(att, removable) {
    const item = document.createElement('span');
    item.className = 'ask-att ask-att-' + att.kind;
    item.title = att.path;
    if (att.kind === 'image') {
      const img = document.createElement('img');
      img.loading = 'lazy';
      img.alt = paths().basename(att.path);
      img.src = convertFileSrc(att.path);
      item.append(img);
    } else {
      const name = document.createElement('span');
      name.className = 'ask-att-name';
      name.textContent = (att.kind === 'folder' ? FOLDER_PREFIX : '') + paths().basename(att.path);
      item.append(name);
    }
    item.addEventListener('click', () => openAttachment(att));
    if (removable) {
      const x = document.createElement('button');
      x.type = 'button';
      x.className = 'ask-att-x';
      x.textContent = '×';
      x.title = '添付から外す';
      x.addEventListener('click', (event) => {
        event.stopPropagation();
        removeAttachment(att.path);
      });
      item.append(x);
    }
    return item;
  }

  function drawAttachments() {
    const box = $('ask-attach');
    if (!box) return;
    box.replaceChildren(...attachments.map((a) => attachmentView(a, true)));
    box.classList.toggle('hidden', attachments.length === 0);
  }

  function renderInto(el, list) {
    el.classList.add('ask-att-row');
    el.replaceChildren(...(list || []).map((a) => attachmentView(a, false)));
  }

  async function addPaths(list) {
    for (const path of (Array.isArray(list) ? list : []).slice(0, MAX_ATTACH)) {
      let info;
      try {
        info = await call('stat_path', { path });
      } catch (_) {
        continue; // unreadable: skipped like a missing one
      }
      if (!info || !info.exists) continue;
      addAttachment(path, info.is_dir ? 'folder' : kindOfFile(path));
    }
    const input = $('ask-text');
    if (input) input.focus();
  }

  function hasAttachments() {
    return attachments.length > 0;
  }

  function take(text) {
    const out = attachments.slice();
    const body = String(text || '');
    for (const [token, m] of mentions) {
      if (!body.includes(token)) continue;
      const key = keyOf(m.path);
      if (out.some((a) => keyOf(a.path) === key)) continue;
      out.push({ path: m.path, kind: m.kind });
    }
    attachments = [];
    mentions.clear();
    drawAttachments();
    closeMenu();
    return out;
  }

  // ---- pasted pictures ----------------------------------------------------------------------------

  async function saveImage(bytes, ext) {
    try {
      const saved = await call('ask_attach_save', null, { rawBody: bytes, headers: { 'x-ext': ext } });
      addAttachment(saved, 'image');
    } catch (error) {
      status('画像を添付できませんでした: ' + messageOf(error));
    }
  }

  function clipboardImages(data) {
    const files = [];
    for (const item of Array.from(data.items || [])) {
      if (item.kind !== 'file' || !CLIPBOARD_IMAGE_EXT[item.type]) continue;
      const file = item.getAsFile();
      if (file) files.push(file);
    }
    return files;
  }

  // Spreadsheet cells come with both text and a picture: those paste as text. The web view hands no
  // picture of the system clipboard to the page, so one without files is asked of the shell; text
  // of blanks alone is still text, unless a picture came with it.
  function onPaste(event) {
    const data = event.clipboardData;
    if (!data) return;
    const text = String(data.getData('text/plain') || '');
    if (text.trim()) return;
    const files = clipboardImages(data);
    if (text && !files.length) return;
    event.preventDefault();
    (async () => {
      if (files.length) {
        for (const file of files) await saveImage(new Uint8Array(await file.arrayBuffer()), CLIPBOARD_IMAGE_EXT[file.type]);
        return;
      }
      const clip = typeof tovraShell !== 'undefined' && tovraShell.clipboard;
      if (!clip || typeof clip.readImage !== 'function') return;
      let png = null;
      try {
        png = await clip.readImage();
      } catch (_) {
        png = null;
      }
      if (png && png.length) await saveImage(png, 'png');
    })();
  }

  // ---- mentions -----------------------------------------------------------------------------------

  async function listedEntries() {
    const conv = options.getConv();
    const rootDir = state.rootDir || '';
    const roots = mentionRoots(conv ? conv.cwd : '', rootDir);
    const key = roots.join('|');
    if (listCache.key === key && Date.now() - listCache.time < LIST_FRESH_MS) return listCache.entries;
    const seen = new Set();
    const files = [];
    for (const dir of roots) {
      let answer;
      try {
        answer = await call('list_files_recursive', { root: dir, max: LIST_MAX });
      } catch (_) {
        continue;
      }
      for (const f of (answer && Array.isArray(answer.files)) ? answer.files : []) {
        if (!f || typeof f.path !== 'string' || seen.has(f.path)) continue;
        seen.add(f.path);
        files.push(f);
      }
    }
    listCache = { key, time: Date.now(), entries: prepareEntries(files) };
    return listCache.entries;
  }

  function closeMenu() {
    menu = null;
    const box = $('ask-mention');
    if (!box) return;
    box.replaceChildren();
    box.classList.add('hidden');
  }

  function drawMenu() {
    const box = $('ask-mention');
    box.replaceChildren();
    menu.items.forEach((e, i) => {
      const row = document.createElement('div');
      row.className = 'ask-mention-item' + (i === menu.index ? ' active' : '');
      row.setAttribute('role', 'option');
      row.title = e.path;
      const name = document.createElement('span');
      name.className = 'ask-mention-name';
      name.textContent = (e.isDir ? FOLDER_PREFIX : '') + paths().basename(e.rel);
      const rel = document.createElement('span');
      rel.className = 'ask-mention-rel';
      rel.textContent = e.rel;
      row.append(name, rel);
      row.addEventListener('mousedown', (event) => {
        event.preventDefault();
        accept(i);
      });
      box.append(row);
    });
    box.classList.remove('hidden');
    const active = box.children[menu.index];
    if (active && typeof active.scrollIntoView === 'function') active.scrollIntoView({ block: 'nearest' });
  }

  async function lookUpMention() {
    const input = $('ask-text');
    const at = mentionAt(input.value, input.selectionStart);
    const ticket = ++lookup;
    if (!at) {
      closeMenu();
      return;
    }
    const entries = await listedEntries();
    if (ticket !== lookup) return;
    const items = rank(entries, at.query);
    if (!items.length) {
      closeMenu();
      return;
    }
    menu = { start: at.start, items, index: 0 };
    drawMenu();
  }

  function accept(index) {
    if (!menu) return;
    const e = menu.items[index];
    const input = $('ask-text');
    const caret = input.selectionStart;
    const token = tokenFor(e.rel);
    input.value = input.value.slice(0, menu.start) + token + ' ' + input.value.slice(caret);
    const at = menu.start + token.length + 1;
    input.setSelectionRange(at, at);
    mentions.set(token, { path: e.path, kind: e.isDir ? 'folder' : kindOfFile(e.path) });
    closeMenu();
  }

  function onMenuKey(event) {
    if (!menu) return false;
    const count = menu.items.length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      menu.index = (menu.index + (event.key === 'ArrowDown' ? 1 : count - 1)) % count;
      drawMenu();
    } else if ((event.key === 'Enter' && !event.ctrlKey) || event.key === 'Tab') {
      accept(menu.index);
    } else if (event.key === 'Escape') {
      closeMenu();
      event.stopPropagation();
    } else {
      return false;
    }
    event.preventDefault();
    return true;
  }

  // ---- recalling earlier questions ----------------------------------------------------------------

  function showRecalled(input, text) {
    input.value = text;
    input.setSelectionRange(text.length, text.length);
  }

  function onRecallKey(event) {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const input = event.target;
    const up = event.key === 'ArrowUp';
    if (recall.index < 0) {
      if (!up || input.value !== '') return;
      const list = options.getQuestions() || [];
      if (!list.length) return;
      event.preventDefault();
      recall = { index: 0, draft: input.value, list };
      showRecalled(input, list[0]);
      return;
    }
    // Inside a recalled question of several lines the keys move the caret.
    if (up && input.value.slice(0, input.selectionStart).includes('\n')) return;
    if (!up && input.value.slice(input.selectionEnd).includes('\n')) return;
    event.preventDefault();
    if (up) {
      if (recall.index + 1 >= recall.list.length) return;
      recall.index += 1;
      showRecalled(input, recall.list[recall.index]);
    } else if (recall.index === 0) {
      const draft = recall.draft;
      recall = { index: -1, draft: '', list: [] };
      showRecalled(input, draft);
    } else {
      recall.index -= 1;
      showRecalled(input, recall.list[recall.index]);
    }
  }

  function onKeyDown(event) {
    if (event.isComposing) return;
    if (onMenuKey(event)) return;
    onRecallKey(event);
  }

  // ---- quoting from the conversation --------------------------------------------------------------

  function hideQuote() {
    if (quoteButton) quoteButton.classList.add('hidden');
  }

  function selectionInLog() {
    const sel = root.getSelection ? root.getSelection() : null;
    const log = $('ask-log');
    if (!sel || sel.rangeCount === 0 || !log) return null;
    const text = sel.toString();
    if (!text.trim()) return null;
    const range = sel.getRangeAt(0);
    if (!log.contains(range.commonAncestorContainer)) return null;
    return { text, range };
  }

  function ensureQuoteButton() {
    if (quoteButton) return quoteButton;
    quoteButton = document.createElement('button');
    quoteButton.type = 'button';
    quoteButton.id = 'ask-quote-btn';
    quoteButton.className = 'hidden';
    quoteButton.textContent = '引用して質問';
    // Pressing must not take the selection away before the click reads it.
    quoteButton.addEventListener('mousedown', (event) => event.preventDefault());
    quoteButton.addEventListener('click', () => {
      const picked = selectionInLog();
      hideQuote();
      if (picked) insertQuote(picked.text);
    });
    document.body.append(quoteButton);
    return quoteButton;
  }

  function showQuoteButton() {
    const picked = selectionInLog();
    if (!picked) {
      hideQuote();
      return;
    }
    const button = ensureQuoteButton();
    button.classList.remove('hidden');
    const box = picked.range.getBoundingClientRect();
    const w = button.offsetWidth;
    const h = button.offsetHeight;
    const left = Math.max(QUOTE_EDGE_PX, Math.min(box.right - w, root.innerWidth - w - QUOTE_EDGE_PX));
    let top = box.bottom + QUOTE_BELOW_PX;
    if (top + h > root.innerHeight - QUOTE_EDGE_PX) top = box.top - QUOTE_ABOVE_PX;
    button.style.left = left + 'px';
    button.style.top = top + 'px';
  }

  function insertQuote(text) {
    const input = $('ask-text');
    if (!input || !String(text || '').trim()) return;
    input.value = quoteBlock(input.value, text);
    input.focus();
    input.setSelectionRange(input.value.length, input.value.length);
  }

  // ---- start --------------------------------------------------------------------------------------

  let bound = false;

  function init(opts) {
    options = Object.assign({ getConv: () => null, getQuestions: () => [] }, opts || {});
    if (bound) return;
    bound = true;
    const input = $('ask-text');
    input.addEventListener('keydown', onKeyDown);
    input.addEventListener('input', () => {
      recall = { index: -1, draft: '', list: [] };
      lookUpMention();
    });
    input.addEventListener('click', () => lookUpMention());
    input.addEventListener('blur', () => setTimeout(closeMenu, MENTION_CLOSE_DELAY_MS));
    input.addEventListener('paste', onPaste);
    const log = $('ask-log');
    log.addEventListener('mouseup', () => setTimeout(showQuoteButton, 0));
    log.addEventListener('scroll', hideQuote);
    document.addEventListener('mousedown', (event) => {
      if (quoteButton && event.target !== quoteButton && !log.contains(event.target)) hideQuote();
    });
    document.addEventListener('selectionchange', () => {
      if (quoteButton && !quoteButton.classList.contains('hidden') && !selectionInLog()) hideQuote();
    });
    drawAttachments();
  }

  const TovraAskComposer = Object.freeze({
    MAX_ATTACH, MENTION_MAX,
    init, addPaths, take, hasAttachments, promptBlock, dirsOf, renderInto, insertQuote,
    // pure parts, for the tests
    rank, prepareEntries, mentionAt, mentionRoots, tokenFor, kindOfFile, quoteBlock,
  });

  root.TovraAskComposer = TovraAskComposer;
  if (typeof module === 'object' && module.exports) module.exports = TovraAskComposer;
})(typeof window !== 'undefined' ? window : globalThis);
