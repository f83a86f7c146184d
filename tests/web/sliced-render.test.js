'use strict';
// A long body drawn in slices: the same body as one render in one go, nothing left over when the
// body is taken over half-way, and find and the table of contents over the whole of it.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadDocumentPage, settle } = require('./helpers/document-page');

// A stand-in for the diagram library: puts an svg into each block.
const fakeMermaid = {
  initialize() {},
  async run({ nodes }) {
    for (const node of nodes) {
      node.innerHTML = '<svg class="drawn"></svg>';
      node.setAttribute('data-processed', 'true');
    }
  },
};

// Long enough to be drawn in many slices, with what a slice boundary could break: raw HTML that
// holds Markdown blocks, a definition after its use, tables, task lists, a diagram, a style sheet.
function longDocument(title) {
  const parts = [`# ${title}\n\nSee [the guide] and [later][].\n\n<style>.x { color: red }</style>\n`];
  for (let i = 0; parts.join('').length < 200 * 1024; i++) {
    parts.push(`## Part ${i}\n\nParagraph ${i} with **bold**, \`code\` and a [link](p${i}.md).\n`);
    if (i % 7 === 0) parts.push('<details>\n<summary>More</summary>\n\nInside **details** ' + i + '.\n\n- listed\n\n</details>\n');
    if (i % 5 === 0) parts.push('| a | b |\n|---|---|\n| ' + i + ' | cell |\n');
    if (i % 6 === 0) parts.push('- [ ] open task ' + i + '\n- [x] done task\n');
    if (i % 9 === 0) parts.push('```js\nconst value = ' + i + ';\n```\n');
    if (i === 40) parts.push('```mermaid\ngraph TD; A-->B\n```\n');
  }
  parts.push('## Last heading\n\nThe needle is here.\n\n[the guide]: https://example.com/guide\n[later]: /later.md\n');
  return parts.join('\n');
}

async function documentPage() {
  const page = await loadDocumentPage({
    commands: { read_md: '# Start\n', list_dir: [] },
    modules: ['toc.js', 'findbar.js'],
    globals: () => ({ mermaid: fakeMermaid }),
  });
  await page.window.loadFile('/d/start.md');
  return page;
}

// Each render numbers its diagrams anew. A long body is drawn a part at a time, and each part's
// blocks get their ranges on their own: where the whole body's ranges stop at a block whose shape
// is uncertain (a style sheet, raw HTML), the parts after it still have theirs.
function bodyOf(viewer) {
  return {
    html: viewer.innerHTML.replace(/mmd-\d+/g, 'mmd-N').replace(/ data-md-(?:start|end|type|editable)="[^"]*"/g, ''),
    ranges: [...viewer.children].map((el) => [el.localName, el.dataset.mdStart, el.dataset.mdEnd, el.dataset.mdType]),
  };
}

test('a long body drawn in parts is the body drawn in one go, ranges and all', async () => {
  const { window, $ } = await documentPage();
  const text = longDocument('Long');
  assert.ok(window.TovraSlicedRender.suits(text) && window.TovraDocBody.suits(text));
  const tab = window.makeTab('/d/long.md');
  tab.content = text;
  let shownBeforeDone = 0;
  const done = window.renderContent(tab);
  for (let i = 0; i < 3; i++) await settle();
  shownBeforeDone = $('viewer').childElementCount;
  await done;
  const sliced = bodyOf($('viewer'));

  const suits = [window.TovraSlicedRender.suits, window.TovraDocBody.suits];
  window.TovraSlicedRender.suits = () => false;
  window.TovraDocBody.suits = () => false;
  await window.render(text);
  [window.TovraSlicedRender.suits, window.TovraDocBody.suits] = suits;
  const whole = bodyOf($('viewer'));

  assert.ok(shownBeforeDone > 0, 'the first blocks were shown before the render ended');
  assert.ok(shownBeforeDone < whole.ranges.length, 'the rest came later');
  assert.equal(sliced.html, whole.html);
  assert.equal(sliced.ranges.length, whole.ranges.length);
  whole.ranges.forEach((range, i) => {
    if (range[1] !== undefined) assert.deepEqual(sliced.ranges[i], range, 'the whole body\'s range of block ' + i);
  });
  const ranged = sliced.ranges.filter((range) => range[1] !== undefined);
  assert.ok(ranged.length > whole.ranges.filter((range) => range[1] !== undefined).length, 'the parts after the style sheet have ranges');
  for (const [tag, start, end, type] of ranged) {
    const blocks = window.TovraBlockMap.computeBlocks(text.slice(Number(start), Number(end)));
    assert.deepEqual([...blocks].map((block) => block.type), [type], tag + ' at ' + start + ' is one block of its kind');
  }
  assert.ok($('viewer').querySelector('a[href="https://example.com/guide"]'), 'a link defined at the end works at the top');
  assert.ok($('viewer').querySelector('details p strong'), 'the blocks inside raw HTML stay inside it');
  assert.ok($('viewer').querySelector('div.mermaid > svg.drawn'));
  assert.equal(tab.renderCacheFor, text);
});

