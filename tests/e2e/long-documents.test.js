'use strict';
// Long documents in the real program: the body holds only the parts near the view, and everything
// that works on the whole document (find, the table of contents, comments, block ranges, copying,
// printing) sees the same document as when it is drawn whole; the reader's place stays where it is
// while parts above the view come in and go out, and through an edit of a far block.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { missingBinary, openProgram } = require('./lib/program');
const { waitFor } = require('./lib/wait');
const { run, openDocument } = require('./lib/page');
const { realInput, missingXdotool, xdotool } = require('./lib/xinput');
const { solidPng } = require('./lib/media-files');

const skip = missingBinary();
const skipHands = skip || missingXdotool();
let program;
before(async () => { if (!skip) program = await openProgram(); });
after(async () => { if (program) await program.close(); });

function sections(count, extra = () => '') {
  const out = [];
  for (let i = 0; i < count; i++) {
    out.push(`## Section ${i}\n\nParagraph ${i} with **bold**, \`code\` and a [link](p${i}.md), long enough to wrap.\n`);
    out.push(extra(i));
  }
  return out.join('\n');
}

const COMMENTS = `<!-- tovra-comments:v1
{
  "comments": [
    { "id": "c1", "quote": "first", "line": 3, "body": "near the top", "status": "open", "created": "2026-01-01T00:00:00Z" },
    { "id": "c2", "quote": "far", "line": 9000, "body": "near the end", "status": "open", "created": "2026-01-01T00:00:00Z" }
  ]
}
-->
`;

const DOCUMENTS = [
  {
    name: 'a list of 10,000 items',
    text: '# List\n\n' + Array.from({ length: 10000 }, (_, i) => `- item ${i}`).join('\n') + '\n\n## After the list\n\nitem end\n',
    queries: ['item 9999', 'item 99'],
  },
  {
    name: 'a table of 5,000 rows',
    text: '# Table\n\n| n | name | note |\n|---|---|---|\n' + Array.from({ length: 5000 }, (_, i) => `| ${i} | row ${i} | cell |`).join('\n') + '\n\n## After the table\n',
    queries: ['row 4999', 'row 12'],
  },
  {
    name: 'many blocks, tasks and code, headings to the end',
    text: '# Many\n\n' + sections(1500, (i) => (i % 9 === 0 ? '```js\nconst v = ' + i + ';\n```\n' : i % 7 === 0 ? `- [ ] task ${i}\n- [x] done ${i}\n` : '')) + '\n## The end\n\nThe needle.\n',
    queries: ['needle', 'Paragraph 14', 'task 1'],
  },
  {
    // Longer than the part of the text first read with its line breaks made "\n".
    name: 'CR LF line breaks throughout',
    text: ('# Lines\n\n' + sections(3000, (i) => (i % 11 === 0 ? `- [ ] task ${i}\n` : '')) + '\n## The end\n\nThe needle.\n').replace(/\n/g, '\r\n'),
    queries: ['needle', 'Paragraph 2999', 'task 1'],
  },
  {
    name: 'comments in far blocks',
    text: '# Notes\n\nThe <!--mc:c1-->first<!--/mc:c1--> words.\n\n' + sections(1200) + '\nThe <!--mc:c2-->far<!--/mc:c2--> words.\n\n' + COMMENTS,
    queries: ['far', 'words'],
  },
];

// The table of contents draws only the rows near its view: every entry is read a view at a time,
// as a reader scrolling it sees them, and its last entry is drawn once it is scrolled to its end.
const TOC_ENTRIES = `(async () => {
  TovraTOC.toggle(true);
  const list = document.getElementById('toc-list');
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const entries = [];
  for (let top = 0; top < list.scrollHeight; top += list.clientHeight) {
    list.scrollTop = top;
    await frame();
    await frame();
    for (const row of list.querySelectorAll('.toc-item')) entries[Math.round(row.offsetTop / row.offsetHeight)] = row.textContent;
  }
  return entries;
})()`;
const TOC_AT_END = `(async () => {
  TovraTOC.toggle(true);
  const list = document.getElementById('toc-list');
  list.scrollTop = list.scrollHeight;
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return list.querySelector('.toc-item:last-child').textContent;
})()`;

const collapsed = "(t) => t.replace(/\\s+/g, ' ').trim()";

// What the whole-document features see of the shown body.
async function facts(session, queries) {
  const toc = await run(session, TOC_ENTRIES);
  const found = [];
  for (const query of queries) {
    await run(session, 'TovraFind.open(arguments[0])', [query]);
    await run(session, 'TovraFind.whenCounted()');
    found.push(await session.execute("return document.getElementById('find-count').textContent"));
  }
  await run(session, 'TovraFind.close()');
  const comments = await session.execute("return document.querySelectorAll('.comment-card').length");
  // Printing sees the body as the print dialog would: the stand-in for the dialog reads it.
  const printed = await run(session, `(async () => {
    const collapse = ${collapsed};
    let seen = null;
    // A long list or table drawn in runs is one block whose range the runs' ranges make up.
    const blockRanges = () => {
      const out = [];
      for (const el of viewer.querySelectorAll('[data-md-start]')) {
        const last = out[out.length - 1];
        if (el.classList.contains('doc-run-next') && last && last.end === el.dataset.mdStart) last.end = el.dataset.mdEnd;
        else out.push({ name: el.localName, start: el.dataset.mdStart, end: el.dataset.mdEnd });
      }
      return out.map((range) => range.name + ' ' + range.start + '-' + range.end);
    };
    const print = window.printPdf;
    window.printPdf = async () => {
      seen = {
        text: collapse(viewer.textContent),
        ranges: blockRanges(),
      };
    };
    try { await exportToPdf(); } finally { window.printPdf = print; }
    return seen;
  })()`);
  return { toc, found, comments, printed };
}

// The text Ctrl+A and Ctrl+C put on the clipboard.
function copiedText(session) {
  return session.execute(`
    const collapse = ${collapsed};
    getSelection().selectAllChildren(document.body);
    const data = new DataTransfer();
    const event = new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true });
    document.dispatchEvent(event);
    getSelection().removeAllRanges();
    return event.defaultPrevented ? collapse(data.getData('text/plain')) : null;`);
}

