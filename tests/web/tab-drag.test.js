'use strict';
// Live reorder under a moving pointer. jsdom lays nothing out, so a stand-in gives the bar's tabs and
// headings their rectangles in drawing order, as the engine would: every reorder slides the
// elements after it, and the next move's hit test sees the bar as it is now drawn.

const test = require('node:test');
const assert = require('node:assert/strict');
const { openTabPage, workspaceWith } = require('./helpers/tab-page');

const HEADING_PX = 60;
const BAR = { left: 0, right: 2000, top: 0, bottom: 30, width: 2000, height: 30 };

function layOutBar(window, widthOf) {
  const bar = window.document.getElementById('tabbar');
  const rects = () => {
    const placed = new Map();
    let left = 0;
    for (const element of bar.querySelectorAll('.tab, .tab-group')) {
      const width = element.classList.contains('tab') ? widthOf(element.dataset.path) : HEADING_PX;
      placed.set(element, { left, right: left + width, top: 0, bottom: 30, width, height: 30 });
      left += width;
    }
    return placed;
  };
  const original = window.Element.prototype.getBoundingClientRect;
  window.Element.prototype.getBoundingClientRect = function rect() {
    if (this === bar) return BAR;
    return rects().get(this) || original.call(this);
  };
  return (element) => rects().get(element);
}

function pointer(window, type, x) {
  const event = new window.MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: x, clientY: 15 });
  Object.defineProperty(event, 'pointerId', { value: 1 });
  return event;
}

const order = (ws, window) => ws.tabs.map((tab) => {
  const group = tab.groupId ? window.findGroup(tab.groupId) : null;
  return tab.path.split('/').pop().replace('.md', '') + (group ? '@' + group.name : '');
}).join(' ');

test('a dragged tab follows the pointer without swinging back, and stays in the group whose heading it was dropped on', async (t) => {
  const cases = [
    {
      what: 'onto a group heading from the left: the last member, even as the heading slides away',
      tabs: ['/d/a.md', '/d/b.md', ['/d/c.md', 'G'], ['/d/d.md', 'G']], drag: 'a.md', to: (at) => at.heading(),
      want: 'b c@G d@G a@G',
    },
    {
      what: 'onto a heading, across its members and on to the next tab: a member until it passes that tab',
      tabs: ['/d/a.md', ['/d/c.md', 'G'], ['/d/d.md', 'G'], '/d/e.md'], drag: 'a.md', to: (at) => at.tab('e.md'),
      want: 'c@G d@G e a',
    },
    {
      what: 'a narrow tab over the first part of a wide one: one swap, no swinging',
      tabs: ['/d/a.md', '/d/wide.md', '/d/z.md'], drag: 'a.md', to: (at) => at.tab('wide.md') - 40,
      want: 'wide a z',
    },
    {
      what: 'leftwards into a group and out before it: not pulled back in by the heading',
      tabs: ['/d/x.md', ['/d/c.md', 'G'], ['/d/d.md', 'G'], '/d/a.md'], drag: 'a.md', to: (at) => at.tab('c.md') - 45,
      want: 'x a c@G d@G',
    },
    {
      // Passing the members puts b0 before the group, which slides the heading one tab to the
      // right: the hand follows it there and lets go on it.
      what: 'onto a group heading from the right, across the tabs after the group: the last member',
      tabs: ['/d/a0.md', ['/d/a1.md', 'G'], ['/d/a2.md', 'G'], '/d/a3.md', '/d/a4.md', '/d/a5.md', '/d/b0.md'],
      drag: 'b0.md', to: (at) => at.heading() + 120,
      want: 'a0 a1@G a2@G b0@G a3 a4 a5',
    },
  ];
  for (const c of cases) {
    const { window } = await openTabPage(t);
    const ws = workspaceWith(window, c.tabs, { groups: [{ id: 'G', name: 'G', color: '', collapsed: false }] });
    window.renderTabs();
    const rectOf = layOutBar(window, (path) => (path.endsWith('wide.md') ? 220 : path.endsWith('a.md') ? 80 : 120));
    const bar = window.document.getElementById('tabbar');
    const centre = (element) => { const r = rectOf(element); return (r.left + r.right) / 2; };
    const at = {
      heading: () => centre(bar.querySelector('.tab-group')),
      tab: (name) => centre(bar.querySelector(`.tab[data-path$="/${name}"]`)),
    };
    const from = at.tab(c.drag);
    const to = c.to(at);
    bar.querySelector(`.tab[data-path$="/${c.drag}"] .tab-label`).dispatchEvent(pointer(window, 'pointerdown', from));
    const steps = Math.ceil(Math.abs(to - from) / 7);
    const seen = [];
    for (let i = 1; i <= steps; i++) {
      window.dispatchEvent(pointer(window, 'pointermove', from + ((to - from) * i) / steps));
      if (seen[seen.length - 1] !== order(ws, window)) seen.push(order(ws, window));
    }
    window.dispatchEvent(pointer(window, 'pointerup', to));
    assert.equal(order(ws, window), c.want, c.what);
    assert.equal(new Set(seen).size, seen.length, c.what + ': no order came back (' + seen.join(' | ') + ')');
  }
});