test('slices go into the body at the start of a task, never after the task drew: each frame lays out what the task found waiting', async () => {
  const drawn = [];
  // What each task did, in order, between frames.
  let steps = [];
  let frames = 0;
  let late = 0;
  const { window } = await loadDocumentPage({
    commands: { read_md: '# Start\n', list_dir: [] },
    globals: () => ({
      requestAnimationFrame: (callback) => {
        frames += 1;
        // The first frame follows the first screen, which goes in with the slice drawn for it.
        if (frames > 1 && steps.lastIndexOf('insert') > steps.indexOf('draw') && steps.includes('draw')) late += 1;
        steps = [];
        return setTimeout(callback, 0);
      },
    }),
  });
  const container = window.document.createElement('article');
  window.document.body.appendChild(container);
  const append = container.appendChild.bind(container);
  container.appendChild = (node) => {
    if (node.childNodes.length > 0) steps.push('insert');
    return append(node);
  };
  // No link definitions, so no slice is drawn a second time, in the body itself.
  const text = longDocument('Frames').replace(/^\[.*\]: .*$/gm, '');
  const blocks = await window.TovraSlicedRender.draw(text, text, container, {
    isCurrent: () => true,
    clean: (html) => {
      steps.push('draw');
      return html;
    },
    prepare: (holder) => drawn.push(...holder.childNodes),
  });
  assert.ok(blocks.length > 0);
  assert.ok(frames > 2, 'the body came in several frames');
  assert.equal(late, 0);
  assert.ok(drawn.every((node) => node.parentNode === container), 'every slice is in the body at the end');
});

test('a long body draws a first part no longer than a short document and gives the page back once it is in, however little time that took', async () => {
  const { window, $ } = await documentPage();
  // A clock that never moves: only the first part may end the first task.
  window.performance.now = () => 0;
  const tab = window.makeTab('/d/long.md');
  tab.content = longDocument('First');
  const done = window.renderContent(tab);
  const windowed = window.TovraDocBody.of($('viewer'));
  assert.ok($('viewer').querySelector('h1'), 'the first part is in');
  const first = windowed.parts[0];
  assert.ok(first.end - first.start <= 4096, `the first part holds ${first.end - first.start} characters`);
  assert.equal(windowed.complete, false, 'the rest of the text is read in later tasks');
  const partsInFirstTask = windowed.parts.length;
  await done;
  assert.ok(windowed.parts.length > partsInFirstTask, `${windowed.parts.length} parts in all, ${partsInFirstTask} known in the first task`);
});

