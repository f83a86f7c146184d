'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadFramePage, createStorage, key } = require('./helpers/page');

const file = (dir, name, size = 0, modified = 0) => ({ name, path: `${dir}/${name}`, is_dir: false, size, modified });
const folder = (dir, name) => ({ name, path: `${dir}/${name}`, is_dir: true, size: 0, modified: 0 });

// A small disk: folder path → entries, as list_dir answers them.
const DISK = {
  '/r': [folder('/r', 'docs'), folder('/r', 'src'), file('/r', 'README.md', 10), file('/r', 'notes.txt', 5), file('/r', 'tool.exe', 7)],
  '/r/docs': [folder('/r/docs', 'deep'), file('/r/docs', 'guide.md'), file('/r/docs', 'plan.md')],
  '/r/docs/deep': [file('/r/docs/deep', 'inner.md')],
  '/r/src': [file('/r/src', 'main.js')],
  '/empty': [],
};

function diskTable(disk = DISK, extra = {}) {
  return Object.assign({
    list_dir: ({ path }) => {
      if (!Object.prototype.hasOwnProperty.call(disk, path)) return { __reject: path };
      return disk[path];
    },
  }, extra);
}

// The fake invoke rejects through its own marker; this turns a missing folder into that refusal.
function withRefusals(table) {
  const { rejectWith } = require('./helpers/fake-invoke');
  const out = {};
  for (const [name, entry] of Object.entries(table)) {
    out[name] = typeof entry === 'function'
      ? async (args, i) => {
        const answer = await entry(args, i);
        return answer && answer.__reject ? rejectWith(`${answer.__reject}: No such file or directory (os error 2)`) : answer;
      }
      : entry;
  }
  return out;
}

async function treePage({ disk = DISK, storage, extra } = {}) {
  const page = await loadFramePage({ table: withRefusals(diskTable(disk, extra)), storage });
  page.tree = page.document.getElementById('tree');
  page.labels = () => [...page.tree.querySelectorAll('.tree-item')].map((row) => row.querySelector('.tree-label').textContent);
  page.shownLabels = () => Array.from(page.window.visibleTreeItems(), (row) => row.querySelector('.tree-label').textContent);
  page.row = (path) => [...page.tree.querySelectorAll('.tree-item')].find((row) => row.dataset.path === path);
  page.status = () => page.document.getElementById('status-info').textContent;
  // What opening rows asked for, in order.
  page.calls = [];
  page.window.loadFile = (path) => page.calls.push('load ' + path);
  page.window.openExternal = (path) => page.calls.push('external ' + path);
  return page;
}

test('sorting: folders first in either direction, ties in ascending name order', async () => {
  const entries = [
    { name: 'b.md', is_dir: false, size: 20, modified: 300 },
    { name: 'A.md', is_dir: false, size: 20, modified: 100 },
    { name: 'c.txt', is_dir: false, size: 5, modified: 200 },
    { name: 'Makefile', is_dir: false, size: 1, modified: 50 },
    { name: '.env', is_dir: false, size: 2 },
    { name: 'zeta', is_dir: true, size: 0, modified: 1 },
    { name: 'Alpha', is_dir: true, size: 0, modified: 9 },
  ];
  const cases = [
    ['name ascending, letter case ignored', 'name', 'asc', ['Alpha', 'zeta', '.env', 'A.md', 'b.md', 'c.txt', 'Makefile']],
    ['name descending turns folders too', 'name', 'desc', ['zeta', 'Alpha', 'Makefile', 'c.txt', 'b.md', 'A.md', '.env']],
    ['size descending: equal sizes by name, folders by name', 'size', 'desc', ['Alpha', 'zeta', 'A.md', 'b.md', 'c.txt', '.env', 'Makefile']],
    ['size ascending', 'size', 'asc', ['Alpha', 'zeta', 'Makefile', '.env', 'c.txt', 'A.md', 'b.md']],
    // No extension (Makefile, or .env whose only dot comes first) sorts first.
    ['type ascending: by extension, folders by name only', 'type', 'asc', ['Alpha', 'zeta', '.env', 'Makefile', 'A.md', 'b.md', 'c.txt']],
    ['type descending keeps folders ascending, ties stay ascending', 'type', 'desc', ['Alpha', 'zeta', 'c.txt', 'A.md', 'b.md', '.env', 'Makefile']],
    ['modified ascending, absent time counts as 0', 'modified', 'asc', ['zeta', 'Alpha', '.env', 'Makefile', 'A.md', 'c.txt', 'b.md']],
  ];
  const page = await loadFramePage();
  for (const [name, sortKey, dir, expected] of cases) {
    page.window.state.sort.key = sortKey;
    page.window.state.sort.dir = dir;
    assert.deepEqual(Array.from(page.window.sortEntries(entries), (e) => e.name), expected, name);
  }
});

