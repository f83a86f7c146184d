'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadInDom, loadInVm } = require('./helpers/load-script');

const plain = (value) => JSON.parse(JSON.stringify(value));

test('region geometry: picking, placing, cropping and describing', () => {
  const { math } = loadInDom(['imgregion.js']).TovraImgRegion;
  const img = { left: 100, top: 50, width: 200, height: 100 };
  const cases = [
    ['inside', { left: 150, top: 75, width: 50, height: 25 }, { x: 0.25, y: 0.25, w: 0.25, h: 0.25 }],
    ['clamped to the image', { left: 0, top: 0, width: 400, height: 400 }, { x: 0, y: 0, w: 1, h: 1 }],
    ['rounded to 4 decimals', { left: 100, top: 50, width: 200 / 3, height: 100 / 3 }, { x: 0, y: 0, w: 0.3333, h: 0.3333 }],
    ['outside', { left: 0, top: 0, width: 50, height: 20 }, null],
  ];
  for (const [name, sel, expected] of cases) assert.deepEqual(plain(math.toRegion(sel, img)), expected, name);
  assert.equal(math.toRegion({ left: 0, top: 0, width: 5, height: 5 }, { left: 0, top: 0, width: 0, height: 10 }), null);

  assert.deepEqual(plain(math.regionStyle({ x: 0.12345, y: 0, w: 0.5, h: 1 })), { left: '12.345%', top: '0%', width: '50%', height: '100%' });
  assert.deepEqual(plain(math.cropStyle({ x: 0.5, y: 0.25, w: 0.5, h: 0.5 }, 400, 200, 220, 120)), {
    width: '220px', height: '110px', backgroundSize: '440px 220px', backgroundPosition: '-220px -55px',
  });
  assert.equal(math.cropStyle({ x: 0, y: 0, w: 0, h: 1 }, 10, 10, 10, 10), null);
  assert.equal(math.describe({ x: 0.104, y: 0.5, w: 0.333, h: 0.25 }), '左から10%・上から50%、幅33%・高さ25%');
  const sorted = math.sortRegions([{ region: { x: 0.5, y: 0.5 } }, { region: { x: 0.6, y: 0.1 } }, { region: { x: 0.1, y: 0.5 } }]);
  assert.deepEqual(sorted.map((e) => e.region.x), [0.6, 0.1, 0.5]);
});

const BODY = `
  <p><mark class="tovra-comment" data-cid="t1" data-num="1"><button class="tovra-comment-badge" data-num="1" aria-label="コメント 1 を開く" title="コメント 1 を開く"></button>前</mark></p>
  <p><img src="http://127.0.0.1:1/x/a.png" data-md-src="%E5%9B%B3.png"><img src="http://127.0.0.1:1/x/a2.png" data-md-src="%E5%9B%B3.png"></p>
  <div class="chart bar"><h3>売上の推移</h3><span>春</span></div>
  <div class="mermaid">diagram</div>
  <div class="chart">second chart</div>
  <p><mark class="tovra-comment" data-cid="t2" data-num="2">後</mark></p>
  <div class="doc-gap" aria-hidden="true" style="height: 900px"></div>`;

test('identity and numbering run through highlights, images and figures in body order', () => {
  const window = loadInDom(['paths.js', 'imgregion.js'], { html: `<div id="viewer">${BODY}</div>` });
  const R = window.TovraImgRegion;
  const viewer = window.document.getElementById('viewer');
  const [first, second] = viewer.querySelectorAll('img');
  const [chart, , chart2] = viewer.querySelectorAll(':scope > div');
  assert.deepEqual([R.keyOf(first), R.occurrenceOf(viewer, first), R.occurrenceOf(viewer, second)], ['図.png', 0, 1]);
  assert.deepEqual([R.keyOf(chart), R.occurrenceOf(viewer, chart2)], ['html:div.chart', 1]);
  assert.equal(R.htmlFigureOf(chart.querySelector('span'), viewer), chart);
  assert.equal(R.htmlFigureOf(viewer.querySelector('.mermaid'), viewer), null, 'a diagram is no figure');
  assert.equal(R.htmlFigureOf(viewer.querySelector('.doc-gap'), viewer), null, 'nor is the blank of a long body\'s parts out of the body');
  assert.equal(R.figureTitle(chart), '売上の推移');
  assert.equal(R.decodeSrc('%E5%9B%B3%'), '%E5%9B%B3%', 'a broken escape stays as written');

  const comments = [
    { id: 'r-low', body: '下の方', region: { src: '図.png', n: 1, x: 0.1, y: 0.8, w: 0.1, h: 0.1 } },
    { id: 'r-up', body: '上の方', region: { src: '図.png', n: 1, x: 0.5, y: 0.1, w: 0.1, h: 0.1 } },
    { id: 'fig', body: 'x'.repeat(70), status: 'resolved', region: { src: 'html:div.chart', n: 0, x: 0, y: 0, w: 0.5, h: 0.5 } },
    { id: 'gone', region: { src: '図.png', n: 2, x: 0, y: 0, w: 1, h: 1 } },
  ];
  const hidden = new Set(['fig']);
  const numbers = R.install(viewer, comments, { interactive: true, isHidden: (id) => hidden.has(id) });
  assert.deepEqual(Object.fromEntries(numbers), { t1: 1, 'r-up': 2, 'r-low': 3, fig: 4, t2: 5 });
  assert.equal(second.getAttribute('data-region-cids'), 'r-up r-low', 'the second image of that source, upper first');
  assert.equal(viewer.querySelectorAll('mark')[1].getAttribute('data-num'), '5');

  const frame = chart.querySelector('.mdimg-regions > .mdimg-region');
  assert.ok(chart.classList.contains('mdfig-host'));
  assert.deepEqual([...frame.classList], ['mdimg-region', 'resolved', 'is-hidden']);
  assert.equal(frame.style.width, '50%');
  const badge = frame.querySelector('button.mdimg-region-badge');
  assert.deepEqual([badge.dataset.num, badge.title], ['4', 'コメント 4 を開く: ' + 'x'.repeat(60)]);

  // Drawing again replaces, never stacks.
  R.install(viewer, comments.slice(2), { interactive: false });
  assert.equal(viewer.querySelectorAll('.mdimg-regions').length, 1);
  assert.equal(second.hasAttribute('data-region-cids'), false);
  assert.equal(chart.querySelector('.mdimg-region-badge').tagName, 'SPAN');
  assert.equal(R.findImage(viewer, comments[3].region), null);
});

