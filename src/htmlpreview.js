// TovraHtmlPreview: an HTML file shown as a static preview in a frame whose scripts never run. The
// file is fetched as stored on disk, prepared (its base fixed, refreshes removed, links marked) and
// handed to the frame as its document; every link click is routed by the page: anchors inside the
// preview, web links to the browser, local files into tabs. The pure steps (resolveHref, toFileUrl,
// decodeHtml) also load under node.
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const CONTROL_CHAR = /[\x00-\x1f\x7f]/;
  const DRIVE_PATH = /^[A-Za-z]:[\\/]/;
  const UNC_PATH = /^\\\\[^\\]/;
  const ENCODED_SEPARATOR = /%(?:5c|2f)/gi;
  const LONE_PERCENT = /%(?![0-9A-Fa-f]{2})/g;
  const XLINK_NS = 'http://www.w3.org/1999/xlink';
  const META_SCAN_BYTES = 1024;
  const META_CHARSET = /<meta\b[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9._:-]+)/i;
  const PLACEHOLDER = '<!doctype html><html><body style="font:13px sans-serif;color:#6e7681;padding:16px">' +
    'HTMLを読み込み中…</body></html>';
  // Where a link of a prepared document points: an address of the file server that never names a
  // file (the server refuses it), so that a click the frame follows by itself reaches the shell's
  // navigation policy, which hands it back to the page as an event.
  const LINK_MARK = 'tovra-link/';

  const MSG = {
    badLink: 'リンクの形式が不正です',
    credentials: '認証情報を含むリンクは開けません',
    unsupported: 'この形式のリンクはプレビューから開けません',
    badBase: 'HTMLの基準URLが不正です',
    loading: 'リンク先のページを読み込み中です',
    noAnchor: 'ページ内のリンク先が見つかりません',
    linkFailed: 'リンクを開けませんでした: ',
    showFailed: 'HTMLを表示できませんでした: ',
  };

  function paths() {
    if (root.TovraPaths) return root.TovraPaths;
    return typeof require === 'function' ? require('./paths.js') : null;
  }

  function safeDecode(text) {
    const links = root.TovraLinks || (typeof require === 'function' ? require('./links.js') : null);
    return links.safeDecodeURIComponent(text);
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  function toFileUrl(path) {
    return paths().toFileUrl(path).href;
  }

  // The shell's address prefix of local files ("http://127.0.0.1:PORT/TOKEN/"), or '' without a shell.
  function shellFilePrefix() {
    const shell = root.tovraShell;
    return shell && typeof shell.convertFileSrc === 'function' ? shell.convertFileSrc('') : '';
  }

  // ---- resolving a link

  // A local-file address back to the file URL of its path, keeping the fragment. An address of the
  // file server that does not carry the token is no file of ours and is refused, never sent on.
  function fileUrlFromWebForm(url, prefix) {
    const path = url.href.slice(prefix.length).split(/[?#]/)[0];
    let decoded;
    try {
      decoded = decodeURIComponent(path);
    } catch (_) {
      throw new Error(MSG.badLink);
    }
    if (CONTROL_CHAR.test(decoded) || !decoded.startsWith('/')) throw new Error(MSG.unsupported);
    return new URL(toFileUrl(decoded) + url.hash);
  }

  function isServerAddress(url, prefix) {
    if (!prefix) return false;
    try {
      return url.origin === new URL(prefix).origin;
    } catch (_) {
      return false;
    }
  }

  function absoluteTarget(text, baseHref, prefix) {
    if (DRIVE_PATH.test(text) || UNC_PATH.test(text)) {
      const cut = text.search(/[?#]/);
      const pathPart = cut < 0 ? text : text.slice(0, cut);
      return new URL(toFileUrl(safeDecode(pathPart)) + (cut < 0 ? '' : text.slice(cut)));
    }
    let url;
    try {
      url = new URL(text.replace(/\\/g, '/'), baseHref);
    } catch (_) {
      throw new Error(MSG.badLink);
    }
    if (isServerAddress(url, prefix)) {
      if (!url.href.startsWith(prefix)) throw new Error(MSG.unsupported);
      return fileUrlFromWebForm(url, prefix);
    }
    return url;
  }

  // Where `href` of the previewed file `sourcePath` leads, its document's base being `baseHref`:
  // {kind: 'none'}, {kind: 'anchor', hash}, {kind: 'external', url} or {kind: 'local', path, hash}.
  // Throws an Error with the message to show when the link cannot be followed.
  function resolveHref(href, sourcePath, baseHref, filePrefix) {
    if (typeof href !== 'string' || CONTROL_CHAR.test(href)) throw new Error(MSG.badLink);
    const text = href.trim();
    if (text === '') return { kind: 'none' };
    if (text.startsWith('#')) return { kind: 'anchor', hash: text };
    const prefix = filePrefix === undefined ? shellFilePrefix() : filePrefix;
    const url = absoluteTarget(text, baseHref || toFileUrl(sourcePath), prefix);
    if (url.protocol === 'file:') {
      let path;
      try {
        // A "%" that starts no escape is a name character ("50%.html"), as the engine reads it.
        path = paths().fromFileUrl(url.href.replace(LONE_PERCENT, '%25'));
      } catch (error) {
        throw new Error(MSG.badLink);
      }
      if (paths().pathKey(path) === paths().pathKey(sourcePath)) return { kind: 'anchor', hash: url.hash };
      return { kind: 'local', path, hash: url.hash };
    }
    if (url.protocol === 'http:' || url.protocol === 'https:' || url.protocol === 'mailto:') {
      if (url.username || url.password) throw new Error(MSG.credentials);
      return { kind: 'external', url: url.href };
    }
    throw new Error(MSG.unsupported);
  }

  // ---- decoding the file's bytes

  function decoderFor(label) {
    if (!label) return null;
    try {
      return new TextDecoder(label.trim().toLowerCase());
    } catch (_) {
      return null;
    }
  }

  function charsetOfContentType(contentType) {
    const match = /;\s*charset\s*=\s*["']?([^;"'\s]+)/i.exec(String(contentType || ''));
    return match ? match[1] : null;
  }

  function charsetOfMeta(bytes) {
    const head = new TextDecoder('windows-1252').decode(bytes.subarray(0, META_SCAN_BYTES));
    const match = META_CHARSET.exec(head);
    return match ? match[1] : null;
  }

  // A byte-order mark first, then the response's charset, then a meta declaration in the first
  // 1,024 bytes, else UTF-8.
  function decodeHtml(buffer, contentType) {
    const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
    if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes);
    if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes);
    if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return new TextDecoder('utf-8').decode(bytes);
    const decoder = decoderFor(charsetOfContentType(contentType)) || decoderFor(charsetOfMeta(bytes)) ||
      new TextDecoder('utf-8');
    return decoder.decode(bytes);
  }

  // ---- preparing the document

  function linkElements(doc) {
    const links = [...doc.querySelectorAll('a[href], area[href]')];
    for (const a of doc.getElementsByTagNameNS('http://www.w3.org/2000/svg', 'a')) {
      if (!links.includes(a) && a.hasAttributeNS(XLINK_NS, 'href')) links.push(a);
    }
    return links;
  }

  function linkHref(link) {
    return link.getAttribute('href') ?? link.getAttributeNS(XLINK_NS, 'href') ?? '';
  }

  function logicalBase(doc, fileUrl) {
    const base = doc.querySelector('base[href]');
    if (!base) return fileUrl;
    let url;
    try {
      url = new URL(base.getAttribute('href'), fileUrl);
    } catch (_) {
      throw new Error(MSG.badBase);
    }
    if (!['file:', 'http:', 'https:'].includes(url.protocol)) throw new Error(MSG.badBase);
    return url.href;
  }

  // On Windows the local-file address encodes the separators of a path, which would leave relative
  // addresses nothing to resolve against; a POSIX path keeps its backslashes, which are name characters.
  function baseElementHref(base, assetUrl) {
    if (!base.startsWith('file:')) return base;
    const path = paths().fromFileUrl(base);
    const href = assetUrl(path);
    return /^[A-Za-z]:|^\\\\/.test(path) ? href.replace(ENCODED_SEPARATOR, '/') : href;
  }

  // Each link keeps its written target beside a marked address that names the frame's controller,
  // the revision and the link. Targets are dropped: a frame without pop-ups would follow none.
  function markLinks(doc, mark) {
    linkElements(doc).forEach((link, index) => {
      link.setAttribute('data-tovra-href', linkHref(link));
      link.setAttribute('data-tovra-link', String(index));
      link.removeAttribute('target');
      if (link.hasAttributeNS(XLINK_NS, 'href')) link.setAttributeNS(XLINK_NS, 'xlink:href', mark + index);
      if (link.hasAttribute('href') || !link.hasAttributeNS(XLINK_NS, 'href')) link.setAttribute('href', mark + index);
    });
  }

  // {html, base}: the document as the frame gets it and its logical base.
  function prepareDocument(text, { path, revision, assetUrl, linkMark }) {
    const fileUrl = toFileUrl(path);
    const doc = new root.DOMParser().parseFromString(text, 'text/html');
    const base = logicalBase(doc, fileUrl);
    for (const old of doc.querySelectorAll('base')) old.remove();
    for (const meta of doc.querySelectorAll('meta[http-equiv]')) {
      if (meta.getAttribute('http-equiv').trim().toLowerCase() === 'refresh') meta.remove();
    }
    const baseElement = doc.createElement('base');
    baseElement.setAttribute('href', baseElementHref(base, assetUrl));
    doc.head.prepend(baseElement);
    if (linkMark) markLinks(doc, linkMark);
    doc.documentElement.setAttribute('data-tovra-preview', String(revision));
    return { html: '<!doctype html>\n' + doc.documentElement.outerHTML, base };
  }

  // ---- controllers

  const controllers = new WeakMap();
  const mounted = new Set();
  let controllerCount = 0;

  function markPrefix(ctrl) {
    const prefix = shellFilePrefix();
    return prefix ? prefix + LINK_MARK + ctrl.id + '/' + ctrl.revision + '/' : null;
  }

  function frameDocument(ctrl) {
    try {
      return ctrl.frame.contentDocument;
    } catch (_) {
      return null;
    }
  }

  function report(ctrl, message) {
    if (typeof ctrl.options.onError === 'function') ctrl.options.onError(message);
  }

  function currentDocument(ctrl) {
    const doc = frameDocument(ctrl);
    const root = doc && doc.documentElement;
    return root && root.getAttribute('data-tovra-preview') === String(ctrl.revision) ? doc : null;
  }

  function jumpInFrame(ctrl, hash) {
    const doc = ctrl.ready ? currentDocument(ctrl) : null;
    if (!doc) throw new Error(MSG.loading);
    const id = safeDecode(String(hash || '').replace(/^#/, ''));
    const target = id ? doc.getElementById(id) || doc.getElementsByName(id)[0] : doc.body;
    if (!target) throw new Error(MSG.noAnchor);
    for (let node = target.parentElement; node; node = node.parentElement) {
      if (node.tagName === 'DETAILS') node.open = true;
    }
    try {
      ctrl.frame.contentWindow.location.hash = id;
    } catch (_) {
      // The jump below does not depend on it.
    }
    target.scrollIntoView({ block: 'start', behavior: 'instant' });
  }

  async function followTarget(ctrl, target, newWindow) {
    if (target.kind === 'none') return;
    if (target.kind === 'anchor') jumpInFrame(ctrl, target.hash);
    else if (target.kind === 'external') await ctrl.options.openExternal(target.url);
    else await ctrl.options.openLocal(target, newWindow);
  }

  async function followLink(ctrl, link, newWindow) {
    try {
      const href = link.hasAttribute('data-tovra-href') ? link.getAttribute('data-tovra-href') : linkHref(link);
      await followTarget(ctrl, resolveHref(href, ctrl.path, ctrl.base), newWindow);
    } catch (error) {
      report(ctrl, MSG.linkFailed + messageOf(error));
    }
  }

  function closestLink(node) {
    for (let el = node && node.nodeType === 1 ? node : node && node.parentElement; el; el = el.parentElement) {
      const name = el.localName;
      if ((name === 'a' || name === 'area') && el.hasAttribute('href')) return el;
      if (name === 'a' && el.hasAttributeNS(XLINK_NS, 'href')) return el;
    }
    return null;
  }

  function onFrameClick(ctrl, event) {
    if (event.button !== 0 && event.button !== 1) return;
    const link = closestLink(event.target);
    if (!link) return;
    event.preventDefault();
    if (!event.isTrusted) return;
    followLink(ctrl, link, event.ctrlKey || event.metaKey);
  }

  function bindClicks(ctrl, doc) {
    const onClick = (event) => onFrameClick(ctrl, event);
    doc.addEventListener('click', onClick, true);
    doc.addEventListener('auxclick', onClick, true);
    ctrl.unbind = () => {
      doc.removeEventListener('click', onClick, true);
      doc.removeEventListener('auxclick', onClick, true);
    };
  }

  function unbindClicks(ctrl) {
    if (ctrl.unbind) ctrl.unbind();
    ctrl.unbind = null;
  }

  function onFrameLoad(ctrl) {
    const doc = currentDocument(ctrl);
    if (!doc) return;
    try {
      unbindClicks(ctrl);
      bindClicks(ctrl, doc);
      ctrl.ready = true;
      const pending = ctrl.pendingAnchor;
      ctrl.pendingAnchor = null;
      if (pending != null) jumpInFrame(ctrl, pending);
    } catch (error) {
      report(ctrl, messageOf(error));
    }
  }

  async function load(ctrl) {
    ctrl.revision += 1;
    if (ctrl.request) ctrl.request.abort();
    const request = new AbortController();
    ctrl.request = request;
    ctrl.ready = false;
    const revision = ctrl.revision;
    const stale = () => revision !== ctrl.revision || request.signal.aborted;
    try {
      const response = await root.fetch(ctrl.options.assetUrl(ctrl.path), { cache: 'no-store', signal: request.signal });
      if (!response.ok) throw new Error('ファイルを読み込めません（HTTP ' + response.status + '）');
      const bytes = await response.arrayBuffer();
      if (stale()) return;
      const prepared = prepareDocument(decodeHtml(bytes, response.headers.get('content-type')), {
        path: ctrl.path, revision, assetUrl: ctrl.options.assetUrl, linkMark: markPrefix(ctrl),
      });
      if (stale()) return;
      unbindClicks(ctrl);
      ctrl.base = prepared.base;
      ctrl.frame.srcdoc = prepared.html;
    } catch (error) {
      if (stale() || (error && error.name === 'AbortError')) return;
      report(ctrl, MSG.showFailed + messageOf(error));
    } finally {
      if (ctrl.request === request) ctrl.request = null;
    }
  }

  function mount(frame, options = {}) {
    if (controllers.has(frame)) dispose(frame);
    controllerCount += 1;
    const ctrl = {
      id: controllerCount,
      frame,
      path: options.path,
      options,
      revision: 0,
      request: null,
      base: null,
      pendingAnchor: null,
      ready: false,
      content: options.content,
      unbind: null,
    };
    ctrl.onLoad = () => onFrameLoad(ctrl);
    frame.setAttribute('sandbox', 'allow-same-origin');
    frame.srcdoc = PLACEHOLDER;
    frame.addEventListener('load', ctrl.onLoad);
    controllers.set(frame, ctrl);
    mounted.add(ctrl);
    return load(ctrl);
  }

  function update(frame, content, path) {
    const ctrl = controllers.get(frame);
    if (!ctrl) return undefined;
    if (path != null && paths().pathKey(path) !== paths().pathKey(ctrl.path)) {
      return mount(frame, Object.assign({}, ctrl.options, { path, content }));
    }
    if (content === ctrl.content) return undefined;
    ctrl.content = content;
    return load(ctrl);
  }

  function reload(frame) {
    const ctrl = controllers.get(frame);
    return ctrl ? load(ctrl) : undefined;
  }

  function dispose(frame) {
    const ctrl = controllers.get(frame);
    if (!ctrl) return;
    ctrl.revision += 1;
    if (ctrl.request) ctrl.request.abort();
    unbindClicks(ctrl);
    frame.removeEventListener('load', ctrl.onLoad);
    controllers.delete(frame);
    mounted.delete(ctrl);
  }

  function jumpToPath(path, hash) {
    const key = paths().pathKey(paths().fromFileUrl(toFileUrl(path)));
    for (const ctrl of mounted) {
      if (paths().pathKey(ctrl.path) !== key) continue;
      if (ctrl.ready) {
        try {
          jumpInFrame(ctrl, hash);
        } catch (error) {
          report(ctrl, MSG.linkFailed + messageOf(error));
        }
      } else {
        ctrl.pendingAnchor = hash;
      }
    }
  }

  // ---- link clicks that the shell hands over

  // {ctrl, link} for a marked address of a mounted preview's current document, else null.
  function markedLink(url) {
    const prefix = shellFilePrefix();
    if (!prefix || !url.startsWith(prefix + LINK_MARK)) return null;
    const [id, revision, index] = url.slice((prefix + LINK_MARK).length).split(/[/?#]/);
    for (const ctrl of mounted) {
      if (String(ctrl.id) !== id || String(ctrl.revision) !== revision) continue;
      const doc = currentDocument(ctrl);
      const link = doc && doc.querySelector('[data-tovra-link="' + Number(index) + '"]');
      return link ? { ctrl, link } : null;
    }
    return null;
  }

  // A click that the frame followed by itself (the shell's event {url, button, ctrl}). A marked
  // link goes the way a click on it in the preview goes; any other address (a PDF's link, a place
  // the page did not take over) is routed the same way, with a file that a mounted preview shows
  // taken as an anchor in it. `options` are the viewer's own openExternal, openLocal and onError.
  async function followShellLink(payload, options) {
    if (!payload || typeof payload.url !== 'string') return;
    if (payload.button !== 0 && payload.button !== 1 && payload.button !== -1) return;
    const newWindow = Boolean(payload.ctrl);
    const marked = markedLink(payload.url);
    if (marked) {
      await followLink(marked.ctrl, marked.link, newWindow);
      return;
    }
    // A marked address of a document that has gone meanwhile: nothing to follow.
    if (payload.url.startsWith(shellFilePrefix() + LINK_MARK)) return;
    const ctx = { path: '/', options };
    try {
      const target = resolveHref(payload.url, '/', null);
      if (target.kind === 'local' && target.hash && showsPath(target.path)) jumpToPath(target.path, target.hash);
      else if (target.kind === 'external') await options.openExternal(target.url);
      else if (target.kind === 'local') await options.openLocal(target, newWindow);
    } catch (error) {
      report(ctx, MSG.linkFailed + messageOf(error));
    }
  }

  function showsPath(path) {
    const key = paths().pathKey(path);
    for (const ctrl of mounted) if (paths().pathKey(ctrl.path) === key) return true;
    return false;
  }

  const TovraHtmlPreview = Object.freeze({
    mount, update, reload, dispose, jumpToPath, resolveHref, toFileUrl, decodeHtml, prepareDocument,
    followShellLink,
  });

  if (typeof module === 'object' && module && module.exports) module.exports = TovraHtmlPreview;
  else root.TovraHtmlPreview = TovraHtmlPreview;
})(typeof window !== 'undefined' ? window : globalThis);
