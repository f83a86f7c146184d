'use strict';
// A long body under a fake layout that stacks the body's children as the engine would (with its
// 2^25 px limit): laid out taller than the engine can hold, the body keeps a length the engine can
// lay out, and a scroll position anywhere brings in the parts that lie there; while it is idle, the
// parts beside those in the body are drawn ahead.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadInDom } = require('./helpers/load-script');

const ENGINE_MAX_PX = 2 ** 25;
// Every drawn element is this tall: a few hundred short sections then outgrow the engine's limit.
const ELEMENT_PX = 6000;
const VIEW_PX = 600;
const SECTIONS = 3000;

function sections() {
  return Array.from({ length: SECTIONS }, (_, i) => `## Section ${i}\n\nWords ${i}, ${'and more words '.repeat(12)}end.\n`).join('\n');
}

// The viewer's children stacked one under another from its top, each blank as tall as its style
// says and every other element ELEMENT_PX, all of it cut at the engine's limit.
function fakeLayout(window, viewer) {
  const heightOf = (node) => (node.classList.contains('doc-gap') ? parseFloat(node.style.height) || 0 : ELEMENT_PX);
  const stacked = () => {
    const tops = new Map();
    let y = 0;
    for (const child of viewer.children) {
      tops.set(child, Math.min(y, ENGINE_MAX_PX));
      y += heightOf(child);
    }
    return { tops, total: Math.min(y, ENGINE_MAX_PX) };
  };
  let scrollTop = 0;
  const maxScroll = () => Math.max(0, stacked().total - VIEW_PX);
  Object.defineProperties(viewer, {
    clientHeight: { get: () => VIEW_PX },
    offsetHeight: { get: () => VIEW_PX },
    scrollHeight: { get: () => Math.max(VIEW_PX, stacked().total) },
    scrollTop: {
      get: () => scrollTop,
      set(value) {
        const next = Math.round(Math.min(maxScroll(), Math.max(0, value)));
        if (next === scrollTop) return;
        scrollTop = next;
        setTimeout(() => viewer.dispatchEvent(new window.Event('scroll')), 0);
      },
    },
  });
  viewer.getBoundingClientRect = () => ({ top: 0, bottom: VIEW_PX, height: VIEW_PX });
  const proto = window.Element.prototype;
  proto.getBoundingClientRect = function rect() {
    if (this.parentNode !== viewer) return { top: 0, bottom: 0, height: 0 };
    const top = stacked().tops.get(this) - scrollTop;
    const height = Math.min(heightOf(this), ENGINE_MAX_PX);
    return { top, bottom: top + height, height };
  };
  proto.getClientRects = function rects() {
    return this.parentNode === viewer ? [this.getBoundingClientRect()] : [];
  };
  // What of the body the view shows: the headings of the drawn elements it overlaps.
  const inView = () => [...viewer.children].filter((child) => {
    const box = child.getBoundingClientRect();
    return !child.classList.contains('doc-gap') && box.bottom > 0 && box.top < VIEW_PX;
  }).map((child) => child.textContent);
  return { inView, total: () => stacked().total };
}

// The body's modules in a page of their own, its viewer under the fake layout.
function laidOutBody() {
  const window = loadInDom(['../node_modules/marked/lib/marked.umd.js', 'parser-patterns.js', 'sliced-lexer.js',
    'blockmap.js', 'sliced-render.js', 'doc-body.js']);
  window.IntersectionObserver = class { observe() {} disconnect() {} };
  const viewer = window.document.createElement('article');
  window.document.body.appendChild(viewer);
  return { window, viewer, layout: fakeLayout(window, viewer) };
}

async function settled(windowed) {
  for (let i = 0; i < 400; i++) {
    await new Promise((resolve) => setTimeout(resolve, 5));
    if (windowed.idle) {
      await new Promise((resolve) => setTimeout(resolve, 60));
      if (windowed.idle) return;
    }
  }
  throw new Error('the body never settled');
}