function windowedDone(session) {
  return waitFor(() => session.execute('const w = TovraDocBody.of(viewer); return !!w && w.complete'), { what: 'the long body read', timeout: 60000 });
}

test('the features of the whole document see a long body as the same body drawn whole', { skip }, async () => {
  const { session, testEnv } = program;
  for (const [n, doc] of DOCUMENTS.entries()) {
    const file = testEnv.writeDoc(`long-${n}.md`, doc.text);
    await openDocument(session, file);
    await windowedDone(session);
    // Jumps and scrolling first: the parts in the body are then spread over the document.
    await session.execute('viewer.scrollTop = viewer.scrollHeight / 2');
    await run(session, 'TovraFind.open(arguments[0])', [doc.queries[0]]);
    const state = await session.execute(`const w = TovraDocBody.of(viewer);
      return { parts: w.parts.length, shown: w.parts.filter((p) => p.shown).length };`);
    assert.ok(state.parts >= 2, `${doc.name}: drawn in parts`);
    assert.ok(state.shown < state.parts, `${doc.name}: only some of ${state.parts} parts are in the body`);
    const copied = await copiedText(session);
    const windowed = await facts(session, doc.queries);

    await session.execute('window.__suits = TovraDocBody.suits; TovraDocBody.suits = () => false; activeTab().renderCache = null');
    await run(session, 'renderContent(activeTab())');
    const drawnWhole = await session.execute('return TovraDocBody.of(viewer) === null');
    const whole = await facts(session, doc.queries);
    await session.execute('TovraDocBody.suits = window.__suits; activeTab().renderCache = null');
    await run(session, 'renderContent(activeTab())');

    assert.equal(drawnWhole, true);
    assert.deepEqual(windowed.toc, whole.toc, `${doc.name}: the table of contents`);
    assert.deepEqual(windowed.found, whole.found, `${doc.name}: find counts`);
    assert.equal(windowed.comments, whole.comments, `${doc.name}: the comment panel`);
    assert.ok(whole.printed.ranges.length > 0);
    assert.deepEqual(windowed.printed.ranges, whole.printed.ranges, `${doc.name}: block ranges`);
    assert.equal(windowed.printed.text, whole.printed.text, `${doc.name}: printed text`);
    assert.equal(copied, whole.printed.text, `${doc.name}: copied text`);
  }
});

// Blocks of every kind, each copied the way the engine copies them: cells joined by tabs, a blank
// line after paragraphs and headings, soft breaks as spaces, code as written.
const BLOCK_KINDS = `# Blocks

A paragraph with **bold** and a soft
line break, then a hard  
break.

## A table

| a | b |
|---|---|
| 0 | r0 |
| 1 | r1 |

- one
- two
  - nested
- [ ] task a
- [x] task b

1. first
2. second

\`\`\`js
const v = 1;
  indented();
\`\`\`

> quoted
> text

> para one
>
> para two

- loose a

  second para

- loose b

Last paragraph.
`;

test('Ctrl+A and Ctrl+C copy a long body as the engine copies the same blocks drawn whole', { skip }, async () => {
  const { session, testEnv } = program;
  const table = '| n | name |\n|---|---|\n' + Array.from({ length: 3000 }, (_, i) => `| ${i} | r${i} |`).join('\n') + '\n\n';
  const long = table + BLOCK_KINDS.repeat(200);
  await openDocument(session, testEnv.writeDoc('copy-long.md', long));
  await windowedDone(session);
  const windowed = await session.execute(`getSelection().selectAllChildren(document.body);
    const data = new DataTransfer();
    const event = new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true });
    document.dispatchEvent(event);
    getSelection().removeAllRanges();
    return event.defaultPrevented ? data.getData('text/plain') : null;`);

  // The engine's own copy of the same blocks in a short document, drawn whole.
  const native = async (text, name) => {
    await openDocument(session, testEnv.writeDoc(name, text));
    assert.equal(await session.execute('return TovraDocBody.of(viewer)'), null, `${name} is drawn whole`);
    return session.execute('getSelection().selectAllChildren(viewer); const t = getSelection().toString(); getSelection().removeAllRanges(); return t;');
  };
  const tableCopy = await native(table.split('\n').slice(0, 12).join('\n') + '\n', 'copy-table.md');
  const blocksCopy = await native(BLOCK_KINDS, 'copy-blocks.md');
  assert.ok(tableCopy.startsWith('n\tname\n0\tr0\n'), 'the engine copies cells joined by tabs');

  assert.equal(windowed.slice(0, tableCopy.length), tableCopy, 'the long table');
  const blocks = windowed.slice(windowed.indexOf('Blocks\n'));
  const last = blocks.lastIndexOf('Blocks\n');
  assert.equal(blocks.slice(last), blocksCopy, 'the last copy of the blocks, the end of the document');
  assert.equal(blocks.slice(0, blocks.indexOf('Blocks\n', 1)), blocksCopy.replace(/\n$/, '\n\n'), 'a copy of the blocks between others');
  // Select all, as Ctrl+A outside a field does, takes the whole page: the button floating over it
  // is no text of it.
  const page = await session.execute('document.execCommand("selectAll"); const t = getSelection().toString(); getSelection().removeAllRanges(); return t;');
  assert.ok(page.includes('Last paragraph.') && !page.includes('\u{1f4ac}'), JSON.stringify(page.slice(-40)));
});

// Where the reader is: the first heading in the view and how far below the view's top it is.
function place(session) {
  return session.execute(`const top = viewer.getBoundingClientRect().top;
    const h = [...viewer.querySelectorAll('h2')].find((el) => el.getBoundingClientRect().top >= top);
    return h ? { heading: h.textContent, offset: Math.round(h.getBoundingClientRect().top - top) } : null;`);
}

