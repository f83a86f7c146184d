'use strict';
// Find in a long body that holds only the parts near the view: the parts out of the body are
// counted from their text, in tasks, and every count is the one the body drawn whole gives, for
// texts whose drawn form differs from their source (references, escapes, raw HTML, emphasis inside
// words, code spans and highlighted code, links); a jump asked for while the count runs lands on
// the right hit once it is known.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadDocumentPage } = require('./helpers/document-page');

// Each snippet stands in several far parts of a long document; each query is counted there.
const CASES = [
  ['character references', 'AT&amp;T sells &#x41;&#66;C at caf&eacute; prices', ['at&t', 'abc', 'café']],
  ['backslash escapes', 'a\\*b is no emphasis, nor is back\\\\slash', ['a*b', 'back\\slash', 'a\\*b']],
  ['raw HTML the sanitiser takes out', 'pre<bogus>mid</bogus>post, left<!-- gone -->right and <script>secret()</script>', ['premidpost', 'leftright', 'secret']],
  ['raw HTML the sanitiser keeps', '<span>in</span>line, <kbd>Ctrl</kbd>+<kbd>F</kbd> and <details><summary>More</summary>hidden words</details>', ['inline', 'ctrl', 'hidden words']],
  ['an element the sanitiser keeps the text of', 'keep<font color="red">ing</font> on', ['keeping on']],
  ['a field the sanitiser takes out', 'be<input type="text">tween', ['between']],
  ['raw HTML blocks', '<div>&copy 2020 held</div>\n\n<div>\n\n*inside* html\n\n</div>', ['© 2020', 'inside html', 'inside']],
  ['emphasis inside words', 'un*believ*able and **bold**face', ['unbelievable', 'believ', 'boldface']],
  ['code spans', 'a `multi\nline` span and `` `tick` ``', ['multi line', 'multi\nline', '`tick`']],
  ['links', '[link text](http://example.com/target) and <https://auto.example/path> and www.bare.example', ['target', 'link text', 'auto.example/path', 'www.bare.example']],
  ['highlighted code', '```js\nconst value = compute(1);\n```', ['const value', 'value = compute', 'compute(1)']],
  ['a final sigma before code', 'ΟΔΟΣ`x`', ['ΟΔΟΣ']],
  ['table cells', '| col |\n|---|\n| a\\|b |', ['a|b', 'col']],
];

// About a part's length: each snippet then shares its part with no other.
function filler(i) {
  return `## Section ${i}\n\n` + `Plain words of section ${i} fill the part out to its length. `.repeat(140) + '\n';
}

// Each snippet in three sections far apart.
function trickyDocument() {
  const out = ['# Tricky\n'];
  for (let i = 0; i < CASES.length * 3; i++) out.push(filler(i), CASES[i % CASES.length][1] + '\n');
  return out.join('\n');
}

// A long table and a long list, drawn in runs: a header only the first run shows.
function runsDocument() {
  return '# Runs\n\n| name | note |\n|---|---|\n'
    + Array.from({ length: 3000 }, (_, i) => `| row ${i} | note *${i}* |`).join('\n')
    + '\n\n' + Array.from({ length: 3000 }, (_, i) => `- item ${i} &amp; more`).join('\n') + '\n';
}

// No layout under the test's DOM: with an observer the body reads as out of sight and keeps only
// its first part, so the rest is counted from the text.
class QuietObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

async function documentPage() {
  const page = await loadDocumentPage({
    commands: { read_md: '# Start\n', list_dir: [] },
    modules: ['toc.js', 'findbar.js'],
  });
  await page.window.loadFile('/d/start.md');
  page.window.Element.prototype.scrollIntoView = () => {};
  return page;
}

async function countOf(window, $, query) {
  window.TovraFind.open(query);
  await window.TovraFind.whenCounted();
  const found = { count: $('find-count').textContent, marked: $('viewer').querySelectorAll('mark.find-hit').length };
  window.TovraFind.close();
  return found;
}