test('a body taller than the engine can lay out stays under its limit, and every place brings in the parts there', { timeout: 120000 }, async () => {
  const { window, viewer, layout } = laidOutBody();
  const text = sections();
  const windowed = window.TovraDocBody.open(viewer, { body: text, markedInput: text, offset: 0 }, {
    isCurrent: () => true,
    parse: (tokens) => window.marked.parser(tokens),
    clean: (html) => html,
    prepare: () => null,
    inserted: () => {},
  });
  assert.equal(await windowed.ready, true);
  await settled(windowed);
  // Measured, the sections would take more than the engine can lay out.
  const seen = windowed.parts.filter((part) => part.height !== null);
  const ratio = seen.reduce((sum, part) => sum + part.height, 0) / seen.reduce((sum, part) => sum + part.estimate, 0);
  const measured = windowed.parts.reduce((sum, part) => sum + (part.height !== null ? part.height : part.estimate * ratio), 0);
  assert.ok(measured > ENGINE_MAX_PX, `the parts are ${measured} px tall`);

  const heading = (name) => Number(/(\d+)/.exec(name)[1]);
  // A place through the body, End among them: the sections there come in, and cover the view.
  for (const fraction of [0.25, 0.5, 0.9, 1]) {
    viewer.scrollTop = (layout.total() - VIEW_PX) * fraction;
    viewer.dispatchEvent(new window.Event('scroll'));
    await settled(windowed);
    assert.ok(layout.total() < ENGINE_MAX_PX / 8, `at ${fraction}: the body is ${layout.total()} px tall`);
    const shown = layout.inView();
    assert.ok(shown.length > 0, `at ${fraction}: the view shows drawn sections, not a blank`);
    const at = heading(shown[0]) / SECTIONS;
    // Where the blanks' factor puts it: only the parts shown take their full height.
    const shownShare = windowed.parts.filter((part) => part.shown).reduce((sum, part) => sum + part.height, 0) / layout.total();
    assert.ok(shownShare < 0.3 && Math.abs(at - fraction) < shownShare + 0.02,
      `at ${fraction}: the view shows section ${heading(shown[0])}, the parts shown take ${shownShare} of the body`);
  }
  assert.ok(layout.inView().some((name) => name.startsWith(`Words ${SECTIONS - 1},`)), 'End shows the last section');

  // Brought in from far off, as the table of contents does, the last heading lies where the view reaches.
  viewer.scrollTop = 0;
  await settled(windowed);
  const last = windowed.headings().at(-1);
  const element = windowed.headingElement(last);
  const top = element.getBoundingClientRect().top + viewer.scrollTop;
  assert.ok(top <= viewer.scrollHeight - VIEW_PX + ELEMENT_PX, `the last heading at ${top} of ${viewer.scrollHeight}`);
  windowed.stop();
});

test('while the body is idle the parts beside it are drawn ahead, highlighted, and go in as they were drawn', { timeout: 60000 }, async () => {
  const { window, viewer } = laidOutBody();
  const text = Array.from({ length: 1500 }, (_, i) => `## Section ${i}\n\n\`\`\`js\nconst value${i} = ${i};\n\`\`\`\n`).join('\n');
  const prepared = [];
  const ran = [];
  const windowed = window.TovraDocBody.open(viewer, { body: text, markedInput: text, offset: 0 }, {
    isCurrent: () => true,
    parse: (tokens) => window.marked.parser(tokens),
    clean: (html) => html,
    highlight: (code) => { code.dataset.lit = 'yes'; },
    prepare: (holder, blocks, part) => {
      prepared.push(part.index);
      return () => ran.push(part.index);
    },
    inserted: () => {},
  });
  assert.equal(await windowed.ready, true);
  await settled(windowed);
  await new Promise((resolve) => setTimeout(resolve, 200));
  const shown = windowed.parts.filter((part) => part.shown).map((part) => part.index);
  const next = windowed.parts[Math.max(...shown) + 1];
  assert.ok(next && next.nodes && !next.shown, 'the part after those in the body has its elements');
  const codes = next.nodes.flatMap((node) => (node.nodeType === 1 ? [...node.querySelectorAll('pre > code')] : []));
  assert.ok(codes.length > 0 && codes.every((code) => code.dataset.lit === 'yes'), 'its code is highlighted');
  assert.ok(!ran.includes(next.index), 'what runs once it is in the page waits until then');

  windowed.bring(next.index);
  assert.equal(next.shown, true);
  assert.deepEqual(prepared.filter((index) => index === next.index), [next.index], 'it goes in as drawn, not drawn again');
  assert.ok(ran.includes(next.index), 'and what runs once it is in the page has run');
  assert.ok(next.nodes.every((node) => node.parentNode === viewer));
  windowed.stop();
});
