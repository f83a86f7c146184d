// TovraSanitize: every piece of Markdown the page renders passes through here before it reaches the
// DOM. Documents come from anywhere, so the allow-lists are fixed and short; local image and link
// paths survive because the page shows them through its own local-file protocol afterwards.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const ALLOWED_TAGS = Object.freeze([
    'a', 'p', 'br', 'hr', 'blockquote', 'pre', 'code', 'span', 'div', 'em', 'strong', 'b', 'i', 'u',
    'del', 's', 'strike', 'sub', 'sup', 'mark', 'ins', 'kbd', 'samp', 'var', 'abbr', 'cite', 'q',
    'small', 'wbr', 'dl', 'dt', 'dd', 'ul', 'ol', 'li', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'th',
    'td', 'caption', 'colgroup', 'col', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'img', 'picture', 'source',
    'figure', 'figcaption', 'input', 'details', 'summary', 'style',
  ]);

  const ALLOWED_ATTR = Object.freeze([
    'href', 'src', 'srcset', 'sizes', 'alt', 'title', 'target', 'rel', 'class', 'id', 'name', 'role',
    'lang', 'dir', 'tabindex', 'start', 'reversed', 'type', 'checked', 'disabled', 'value', 'colspan',
    'rowspan', 'span', 'scope', 'headers', 'align', 'valign', 'width', 'height', 'cite', 'datetime',
    'open', 'style',
  ]);

  const CONFIG = Object.freeze({
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: true, // comment marks carry data-cid and data-num
    ALLOW_ARIA_ATTR: true,
    SANITIZE_DOM: true,
    // A document's ids and names get a prefix of their own: an id such as "status-info" or
    // "find-input" would otherwise take over the program's element of that id.
    SANITIZE_NAMED_PROPS: true,
    USE_PROFILES: false,
    RETURN_DOM: false,
    RETURN_DOM_FRAGMENT: false,
    WHOLE_DOCUMENT: false,
    // Without it a document that begins with a <style> block loses it: the parser puts a leading
    // style into the head, which the sanitiser does not return.
    FORCE_BODY: true,
  });

  // The assistant's answers need no pictures, styling or form state, and nothing that could pose
  // as the program's own elements.
  const STRICT_DROPPED_TAGS = ['style', 'img', 'picture', 'source', 'input'];
  const STRICT_DROPPED_ATTR = ['style', 'class', 'id', 'name', 'src', 'srcset', 'sizes', 'type', 'checked',
    'disabled', 'value'];

  const STRICT_CONFIG = Object.freeze(Object.assign({}, CONFIG, {
    ALLOWED_TAGS: Object.freeze(ALLOWED_TAGS.filter((t) => !STRICT_DROPPED_TAGS.includes(t))),
    ALLOWED_ATTR: Object.freeze(ALLOWED_ATTR.filter((a) => !STRICT_DROPPED_ATTR.includes(a))),
    ALLOW_DATA_ATTR: false,
  }));

  const PATH_ATTRS = ['href', 'src', 'xlink:href'];
  const DRIVE_PATH = /^[A-Za-z]:[\\/]/;
  const UNC_PATH = /^\\\\/;
  // A local file's address; links and images resolve it to a path of their own afterwards.
  const FILE_URL = /^file:/i;

  function dropNonCheckboxInput(node, data) {
    if (node.nodeType !== 1 || data.tagName !== 'input') return;
    const type = (node.getAttribute('type') || '').toLowerCase();
    if (type !== 'checkbox' && node.parentNode) node.parentNode.removeChild(node);
  }

  // DOMPurify reads "C:\..." as an unknown one-letter scheme and drops it. A one-letter scheme, or
  // none at all in a UNC path, can never spell a script or data URL, so these are safe to keep.
  function keepLocalPaths(node, data) {
    if (!PATH_ATTRS.includes(data.attrName)) return;
    const value = String(data.attrValue);
    if (DRIVE_PATH.test(value) || UNC_PATH.test(value) || FILE_URL.test(value)) data.forceKeepAttr = true;
  }

  // Only a code block's language: highlighting reads it from the class, which the strict list
  // otherwise drops, and a name of this form cannot pose as one of the program's own classes.
  const CODE_LANGUAGE = /^language-[A-Za-z0-9_+#.-]{1,40}$/;

  // An answer's links keep their drive paths and file: addresses too (a file link opens a tab),
  // only on the attributes the strict list allows; a code block keeps its language.
  function keepAnswerAttributes(node, data) {
    const value = String(data.attrValue);
    if (data.attrName === 'class') {
      if (node.nodeName === 'CODE' && CODE_LANGUAGE.test(value)) data.forceKeepAttr = true;
      return;
    }
    if (!PATH_ATTRS.includes(data.attrName)) return;
    if (STRICT_CONFIG.ALLOWED_ATTR.includes(data.attrName) && (DRIVE_PATH.test(value) || FILE_URL.test(value))) {
      data.forceKeepAttr = true;
    }
  }

  // DOMPurify reads a configuration passed with a call anew on every call, up to a sixth of the
  // time an answer of a few kilobytes takes. So each configuration gets an instance of its own,
  // made over this page's window, that reads it once; the hooks belong to that instance, so nothing
  // one kind of call sets can reach a call of the other kind.
  const PREPARATIONS = {
    clean: { config: CONFIG, hooks: { uponSanitizeElement: dropNonCheckboxInput, uponSanitizeAttribute: keepLocalPaths } },
    // No form part passes the strict list, so its element hook would have nothing to drop, and
    // with any element hook DOMPurify copies the list of tags for every call.
    strict: { config: STRICT_CONFIG, hooks: { uponSanitizeAttribute: keepAnswerAttributes } },
  };
  let prepared = null; // { library, clean, strict } for the DOMPurify global they were made from

  function prepare(library, { config, hooks }) {
    const instance = library(root);
    if (!instance || instance.isSupported !== true) return null;
    instance.setConfig(config);
    for (const [entryPoint, hook] of Object.entries(hooks)) instance.addHook(entryPoint, hook);
    return instance;
  }

  // A DOMPurify without a usable DOM answers its input unchanged, so it counts as absent.
  function purifiers() {
    const library = root.DOMPurify;
    if (typeof library !== 'function' || library.isSupported !== true) return null;
    if (!prepared || prepared.library !== library) {
      const clean = prepare(library, PREPARATIONS.clean);
      const strict = clean && prepare(library, PREPARATIONS.strict);
      prepared = { library, clean, strict };
    }
    return prepared.strict ? prepared : null;
  }

  function asText(html) {
    return html == null ? '' : String(html);
  }

  function escapeMarkup(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  function sanitizeWith(kind, html) {
    const text = asText(html);
    const purify = purifiers();
    if (!purify) return escapeMarkup(text);
    return String(purify[kind].sanitize(text));
  }

  function clean(html) {
    return sanitizeWith('clean', html);
  }

  function cleanStrict(html) {
    return sanitizeWith('strict', html);
  }

  const HTML_NS = 'http://www.w3.org/1999/xhtml';
  const KEPT_TAGS = new Set(ALLOWED_TAGS);

  // Whether clean() of the markup that parsed as `holder`'s children would give the same texts:
  // it keeps every element (an allowed one, an input only as a checkbox, a style sheet without
  // markup in it) and nothing else stands between texts. Only its attributes would change.
  function keepsTexts(holder) {
    const doc = holder.ownerDocument;
    const walker = doc.createTreeWalker(holder, 0xffffffff);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === 3) continue;
      if (node.nodeType !== 1 || node.namespaceURI !== HTML_NS || !KEPT_TAGS.has(node.localName)) return false;
      if (node.localName === 'input' && (node.getAttribute('type') || '').toLowerCase() !== 'checkbox') return false;
      if (node.localName === 'style' && node.textContent.includes('<')) return false;
    }
    return true;
  }

  // What the sanitiser puts before every id and name a document gives.
  const DOCUMENT_ID_PREFIX = 'user-content-';

  // The element in a rendered body that a document's "#id" link means: the one the document gave that
  // id (or, for an old-style anchor, that name), else one the program made there with that exact id.
  function documentTarget(container, id) {
    if (!container || !id) return null;
    const wanted = DOCUMENT_ID_PREFIX + id;
    let exact = null;
    for (const element of container.querySelectorAll('[id], a[name]')) {
      if (element.id === wanted || (element.tagName === 'A' && element.getAttribute('name') === wanted)) return element;
      if (!exact && element.id === id) exact = element;
    }
    return exact;
  }

  const TovraSanitize = {
    clean, cleanStrict, keepsTexts, documentTarget, DOCUMENT_ID_PREFIX, CONFIG, STRICT_CONFIG, ALLOWED_TAGS, ALLOWED_ATTR,
  };

  root.TovraSanitize = TovraSanitize;
  if (typeof module === 'object' && module.exports) module.exports = TovraSanitize;
})(typeof window !== 'undefined' ? window : globalThis);