async function countsWindowedAndWhole(text, queries) {
  const { window, $ } = await documentPage();
  const tab = window.makeTab('/d/long.md');
  tab.content = text;
  window.IntersectionObserver = QuietObserver;
  await window.renderContent(tab);
  const windowed = window.TovraDocBody.of($('viewer'));
  assert.ok(windowed && windowed.parts.length > 10, 'drawn in parts');
  const counts = [];
  for (const query of queries) counts.push(await countOf(window, $, query));
  const shown = windowed.parts.filter((part) => part.shown).length;
  assert.ok(shown < windowed.parts.length / 2, `most parts stay out of the body (${shown} of ${windowed.parts.length} in)`);

  delete window.IntersectionObserver;
  const suits = window.TovraDocBody.suits;
  window.TovraDocBody.suits = () => false;
  tab.renderCache = null;
  await window.renderContent(tab);
  window.TovraDocBody.suits = suits;
  assert.equal(window.TovraDocBody.of($('viewer')), null, 'drawn whole');
  const whole = [];
  for (const query of queries) whole.push((await countOf(window, $, query)).count);
  return { counts, whole };
}

test('counts over parts out of the body are those of the body drawn whole', async () => {
  const queries = CASES.flatMap(([, , list]) => list);
  const { counts, whole } = await countsWindowedAndWhole(trickyDocument(), queries);
  queries.forEach((query, i) => {
    const name = CASES.find(([, , list]) => list.includes(query))[0];
    assert.equal(counts[i].count, whole[i], `${name}: "${query}"`);
  });
  // The hits were mostly counted from parts never drawn, not marked in the body.
  const counted = counts.filter(({ count }, i) => whole[i] !== '0件' && Number(count.split('/')[1]) > counts[i].marked);
  assert.ok(counted.length >= queries.filter((_, i) => whole[i] !== '0件').length - 1, 'found in parts out of the body');
});

test('a long table and list in runs count as drawn whole: the header once, references and emphasis in rows', async () => {
  const queries = ['name', 'row 29', 'note 12', '12', 'item 2999 & more', 'amp'];
  const { counts, whole } = await countsWindowedAndWhole(runsDocument(), queries);
  assert.deepEqual(counts.map(({ count }) => count), whole);
});

test('a long body is counted in tasks: the count grows, and a jump asked for meanwhile lands once its hit is known', async () => {
  const { window, $ } = await documentPage();
  const tab = window.makeTab('/d/long.md');
  tab.content = trickyDocument();
  window.IntersectionObserver = QuietObserver;
  await window.renderContent(tab);
  // Every part read takes a whole task's time.
  let clock = 0;
  window.performance.now = () => (clock += 50);
  window.TovraFind.open('believ');
  const seen = [$('find-count').textContent];
  // Shift+Enter from the first hit, while the rest is still counted: the last hit of all.
  $('find-input').dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter', shiftKey: true, bubbles: true }));
  let counted = false;
  window.TovraFind.whenCounted().then(() => { counted = true; });
  while (!counted) {
    seen.push($('find-count').textContent);
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  await window.TovraFind.whenCounted();
  assert.equal(seen[0], '…', 'a count not begun yet shows as partial');
  const partial = seen.map((text) => /^1\/(\d+)…$/.exec(text)).filter(Boolean).map((match) => Number(match[1]));
  assert.deepEqual([...new Set(partial)], [1, 2, 3], `the first hit shown while the count grew: ${seen.join(' ')}`);
  assert.equal($('find-count').textContent, '3/3');
  const now = $('viewer').querySelector('mark.find-hit.now');
  assert.ok(now, 'the last hit is marked in the body, its part brought in');
  const windowed = window.TovraDocBody.of($('viewer'));
  assert.equal(windowed.parts[windowed.partOfBodyOffset(tab.content.lastIndexOf('believ'))].shown, true);
});