test('wheel scrolling, a jump to the last heading, find to the last hit and an edit of a far block keep the reader\'s place', { skip: skipHands }, async () => {
  const { session, testEnv } = program;
  const text = '# Long\n\n' + sections(2000) + '\n## The end\n\nThe last needle.\n';
  const file = testEnv.writeDoc('scenario.md', text);
  await openDocument(session, file);
  await windowedDone(session);
  const input = await realInput(testEnv.env, session);
  const box = await session.execute('const r = viewer.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };');
  await input.move(box.x, box.y);
  await xdotool(testEnv.env, ['click', '--repeat', '40', '--delay', '15', '5']);
  await waitFor(() => session.execute('return viewer.scrollTop > 2000'), { what: 'the wheel scrolled the body' });
  // Then far down with the scroll bar, past parts never shown (again while the wheel's own
  // scrolling still runs and takes the view back).
  await waitFor(() => session.execute(`const w = TovraDocBody.of(viewer);
    if (w.idle && w.parts.findIndex((p) => p.shown) > 2) return true;
    if (viewer.scrollTop < viewer.scrollHeight / 3) viewer.scrollTop = viewer.scrollHeight / 2;
    return false;`), { what: 'the parts near the middle in, those at the top out' });

  // Parts above the view come in and go out: what the reader looks at does not move.
  const seen = await place(session);
  const moved = await session.execute(`const w = TovraDocBody.of(viewer);
    const above = w.parts.filter((p) => !p.shown && p.index < w.parts.findIndex((q) => q.shown)).map((p) => p.index);
    for (const index of above.slice(-3)) w.bring(index);
    return above.length;`);
  assert.ok(moved > 0, 'there were parts above the view to bring in');
  const now = await place(session);
  assert.equal(now.heading, seen.heading);
  // Within the pixel the scroll position is rounded to.
  assert.ok(Math.abs(now.offset - seen.offset) <= 1, `parts coming in above the view move nothing in it (${seen.offset} -> ${now.offset})`);

  // The table of contents' last entry, clicked.
  await run(session, TOC_AT_END);
  await input.click('#toc-list .toc-item:last-child');
  await waitFor(() => session.execute(`const h = [...viewer.querySelectorAll('h2')].find((el) => el.textContent === 'The end');
    if (!h) return false;
    const r = h.getBoundingClientRect(); const v = viewer.getBoundingClientRect();
    return r.top >= v.top && r.bottom <= v.bottom;`), { what: 'the last heading in view' });
  await run(session, 'TovraTOC.toggle(false)');

  // Find, then Shift+Enter from the first hit wraps to the last.
  await session.execute('viewer.scrollTop = 0');
  await input.key('ctrl+f');
  await input.type('Paragraph 19');
  await waitFor(() => session.execute("return document.getElementById('find-count').textContent === '1/111'"), { what: 'the first of 111 hits' });
  await input.key('shift+Return');
  await waitFor(() => session.execute("return document.getElementById('find-count').textContent === '111/111'"), { what: 'the last of 111 hits' });
  const hit = await session.execute(`const m = viewer.querySelector('mark.find-hit.now');
    const r = m.getBoundingClientRect(); const v = viewer.getBoundingClientRect();
    return { text: m.parentElement.textContent, inView: r.top >= v.top && r.bottom <= v.bottom };`);
  assert.match(hit.text, /^Paragraph 1999 /);
  assert.equal(hit.inView, true);
  await input.key('Escape');

  // A far block edited in place: the file gets the edit and the reader stays at the block.
  await run(session, 'TovraBlockEdit.setActive(true)');
  await input.click('#viewer [data-md-type="paragraph"]:last-of-type');
  await waitFor(() => session.execute("return !!document.querySelector('#viewer textarea')"), { what: 'the block editor' });
  await input.key('End');
  await input.type(' Edited');
  await input.key('ctrl+Return');
  await waitFor(() => fs.readFileSync(file, 'utf8').includes('The last needle. Edited'), { what: 'the edit saved' });
  assert.equal(fs.readFileSync(file, 'utf8'), text.replace('The last needle.', 'The last needle. Edited'));
  await waitFor(() => session.execute(`const p = [...viewer.querySelectorAll('p')].find((el) => el.textContent === 'The last needle. Edited');
    if (!p) return false;
    const r = p.getBoundingClientRect(); const v = viewer.getBoundingClientRect();
    return r.top >= v.top && r.bottom <= v.bottom;`), { what: 'the edited block drawn again, still in view'});
  await run(session, 'TovraBlockEdit.setActive(false)');
});

test('End right after a long list opens shows its last item; find counts the list in tasks to the exact total and steps back to the last hit', { skip }, async () => {
  const { session, testEnv } = program;
  const text = '# List\n\n' + Array.from({ length: 10000 }, (_, i) => `- item ${i}`).join('\n') + '\n';
  const file = testEnv.writeDoc('end.md', text);
  await session.execute('loadFile(arguments[0], { newTab: true }); return true', [file]);
  // What End does, the moment the first part is on screen.
  const early = await waitFor(() => session.execute(`const w = TovraDocBody.of(viewer);
    if (!w || !w.parts.some((p) => p.shown)) return null;
    viewer.scrollTop = viewer.scrollHeight;
    return { complete: w.complete, parts: w.parts.length };`), { what: 'the first part shown', interval: 5 });
  await waitFor(() => session.execute(`const w = TovraDocBody.of(viewer);
    if (!w || !w.idle) return false;
    const items = viewer.querySelectorAll('li');
    const last = items[items.length - 1];
    if (!last || last.textContent !== 'item 9999') return false;
    const r = last.getBoundingClientRect(); const v = viewer.getBoundingClientRect();
    return r.top >= v.top && r.bottom <= v.bottom;`), { what: `the last item in view (End pressed with ${early.parts} parts cut, the text read whole: ${early.complete})`, timeout: 30000 });

  await session.execute('viewer.scrollTop = 0');
  const counted = await run(session, `(async () => {
    const count = document.getElementById('find-count');
    const seen = [];
    const watch = new MutationObserver(() => seen.push(count.textContent));
    watch.observe(count, { childList: true, characterData: true, subtree: true });
    let answered = false;
    TovraFind.open('item 99');
    // Shift+Enter while the rest is counted: the last hit of the whole list, once it is known.
    document.getElementById('find-prev').click();
    setTimeout(() => { answered = count.textContent.endsWith('…'); }, 0);
    await TovraFind.whenCounted();
    watch.disconnect();
    const mark = viewer.querySelector('mark.find-hit.now');
    const r = mark.getBoundingClientRect(); const v = viewer.getBoundingClientRect();
    return { seen, answered, final: count.textContent, hit: mark.parentElement.textContent, inView: r.top >= v.top && r.bottom <= v.bottom };
  })()`);
  assert.ok(counted.answered, 'the page ran a timer while the list was being counted');
  assert.ok(counted.seen.some((t) => t.endsWith('…')), `the count was shown while it grew: ${counted.seen.join(' ')}`);
  assert.equal(counted.final, '111/111');
  assert.equal(counted.hit, 'item 9999');
  assert.equal(counted.inView, true);
  await run(session, 'TovraFind.close()');
});