test('the tree keeps the order of sortEntries for every key and direction, listed anew or re-sorted', async () => {
  // Names equal but for letter case (a tie the listing order breaks), equal sizes and times,
  // extensions alike but for case, Japanese names and folders among the files.
  const listing = [
    file('/s', 'readme.md', 5, 30), file('/s', 'README.md', 5, 30), file('/s', 'b.MD', 9, 10), folder('/s', 'Zoo'),
    file('/s', '資料.txt', 1, 20), file('/s', 'a.txt', 5, 40), file('/s', '.env', 0, 0), folder('/s', 'apps'),
    file('/s', 'Makefile', 7, 40), file('/s', 'c.Md', 9, 50), file('/s', 'メモ.md', 2, 20), file('/s', 'a.TXT', 3, 10),
  ];
  const page = await treePage({ disk: { '/s': listing } });
  const { window } = page;
  const expected = () => Array.from(window.sortEntries(listing), (entry) => entry.name);
  await window.setRoot('/s');
  for (const sortKey of ['name', 'modified', 'type', 'size']) {
    for (const dir of ['desc', 'asc']) {
      window.state.sort.key = sortKey;
      window.state.sort.dir = dir;
      await window.resortTree();
      assert.deepEqual(page.shownLabels(), expected(), `${sortKey} ${dir}, re-sorted`);
      await window.refreshTree();
      assert.deepEqual(page.shownLabels(), expected(), `${sortKey} ${dir}, listed anew`);
    }
  }
});

test('a listing in the host\'s order ranks as a full sort by the collation would', async () => {
  // The host's order: folders first, each part by the bytes of the lower-cased names. Some parts
  // agree with the collation; in others "_" and "-", accents, kana and kanji, and names equal but
  // for case do not, or only tie.
  const byBytes = (names) => names.map((name) => [Buffer.from(name.toLowerCase()), name])
    .sort(([a], [b]) => Buffer.compare(a, b)).map(([, name]) => name);
  const listed = (folders, files) => [
    ...byBytes(folders).map((name) => folder('/h', name)),
    ...byBytes(files).map((name) => file('/h', name)),
  ];
  const cases = [
    ['files that agree', listed([], ['notes-2.md', 'notes-10.md', 'plan.md', 'Readme.md', 'todo.txt'])],
    ['folders and files', listed(['b', 'Docs', 'zoo'], ['a.md', 'c.md', 'docs.md', 'z.md'])],
    ['a folder listed among files', [file('/h', 'a.md'), folder('/h', 'b'), file('/h', 'c.md'), folder('/h', 'a')]],
    ['only folders', listed(['x', 'W', 'a_b'], [])],
    ['names equal but for case tie in listed order', listed([], ['readme.md', 'README.md', 'Readme.MD', 'a.md'])],
    ['"_" against "-"', listed(['a-b', 'a_b'], ['x_1.md', 'x-1.md', 'x.md', 'x1.md'])],
    ['accents, kana and kanji', listed(['é', 'e', 'f'], ['メモ.md', 'めも.md', '資料.md', 'éa.md', 'eb.md', 'ea.md'])],
  ];
  const collator = new Intl.Collator();
  for (const [what, listing] of cases) {
    const page = await treePage({ disk: { '/h': listing } });
    const { window } = page;
    for (const dir of ['asc', 'desc']) {
      window.state.sort.key = 'name';
      window.state.sort.dir = dir;
      const sign = dir === 'desc' ? -1 : 1;
      const expected = listing.slice().sort((a, b) => (b.is_dir - a.is_dir)
        || sign * collator.compare(a.name.toLowerCase(), b.name.toLowerCase())).map((entry) => entry.name);
      await window.setRoot('/h');
      assert.deepEqual(page.shownLabels(), expected, `${what}, ${dir}`);
    }
  }
});

