'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { SRC_DIR, loadEverywhere } = require('./helpers/load-script');

const T = require(path.join(SRC_DIR, 'filetypes.js'));

// Each kind with its extensions, icon and what the page may do with it.
const KINDS = [
  { kind: 'md', icon: '📄', text: true, viewable: true, exts: 'md markdown txt text' },
  {
    kind: 'text', icon: '📝', text: true, viewable: true,
    exts: 'log json jsonc yaml yml toml ini cfg conf xml css scss less js mjs cjs ts tsx jsx vue py rs ' +
      'go java kt c h cpp hpp cc cs rb php sh bash zsh bat cmd ps1 psm1 sql graphql r lua swift dart ' +
      'gitignore gitattributes editorconfig env lock properties gradle makefile dockerfile tf proto diff patch',
  },
  { kind: 'csv', icon: '📊', text: true, viewable: true, exts: 'csv tsv' },
  { kind: 'html', icon: '🌐', text: true, viewable: true, exts: 'html htm' },
  { kind: 'image', icon: '🖼️', text: false, viewable: true, exts: 'png jpg jpeg gif webp svg bmp ico avif jfif' },
  { kind: 'video', icon: '🎬', text: false, viewable: true, exts: 'mp4 webm m4v mov ogv' },
  { kind: 'audio', icon: '🎵', text: false, viewable: true, exts: 'mp3 wav ogg oga m4a aac flac opus weba' },
  { kind: 'pdf', icon: '📕', text: false, viewable: true, exts: 'pdf' },
  { kind: 'other', icon: '📎', text: false, viewable: false, exts: 'xyz exe docx gz' },
  { kind: 'dir', icon: '📁', text: false, viewable: false, exts: '' },
  { kind: 'unknown-kind', icon: '📎', text: false, viewable: false, exts: '' },
];

test('filetypes.js publishes TovraTypes in the page, in a bare context and as a module', () => {
  const hosts = loadEverywhere('filetypes.js', 'TovraTypes');
  for (const [where, types] of Object.entries(hosts)) {
    assert.equal(types.kindOf('C:\\Docs\\notes.TXT'), 'md', where);
  }
  assert.equal(globalThis.TovraTypes, undefined, 'require() must not leak a global');
});

test('every extension of every kind, in any letter case and either kind of path', () => {
  for (const { kind, exts } of KINDS) {
    for (const ext of exts.split(' ').filter(Boolean)) {
      assert.equal(T.kindOf(`/home/u/file.${ext}`), kind, ext);
      assert.equal(T.kindOf(`C:\\Docs\\FILE.${ext.toUpperCase()}`), kind, ext.toUpperCase());
    }
  }
});

test('icons and text or viewable kinds', () => {
  for (const { kind, icon, text, viewable } of KINDS) {
    assert.deepEqual(
      { kind, icon: T.iconFor(kind), text: T.isTextKind(kind), viewable: T.isViewableKind(kind) },
      { kind, icon, text, viewable },
    );
  }
  assert.equal(T.iconFor(undefined), '📎');
  assert.equal(T.iconFor('toString'), '📎');
});

test('extOf and kindOf take the extension from the last name only', () => {
  const rows = [
    ['README', 'readme', 'other'],
    ['/src/Dockerfile', 'dockerfile', 'text'],
    ['Makefile', 'makefile', 'text'],
    ['notes.TXT', 'txt', 'md'],
    ['logo.svg', 'svg', 'image'],
    ['data.tsv', 'tsv', 'csv'],
    ['archive.tar.gz', 'gz', 'other'],
    ['/x/v1.2/Notes', 'notes', 'other'],
    ['C:\\x.md\\Notes', 'notes', 'other'],
    ['/tmp/a\\b.MD', 'md', 'md'],
    // A dot in front only hides the file: the name after it counts, as for Makefile.
    ['/repo/.gitignore', 'gitignore', 'text'],
    ['/repo/.env', 'env', 'text'],
    ['C:\\repo\\.gitattributes', 'gitattributes', 'text'],
    ['/repo/.EditorConfig', 'editorconfig', 'text'],
    ['/home/u/.bashrc', 'bashrc', 'other'],
    ['/repo/.env.local', 'local', 'other'],
    ['/repo/.config.json', 'json', 'text'],
    ['trailing.', '', 'other'],
    ['/home/u/', '', 'other'],
    ['', '', 'other'],
  ];
  for (const [p, ext, kind] of rows) {
    assert.deepEqual([p, T.extOf(p), T.kindOf(p)], [p, ext, kind]);
  }
  assert.equal(T.kindOf('/x/file.constructor'), 'other');
});

test('langFor names the highlighter language, else passes the extension on', () => {
  const rows = [
    'a.js javascript', 'a.mjs javascript', 'a.cjs javascript', 'A.JSX javascript',
    'a.ts typescript', 'a.tsx typescript', 'a.py python', 'a.rs rust', 'a.rb ruby', 'a.kt kotlin',
    'a.cs csharp', 'a.sh bash', 'a.bash bash', 'a.zsh bash', 'a.bat dos', 'a.cmd dos',
    'a.ps1 powershell', 'a.yml yaml', 'a.h c', 'a.hpp cpp', 'a.cc cpp', 'a.md markdown', 'a.htm html',
    'a.go go', 'a.yaml yaml', 'a.cpp cpp', 'a.txt txt', 'Makefile makefile',
  ];
  for (const row of rows) {
    const [file, lang] = row.split(' ');
    assert.equal(T.langFor(file), lang, file);
  }
});
