'use strict';
// Documents as they are found on disk: one that starts with a byte-order mark and has Windows line
// ends, diagrams that draw and one that does not, find in page over drawn text, and "file:" links
// and pictures.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { pathToFileURL } = require('node:url');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');

const skip = missingBinary();
let program;
let session;
before(async () => {
  if (skip) return;
  program = await openProgram({ fixtures: ['picture.png'] });
  session = program.session;
});
after(async () => { if (program) await program.close(); });

const BOM_DOC = '\uFEFF# Title after a mark\r\n\r\nFirst paragraph.\r\n\r\n## Second heading\r\n\r\nLast.\r\n';

const DIAGRAMS = `# Diagrams

\`\`\`mermaid
sequenceDiagram
  Alice->>Bob: Hello Bob
  Bob-->>Alice: Fine
\`\`\`

\`\`\`mermaid
graph TD
  A --> --> ]]
\`\`\`

Bob reads the text after the diagrams.
`;

async function open(name) {
  await session.evaluate('loadFile(arguments[0], { newTab: true })', [program.testEnv.doc(name)]);
}

test('a byte-order mark is read past: the first heading is a heading, ranges count the mark, the file keeps it', { skip }, async () => {
  const file = program.testEnv.writeDoc('marked.md', BOM_DOC);
  await open('marked.md');
  const seen = await session.execute(`
    const tocList = document.getElementById('toc-list');
    TovraTOC.toggle(true);
    const first = document.querySelector('#viewer > :first-child');
    const text = activeTab().content;
    return {
      first: first.tagName + ' ' + first.textContent,
      range: text.slice(Number(first.dataset.mdStart), Number(first.dataset.mdEnd)),
      literal: document.getElementById('viewer').textContent.includes('# Title'),
      toc: [...tocList.querySelectorAll('*')].filter((e) => !e.children.length).map((e) => e.textContent.trim()).filter(Boolean),
      kept: text.charCodeAt(0) === 0xfeff,
    };`);
  await session.execute('TovraTOC.toggle(false)');
  assert.deepEqual(seen, {
    first: 'H1 Title after a mark',
    range: '# Title after a mark',
    literal: false,
    toc: ['Title after a mark', 'Second heading'],
    kept: true,
  });
  assert.deepEqual(fs.readFileSync(file), Buffer.from(BOM_DOC), 'the file on disk is untouched');
});

test('a diagram with a syntax error keeps its text; the good one is drawn; the blocks after keep their ranges', { skip }, async () => {
  program.testEnv.writeDoc('diagrams.md', DIAGRAMS);
  await open('diagrams.md');
  const blocks = await waitFor(() => session.execute(`
    const blocks = [...document.querySelectorAll('#viewer > *')];
    if (!document.querySelector('#viewer .mermaid svg')) return null;
    return blocks.map((b) => ({ tag: b.tagName, drawn: Boolean(b.querySelector('svg')),
      text: b.querySelector('svg') ? '' : b.textContent.trim(), start: b.dataset.mdStart }));`),
  { timeout: 20000, what: 'the diagrams drawn' });
  const at = (text) => String(DIAGRAMS.indexOf(text));
  assert.deepEqual(blocks, [
    { tag: 'H1', drawn: false, text: 'Diagrams', start: '0' },
    { tag: 'DIV', drawn: true, text: '', start: at('```mermaid\nsequence') },
    { tag: 'DIV', drawn: false, text: 'graph TD\n  A --> --> ]]', start: at('```mermaid\ngraph') },
    { tag: 'P', drawn: false, text: 'Bob reads the text after the diagrams.', start: at('Bob reads') },
  ]);
});

test('find in page counts and shows hits in drawn text without blanking it', { skip }, async () => {
  // The diagrams document is the active tab.
  const drawnText = () => session.execute(
    "return [...document.querySelectorAll('#viewer .mermaid svg text')].map((t) => t.textContent).join('|')");
  const before = await drawnText();
  await session.execute("TovraFind.open('bob')");
  const rows = [];
  for (let step = 0; step < 4; step++) {
    rows.push(await waitFor(() => session.execute(`
      const now = document.querySelector('#viewer .now');
      if (!now) return null;
      const box = now.getBoundingClientRect();
      const viewer = document.getElementById('viewer').getBoundingClientRect();
      return { count: document.getElementById('find-count').textContent, inSvg: Boolean(now.closest('svg')),
        shown: box.width > 0 && box.top >= viewer.top && box.bottom <= viewer.bottom };`), { what: 'the current hit' }));
    await session.execute("document.getElementById('find-next').click()");
  }
  // "Hello Bob", the two "Bob" actor boxes, "Bob" in the paragraph; the answer line has none.
  const counts = rows.map((r) => r.count);
  assert.ok(/^1\/\d+$/.test(counts[0]), counts[0]);
  const total = Number(counts[0].split('/')[1]);
  assert.equal(total, await session.execute("return (document.getElementById('viewer').textContent.match(/bob/gi) || []).length"),
    'every occurrence counted, drawn ones included');
  assert.ok(rows.every((r) => r.shown), JSON.stringify(rows));
  assert.ok(rows.some((r) => r.inSvg), 'hits in the diagram are stepped to');
  assert.equal(await drawnText(), before, 'the drawn text keeps every word');
  await session.execute('TovraFind.close()');
  assert.equal(await session.execute("return document.querySelectorAll('#viewer .find-hit-label, #viewer mark.find-hit').length"), 0);
});

test('"file:" links and pictures survive the sanitiser: the picture shows, the link opens its file', { skip }, async () => {
  program.testEnv.writeDoc('target.md', '# Reached through a file link\n');
  const url = (name) => pathToFileURL(program.testEnv.doc(name)).href;
  program.testEnv.writeDoc('links.md', `# Links\n\n[the target](${url('target.md')})\n\n![a picture](${url('picture.png')})\n`);
  await open('links.md');
  const picture = await waitFor(() => session.execute(`
    const img = document.querySelector('#viewer img');
    return img && img.complete ? { loaded: img.naturalWidth > 0, written: img.dataset.mdSrc } : null;`), { what: 'the picture loaded' });
  assert.deepEqual(picture, { loaded: true, written: url('picture.png') });
  await session.click(await session.findElement('#viewer a'));
  await waitFor(() => session.execute("return activeTab() && activeTab().path.endsWith('target.md')"), { what: 'the linked file opened' });
  assert.equal(await session.execute("return document.querySelector('#viewer h1').textContent"), 'Reached through a file link');
});