test('the stored sort order is read at start and a change is stored and redraws the tree', async () => {
  const storage = createStorage({ 'tovra.sortKey': 'size', 'tovra.sortDir': 'desc' });
  const page = await treePage({ storage });
  assert.deepEqual({ ...page.window.state.sort }, { key: 'size', dir: 'desc' });
  assert.equal(page.document.getElementById('sort-dir').textContent, '▼');
  await page.window.setRoot('/r');
  assert.deepEqual(page.labels(), ['docs', 'src', 'README.md', 'tool.exe', 'notes.txt']);

  page.document.getElementById('sort-dir').click();
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(storage.items.get('tovra.sortDir'), 'asc');
  assert.equal(page.document.getElementById('sort-dir').title, '昇順(クリックで降順)');
  assert.deepEqual(page.labels(), ['docs', 'src', 'notes.txt', 'tool.exe', 'README.md']);
});

test('a listing that answers after the root changed never fills the new tree', async () => {
  const waiting = new Map();
  const slow = (path) => new Promise((resolve) => waiting.set(path, resolve));
  const page = await treePage({
    extra: { list_dir: ({ path }) => (path === '/old' || path === '/r/docs' ? slow(path) : DISK[path]) },
  });
  const { window } = page;

  // A slow root listing, overtaken by a quick one.
  const first = window.setRoot('/old');
  const second = await window.setRoot('/r');
  assert.equal(second, true);
  waiting.get('/old')([file('/old', 'stale.md')]);
  assert.equal(await first, true, 'a superseded call is not a failure');
  assert.deepEqual(page.labels(), ['docs', 'src', 'notes.txt', 'README.md', 'tool.exe']);
  assert.equal(window.state.rootDir, '/r');

  // A sub-folder that answers after the tree was re-rooted fills nothing either.
  const opening = window.expandDirItem(page.row('/r/docs'));
  await window.setRoot('/r/src');
  waiting.get('/r/docs')([file('/r/docs', 'late.md')]);
  await opening;
  assert.deepEqual(page.labels(), ['main.js']);

  // A failure that answers late is not reported either.
  page.document.getElementById('status-info').textContent = '';
  const failing = window.setRoot('/old');
  await window.setRoot('/r');
  waiting.get('/old')(Promise.reject('gone'));
  await failing;
  assert.equal(page.status(), '');
});

test('refreshing the same root while a listing is pending shows one copy of each row', async () => {
  let release;
  let calls = 0;
  const page = await treePage({
    extra: {
      list_dir: ({ path }) => {
        calls += 1;
        return calls === 1 ? new Promise((resolve) => { release = () => resolve(DISK[path]); }) : DISK[path];
      },
    },
  });
  const first = page.window.setRoot('/r');
  await page.window.refreshTree();
  release();
  await first;
  assert.deepEqual(page.labels(), ['docs', 'src', 'notes.txt', 'README.md', 'tool.exe']);
});