test('a long list\'s first screen is read from its first few KB and comes in with the first task, the rest of the list later', async () => {
  const { window, $ } = await documentPage();
  window.performance.now = () => 0;
  // Laid out: the view is 600 px tall, a screen of 25 items as estimated.
  window.IntersectionObserver = class { observe() {} disconnect() {} };
  Object.defineProperty($('viewer'), 'clientHeight', { get: () => 600 });
  const tab = window.makeTab('/d/list.md');
  tab.content = '# List\n\n' + Array.from({ length: 10000 }, () => '- a').join('\n') + '\n';
  const done = window.renderContent(tab);
  const windowed = window.TovraDocBody.of($('viewer'));
  const items = $('viewer').querySelectorAll('li').length;
  assert.ok(items >= 25 && items <= 200, `${items} items are in`);
  const read = windowed.parts.at(-1).end;
  assert.ok(read <= 8192, `the first task read ${read} characters`);
  await done;
  assert.equal(windowed.parts.at(-1).end, tab.content.length);
});

test('a reader who scrolls while a long body arrives stays there; one who does not gets the tab\'s offset', async () => {
  const { window, $ } = await documentPage();
  const viewer = $('viewer');
  for (const [scrolledTo, expected] of [[640, 640], [null, 300]]) {
    const tab = window.makeTab('/d/long.md');
    tab.content = longDocument('Long');
    tab.scroll = 300;
    window.state.tabs.push(tab);
    const shown = window.activateTab(window.state.tabs.length - 1);
    for (let i = 0; i < 3; i++) await settle();
    assert.ok(!tab.renderCache, 'still arriving');
    if (scrolledTo !== null) viewer.scrollTop = scrolledTo;
    await shown;
    assert.ok(tab.renderCache, 'drawn whole');
    assert.equal(viewer.scrollTop, expected);
  }
});

test('a long render taken over half-way by another tab, or left for the media view, leaves nothing behind', async () => {
  const { window, $ } = await documentPage();
  const long = window.makeTab('/d/long.md');
  long.content = longDocument('Long');
  const short = window.makeTab('/d/short.md');
  short.content = '# Short\n\nonly this\n';
  const picture = window.makeTab('/d/p.png');
  picture.kind = 'image';

  for (const takeOver of [() => window.renderContent(short), () => window.showTabView(picture)]) {
    long.renderCache = null;
    const slow = window.renderContent(long);
    for (let i = 0; i < 3; i++) await settle();
    assert.ok($('viewer').textContent.includes('Long'), 'the long document had begun');
    await takeOver();
    const after = $('viewer').innerHTML;
    await slow;
    for (let i = 0; i < 5; i++) await settle();
    assert.equal($('viewer').innerHTML, after, 'the overtaken render added nothing');
    assert.ok(!$('viewer').textContent.includes('Part 1'), 'no block of the long document is left');
    assert.equal(long.renderCache, null, 'nothing unfinished was cached');
    window.TovraTOC.toggle(true);
    const entries = [...$('toc-list').querySelectorAll('.toc-item')].map((e) => e.textContent);
    assert.ok(!entries.some((text) => text.startsWith('Part')), 'the table of contents lists none of its headings');
    window.TovraTOC.toggle(false);
  }
});

test('after a sliced render, find and the table of contents see the whole document', async () => {
  const { window, $ } = await documentPage();
  const tab = window.makeTab('/d/long.md');
  tab.content = longDocument('Long');
  window.Element.prototype.scrollIntoView = () => {};
  window.TovraTOC.toggle(true);
  window.TovraFind.open('needle');
  await window.renderContent(tab);
  await window.TovraFind.whenCounted();
  // The list draws only the rows near its view: read it whole by scrolling it a view at a time.
  const list = $('toc-list');
  let scrollTop = 0;
  Object.defineProperty(list, 'clientHeight', { value: 440 });
  Object.defineProperty(list, 'scrollTop', { get: () => scrollTop, set: (value) => { scrollTop = value; } });
  const entries = [];
  const rowPx = 22;
  const count = parseInt(list.querySelector('.toc-sizer').style.height, 10) / rowPx;
  for (; scrollTop < count * rowPx; scrollTop += 440) {
    list.dispatchEvent(new window.Event('scroll'));
    for (const row of list.querySelectorAll('.toc-item')) entries[parseInt(row.style.top, 10) / rowPx] = row.textContent;
  }
  assert.ok(list.querySelectorAll('.toc-item').length < 100, 'only rows near the view are drawn');
  assert.deepEqual(entries, [...$('viewer').querySelectorAll('h1, h2, h3, h4')].map((h) => h.textContent));
  assert.equal(entries[0], 'Long');
  assert.equal(entries.at(-1), 'Last heading');
  assert.equal($('find-count').textContent, '1/1');
  assert.equal($('viewer').querySelector('mark.find-hit').textContent, 'needle');
});

