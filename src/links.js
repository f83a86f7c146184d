// TovraLinks: what a link or image source in a document names on this computer. Pure: the folder a
// relative link starts from is the caller's to give (the active tab's folder, else the sidebar's root).
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const FILE_URL = /^file:/i;

  function paths() {
    if (root.TovraPaths) return root.TovraPaths;
    return typeof require === 'function' ? require('./paths.js') : null;
  }

  // File names may hold a literal "%"; such a name must still resolve rather than fail.
  function safeDecodeURIComponent(s) {
    try {
      return decodeURIComponent(s);
    } catch (_) {
      return s;
    }
  }

  // The absolute local path that `href` names, or null. A fragment is dropped (the file opens at
  // its top); a query stays, because "?" is an ordinary character in a file name.
  function resolveLink(href, baseDir) {
    if (typeof href !== 'string' || href === '') return null;
    const P = paths();
    if (FILE_URL.test(href)) {
      try {
        return P.fromFileUrl(href);
      } catch (_) {
        return null;
      }
    }
    const hash = href.indexOf('#');
    const target = safeDecodeURIComponent(hash < 0 ? href : href.slice(0, hash));
    return P.resolveLocal(baseDir, target);
  }

  const TovraLinks = { safeDecodeURIComponent, resolveLink };

  root.TovraLinks = TovraLinks;
  if (typeof module === 'object' && module.exports) module.exports = TovraLinks;
})(typeof window !== 'undefined' ? window : globalThis);