test('a root\'s rows come from its names first, and sizes and times are merged in when the full listing answers', async () => {
  const root = DISK['/r'];
  const waiting = [];
  const named = [];
  const page = await treePage({
    extra: {
      list_dir_names: ({ path }) => {
        named.push(path);
        return { names: DISK[path].map((e) => e.name), dirs: DISK[path].map((e) => e.is_dir) };
      },
      list_dir: ({ path }) => (path === '/r' ? new Promise((resolve) => waiting.push(resolve)) : DISK[path]),
    },
  });
  const { window } = page;
  const until = async (check) => {
    for (let i = 0; i < 50 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 0));
    assert.ok(check());
  };
  assert.equal(await window.setRoot('/r'), true);
  assert.deepEqual(page.labels(), ['docs', 'src', 'notes.txt', 'README.md', 'tool.exe']);
  assert.equal(page.row('/r/README.md').dataset.size, '0');
  // A folder opened meanwhile stays open; a file made between the two readings comes in.
  await window.expandDirItem(page.row('/r/docs'));
  waiting[0](root.concat([file('/r', 'late.md', 3, 30)]));
  await until(() => page.row('/r/README.md').dataset.size === '10');
  assert.deepEqual(page.shownLabels(), ['docs', 'deep', 'guide.md', 'plan.md', 'src', 'late.md', 'notes.txt', 'README.md', 'tool.exe']);
  assert.equal(page.row('/r/late.md').dataset.modified, '30');

  // Listed anew while sorted by size, the order needs the sizes: the tree waits for them.
  window.state.sort = { key: 'size', dir: 'desc' };
  const sized = window.setRoot('/r');
  await until(() => waiting.length === 2);
  assert.deepEqual(named, ['/r']);
  waiting[1](root);
  assert.equal(await sized, true);
  assert.deepEqual(page.labels(), ['docs', 'src', 'README.md', 'tool.exe', 'notes.txt']);
});

test('roots that cannot be listed, empty roots and empty sub-folders', async () => {
  const page = await treePage({ disk: Object.assign({}, DISK, { '/r/src': [] }) });
  assert.equal(await page.window.setRoot('/missing'), false);
  assert.match(page.status(), /^フォルダ読み込みエラー: \/missing: /);
  assert.equal(page.window.state.rootDir, '/missing', 'the root stays stored');
  assert.equal(page.tree.children.length, 0);

  assert.equal(await page.window.setRoot('/empty'), true);
  assert.equal(page.tree.textContent, '.md ファイルがありません');

  await page.window.setRoot('/r');
  await page.window.expandDirItem(page.row('/r/src'));
  assert.equal(page.row('/r/src').querySelector('.tree-arrow').textContent, '▾');
  assert.deepEqual(page.shownLabels(), ['docs', 'src', 'notes.txt', 'README.md', 'tool.exe']);
});

test('rows: state classes, data fields and names kept as text', async () => {
  const disk = { '/r': [file('/r', '<img src=x onerror=alert(1)>.md', 12, 1700000000000), file('/r', 'a\\b.md'), file('/r', 'clip.bin')] };
  const page = await treePage({ disk });
  await page.window.setRoot('/r');
  assert.equal(page.tree.querySelector('img'), null);
  const row = page.row('/r/<img src=x onerror=alert(1)>.md');
  assert.deepEqual({ ...row.dataset }, { path: '/r/<img src=x onerror=alert(1)>.md', depth: '0', modified: '1700000000000', size: '12' });
  assert.equal(row.style.paddingLeft, '8px');
  assert.ok(page.row('/r/clip.bin').classList.contains('is-external'));
  assert.equal(page.row('/r/a\\b.md').querySelector('.tree-label').textContent, 'a\\b.md');
});

test('filter: rows hide by their label, never what their folder holds; blanks show all', async () => {
  const page = await treePage();
  const { window, document } = page;
  await window.setRoot('/r');
  await window.expandDirItem(page.row('/r/docs'));
  const field = document.getElementById('bc-filter');
  const cases = [
    ['plan', ['plan.md']],
    ['  PLAN ', ['plan.md']],
    ['   ', ['docs', 'deep', 'guide.md', 'plan.md', 'src', 'README.md', 'notes.txt', 'tool.exe']],
    ['md', ['README.md', 'guide.md', 'plan.md'].sort()],
  ];
  for (const [text, expected] of cases) {
    field.value = text;
    window.applyTreeFilter();
    assert.deepEqual(page.shownLabels().sort(), expected.slice().sort(), JSON.stringify(text));
  }
  // A filled folder applies the filter to its new rows.
  field.value = 'e';
  window.applyTreeFilter();
  await window.expandDirItem(page.row('/r/docs/deep'));
  assert.deepEqual(page.shownLabels(), ['deep', 'inner.md', 'guide.md', 'notes.txt', 'README.md', 'tool.exe']);
  field.value = 'inner';
  // A new root empties the filter; reloading the same root keeps it.
  await window.refreshTree();
  assert.equal(field.value, 'inner');
  await window.setRoot('/r/docs');
  assert.equal(field.value, '');
});