test('placing a body four times as long takes about four times as long, when every insertion also lays out the blocks already there', () => {
  const { framePacer } = require('../../src/sliced-render.js');
  // The engine as seen over a MiB: each character put in costs its own layout, and every insertion
  // lays out what is already in the body again, at a cost that grows with it.
  const OWN_MS_PER_CHAR = 0.0017;
  const EXISTING_MS_PER_CHAR = 50 / (4 * 1024 * 1024);
  const realPerformance = Object.getOwnPropertyDescriptor(globalThis, 'performance');
  let clock = 0;
  Object.defineProperty(globalThis, 'performance', { configurable: true, value: { now: () => clock } });
  const placeAll = (length) => {
    clock = 0;
    let inBody = 0;
    let insertions = 0;
    const container = {
      appendChild(fragment) {
        clock += inBody * EXISTING_MS_PER_CHAR + fragment.chars * OWN_MS_PER_CHAR;
        inBody += fragment.chars;
        insertions += 1;
      },
      offsetHeight: 0,
    };
    const pace = framePacer(container);
    while (inBody < length) {
      const chars = Math.min(length - inBody, Math.floor(pace.fits));
      pace.insert({ chars }, chars);
    }
    return { ms: clock, insertions };
  };
  try {
    const one = placeAll(1024 * 1024);
    const four = placeAll(4 * 1024 * 1024);
    assert.ok(four.insertions > one.insertions, 'the longer body still comes in more pieces');
    assert.ok(four.ms <= 4.5 * one.ms, `4 MiB took ${four.ms.toFixed(0)} ms against ${one.ms.toFixed(0)} ms for 1 MiB`);
  } finally {
    Object.defineProperty(globalThis, 'performance', realPerformance);
  }
});

// One long list or table, of more lines than a body drawn whole may hold, among a few blocks.
const LONG_BLOCKS = [
  ['a bullet list', () => Array.from({ length: 2500 }, (_, i) => `- item ${i}`).join('\n')],
  ['a bullet list that ends the text', () => Array.from({ length: 2500 }, (_, i) => `- item ${i}`).join('\n'), ''],
  ['a bullet list after blank lines at the top', () => Array.from({ length: 2500 }, (_, i) => `- item ${i}`).join('\n'), undefined, '\n\n'],
  // One blank line between two items makes every item of the list a paragraph.
  ['an ordered list numbered 1. throughout, two items apart', () => Array.from({ length: 2500 }, (_, i) => `1. ${i % 3 ? '' : '[x] '}item ${i}`).join('\n').replace('item 2\n', 'item 2\n\n')],
  // Spaced far below its first run, drawn as the first screen before the blank line was read.
  ['a bullet list spaced only near its end', () => Array.from({ length: 2500 }, (_, i) => `- item ${i}`).join('\n').replace('item 2400\n', 'item 2400\n\n'), undefined, ''],
  ['a task list, two items apart', () => Array.from({ length: 2500 }, (_, i) => `- [${i % 2 ? 'x' : ' '}] item ${i}`).join('\n').replace('item 2\n', 'item 2\n\n')],
  ['an ordered list from 7', () => Array.from({ length: 2500 }, (_, i) => `${i + 7}. item ${i}`).join('\n')],
  ['a table', () => '| name | a long column of text |\n|:--|--:|\n' + Array.from({ length: 2500 }, (_, i) => `| item ${i} | cell ${i} |`).join('\n')],
];

