// TovraTypes: sorts a file into a kind by its extension; the kind picks the viewer, the icon and
// whether the page reads the file as editable text.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const EXTENSIONS_BY_KIND = {
    md: ['md', 'markdown', 'txt', 'text'],
    text: [
      'log', 'json', 'jsonc', 'yaml', 'yml', 'toml', 'ini', 'cfg', 'conf', 'xml', 'css', 'scss', 'less',
      'js', 'mjs', 'cjs', 'ts', 'tsx', 'jsx', 'vue', 'py', 'rs', 'go', 'java', 'kt', 'c', 'h', 'cpp',
      'hpp', 'cc', 'cs', 'rb', 'php', 'sh', 'bash', 'zsh', 'bat', 'cmd', 'ps1', 'psm1', 'sql', 'graphql',
      'r', 'lua', 'swift', 'dart', 'gitignore', 'gitattributes', 'editorconfig', 'env', 'lock',
      'properties', 'gradle', 'makefile', 'dockerfile', 'tf', 'proto', 'diff', 'patch',
    ],
    csv: ['csv', 'tsv'],
    html: ['html', 'htm'],
    // svg is text too, but it is shown as a picture, never edited.
    image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico', 'avif', 'jfif'],
    video: ['mp4', 'webm', 'm4v', 'mov', 'ogv'],
    audio: ['mp3', 'wav', 'ogg', 'oga', 'm4a', 'aac', 'flac', 'opus', 'weba'],
    pdf: ['pdf'],
  };

  const KIND_BY_EXTENSION = new Map();
  for (const [kind, extensions] of Object.entries(EXTENSIONS_BY_KIND)) {
    for (const ext of extensions) KIND_BY_EXTENSION.set(ext, kind);
  }

  const ICONS = {
    md: '\u{1F4C4}',
    text: '\u{1F4DD}',
    csv: '\u{1F4CA}',
    html: '\u{1F310}',
    image: '\u{1F5BC}\u{FE0F}',
    video: '\u{1F3AC}',
    audio: '\u{1F3B5}',
    pdf: '\u{1F4D5}',
    other: '\u{1F4CE}',
    dir: '\u{1F4C1}',
  };

  const TEXT_KINDS = new Set(['md', 'text', 'csv', 'html']);
  const VIEWABLE_KINDS = new Set(Object.keys(EXTENSIONS_BY_KIND));

  // Highlighter language names where they differ from the extension.
  const LANGUAGE_BY_EXTENSION = {
    js: 'javascript', mjs: 'javascript', cjs: 'javascript', jsx: 'javascript',
    ts: 'typescript', tsx: 'typescript',
    py: 'python', rs: 'rust', rb: 'ruby', kt: 'kotlin', cs: 'csharp',
    sh: 'bash', bash: 'bash', zsh: 'bash',
    bat: 'dos', cmd: 'dos', ps1: 'powershell', yml: 'yaml',
    h: 'c', hpp: 'cpp', cc: 'cpp', md: 'markdown', htm: 'html',
  };

  // A name without a dot (Makefile) is its own extension. A dot only in front marks a hidden file,
  // not an extension: .gitignore and .env are named for what they hold, as Makefile is.
  function extOf(path) {
    const text = path == null ? '' : String(path);
    const name = text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
    const dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(dot + 1) : name.slice(dot === 0 ? 1 : 0)).toLowerCase();
  }

  function kindOf(path) {
    return KIND_BY_EXTENSION.get(extOf(path)) || 'other';
  }

  function iconFor(kind) {
    return Object.prototype.hasOwnProperty.call(ICONS, kind) ? ICONS[kind] : ICONS.other;
  }

  function langFor(path) {
    const ext = extOf(path);
    return Object.prototype.hasOwnProperty.call(LANGUAGE_BY_EXTENSION, ext)
      ? LANGUAGE_BY_EXTENSION[ext]
      : ext;
  }

  function isTextKind(kind) {
    return TEXT_KINDS.has(kind);
  }

  function isViewableKind(kind) {
    return VIEWABLE_KINDS.has(kind);
  }

  const TovraTypes = { kindOf, extOf, iconFor, langFor, isTextKind, isViewableKind };

  if (typeof module === 'object' && module && module.exports) module.exports = TovraTypes;
  else root.TovraTypes = TovraTypes;
})(typeof window !== 'undefined' ? window : globalThis);