test('re-sorting keeps nested open folders open and the filter applied', async () => {
  const page = await treePage();
  const { window, document } = page;
  await window.setRoot('/r');
  await window.expandDirItem(page.row('/r/docs'));
  await window.expandDirItem(page.row('/r/docs/deep'));
  document.getElementById('bc-filter').value = 'in';
  window.applyTreeFilter();
  window.state.sort.dir = 'desc';
  await window.resortTree();
  assert.deepEqual(page.shownLabels(), ['inner.md']);
  document.getElementById('bc-filter').value = '';
  window.applyTreeFilter();
  assert.deepEqual(page.labels(), ['src', 'docs', 'deep', 'inner.md', 'plan.md', 'guide.md', 'tool.exe', 'README.md', 'notes.txt']);
  assert.equal(page.row('/r/docs/deep').querySelector('.tree-arrow').textContent, '▾');
});

test('mouse: selection like a file manager, folders open by the arrow or a double click', async () => {
  const page = await treePage();
  const { window } = page;
  await window.setRoot('/r');
  const click = (path, part, init = {}) => page.row(path).querySelector(part).dispatchEvent(
    new window.MouseEvent('click', Object.assign({ bubbles: true }, init)));
  const dbl = (path) => page.row(path).dispatchEvent(new window.MouseEvent('dblclick', { bubbles: true }));
  const selected = () => [...window.selectedPaths()];

  const docsShown = () => page.shownLabels().includes('guide.md');
  click('/r/docs', '.tree-label');
  assert.deepEqual(selected(), ['/r/docs']);
  assert.ok(!docsShown(), 'the label does not open it');

  click('/r/docs', '.tree-arrow', { ctrlKey: true });
  assert.deepEqual(selected(), [], 'Ctrl on the arrow only toggles the selection');
  assert.ok(!docsShown());

  click('/r/docs', '.tree-arrow');
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.ok(docsShown());
  assert.equal(page.row('/r/docs').querySelector('.tree-icon').textContent, '📂');

  click('/r/notes.txt', '.tree-label');
  click('/r/tool.exe', '.tree-label', { shiftKey: true });
  assert.deepEqual(selected(), ['/r/notes.txt', '/r/README.md', '/r/tool.exe']);
  assert.equal(window.state.selectionAnchor, '/r/notes.txt');
  assert.ok(page.row('/r/notes.txt').classList.contains('sel-anchor'));

  // A range to a row inside a closed folder (which is not drawn, so no click reaches it) selects
  // that row alone.
  window.collapseDirItem(page.row('/r/docs'));
  assert.equal(page.row('/r/docs/plan.md'), undefined);
  window.updateSelectionFromClick('/r/docs/plan.md', { shiftKey: true });
  assert.deepEqual(selected(), ['/r/docs/plan.md']);

  dbl('/r/README.md');
  dbl('/r/tool.exe');
  assert.deepEqual(page.calls, ['load /r/README.md', 'external /r/tool.exe']);
});