test('switching to another tab and back, and to the source editor and back, finds the reader where they were', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.writeDoc('switch.md', '# Switch\n\n' + sections(1500) + '\n## The end\n');
  const other = testEnv.writeDoc('short.md', '# Short\n\nonly this\n');
  await openDocument(session, file);
  await windowedDone(session);
  await waitFor(() => session.execute(`const w = TovraDocBody.of(viewer);
    if (w.idle && w.parts.findIndex((p) => p.shown) > 2) return true;
    if (viewer.scrollTop < viewer.scrollHeight / 3) viewer.scrollTop = viewer.scrollHeight / 2;
    return false;`), { what: 'the middle of the document shown' });
  const seen = await place(session);
  const index = await session.execute('return state.tabs.indexOf(activeTab())');
  await openDocument(session, other);
  await run(session, 'activateTab(arguments[0])', [index]);
  await waitFor(() => session.execute('const w = TovraDocBody.of(viewer); return !!w && w.idle'), { what: 'the long tab shown again' });
  const back = await place(session);
  assert.equal(back.heading, seen.heading, 'the same heading at the top after the tab switch');
  assert.ok(Math.abs(back.offset - seen.offset) <= 1, `${seen.offset} -> ${back.offset}`);
  await run(session, 'setEditing(true)');
  await run(session, 'setEditing(false)');
  await waitFor(() => session.execute('const w = TovraDocBody.of(viewer); return !!w && w.idle'), { what: 'the body shown again after the source editor' });
  const edited = await place(session);
  assert.equal(edited.heading, seen.heading, 'the same heading at the top after the source editor');
  assert.ok(Math.abs(edited.offset - seen.offset) <= 1, `${seen.offset} -> ${edited.offset}`);
});

// What the reader sees of comments: each card's number, and every frame and badge in the body.
function commentMarks(session) {
  return session.execute(`
    const cards = [...document.querySelectorAll('#comment-list .comment-card')]
      .map((card) => card.dataset.cid + ' ' + (card.querySelector('.cc-num') || { textContent: '-' }).textContent).sort();
    const frames = [...viewer.querySelectorAll('.mdimg-region')].map((f) => f.dataset.cid + ' ' + f.querySelector('.mdimg-region-badge').dataset.num);
    const badges = [...viewer.querySelectorAll('mark.tovra-comment > .tovra-comment-badge')].map((b) => b.dataset.cid + ' ' + b.dataset.num);
    return { cards, body: frames.concat(badges).sort() };`);
}

test('frames on pictures and badges far down a long body come in with their parts, numbered as in the body drawn whole', { skip }, async () => {
  const { session, testEnv } = program;
  fs.writeFileSync(testEnv.doc('pic.png'), solidPng(200, 100, [30, 90, 200]));
  const region = (id, src, n) => `{ "id": "${id}", "quote": "x", "body": "region ${id}", "status": "open", "region": { "src": "${src}", "n": ${n}, "x": 0.1, "y": 0.1, "w": 0.5, "h": 0.5 } }`;
  const text = '# Pictures\n\n![pic](pic.png)\n\nThe <!--mc:c1-->first<!--/mc:c1--> words.\n\n' + sections(1200) +
    '\n![pic](pic.png)\n\n<div class="chart">far chart</div>\n\nThe <!--mc:c2-->far<!--/mc:c2--> words.\n\n' +
    '<!-- tovra-comments:v1\n{ "comments": [\n' + [
      '{ "id": "c1", "quote": "first", "body": "near", "status": "open" }',
      region('r1', 'pic.png', 0), region('r2', 'pic.png', 1), region('r3', 'html:div.chart', 0),
      '{ "id": "c2", "quote": "far", "body": "far", "status": "open" }',
    ].join(',\n') + '\n] }\n-->\n';
  const file = testEnv.writeDoc('pictures.md', text);
  const all = { cards: ['c1 2', 'c2 5', 'r1 1', 'r2 3', 'r3 4'], body: ['c1 2', 'c2 5', 'r1 1', 'r2 3', 'r3 4'] };

  await session.execute('window.__suits = TovraDocBody.suits; TovraDocBody.suits = () => false');
  await openDocument(session, file);
  await waitFor(async () => (await commentMarks(session)).body.length === 5, { what: 'the body drawn whole with its frames' });
  assert.deepEqual(await commentMarks(session), all, 'drawn whole');
  await session.execute('TovraDocBody.suits = window.__suits; activeTab().renderCache = null');
  await run(session, 'renderContent(activeTab())');
  await windowedDone(session);

  // The cards show the picked part of each picture, the far one's too while its part is out.
  await waitFor(() => session.execute(`return ['r1', 'r2'].every((id) =>
    document.querySelector('#comment-list .comment-card[data-cid="' + id + '"] .cc-region-crop:not(.hidden)'))`), { what: 'both crops on the cards' });

  // The far picture's comment, chosen in the panel, brings its part in and its frame with it.
  await session.execute("document.querySelector('#comment-list .comment-card[data-cid=\"r2\"]').click()");
  await waitFor(() => session.execute(`const f = viewer.querySelector('.mdimg-region[data-cid="r2"]');
    if (!f) return false;
    const r = f.getBoundingClientRect(); const v = viewer.getBoundingClientRect();
    return r.top >= v.top && r.bottom <= v.bottom;`), { what: 'the far frame in view' });
  await waitFor(() => session.execute('return TovraDocBody.of(viewer).idle'), { what: 'the parts near the end in' });
  const far = await commentMarks(session);
  assert.deepEqual(far.cards, all.cards, 'the panel numbers every comment as the whole body does');
  assert.deepEqual(far.body, ['c2 5', 'r2 3', 'r3 4'], 'the far frames and badge, numbered as drawn whole');
  assert.equal(await session.execute('return viewer.querySelector(\'img[data-region-cids]\').closest(\'.mdimg-frame\') !== null'), true);

  // A region dragged on the far picture, with the first one out of the body, is the second of its
  // source.
  await waitFor(() => session.execute('return !TovraDocBody.of(viewer).isShown(0)'), { what: 'the top out of the body' });
  session.execute("addRegionComment(viewer.querySelector('img[data-region-cids=\"r2\"]'))");
  await waitFor(() => session.execute("return Boolean(document.querySelector('.mdimg-pick'))"), { what: 'the picker' });
  await session.execute(`const r = viewer.querySelector('img[data-region-cids="r2"]').getBoundingClientRect();
    const overlay = document.querySelector('.mdimg-pick');
    const at = (type, fx, fy) => overlay.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, button: 0,
      clientX: r.left + r.width * fx, clientY: r.top + r.height * fy }));
    at('pointerdown', 0.2, 0.2); at('pointermove', 0.6, 0.6); at('pointerup', 0.6, 0.6);`);
  await waitFor(() => session.execute("return !document.getElementById('modal-overlay').classList.contains('hidden')"), { what: 'the comment dialog' });
  await session.execute("document.getElementById('modal-textarea').value = 'here'; document.getElementById('modal-ok').click()");
  await waitFor(() => fs.readFileSync(file, 'utf8').includes('"id": "c3"'), { what: 'the region comment written' });
  const added = JSON.parse(/<!-- tovra-comments:v1\n([\s\S]*)\n-->/.exec(fs.readFileSync(file, 'utf8'))[1]).comments.find((c) => c.id === 'c3');
  assert.deepEqual([added.region.src, added.region.n], ['pic.png', 1]);

  // Back at the top, the near ones again.
  await session.execute('viewer.scrollTop = 0');
  await waitFor(async () => {
    const { body } = await commentMarks(session);
    return body.includes('c1 2') && body.includes('r1 1');
  }, { what: 'the first part back, with its frame' });
});

