// TovraChangeNotes: finding the change notes written beside a file, and the pure steps around them.
// A file's notes are "<stem>_変更点.md" or "<name>.changes.md" next to it, else its own section of
// the folder-wide "変更点.md". The file system is the caller's to give (`stat`, `read`), so the
// lookup runs the same under node as in the page.
/* global module, require -- when loaded under node */
(function (root) {
  'use strict';

  const FOLDER_NOTES_NAME = '変更点.md';
  // "#" to "####" and white space: deeper headings are part of a section, never its start.
  const SECTION_HEADING = /^(#{1,4})[ \t]+(.*)$/;

  function paths() {
    if (root.TovraPaths) return root.TovraPaths;
    return typeof require === 'function' ? require('./paths.js') : null;
  }

  function comments() {
    if (root.TovraComments) return root.TovraComments;
    return typeof require === 'function' ? require('./comments.js') : null;
  }

  function stemOf(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  // The per-file names in the order they are tried, and the folder-wide file.
  function candidates(path) {
    const P = paths();
    const dir = P.parentDir(path);
    const name = P.basename(path);
    return {
      perFile: [P.join(dir, stemOf(name) + '_変更点.md'), P.join(dir, name + '.changes.md')],
      folderWide: P.join(dir, FOLDER_NOTES_NAME),
    };
  }

  // Line starts and ends of the text, keeping each line's own break (CRLF stays CRLF in the slice).
  function linesOf(text) {
    const lines = [];
    const pattern = /\r\n|\n|\r/g;
    let start = 0;
    let m;
    while ((m = pattern.exec(text)) !== null) {
      lines.push({ text: text.slice(start, m.index), start, end: m.index + m[0].length });
      start = m.index + m[0].length;
    }
    if (start < text.length) lines.push({ text: text.slice(start), start, end: text.length });
    return lines;
  }

  // What a name is made of, by kind: a name stands as a whole word where the characters on either
  // side are not of the kind of its own first and last characters (Japanese runs straight into
  // the words around it: "設計.mdの変更" names "設計.md", "基本設計.md" does not).
  function kindOf(ch) {
    if (!ch) return '';
    if (/[\p{Script=Latin}\p{Nd}_]/u.test(ch)) return 'latin';
    if (/\p{Script=Han}/u.test(ch)) return 'han';
    if (/[\p{Script=Hiragana}\p{Script=Katakana}ー]/u.test(ch)) return 'kana';
    return /[\p{L}\p{N}]/u.test(ch) ? 'letter' : '';
  }

  // Whether `name` stands in `text` as a whole word: "a.md" not inside "alpha.md", "v1" not in
  // "v10" nor in "v1.1", and "-" or "." with more of a name after it continues the name.
  function namesAsWord(text, name) {
    const first = kindOf(name[0]);
    const last = kindOf(name[name.length - 1]);
    for (let at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
      const before = text[at - 1] || '';
      const after = text[at + name.length] || '';
      const joinedBefore = (before === '.' || before === '-') && kindOf(text[at - 2] || '');
      const joinedAfter = (after === '.' || after === '-') && kindOf(text[at + name.length + 1] || '');
      if (first && kindOf(before) === first) continue;
      if (last && kindOf(after) === last) continue;
      if (!joinedBefore && !joinedAfter) return true;
    }
    return false;
  }

  // The section about the file: from the first heading of level 1 to 4 naming the file as a whole
  // word (or, when none does, its stem) to the next heading that is not deeper; trimmed. Null when
  // no heading names it.
  function sectionAbout(text, fileName) {
    const source = String(text == null ? '' : text);
    const lines = linesOf(source);
    const headings = [];
    for (let i = 0; i < lines.length; i++) {
      const m = SECTION_HEADING.exec(lines[i].text);
      if (m) headings.push({ line: i, level: m[1].length, title: m[2] });
    }
    const stem = stemOf(fileName);
    const naming = (name) => headings.findIndex((h) => name && namesAsWord(h.title, name));
    let from = naming(fileName);
    if (from < 0 && stem !== fileName) from = naming(stem);
    if (from < 0) return null;
    const start = headings[from];
    const next = headings.slice(from + 1).find((h) => h.level <= start.level);
    return source.slice(lines[start.line].start, next ? lines[next.line].start : source.length).trim();
  }

  async function existingFile(stat, path) {
    try {
      const info = await stat(path);
      return Boolean(info && info.exists && !info.is_dir);
    } catch (_) {
      return false;
    }
  }

  async function readOrNull(read, path) {
    try {
      const text = await read(path);
      return typeof text === 'string' ? text : null;
    } catch (_) {
      return null;
    }
  }

  // The shown notes of a file: {source, text, fullText, section}, or null. A name that is a folder,
  // or a file that cannot be read (a pipe, text that is not UTF-8), counts as absent.
  async function lookup(path, { stat, read }) {
    if (!path) return null;
    const names = candidates(path);
    for (const source of names.perFile) {
      if (!(await existingFile(stat, source))) continue;
      const fullText = await readOrNull(read, source);
      if (fullText !== null) return { source, text: fullText, fullText, section: false };
    }
    if (!(await existingFile(stat, names.folderWide))) return null;
    const fullText = await readOrNull(read, names.folderWide);
    if (fullText === null) return null;
    const text = sectionAbout(fullText, paths().basename(path));
    return text === null ? null : { source: names.folderWide, text, fullText, section: true };
  }

  function cleanBody(text) {
    const C = comments();
    return C.stripMarkers(C.parseDocument(text).body);
  }

  function quoteSearch() {
    if (root.TovraQuoteSearch) return root.TovraQuoteSearch;
    return typeof require === 'function' ? require('./quote-search.js') : null;
  }

  // A quote chosen inside a section is counted among the whole file's occurrences: the ones that
  // stand before the section are added to those before the selection inside it.
  function occurrenceInFile(notes, quote, occurrenceInShown) {
    if (!notes.section || !quote) return occurrenceInShown;
    const whole = cleanBody(notes.fullText);
    const own = cleanBody(notes.text).trim();
    const at = own ? whole.indexOf(own) : -1;
    return at > 0 ? occurrenceInShown + quoteSearch().count(whole.slice(0, at), quote) : occurrenceInShown;
  }

  const TovraChangeNotes = Object.freeze({ candidates, sectionAbout, lookup, occurrenceInFile, stemOf });

  root.TovraChangeNotes = TovraChangeNotes;
  if (typeof module === 'object' && module.exports) module.exports = TovraChangeNotes;
})(typeof window !== 'undefined' ? window : globalThis);