test('keyboard: the table of keys on the tree', async () => {
  const page = await treePage();
  const { window } = page;
  const { calls } = page;
  window.renameEntry = (path) => calls.push('rename ' + path);
  window.trashMany = (paths) => calls.push('trash ' + paths.join(','));
  window.clipCopyMany = (paths) => calls.push('copy ' + paths.join(','));
  window.clipCutMany = (paths) => calls.push('cut ' + paths.join(','));
  window.pasteInto = (path) => calls.push('paste ' + path);
  await window.setRoot('/r');
  const press = (init) => key(window, page.tree, init);

  const cases = [
    // [what, key, expected selection afterwards, expected calls, default prevented]
    ['↓ from nothing selects the first row', { key: 'ArrowDown' }, ['/r/docs'], [], true],
    ['→ on a closed folder opens it', { key: 'ArrowRight' }, ['/r/docs'], [], true],
    ['↓ moves into the open folder', { key: 'ArrowDown' }, ['/r/docs/deep'], [], true],
    ['Shift+↓ selects the anchor and its neighbour', { key: 'ArrowDown', shiftKey: true }, ['/r/docs/deep', '/r/docs/guide.md'], [], true],
    ['Shift+↓ again: the anchor did not move', { key: 'ArrowDown', shiftKey: true }, ['/r/docs/deep', '/r/docs/guide.md'], [], true],
    ['F2 renames the anchor', { key: 'F2' }, ['/r/docs/deep', '/r/docs/guide.md'], ['rename /r/docs/deep'], true],
    ['Ctrl+C copies the selection', { key: 'c', ctrlKey: true }, ['/r/docs/deep', '/r/docs/guide.md'], ['copy /r/docs/deep,/r/docs/guide.md'], true],
    ['Ctrl+V onto a folder anchor pastes into it', { key: 'v', ctrlKey: true }, ['/r/docs/deep', '/r/docs/guide.md'], ['paste /r/docs/deep'], true],
    ['Ctrl+X cuts the selection', { key: 'x', ctrlKey: true }, ['/r/docs/deep', '/r/docs/guide.md'], ['cut /r/docs/deep,/r/docs/guide.md'], true],
    ['↑ selects the row above alone', { key: 'ArrowUp' }, ['/r/docs'], [], true],
    ['↑ at the top is clamped', { key: 'ArrowUp' }, ['/r/docs'], [], true],
    ['← on an open folder closes it', { key: 'ArrowLeft' }, ['/r/docs'], [], true],
    ['← on a closed folder does nothing', { key: 'ArrowLeft' }, ['/r/docs'], [], false],
    ['Ctrl+A selects the visible rows only', { key: 'a', ctrlKey: true }, ['/r/docs', '/r/src', '/r/notes.txt', '/r/README.md', '/r/tool.exe'], [], true],
    ['Delete trashes the selection', { key: 'Delete' }, ['/r/docs', '/r/src', '/r/notes.txt', '/r/README.md', '/r/tool.exe'], ['trash /r/docs,/r/src,/r/notes.txt,/r/README.md,/r/tool.exe'], true],
    ['↓ selects the next row alone', { key: 'ArrowDown' }, ['/r/src'], [], true],
    ['↓ onto a file', { key: 'ArrowDown' }, ['/r/notes.txt'], [], true],
    ['→ on a file does nothing', { key: 'ArrowRight' }, ['/r/notes.txt'], [], false],
    ['Enter opens the file', { key: 'Enter' }, ['/r/notes.txt'], ['load /r/notes.txt'], true],
    ['Ctrl+V onto a file anchor pastes into the root', { key: 'v', ctrlKey: true }, ['/r/notes.txt'], ['paste /r'], true],
    ['Enter on a file of another kind opens it outside', { key: 'ArrowDown' }, ['/r/README.md'], [], true],
    ['↓ to the last row', { key: 'ArrowDown' }, ['/r/tool.exe'], [], true],
    ['Enter on tool.exe', { key: 'Enter' }, ['/r/tool.exe'], ['external /r/tool.exe'], true],
  ];
  for (const [what, init, selection, expectedCalls, prevented] of cases) {
    calls.length = 0;
    const event = press(init);
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.deepEqual([...window.selectedPaths()], selection, what);
    assert.deepEqual(calls, expectedCalls, what);
    assert.equal(event.defaultPrevented, prevented, what + ' (default)');
  }
});

test('the file keys do nothing while the date view is on', async () => {
  const page = await treePage();
  const { window } = page;
  const calls = [];
  window.trashMany = (paths) => calls.push(paths);
  window.TovraDateView = { isActive: () => true, invalidate() {}, maybeRestore() {}, render: async () => true };
  // The date view fills the same tree with rows of the same structure.
  const row = window.document.createElement('div');
  row.className = 'tree-item is-file';
  row.dataset.path = '/r/a.md';
  row.innerHTML = '<span class="tree-label">a.md</span>';
  page.tree.appendChild(row);
  window.selectSingle('/r/a.md');
  const event = key(window, page.tree, { key: 'Delete' });
  assert.equal(event.defaultPrevented, false);
  assert.deepEqual(calls, []);
});

