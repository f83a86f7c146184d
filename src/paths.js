// TovraPaths: path arithmetic for local paths of Windows and of POSIX systems.
// Documents written on Windows keep their drive and UNC paths meaningful here, so both flavours are
// understood on every platform. A POSIX path treats "\" as an ordinary name character, as Linux does.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const UNC_FROM_BACKSLASH = /^\\[\\/]([^\\/]+)[\\/]([^\\/]+)/;
  // After a leading "/" a backslash belongs to a name, so only forward slashes can spell a UNC path.
  const UNC_FROM_SLASH = /^\/\/([^\\/]+)\/([^\\/]+)/;
  const DRIVE = /^[A-Za-z]:(?=$|[\\/])/;
  const URL_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
  const CONTROL_CHAR = /[\x00-\x1f\x7f]/;
  const DRIVE_IN_URL_PATH = /^\/[A-Za-z]:\//;

  function isText(value) {
    return typeof value === 'string';
  }

  // Splits a path into {windows, separator, root, parts, trailing}; `windowsHint` only decides paths
  // that are neither UNC, drive nor "/"-rooted paths.
  function describe(path, windowsHint) {
    const text = path == null ? '' : String(path);
    const unc = text.startsWith('/') ? UNC_FROM_SLASH.exec(text) : UNC_FROM_BACKSLASH.exec(text);
    const drive = unc ? null : DRIVE.exec(text);
    const windows = Boolean(unc || drive) ||
      (!text.startsWith('/') && (text.includes('\\') || Boolean(windowsHint)));
    const separator = windows ? '\\' : '/';

    let rootText = '';
    let rest = text;
    if (unc) {
      rootText = '\\\\' + unc[1] + '\\' + unc[2];
      rest = text.slice(unc[0].length);
    } else if (drive) {
      rootText = drive[0] + '\\';
      rest = text.slice(drive[0].length);
    } else if (text.startsWith('/')) {
      rootText = '/';
      rest = text.slice(1);
    }

    const splitter = windows ? /[\\/]+/ : /\/+/;
    const parts = [];
    for (const segment of rest.split(splitter)) {
      if (segment === '' || segment === '.') continue;
      if (segment === '..') {
        if (parts.length > 0 && parts[parts.length - 1] !== '..') parts.pop();
        else if (!rootText) parts.push('..');
        continue;
      }
      parts.push(segment);
    }
    const trailing = windows ? /[\\/]$/.test(text) : text.endsWith('/');
    return { windows, separator, root: rootText, parts, trailing };
  }

  function compose(desc) {
    if (desc.parts.length === 0) return desc.root;
    const glue = desc.root && !desc.root.endsWith(desc.separator) ? desc.separator : '';
    return desc.root + glue + desc.parts.join(desc.separator);
  }

  function normalizeDir(path) {
    return compose(describe(path));
  }

  function basename(path) {
    const desc = describe(path);
    return desc.parts.length ? desc.parts[desc.parts.length - 1] : desc.root;
  }

  function parentDir(path) {
    const desc = describe(path);
    return compose({ ...desc, parts: desc.parts.slice(0, -1) });
  }

  function breadcrumbSegments(path) {
    const desc = describe(path);
    const crumbs = [];
    if (desc.root) {
      const isDrive = DRIVE.test(desc.root);
      crumbs.push({ label: isDrive ? desc.root.slice(0, 2) : desc.root, path: desc.root });
    }
    desc.parts.forEach((segment, i) => {
      crumbs.push({ label: segment, path: compose({ ...desc, parts: desc.parts.slice(0, i + 1) }) });
    });
    return crumbs;
  }

  function join(base, name) {
    const nameDesc = describe(name);
    if (nameDesc.root) return compose(nameDesc);
    const baseDesc = describe(base);
    const baseText = compose(baseDesc);
    if (!baseText) return compose(nameDesc);
    // A bare root already ends with its separator; doubling it would turn "/" + "srv/x" into a UNC path.
    const glue = baseText.endsWith(baseDesc.separator) ? '' : baseDesc.separator;
    const nameText = name == null ? '' : String(name);
    return compose(describe(baseText + glue + nameText, baseDesc.windows));
  }

  function resolveLocal(base, localPath) {
    if (!isText(localPath) || localPath === '' || CONTROL_CHAR.test(localPath)) return null;
    if (URL_SCHEME.test(localPath) && !DRIVE.test(localPath)) return null;
    const linkDesc = describe(localPath);
    if (linkDesc.root) return compose(linkDesc);
    if (!isText(base) || CONTROL_CHAR.test(base)) return null;
    const baseDesc = describe(base);
    if (!baseDesc.root) return null;
    if (baseDesc.windows && localPath.startsWith('\\')) return join(baseDesc.root, localPath);
    return join(base, localPath);
  }

  // A backslash for Windows paths, "/" for POSIX ones (where a backslash is a character of a name).
  function separatorOf(path) {
    return describe(path).separator;
  }

  function pathKey(path) {
    const desc = describe(path);
    const composed = compose(desc);
    return desc.windows ? composed.toLowerCase() : composed;
  }

  function toFileUrl(path) {
    if (!isText(path) || CONTROL_CHAR.test(path)) throw new TypeError('ファイルのパスが不正です');
    const desc = describe(path);
    if (!desc.root) throw new TypeError('ファイルの絶対パスが必要です');

    const segments = desc.parts.map(encodeURIComponent);
    let href;
    if (desc.root.startsWith('\\\\')) {
      const [server, share] = desc.root.slice(2).split('\\');
      href = 'file://' + server + '/' + [encodeURIComponent(share), ...segments].join('/');
    } else if (desc.root === '/') {
      href = 'file:///' + segments.join('/');
    } else {
      href = 'file:///' + desc.root.slice(0, 2) + '/' + segments.join('/');
    }
    if (desc.trailing && !href.endsWith('/')) href += '/';
    return new URL(href);
  }

  function parseFileUrl(url) {
    try {
      return new URL(isText(url) ? url : String(url && url.href));
    } catch (_) {
      return null;
    }
  }

  function fromFileUrl(url) {
    const parsed = parseFileUrl(url);
    if (!parsed || parsed.protocol !== 'file:' || parsed.username || parsed.password) {
      throw new TypeError('ローカルファイルのURLが必要です');
    }
    let decoded;
    try {
      decoded = decodeURIComponent(parsed.pathname);
    } catch (_) {
      throw new TypeError('リンクのパスが不正です');
    }
    if (CONTROL_CHAR.test(decoded)) throw new TypeError('リンクのパスが不正です');

    let local;
    if (parsed.hostname && parsed.hostname !== 'localhost') {
      local = '\\\\' + parsed.hostname + decoded.replace(/\//g, '\\');
    } else if (DRIVE_IN_URL_PATH.test(decoded)) {
      local = decoded.slice(1).replace(/\//g, '\\');
    } else {
      local = decoded;
    }
    const desc = describe(local);
    const composed = compose(desc);
    const keepTrailing = decoded.endsWith('/') && !composed.endsWith(desc.separator);
    return keepTrailing ? composed + desc.separator : composed;
  }

  const TovraPaths = {
    normalizeDir,
    basename,
    parentDir,
    breadcrumbSegments,
    join,
    resolveLocal,
    pathKey,
    separatorOf,
    toFileUrl,
    fromFileUrl,
  };

  if (typeof module === 'object' && module && module.exports) module.exports = TovraPaths;
  else root.TovraPaths = TovraPaths;
})(typeof window !== 'undefined' ? window : globalThis);
