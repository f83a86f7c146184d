'use strict';
// Every character the page's markup and scripts can show has a glyph in some installed font, so
// no button shows the empty box of a missing glyph. Read from fontconfig, which the web engine
// draws its text through.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const SRC = path.resolve(__dirname, '../../src');

// Code points of every installed font's character set, as fontconfig lists them ("20-7e a0 ...").
function coveredCodePoints() {
  const listed = spawnSync('fc-list', ['--format', '%{charset}\\n'], { encoding: 'utf8' });
  if (listed.status !== 0) return null;
  const ranges = [];
  for (const word of listed.stdout.split(/\s+/)) {
    if (!word) continue;
    const [from, to = from] = word.split('-').map((h) => parseInt(h, 16));
    ranges.push([from, to]);
  }
  return (cp) => ranges.some(([from, to]) => cp >= from && cp <= to);
}

// Marks that shape the character before them rather than being drawn alone.
const NOT_DRAWN_ALONE = /[\u200b-\u200f\ufe00-\ufe0f\u{e0020}-\u{e007f}]/u;

test('every character of the page markup and scripts has a glyph in an installed font', { skip: !coveredCodePoints() && 'fc-list is missing' }, () => {
  const covered = coveredCodePoints();
  const files = fs.readdirSync(SRC).filter((f) => /\.(html|js|css)$/.test(f));
  const missing = new Map();
  for (const file of files) {
    for (const ch of fs.readFileSync(path.join(SRC, file), 'utf8')) {
      const cp = ch.codePointAt(0);
      if (cp < 0x80 || NOT_DRAWN_ALONE.test(ch) || covered(cp)) continue;
      missing.set(ch, `U+${cp.toString(16).toUpperCase().padStart(4, '0')} in ${file}`);
    }
  }
  assert.deepEqual([...missing.values()], []);
});