test('a large folder draws only the rows near the view; keys, ranges, filter, sort and reveal reach every row', async () => {
  const COUNT = 5000;
  const names = Array.from({ length: COUNT }, (_, i) => `f${String(i).padStart(5, '0')}.md`);
  const page = await treePage({ disk: { '/big': names.map((name) => file('/big', name)) } });
  const { window, tree } = page;
  // jsdom lays nothing out: the tree gets a view 440 px high that scrolls.
  let scrollTop = 0;
  Object.defineProperty(tree, 'clientHeight', { value: 440 });
  Object.defineProperty(tree, 'scrollTop', { get: () => scrollTop, set: (value) => { scrollTop = value; } });
  const scrollTo = (top) => {
    scrollTop = top;
    tree.dispatchEvent(new window.Event('scroll'));
  };
  const path = (i) => '/big/' + names[i];
  const ROW = window.TovraRowList.ROW_HEIGHT_PX;
  const drawnNames = () => page.labels();
  await window.setRoot('/big');

  assert.ok(drawnNames().length < 100, `${drawnNames().length} rows in the page`);
  assert.equal(drawnNames()[0], names[0]);
  assert.equal(tree.querySelector('.tree-sizer').style.height, COUNT * ROW + 'px');
  assert.equal(window.visibleTreeItems().length, COUNT);

  // Scrolled to the bottom: the last rows are drawn, in order, and a Shift+click there ranges
  // over every row between, drawn or not.
  page.row(path(2)).querySelector('.tree-label').dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  scrollTo(COUNT * ROW - 440);
  assert.equal(page.row(path(2)), undefined);
  assert.deepEqual(drawnNames().slice(-2), names.slice(-2));
  page.row(path(COUNT - 1)).querySelector('.tree-label').dispatchEvent(new window.MouseEvent('click', { bubbles: true, shiftKey: true }));
  const picked = [...window.selectedPaths()];
  assert.equal(picked.length, COUNT - 2);
  assert.deepEqual([picked[0], picked[picked.length - 1]], [path(2), path(COUNT - 1)]);
  // A row drawn again comes back with its state.
  scrollTo(0);
  assert.ok(page.row(path(2)).classList.contains('sel-anchor'));
  assert.ok(page.row(path(3)).classList.contains('selected'));

  // ↓ from the anchor scrolled far away brings the next row into the view.
  scrollTo(3000 * ROW);
  key(window, tree, { key: 'ArrowDown' });
  assert.deepEqual([...window.selectedPaths()], [path(3)]);
  assert.ok(scrollTop <= 3 * ROW && page.row(path(3)), `scrolled to ${scrollTop}`);
  // ↑ with no anchor among the rows starts after the last one.
  window.clearSelection();
  key(window, tree, { key: 'ArrowUp' });
  assert.deepEqual([...window.selectedPaths()], [path(COUNT - 1)]);
  assert.equal(scrollTop, COUNT * ROW - 440);
  assert.ok(page.row(path(COUNT - 1)).classList.contains('selected'));

  // The filter looks at every row; what is left is drawn from the top of the list.
  const field = page.document.getElementById('bc-filter');
  field.value = '0432';
  window.applyTreeFilter();
  assert.deepEqual(drawnNames(), names.filter((name) => name.includes('0432')));
  field.value = '';
  window.applyTreeFilter();

  // Re-sorting turns the whole list.
  window.state.sort.dir = 'desc';
  await window.resortTree();
  assert.deepEqual(Array.from(window.visibleTreeItems().slice(0, 2), (row) => row.dataset.path), [path(COUNT - 1), path(COUNT - 2)]);

  // Showing a file far down the list selects it and scrolls its row into the page.
  scrollTo(0);
  await window.revealInSidebar(path(1000));
  assert.deepEqual([...window.selectedPaths()], [path(1000)]);
  assert.ok(page.row(path(1000)), 'the revealed row is drawn');
  assert.equal(scrollTop, (COUNT - 1 - 1000) * ROW + ROW - 440);
});