for (const [name, block, after = '\n\n## After\n\nitem 2499 once more.\n', before = '# Before\n\nA paragraph.\n\n'] of LONG_BLOCKS) {
  test(`${name} comes in as runs that read as the block drawn whole`, async () => {
    const { window, $ } = await documentPage();
    const text = `${before}${block()}${after}\n`;
    assert.ok(text.length < window.TovraDocBody.WINDOWED_MIN_CHARS && window.TovraDocBody.suits(text));
    const tab = window.makeTab('/d/long.md');
    tab.content = text;
    window.Element.prototype.scrollIntoView = () => {};
    window.TovraFind.open('item 249');
    await window.renderContent(tab);
    await window.TovraFind.whenCounted();
    const windowed = window.TovraDocBody.of($('viewer'));
    assert.ok(windowed && windowed.parts.filter((part) => part.run).length > 2, 'the block is cut into runs');
    assert.ok(windowed.parts.every((part) => part.nodes.some((node) => node.nodeType === 1)), 'every part has elements');
    const viewer = $('viewer');
    const runs = [...viewer.querySelectorAll('.doc-run')];
    const found = $('find-count').textContent;
    const copied = windowed.copiedText();
    const read = (root) => root.textContent.replace(/\s+/g, ' ');
    const windowedText = read(viewer);
    const items = [...viewer.querySelectorAll('li, tbody tr')].map((el) => el.textContent.trim());
    const numbers = [...viewer.querySelectorAll('ol')].flatMap((ol) => [...ol.children].map((_, i) => ol.start + i));
    const spacing = (root) => [root.querySelectorAll('li > p').length, root.querySelectorAll('li > p > input, li > input').length].join();
    const paragraphsInItems = spacing(viewer);
    const boxes = (root) => [...root.querySelectorAll('input')].map((box) => box.outerHTML);
    const windowedBoxes = boxes(viewer);
    const ranges = runs.map((el) => [el.dataset.mdType, Number(el.dataset.mdStart), Number(el.dataset.mdEnd)]);
    // The block is read a window at a time, and cut into runs as if read whole: a hundred of its
    // short items or rows each, the last run the rest.
    const sizes = runs.map((el) => el.querySelectorAll(':scope > li, :scope > tbody > tr').length);
    assert.ok(sizes.slice(0, -1).every((n) => n === 100), 'items of the runs: ' + sizes.join());

    window.TovraFind.close();
    const suits = window.TovraDocBody.suits;
    window.TovraDocBody.suits = () => false;
    await window.render(text);
    window.TovraDocBody.suits = suits;
    window.TovraFind.open('item 249');

    assert.equal(windowedText, read(viewer));
    assert.deepEqual(items, [...viewer.querySelectorAll('li, tbody tr')].map((el) => el.textContent.trim()));
    assert.deepEqual(numbers, [...viewer.querySelectorAll('ol')].flatMap((ol) => [...ol.children].map((_, i) => ol.start + i)));
    assert.equal(paragraphsInItems, spacing(viewer));
    assert.deepEqual(windowedBoxes, boxes(viewer), 'task boxes know their lines');
    assert.equal(found, $('find-count').textContent);
    assert.equal(copied.replace(/\s+/g, ' ').trim(), read(viewer).trim());
    // Each run's range is its own lines of the block, one after the other, the block's type kept.
    const whole = viewer.querySelector('ul, ol, table');
    assert.equal(ranges.length, runs.length);
    assert.equal(ranges[0][1], Number(whole.dataset.mdStart));
    assert.equal(ranges.at(-1)[2], Number(whole.dataset.mdEnd));
    ranges.forEach(([type, start], i) => {
      assert.equal(type, whole.dataset.mdType);
      if (i > 0) assert.equal(text.slice(ranges[i - 1][2], start).trim(), '', 'run ' + i + ' starts where the one before ended');
    });
    if (whole.localName === 'table') {
      const widths = runs.map((table) => [...table.querySelectorAll('col')].map((col) => col.style.width).join());
      assert.equal(new Set(widths).size, 1, 'every run of the table has the same columns');
      assert.equal(runs.filter((table) => table.querySelector('thead')).length, 1, 'the header once');
    }
  });
}