test('a comment on a passage that spans two runs of a long list is written at that passage, highlighted there and reached from the panel', { skip }, async () => {
  const { session, testEnv } = program;
  // Every hundredth item ends a run and reads "step 99", the next "step 0": the passage is found
  // in the text a hundred times, and only the count of those before the selection says which.
  const item = (i) => `${i + 1}. step ${i % 100}`;
  const items = Array.from({ length: 10000 }, (_, i) => item(i));
  const text = '# Steps\n\n' + items.join('\n') + '\n';
  const file = testEnv.writeDoc('steps.md', text);
  await openDocument(session, file);
  await windowedDone(session);
  await session.execute(`const w = TovraDocBody.of(viewer);
    for (const p of w.parts) if (p.run && (p.run.item === 5000 || p.run.item === 5100)) w.bring(p.index, true);
    [...viewer.querySelectorAll('ol.doc-run')].find((ol) => ol.start === 5101).firstElementChild.scrollIntoView({ block: 'center' });`);
  await waitFor(() => session.execute('return TovraDocBody.of(viewer).idle'), { what: 'the runs around the passage in' });
  await session.execute(`const ols = [...viewer.querySelectorAll('ol.doc-run')];
    const last = ols.find((ol) => ol.start === 5001).lastElementChild.firstChild;
    const first = ols.find((ol) => ol.start === 5101).firstElementChild.firstChild;
    const range = document.createRange();
    range.setStart(last, 0);
    range.setEnd(first, first.data.length);
    const sel = getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    const quote = selectionQuote(sel);
    window.__adding = addCommentWithData(quote, occurrenceBeforeSelection(sel, quote));`);
  await waitFor(() => session.execute("return !document.getElementById('modal-overlay').classList.contains('hidden')"), { what: 'the comment dialog' });
  await session.execute("document.getElementById('modal-input').value = 'Why again?'; document.getElementById('modal-ok').click()");
  await waitFor(() => fs.readFileSync(file, 'utf8').includes('mc:c1'), { what: 'the comment written' });
  const marked = items.slice();
  marked[5099] = '5100. <!--mc:c1-->step 99';
  marked[5100] = '5101. step 0<!--/mc:c1-->';
  assert.ok(fs.readFileSync(file, 'utf8').startsWith('# Steps\n\n' + marked.join('\n') + '\n'), 'the markers stand around the selected passage');

  // Drawn again after the write, far from the top: the highlight and its badge are there.
  const highlight = `const m = viewer.querySelector('mark.tovra-comment[data-cid="c1"]');
    const b = m && m.querySelector('.tovra-comment-badge');
    return m ? { text: m.textContent, in: m.closest('ol').start + [...m.closest('ol').children].indexOf(m.closest('li')), badge: b && b.dataset.num } : null;`;
  const seen = { text: 'step 99', in: 5100, badge: '1' };
  const drawn = async () => {
    const now = await session.execute(highlight);
    return Boolean(now) && Object.keys(seen).every((key) => now[key] === seen[key]);
  };
  await waitFor(drawn, { what: 'the highlight drawn again' });

  // From the top, where its runs are out of the body, the panel's card brings it back into view.
  await session.execute('viewer.scrollTop = 0; TovraDocBody.of(viewer).parts.forEach((p) => { p.pinned = false; })');
  await waitFor(() => session.execute(`const w = TovraDocBody.of(viewer);
    return w.idle && !w.parts.find((p) => p.run && p.run.item === 5000).shown`), { what: 'the run taken out at the top' });
  assert.equal(await session.execute("return document.querySelector('#comment-list .comment-card[data-cid=\"c1\"] .cc-num').textContent"), '1');
  await session.execute("document.querySelector('#comment-list .comment-card[data-cid=\"c1\"]').click()");
  await waitFor(() => session.execute(`const m = viewer.querySelector('mark.tovra-comment[data-cid="c1"]');
    if (!m) return false;
    const r = m.getBoundingClientRect(); const v = viewer.getBoundingClientRect();
    return r.top >= v.top && r.bottom <= v.bottom;`), { what: 'the highlight in view' });
  assert.equal(await drawn(), true, 'the highlight and badge as before');
});