test('a body drawn in parts, some out of the body, is matched and numbered as the whole document', () => {
  const window = loadInDom(['paths.js', 'imgregion.js'], { html: `<div id="viewer">${BODY}</div>` });
  const R = window.TovraImgRegion;
  const viewer = window.document.getElementById('viewer');
  const [p1, p2, chart, diagram, chart2, p3] = viewer.children;
  // The first two and the last blocks are in the body; a part before them, holding a highlight,
  // an image of the same source and a chart, is not.
  const away = window.document.createElement('div');
  away.innerHTML = '<p><mark class="tovra-comment" data-cid="t0">x</mark><img src="%E5%9B%B3.png"></p><div class="chart">away</div>';
  const out = R.placesIn(away.childNodes).map((place) => Object.assign({}, place, { el: null }));
  const places = [out, R.placesIn([p1, p2]), R.placesIn([chart, diagram, chart2]).map((place) => Object.assign({}, place, { el: null })), R.placesIn([p3])];
  const [, second] = p2.querySelectorAll('img');
  assert.equal(R.occurrenceOf(viewer, second, places), 2, 'the image of the part out of the body counts');
  const comments = [
    { id: 'r-away', region: { src: '図.png', n: 0, x: 0, y: 0, w: 1, h: 1 } },
    { id: 'r-second', region: { src: '図.png', n: 2, x: 0, y: 0, w: 1, h: 1 } },
    { id: 'fig', region: { src: 'html:div.chart', n: 2, x: 0, y: 0, w: 1, h: 1 } },
  ];
  const numbers = R.install(viewer, comments, { interactive: true, places });
  assert.deepEqual(Object.fromEntries(numbers), { t0: 1, 'r-away': 2, t1: 3, 'r-second': 4, fig: 5, t2: 6 });
  assert.deepEqual([p1.querySelector('mark').dataset.num, p1.querySelector('.tovra-comment-badge').dataset.num, p3.querySelector('mark').dataset.num], ['3', '3', '6']);
  assert.equal(second.getAttribute('data-region-cids'), 'r-second');
  assert.equal(viewer.querySelectorAll('[data-region-cids]').length, 1, 'frames only on what is in the body');
  assert.equal(R.findImage(viewer, comments[2].region, places), null);
});

test('hidden frames are kept per file, without repeats, and survive a broken store', () => {
  const storage = new Map([['tovra2.regionHidden.v1', '{broken']]);
  const localStorage = { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => storage.set(k, v) };
  const hide = loadInVm(['paths.js', 'region-hide.js'], { globals: { localStorage } }).TovraRegionHide;
  assert.equal(hide.isHidden('/d/a.md', 'c1'), false);
  hide.set('/d/a.md', ['c1', 'c2', 'c1'], true);
  hide.set('/d/a.md', ['c2', 'c3'], true);
  hide.set('/d/b.md', ['c1'], true);
  hide.set('/d/b.md', ['c1'], false);
  assert.deepEqual(JSON.parse(storage.get('tovra2.regionHidden.v1')), { '/d/a.md': ['c1', 'c2', 'c3'] });
  assert.deepEqual([hide.isHidden('/d/a.md', 'c3'), hide.isHidden('/d/b.md', 'c1')], [true, false]);
});
