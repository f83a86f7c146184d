// TovraAskLinks: the assistant's answers drawn as strictly sanitised Markdown, and where a link in
// one leads. Web and mail links go to the default application, file links open a tab; nothing ever
// navigates the page itself, which would reload the program.
/* global TovraSanitize, invoke, loadFile, setStatus */
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  // A line or line range after a file name: "notes.md:86" or "notes.md:86-155".
  const LINE_SUFFIX = /:\d+(?:-\d+)?$/;
  const WEB_OR_MAIL = /^(https?|mailto):/i;
  const ANY_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
  const DRIVE = /^[A-Za-z]:/;
  // Opening a network path makes the system connect to that host and offer the user's credentials.
  const NETWORK_PATH = /^[\\/]{2}/;
  const LINE_LINK = /\]\(([^()\s]+?):(\d+(?:-\d+)?)\)/g;

  function paths() {
    if (root.TovraPaths) return root.TovraPaths;
    return typeof require === 'function' ? require('./paths.js') : null;
  }

  function decoded(text) {
    const links = root.TovraLinks || (typeof require === 'function' ? require('./links.js') : null);
    return links.safeDecodeURIComponent(text);
  }

  function localTarget(href, baseDir) {
    const P = paths();
    if (/^file:/i.test(href)) return P.fromFileUrl(href);
    const cut = href.search(/[#?]/);
    const local = decoded(cut < 0 ? href : href.slice(0, cut)).replace(LINE_SUFFIX, '');
    if (ANY_SCHEME.test(local) && !DRIVE.test(local)) return null;
    if (NETWORK_PATH.test(local)) return null;
    return P.resolveLocal(baseDir, local);
  }

  function targetOf(href, baseDir) {
    const text = String(href == null ? '' : href).trim();
    if (!text || text.startsWith('#')) return null;
    if (WEB_OR_MAIL.test(text)) return { kind: 'url', url: text };
    let path;
    try {
      path = localTarget(text, baseDir);
    } catch (_) {
      return null;
    }
    if (!path || NETWORK_PATH.test(path)) return null;
    return { kind: 'file', path: path.replace(LINE_SUFFIX, '') };
  }

  // The sanitiser takes "notes.md:86" for an unknown scheme and drops the link, so a line reference
  // becomes an anchor before rendering.
  function prepare(text) {
    return String(text == null ? '' : text).replace(LINE_LINK, (whole, name, lines) => (
      name.includes('://') ? whole : '](' + name + '#L' + lines + ')'
    ));
  }

  function highlight(el) {
    for (const code of el.querySelectorAll('pre > code')) {
      try {
        hljs.highlightElement(code);
      } catch (_) {
        // left as plain text
      }
    }
  }

  // An answer is drawn again each time its conversation is shown again, in the panel or in the
  // window of all conversations, and parsing and sanitising one costs about as much as drawing
  // that window's list of hundreds of rows. So the latest renderings are kept, and a deep copy of
  // one is the same nodes without parsing and sanitising again. Each is copied when rendered, not
  // when asked for again: a reader can change the shown nodes (open a details block).
  const RENDERED_KEPT = 64;
  const rendered = new Map(); // answer text -> a copy of its rendering, latest last

  function render(el, text) {
    const answer = String(text == null ? '' : text);
    const kept = rendered.get(answer);
    if (kept) {
      rendered.delete(answer);
      rendered.set(answer, kept);
      el.replaceChildren(...kept.cloneNode(true).childNodes);
      return;
    }
    el.innerHTML = TovraSanitize.cleanStrict(marked.parse(prepare(answer)));
    highlight(el);
    rendered.set(answer, el.cloneNode(true));
    if (rendered.size > RENDERED_KEPT) rendered.delete(rendered.keys().next().value);
  }

  function messageOf(error) {
    return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  }

  // Answers the target the click led to (or null), so a caller can tell a file from the rest.
  function onClick(event, baseDir) {
    const link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (!link) return null;
    event.preventDefault();
    event.stopPropagation();
    const target = targetOf(link.getAttribute('href'), baseDir);
    if (!target) return null;
    if (target.kind === 'url') {
      Promise.resolve()
        .then(() => invoke('open_url', { url: target.url }))
        .catch((error) => {
          setStatus('リンクを開けませんでした: ' + messageOf(error));
        });
    } else {
      loadFile(target.path, { newTab: true });
    }
    return target;
  }

  const TovraAskLinks = Object.freeze({ targetOf, prepare, render, onClick });

  root.TovraAskLinks = TovraAskLinks;
  if (typeof module === 'object' && module.exports) module.exports = TovraAskLinks;
})(typeof window !== 'undefined' ? window : globalThis);