test('figure sizes go onto pictures of parts that come in later, each counted through the whole document', { skip }, async () => {
  const { session, testEnv } = program;
  const pic = testEnv.doc('same.png');
  fs.writeFileSync(pic, solidPng(400, 200, [200, 90, 30]));
  const file = testEnv.writeDoc('sizes.md', '# Sizes\n\n![a](same.png)\n\n' + sections(1200) + '\n![b](same.png)\n\n## The end\n');
  const key = (n) => `${file}|img|${pic}|${n}`;
  await session.execute('localStorage.setItem("tovra2.figSize.v1", JSON.stringify({ [arguments[0]]: { w: 150 }, [arguments[1]]: { w: 300 } }))', [key(0), key(1)]);
  await openDocument(session, file);
  await windowedDone(session);
  await waitFor(() => session.execute("const i = viewer.querySelector('img'); return Boolean(i) && i.style.width === '150px'"), { what: 'the first picture sized' });
  await run(session, TOC_AT_END);
  await session.execute("document.querySelector('#toc-list .toc-item:last-child').click()");
  await run(session, 'TovraTOC.toggle(false)');
  await waitFor(() => session.execute('const w = TovraDocBody.of(viewer); return w.idle && !w.isShown(0)'), { what: 'the end shown, the top out' });
  const last = "const imgs = viewer.querySelectorAll('img'); const img = imgs[imgs.length - 1];";
  await waitFor(() => session.execute(`${last} return img.alt === 'b' && img.style.width !== ''`), { what: 'the far picture sized' });
  const far = await session.execute(`${last} return { width: img.style.width, key: TovraFigResize.keyOf(img) };`);
  assert.deepEqual(far, { width: '300px', key: key(1) }, 'the second picture of its source, sized and saved as such');
});

test('a frozen band over a long table drawn in runs holds while the runs below come in and go out', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.writeDoc('frozen.md', DOCUMENTS[1].text);
  await openDocument(session, file);
  await windowedDone(session);
  // Rows stand at the view's middle once the parts there came in.
  const settled = `const v = viewer.getBoundingClientRect(); const middle = v.top + v.height / 2;
    return TovraDocBody.of(viewer).idle && [...viewer.querySelectorAll('tbody tr')].some((r) => r.getBoundingClientRect().top <= middle && r.getBoundingClientRect().bottom >= middle);`;
  await session.execute('viewer.scrollTop = viewer.scrollHeight / 2');
  await waitFor(() => session.execute(settled), { what: 'the middle of the table shown' });
  // The row just below the band: what the reader sees first under the still copy.
  const underBand = `const top = viewer.getBoundingClientRect().top + document.querySelector('.tvr-frozen-pane').getBoundingClientRect().height;
    const row = [...viewer.querySelectorAll('tbody tr')].find((r) => r.getBoundingClientRect().bottom > top + 1);
    return row.cells[0].textContent;`;
  const pinned = await session.execute(`const top = viewer.getBoundingClientRect().top;
    const row = [...viewer.querySelectorAll('tbody tr')].find((r) => r.getBoundingClientRect().top > top + 60);
    TovraFreeze.pin(viewer, row.cells[0], row.getBoundingClientRect().top + 2);
    return TovraFreeze.active();`);
  assert.equal(pinned, true);
  const first = await session.execute(underBand);
  for (let step = 0; step < 12; step++) {
    await session.execute('viewer.scrollTop += 700');
    await waitFor(() => session.execute(settled), { what: `step ${step} settled` });
  }
  assert.equal(await session.execute('return TovraFreeze.active()'), true, 'the band is still there');
  await session.execute('viewer.scrollTop = 0');
  await waitFor(() => session.execute(settled), { what: 'scrolled back up as far as the band lets' });
  await waitFor(async () => (await session.execute(underBand)) === first, { what: `row ${first} under the band again` });
});

test('the compare pane scrolled or blinked beside a long body stays where it was put, and the body follows it', { skip }, async () => {
  const { session, testEnv } = program;
  const file = testEnv.writeDoc('main-long.md', '# Main\n\n' + sections(1500) + '\n## The end\n');
  const other = testEnv.writeDoc('pane-long.md', '# Pane\n\n' + sections(1500) + '\n## The end\n');
  await openDocument(session, file);
  await windowedDone(session);
  await run(session, 'TovraSplit.openPath(arguments[0])', [other]);
  await waitFor(() => session.execute("return document.getElementById('viewer-b').textContent.includes('Section 1499')"), { what: 'the pane drawn' });
  const ratioOf = (id) => session.execute(`const v = document.getElementById('${id}'); return v.scrollTop / (v.scrollHeight - v.clientHeight);`);
  for (const ratio of [0.2, 0.45, 0.7, 0.9]) {
    const top = await session.execute(`const p = document.getElementById('viewer-b');
      p.scrollTop = Math.round((p.scrollHeight - p.clientHeight) * arguments[0]);
      return p.scrollTop;`, [ratio]);
    await waitFor(async () => Math.abs((await ratioOf('viewer')) - ratio) < 0.02, { what: `the body at ${ratio}` });
    await waitFor(() => session.execute(`const w = TovraDocBody.of(viewer); return w.idle && w.parts.some((p) => p.shown && p.index > 0)`), { what: 'the body settled' });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await session.execute("return document.getElementById('viewer-b').scrollTop"), top, `the pane stays at ${ratio}`);
  }
  // Blinking lays the pane over the whole area: both sides, wider now, are laid out again, and
  // each shows the same place of its document as the other.
  await session.execute("document.getElementById('pane-blink').click()");
  await waitFor(() => session.execute("return document.getElementById('panewrap').classList.contains('blink')"), { what: 'blinking' });
  await new Promise((resolve) => setTimeout(resolve, 500));
  await waitFor(() => session.execute('return TovraDocBody.of(viewer).idle'), { what: 'the wider body settled' });
  const [a, b] = [await ratioOf('viewer'), await ratioOf('viewer-b')];
  assert.ok(Math.abs(a - b) < 0.02, `the same place on both sides while blinking (${a} / ${b})`);
  await session.execute("document.getElementById('pane-blink').click()");
  await run(session, 'TovraSplit.toggle()');
});

