// The page's scripts are classic scripts sharing one global scope. Each one declares, in its first
// lines, the names it takes from other page files (`/* global */`) and the top-level names it offers
// them (`/* exported */`); these rules hold the files to those lists.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const espree = require('espree');
const globals = require('globals');

// A file with functions at its top level is part of the shared scope by design (the core, and the
// plain-function files beside it): its private helpers stand there too, so only the modules that
// keep to their one global are held to declaring nothing else.
function sharedScopeFiles() {
  const dir = path.join(__dirname, 'src');
  return fs.readdirSync(dir).filter((file) => file.endsWith('.js')).filter((file) => {
    const ast = espree.parse(fs.readFileSync(path.join(dir, file), 'utf8'), { ecmaVersion: 'latest' });
    return ast.body.some((node) => node.type === 'FunctionDeclaration');
  }).map((file) => `src/${file}`);
}

module.exports = [
  { ignores: ['src/vendor/**'] },
  {
    files: ['src/*.js'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'script',
      globals: {
        ...globals.browser,
        // The shell's handles, given to the page before any script runs.
        tovraShell: 'readonly',
        // The vendored libraries, each loaded by its own script tag (the diagram library on first use).
        marked: 'readonly',
        hljs: 'readonly',
        DOMPurify: 'readonly',
        mermaid: 'readonly',
      },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'no-undef': 'error',
      'no-redeclare': 'error',
      'no-implicit-globals': 'error',
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
      'no-global-assign': 'error',
    },
  },
  {
    files: sharedScopeFiles(),
    rules: { 'no-implicit-globals': 'off' },
  },
];
