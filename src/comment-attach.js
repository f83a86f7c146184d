// TovraAttach: images pasted into the comment dialog. They stay in memory as previews until the
// dialog is confirmed and are only then saved beside the document, so a cancelled dialog leaves no
// file behind. Also the thumbnail row of comment cards.
/* global clipboardReadImage */
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const MAX_ITEMS = 20;
  const MAX_BYTES = 20 * 1024 * 1024;
  const TYPES = Object.freeze({ 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp' });
  const OUTSIDE_APP = '画像を保存できません(アプリの外で開いています)';

  let session = null;

  function nonEmptyStrings(list) {
    return (Array.isArray(list) ? list : []).filter((p) => typeof p === 'string' && p !== '');
  }

  function nameOf(path) {
    const parts = String(path).split(/[\\/]/);
    return parts[parts.length - 1] || String(path);
  }

  // Image paths come from the document, which anyone may have written: only a path that stays
  // inside the document's folder is shown, opened or handed on.
  function isInsideFolder(rel) {
    if (typeof rel !== 'string' || rel === '' || rel.includes('\0')) return false;
    if (/^[\\/]/.test(rel) || /^[A-Za-z]:/.test(rel)) return false;
    return !rel.split(/[\\/]/).some((segment) => segment === '..');
  }

  function joinPath(dir, rel) {
    const base = dir == null ? '' : String(dir);
    const relative = String(rel == null ? '' : rel);
    if (!base) return relative;
    const sep = base.includes('\\') ? '\\' : '/';
    return base.replace(/[\\/]+$/, '') + sep + relative.replace(/\//g, sep);
  }

  function fileUrl(path) {
    const shell = root.tovraShell;
    return shell && typeof shell.convertFileSrc === 'function' ? shell.convertFileSrc(path) : '';
  }

  function byId(id) {
    return typeof document !== 'undefined' ? document.getElementById(id) : null;
  }

  function setMessage(text) {
    const msg = byId('modal-attach-msg');
    if (msg) msg.textContent = text || '';
  }

  function removeButton(label, onRemove) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'attach-remove';
    button.textContent = '×';
    button.title = 'この画像を外す';
    button.setAttribute('aria-label', label + ' を外す');
    button.addEventListener('click', (event) => {
      event.preventDefault();
      event.stopPropagation();
      onRemove();
      render();
      keepFocusInDialog();
    });
    return button;
  }

  // The removed button took the focus with it, and the page behind the dialog would get the keys:
  // the dialog's text field takes it back, so typing goes on and Ctrl+Enter still confirms.
  function keepFocusInDialog() {
    const box = byId('modal');
    if (!box || box.contains(document.activeElement)) return;
    const field = Array.from(box.querySelectorAll('.modal-input')).find((f) => !f.classList.contains('hidden'));
    const target = field || byId('modal-ok');
    if (target) target.focus({ preventScroll: true });
  }

  function previewItem(src, label, onRemove) {
    const item = document.createElement('div');
    item.className = 'attach-item';
    const img = document.createElement('img');
    img.alt = label;
    if (src) img.src = src;
    else item.classList.add('missing');
    const caption = document.createElement('span');
    caption.className = 'attach-label';
    caption.textContent = label;
    item.append(img, caption, removeButton(label, onRemove));
    return item;
  }

  function render() {
    const area = byId('modal-attach');
    const list = byId('modal-attach-list');
    if (!area || !list) return;
    area.classList.toggle('hidden', !session);
    if (!session) {
      list.replaceChildren();
      list.classList.add('hidden');
      return;
    }
    const current = session;
    const items = [];
    current.existing.forEach((rel) => {
      const src = isInsideFolder(rel) ? fileUrl(joinPath(current.baseDir, rel)) : '';
      items.push(previewItem(src, nameOf(rel), () => {
        current.existing = current.existing.filter((p) => p !== rel);
      }));
    });
    current.pending.forEach((entry, index) => {
      items.push(previewItem(entry.url, '貼り付けた画像 ' + (index + 1), () => {
        URL.revokeObjectURL(entry.url);
        current.pending = current.pending.filter((p) => p !== entry);
      }));
    });
    list.replaceChildren(...items);
    list.classList.toggle('hidden', items.length === 0);
  }

  function freePreviews(s) {
    for (const entry of s.pending) URL.revokeObjectURL(entry.url);
    s.pending = [];
  }

  function begin({ existing, baseDir } = {}) {
    if (session) freePreviews(session);
    session = { existing: nonEmptyStrings(existing), pending: [], baseDir: baseDir == null ? '' : String(baseDir) };
    setMessage('');
    render();
    return session;
  }

  // An old dialog's end must not close the session of a newer one.
  function end(token) {
    if (token != null && token !== session) return;
    if (session) freePreviews(session);
    session = null;
    render();
  }

  function isActive() {
    return session !== null;
  }

  // Adds pasted images in order; answers whether any was taken. A limit met on the way stays
  // said, so the user learns why the rest of the paste is missing.
  function addImages(entries) {
    const s = session;
    if (!s) return false;
    let added = false;
    let limit = '';
    for (const { blob, ext, read } of entries) {
      if (!ext) continue;
      if (s.existing.length + s.pending.length >= MAX_ITEMS) {
        limit = '画像は 20 枚までです';
        break;
      }
      if (blob.size > MAX_BYTES) {
        limit = '20MB を超える画像は貼り付けられません';
        continue;
      }
      s.pending.push({ ext, read, url: URL.createObjectURL(blob) });
      added = true;
    }
    if (limit || added) setMessage(limit);
    if (added) render();
    return added;
  }

  // The web view's paste event never carries the system clipboard's image here, so a paste with
  // nothing else in it asks the shell for the image.
  async function pasteFromShell(s) {

    let bytes = null;
    try {
      bytes = await clipboardReadImage();
    } catch (_) {
      return;
    }
    if (!bytes || !bytes.length || session !== s) return;
    addImages([{ blob: new Blob([bytes], { type: 'image/png' }), ext: 'png', read: async () => bytes }]);
  }

  function onPaste(event) {
    const data = event.clipboardData;
    if (!session || !data) return;
    // A spreadsheet's cells come as text and as a picture: the text is what the user means.
    const text = data.getData('text/plain');
    if (text && text.trim()) return;
    const files = Array.from(data.items || []).filter((item) => item.kind === 'file');
    if (files.length === 0) {
      pasteFromShell(session);
      return;
    }
    const images = files.filter((item) => TYPES[item.type]);
    if (images.length === 0) return;
    event.preventDefault();
    const entries = images.map((item) => {
      const blob = item.getAsFile();
      return { blob, ext: TYPES[item.type], read: async () => new Uint8Array(await blob.arrayBuffer()) };
    });
    addImages(entries.filter((e) => e.blob));
  }

  function bind() {
    const box = byId('modal');
    if (box) box.addEventListener('paste', onPaste);
  }

  async function saveOne(mdPath, entry) {
    const shell = root.tovraShell;
    if (!shell || typeof shell.invoke !== 'function') throw new Error(OUTSIDE_APP);
    const bytes = await entry.read();
    return shell.invoke('save_comment_image', null, {
      rawBody: bytes,
      headers: { 'x-md-path': encodeURIComponent(String(mdPath || '')), 'x-ext': entry.ext },
    });
  }

  // Saves one after another in paste order; images saved before a failure stay on disk.
  async function commit(mdPath) {
    const s = session;
    if (!s) return [];
    const kept = s.existing.slice();
    const pending = s.pending.slice();
    const saved = [];
    for (const entry of pending) saved.push(await saveOne(mdPath, entry));
    return kept.concat(saved);
  }

  function thumbButton(rel, baseDir, opts) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'cc-image';
    button.setAttribute('data-cc-action', 'noop');
    const name = nameOf(rel);
    const missing = () => {
      button.classList.add('missing');
      button.title = '画像が見つかりません: ' + rel;
    };
    button.title = name + ' を開く';
    const img = document.createElement('img');
    img.loading = 'lazy';
    img.alt = name;
    button.appendChild(img);
    if (!isInsideFolder(rel)) {
      missing();
      return button;
    }
    const abs = joinPath(baseDir, rel);
    img.addEventListener('error', missing);
    img.src = fileUrl(abs);
    button.addEventListener('click', (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (!button.classList.contains('missing') && opts && typeof opts.onOpen === 'function') opts.onOpen(abs);
    });
    return button;
  }

  function thumbs(paths, baseDir, opts = {}) {
    const list = nonEmptyStrings(paths);
    if (list.length === 0) return null;
    const row = document.createElement('div');
    row.className = 'cc-images';
    for (const rel of list) row.appendChild(thumbButton(rel, baseDir, opts));
    return row;
  }

  const TovraAttach = Object.freeze({
    begin, end, commit, thumbs, bind, isActive, joinPath, isInsideFolder, MAX_ITEMS, MAX_BYTES,
  });
  root.TovraAttach = TovraAttach;
  if (typeof module === 'object' && module.exports) module.exports = TovraAttach;
})(typeof window !== 'undefined' ? window : globalThis);