test('an item far down a long list, clicked in block editing, is edited in place and only its run changes in the file', { skip: skipHands }, async () => {
  const { session, testEnv } = program;
  const text = '# List\n\n' + Array.from({ length: 3000 }, (_, i) => `- [ ] item ${i}`).join('\n') + '\n\n## After the list\n\nitem end\n';
  const file = testEnv.writeDoc('edit-list.md', text);
  await openDocument(session, file);
  await windowedDone(session);
  const input = await realInput(testEnv.env, session);
  await run(session, TOC_AT_END);
  await input.click('#toc-list .toc-item:last-child');
  await run(session, 'TovraTOC.toggle(false)');
  await waitFor(() => session.execute('return TovraDocBody.of(viewer).idle && !!viewer.querySelector("ul.doc-run-next")'), { what: 'the end of the list in' });
  await run(session, 'TovraBlockEdit.setActive(true)');
  // The text of an item in the middle of the view, where the reader clicks.
  const target = await session.execute(`const v = viewer.getBoundingClientRect();
    const li = [...viewer.querySelectorAll('li')].find((el) => { const r = el.getBoundingClientRect(); return r.top > v.top + v.height / 3 && r.bottom < v.bottom; });
    const r = li.textContent.trim(); const box = li.getBoundingClientRect();
    return { text: r, x: box.left + 80, y: box.top + box.height / 2 };`);
  await input.clickAt(target.x, target.y);
  await waitFor(() => session.execute("return !!document.querySelector('#viewer textarea')"), { what: 'the block editor' });
  await new Promise((resolve) => setTimeout(resolve, 500));
  const opened = await session.execute(`const area = viewer.querySelector('textarea');
    const r = area.getBoundingClientRect(); const v = viewer.getBoundingClientRect();
    const hidden = area.nextElementSibling;
    return { before: hidden && hidden.localName + ' ' + hidden.classList.contains('block-edit-hidden'),
      holds: area.value.includes('- [ ] ' + arguments[0] + '\\n'), seen: r.bottom > v.top && r.top < v.bottom,
      index: [...viewer.children].indexOf(area) };`, [target.text]);
  assert.equal(opened.before, 'ul true', 'the editor stands where the clicked run was');
  assert.ok(opened.index > 0, 'not at the top of the body');
  assert.equal(opened.holds, true, `the editor holds ${target.text}`);
  assert.equal(opened.seen, true, 'the editor is in view');
  await input.key('ctrl+End');
  await input.type(' edited');
  await input.key('ctrl+Return');
  await waitFor(() => fs.readFileSync(file, 'utf8') !== text, { what: 'the edit saved' });
  assert.equal(fs.readFileSync(file, 'utf8'), text.replace(/(- \[ \] item \d+)(?=\n\n## After)/, '$1 edited'));
  await run(session, 'TovraBlockEdit.setActive(false)');
});

test('page keys still scroll a long body after the row the reader clicked has gone out of it', { skip: skipHands }, async () => {
  const { session, testEnv } = program;
  const text = '# Table\n\n| n | name | note |\n|---|---|---|\n' + Array.from({ length: 5000 }, (_, i) => `| ${i} | row ${i} | cell |`).join('\n') + '\n\n## After the table\n';
  const file = testEnv.writeDoc('keys-table.md', text);
  await openDocument(session, file);
  await windowedDone(session);
  const input = await realInput(testEnv.env, session);
  const box = await session.execute('const r = viewer.getBoundingClientRect(); return { x: r.left + 150, y: r.top + r.height / 2 };');
  // A click on a row: the engine scrolls by keys from the element clicked last.
  await input.clickAt(box.x, box.y);
  await waitFor(() => session.execute(`const w = TovraDocBody.of(viewer);
    if (w.idle && !w.isShown(0)) return true;
    viewer.scrollTop = viewer.scrollHeight / 2;
    return false;`), { what: 'the clicked row out of the body' });
  const top = await session.execute('return viewer.scrollTop');
  await input.key('Prior');
  await waitFor(() => session.execute('return viewer.scrollTop < arguments[0] - 100', [top]), { what: 'Page Up scrolled the body' });
});

test('the runs of a long table line up: each column as wide in every run', { skip }, async () => {
  const { session, testEnv } = program;
  // Later rows are longer than the first ones, as numbered rows are.
  const text = '# Table\n\n| n | name | note |\n|---|---|---|\n' + Array.from({ length: 3000 }, (_, i) => `| ${i} | row ${'x'.repeat(String(i).length * 3)} | cell |`).join('\n') + '\n';
  const file = testEnv.writeDoc('columns.md', text);
  await openDocument(session, file);
  await windowedDone(session);
  const columns = (run) => session.execute(`const t = viewer.querySelectorAll('table.doc-run')[arguments[0]];
    return [...t.querySelector('tbody tr').cells].map((c) => { const r = c.getBoundingClientRect(); return Math.round(r.left) + '+' + Math.round(r.width); });`, [run]);
  await session.execute(`const t = viewer.querySelector('table.doc-run');
    viewer.scrollTop += t.getBoundingClientRect().bottom - viewer.getBoundingClientRect().top - 300;`);
  await waitFor(() => session.execute("return viewer.querySelectorAll('table.doc-run').length >= 2"), { what: 'two runs of the table in' });
  const first = await columns(0);
  assert.deepEqual(await columns(1), first, 'the second run');
  await session.execute('viewer.scrollTop = viewer.scrollHeight');
  await waitFor(() => session.execute('const w = TovraDocBody.of(viewer); return w.idle && w.isShown(w.parts.length - 1) && !w.isShown(0)'), { what: 'the end of the table in' });
  assert.deepEqual(await columns(0), first, 'a run near the end');
});

test('End and Home pressed in a long list go to its last and first item at once', { skip: skipHands }, async () => {
  const { session, testEnv } = program;
  const text = '# List\n\n' + Array.from({ length: 10000 }, (_, i) => `- item ${i + 1}`).join('\n') + '\n';
  const file = testEnv.writeDoc('keys-list.md', text);
  await openDocument(session, file);
  await windowedDone(session);
  const input = await realInput(testEnv.env, session);
  const box = await session.execute('const r = viewer.getBoundingClientRect(); return { x: r.left + 150, y: r.top + r.height / 2 };');
  await input.clickAt(box.x, box.y);
  const shown = (wanted) => session.execute(`const v = viewer.getBoundingClientRect();
    return [...viewer.querySelectorAll('li')].some((li) => {
      const r = li.getBoundingClientRect();
      return li.textContent.trim() === arguments[0] && r.top >= v.top && r.bottom <= v.bottom;
    });`, [wanted]);
  await input.key('End');
  await waitFor(() => shown('item 10000'), { what: 'the last item in view after End' });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.ok(await shown('item 10000'), 'the last item stays in view');
  await input.key('Home');
  await waitFor(() => session.execute('return viewer.scrollTop === 0'), { what: 'the top after Home' });
  await waitFor(() => shown('item 1'), { what: 'the first item in view after Home' });
});

test('a body longer than the engine can lay out keeps the window whole: the status bar in it, the last heading and End reached', { skip }, async () => {
  const { session, testEnv } = program;
  // About 3 MB of one-word paragraphs, a heading every thousand: more than 2^25 px laid out.
  const out = ['# Tall\n\n'];
  for (let i = 0; i < 1000; i++) out.push(`## Section ${i}\n\n`, 'word\n\n'.repeat(1000));
  out.push('## The very end\n\nThe last line.\n');
  const file = testEnv.writeDoc('tall.md', out.join(''));
  await openDocument(session, file);
  await windowedDone(session);
  // Only the body scrolls: the window's page, its body and the viewer's box stay where they are.
  const frame = () => session.execute(`const c = document.getElementById('container').getBoundingClientRect();
    const v = viewer.getBoundingClientRect();
    const bar = document.getElementById('statusbar').getBoundingClientRect();
    return { barInWindow: bar.top >= 0 && bar.bottom <= innerHeight + 0.5 ? true : [bar.top, bar.bottom, innerHeight],
      viewerFits: Math.abs(v.height - c.height) <= 1,
      pageScrolled: document.scrollingElement.scrollTop + document.body.scrollTop + document.getElementById('container').scrollTop
        + document.getElementById('panewrap').scrollTop,
      length: viewer.scrollHeight };`);
  const first = await frame();
  assert.ok(first.length < 2 ** 25, `the body is ${first.length} px long`);
  assert.deepEqual({ ...first, length: 0 }, { barInWindow: true, viewerFits: true, pageScrolled: 0, length: 0 });

  const inView = (selector, text) => `const el = [...viewer.querySelectorAll('${selector}')].find((e) => e.textContent === '${text}');
    if (!el) return false;
    const r = el.getBoundingClientRect(); const v = viewer.getBoundingClientRect();
    return r.top >= v.top && r.bottom <= v.bottom;`;
  await run(session, TOC_AT_END);
  await session.execute("document.querySelector('#toc-list .toc-item:last-child').click()");
  await waitFor(() => session.execute(inView('h2', 'The very end')), { what: 'the last heading in view' });
  assert.deepEqual({ ...(await frame()), length: 0 }, { barInWindow: true, viewerFits: true, pageScrolled: 0, length: 0 });
  await run(session, 'TovraTOC.toggle(false)');

  // End from the top of the same document opened again, as the scroll bar dragged down would.
  await openDocument(session, file);
  await windowedDone(session);
  assert.ok(await session.execute('return viewer.scrollTop < viewer.scrollHeight / 2'), 'opened again at its top');
  await session.execute('viewer.scrollTop = viewer.scrollHeight');
  await waitFor(() => session.execute(inView('p', 'The last line.')), { what: 'the last line in view' });
  assert.deepEqual({ ...(await frame()), length: 0 }, { barInWindow: true, viewerFits: true, pageScrolled: 0, length: 0 });
});

test('a long body drawn again after an edit far above the view shows the reader the same place', { skip }, async () => {
  const { session, testEnv } = program;
  // Longer than the body may be laid out (its blanks then shrunk by one factor), every line its own.
  const out = ['# Edited\n\n'];
  for (let i = 0; i < 100; i++) {
    out.push(`## Part ${i}\n\n`);
    for (let k = 0; k < 1000; k++) out.push(`line ${i}.${k}\n\n`);
  }
  const file = testEnv.writeDoc('edited.md', out.join(''));
  await openDocument(session, file);
  await windowedDone(session);
  const firstInView = `const v = viewer.getBoundingClientRect();
    const p = [...viewer.querySelectorAll('p')].find((e) => e.getBoundingClientRect().top >= v.top);
    return p ? p.textContent : null;`;
  await session.execute('viewer.scrollTop = viewer.scrollHeight * 0.6');
  await waitFor(() => session.execute(firstInView), { what: 'the middle drawn' });
  await waitFor(() => session.execute('return TovraDocBody.of(viewer).idle'), { what: 'the middle settled' });
  const seen = await session.execute(firstInView);
  assert.match(seen, /^line \d+\.\d+$/);
  // As a comment written into the second part does: the body is drawn again from the new text.
  await run(session, `(async () => {
    const tab = activeTab();
    tab.content = tab.content.replace('line 2.5\\n', 'line <!--mc:c1-->2.5<!--/mc:c1--> with a longer text than before\\n');
    await renderContent(tab);
  })()`);
  await waitFor(() => session.execute('const w = TovraDocBody.of(viewer); return Boolean(w && w.idle)'), { what: 'the body drawn again' });
  // Within a few lines: the part there is cut a few characters later than before the edit, and
  // was measured only in the body before (drawn anew, nothing else moved more than that). Without
  // the place carried over, the view was thousands of lines away.
  const lineOf = (text) => text.match(/^line (\d+)\.(\d+)$/).slice(1).map(Number);
  const [part, line] = lineOf(seen);
  const [nowPart, nowLine] = lineOf(await session.execute(firstInView));
  assert.ok(nowPart === part && Math.abs(nowLine - line) <= 10, `${seen} before, line ${nowPart}.${nowLine} after`);
});
