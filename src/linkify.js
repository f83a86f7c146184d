// TovraLinkify: clickable links inside comment and reply texts. Those texts are plain text from the
// document's file, so they are never parsed as Markdown or HTML: only web addresses and in-document
// anchors become links, and everything else reaches the page as text nodes.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // "[label](target)" where the target may hold one level of balanced parentheses. The first run
  // is lazy: "[w](https://x/Foo_(bar))" then ends after "(bar)", not at the first ")".
  const MARKDOWN_LINK = /\[([^\]\n]+)\]\(([^)\s]+?(?:\([^)\s]*\)[^)\s]*)*)\)/g;
  const BARE_URL = /https?:\/\/[^\s<>"'「」（）、。【】[\]]+/g;
  const TRAILING_PUNCTUATION = /[.,;:!?)\]}'"]$/;
  const ALLOWED_TARGET = /^(?:https?:\/\/\S+|#[^\s#]+)$/i;
  const SCHEME_ONLY = /^https?:\/\/$/;

  function count(text, ch) {
    let n = 0;
    for (const c of text) if (c === ch) n += 1;
    return n;
  }

  // A closing parenthesis that closes one opened inside the address belongs to it ("…/Foo_(bar)").
  function trimTrailingPunctuation(url) {
    let out = url;
    while (TRAILING_PUNCTUATION.test(out)) {
      if (out.endsWith(')') && count(out, '(') >= count(out, ')')) break;
      out = out.slice(0, -1);
    }
    return out;
  }

  function pushText(pieces, text) {
    if (!text) return;
    const last = pieces[pieces.length - 1];
    if (last && last.type === 'text') last.text += text;
    else pieces.push({ type: 'text', text });
  }

  function splitBareUrls(pieces, text) {
    const re = new RegExp(BARE_URL.source, 'g');
    let at = 0;
    let m;
    while ((m = re.exec(text)) !== null) {
      const url = trimTrailingPunctuation(m[0]);
      re.lastIndex = m.index + url.length;
      // Punctuation can eat everything after the scheme; an address to nowhere stays text.
      if (SCHEME_ONLY.test(url)) continue;
      pushText(pieces, text.slice(at, m.index));
      pieces.push({ type: 'link', text: url, href: url });
      at = m.index + url.length;
    }
    pushText(pieces, text.slice(at));
  }

  function tokens(input) {
    const text = input == null ? '' : String(input);
    const pieces = [];
    const re = new RegExp(MARKDOWN_LINK.source, 'g');
    let at = 0;
    let m;
    while ((m = re.exec(text)) !== null) {
      const [whole, label, target] = m;
      if (!ALLOWED_TARGET.test(target)) continue;
      splitBareUrls(pieces, text.slice(at, m.index));
      pieces.push({ type: 'link', text: label, href: target });
      at = m.index + whole.length;
    }
    const rest = text.slice(at);
    // An address inside a refused link ("[x](javascript:…http://…)") must not turn clickable.
    if (new RegExp(MARKDOWN_LINK.source).test(rest)) pushText(pieces, rest);
    else splitBareUrls(pieces, rest);
    return pieces;
  }

  function linkTitle(href) {
    return href.startsWith('#') ? 'この資料の該当箇所へ移動' : href + ' を開く';
  }

  function fill(el, text, opts) {
    const onOpen = opts && typeof opts.onOpen === 'function' ? opts.onOpen : null;
    const doc = el.ownerDocument;
    while (el.firstChild) el.removeChild(el.firstChild);
    for (const piece of tokens(text)) {
      if (piece.type === 'text') {
        el.appendChild(doc.createTextNode(piece.text));
        continue;
      }
      const a = doc.createElement('a');
      a.className = 'cc-link';
      a.textContent = piece.text;
      a.setAttribute('href', piece.href);
      a.setAttribute('title', linkTitle(piece.href));
      // The comment card treats clicks on its parts as actions; this one is the link's alone.
      a.setAttribute('data-cc-action', 'noop');
      a.addEventListener('click', (e) => {
        e.preventDefault();
        e.stopPropagation();
        if (onOpen) onOpen(piece.href);
      });
      el.appendChild(a);
    }
    return el;
  }

  const TovraLinkify = Object.freeze({ tokens, fill });

  root.TovraLinkify = TovraLinkify;
  if (typeof module === 'object' && module.exports) module.exports = TovraLinkify;
})(typeof window !== 'undefined' ? window : globalThis);
