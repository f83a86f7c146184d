'use strict';
// The page's own style sheets are whole: every rule is closed before the next one starts, so no
// block of rules silently ends up inside another (and stops applying).

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SRC_DIR } = require('./helpers/load-script');

const GROUPING_RULE = /^\s*@(media|supports|layer|container|scope|keyframes|document)\b/;

// Lines where a rule starts inside another rule that is not a grouping rule, and the depth left at
// the end of the sheet.
function structureOf(css) {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, (c) => c.replace(/[^\n]/g, ' '));
  const open = [];
  const misplaced = [];
  text.split('\n').forEach((line, i) => {
    for (const ch of line) {
      if (ch === '{') {
        if (open.length > 0 && !open[open.length - 1]) misplaced.push(i + 1);
        open.push(GROUPING_RULE.test(line));
      } else if (ch === '}') {
        open.pop();
      }
    }
  });
  return { misplaced, depth: open.length };
}

test('every page style sheet closes each rule before the next begins', () => {
  const sheets = fs.readdirSync(SRC_DIR).filter((name) => name.endsWith('.css'));
  assert.ok(sheets.length >= 3, sheets.join());
  for (const sheet of sheets) {
    const { misplaced, depth } = structureOf(fs.readFileSync(path.join(SRC_DIR, sheet), 'utf8'));
    assert.deepEqual(misplaced, [], sheet + ': rules opened inside another rule');
    assert.equal(depth, 0, sheet + ': rules left open at the end');
  }
});

// Containment on the body's many blocks makes every layout and scrolled frame visit each of them;
// a long document then freezes the window (see the large-document rule in tovra2.css).
test('only the body itself and the pieces of a plain-text view carry containment', () => {
  const allowed = new Set(['#viewer', '#viewer.tvr-large > pre.plain-md-piece']);
  const found = [];
  for (const sheet of fs.readdirSync(SRC_DIR).filter((name) => name.endsWith('.css'))) {
    const css = fs.readFileSync(path.join(SRC_DIR, sheet), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    for (const [, selectors, body] of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
      if (!/(^|;)\s*(content-visibility\s*:\s*(auto|hidden)|contain\s*:\s*(?!none))/.test(body)) continue;
      for (const selector of selectors.split(',').map((s) => s.trim().replace(/\s+/g, ' '))) {
        if (/#viewer(?![\w-])/.test(selector)) found.push(selector);
      }
    }
  }
  assert.ok(found.includes('#viewer.tvr-large > pre.plain-md-piece'), found.join(' | '));
  assert.deepEqual(found.filter((s) => !allowed.has(s)), []);
});

// The engine reads only the prefixed property: a rule with the plain one alone leaves its labels
// selectable by a drag.
test('every rule that stops text selection says so in the form the engine reads', () => {
  const missing = [];
  for (const sheet of fs.readdirSync(SRC_DIR).filter((name) => name.endsWith('.css'))) {
    const css = fs.readFileSync(path.join(SRC_DIR, sheet), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    for (const [, selectors, body] of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
      const plain = /(?:^|[;\s])user-select\s*:\s*([^;]+)/.exec(body);
      const prefixed = /-webkit-user-select\s*:\s*([^;]+)/.exec(body);
      if (plain && (!prefixed || prefixed[1].trim() !== plain[1].trim())) missing.push(sheet + ': ' + selectors.trim());
    }
  }
  assert.deepEqual(missing, []);
});
