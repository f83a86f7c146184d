'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openTabPage, names } = require('./helpers/tab-page');

const FILES = { '/d/a.md': '# a\n', '/d/b.md': '# b\n', '/d/c.md': '# c\n' };
const fileCommands = () => ({
  read_md: (args) => FILES[args.path],
  stat_path: (args) => ({ exists: args.path in FILES, is_dir: false, size: 4, modified: 1 }),
  list_dir: [],
  history_snapshot: null,
  recent_add_open: null,
  session_update: null,
});

test('a saved group opens with its name and colour, skipping missing files', async (t) => {
  const saved = [
    { id: 'sg-1', name: '仕事', color: '#188038', paths: ['/d/a.md', '/d/gone.md', '/d/c.md'], saved: '2026-01-02 03:04' },
    { id: 'sg-2', name: '空', color: '', paths: ['/d/gone.md'] },
  ];
  const page = await openTabPage(t, { commands: { ...fileCommands({}), saved_groups_load: { v: 1, groups: saved } } });
  const { window } = page;
  const group = () => window.state.groups.at(-1);
  await window.loadFile('/d/c.md', { newTab: true });

  await window.TovraSavedGroups.openGroup('sg-1');
  assert.deepEqual(names(window.state.tabs), ['c.md', 'a.md']);
  assert.deepEqual([group().name, group().color], ['仕事', '#188038']);
  assert.deepEqual(names(window.groupTabs(group().id)), ['c.md', 'a.md'], 'an already open file joins the group');
  assert.match(window.document.querySelector('#toasts .toast:last-child').textContent, /「仕事」を開きました（1 個のファイルが見つかりませんでした）/);

  // Opened again: the tabs move into the newer group and the older one goes.
  const first = group().id;
  await window.TovraSavedGroups.openGroup('sg-1');
  assert.equal(window.state.groups.length, 1);
  assert.notEqual(group().id, first);

  await window.TovraSavedGroups.openGroup('sg-2');
  assert.equal(window.document.getElementById('status-info').textContent, '「空」のファイルは1つも開けませんでした');
  assert.equal(window.state.groups.length, 1, 'no group for a saved group whose files are all gone');
});

test('saving under a taken name asks first and keeps that entry\'s id', async (t) => {
  const stored = [{ id: 'sg-old', name: 'Work', color: '#1a73e8', paths: ['/d/x.md'], saved: '' }];
  const page = await openTabPage(t, {
    commands: {
      ...fileCommands({}),
      saved_groups_load: () => ({ v: 1, groups: stored }),
      saved_groups_upsert: (args) => ({ v: 1, groups: [args.group] }),
    },
  });
  const { window } = page;
  const tabs = [{ path: '/d/a.md' }, { path: '/d/b.md' }];
  const answers = [];
  window.promptModal = async () => '  Work ';
  window.confirmModal = async (options) => { answers.push(options.title); return answers.length > 1; };

  await window.TovraSavedGroups.saveGroup({ name: 'g', color: '' }, tabs);
  assert.deepEqual(answers, ['同じ名前があります']);
  assert.equal(page.fake.callsOf('saved_groups_upsert').length, 0, 'declined: nothing written');

  await window.TovraSavedGroups.saveGroup({ name: 'g', color: '' }, tabs);
  const [{ group }] = page.fake.callsOf('saved_groups_upsert');
  assert.deepEqual({ ...group, saved: undefined }, { id: 'sg-old', name: 'Work', color: '#1a73e8', paths: ['/d/a.md', '/d/b.md'], saved: undefined });
  assert.match(group.saved, /^\d{4}-\d\d-\d\d \d\d:\d\d$/);

  // A name differing only in case is another group.
  window.promptModal = async () => 'work';
  await window.TovraSavedGroups.saveGroup({ name: 'g', color: '' }, tabs);
  assert.equal(answers.length, 2, 'no question for a name that differs in case');
  assert.match(page.fake.callsOf('saved_groups_upsert')[1].group.id, /^sg-[a-z0-9]{1,8}$/);
});

test('saved groups read from the file are made well-formed', async (t) => {
  const { window } = await openTabPage(t);
  const groups = window.TovraSavedGroups.normalize({
    groups: [
      { id: 'sg-a', name: '  ', color: 3, paths: ['/d/a.md', '', 7], saved: 1 },
      { name: 'n', paths: ['/d/b.md'] },
      { id: 'sg-c', name: 'none', paths: [] },
      'junk',
    ],
  });
  assert.equal(groups.length, 2);
  assert.deepEqual(JSON.parse(JSON.stringify(groups[0])), { id: 'sg-a', name: 'グループ', color: '', paths: ['/d/a.md'], saved: '' });
  assert.match(groups[1].id, /^sg-/);
  assert.equal(window.TovraSavedGroups.normalize({ groups: {} }).length, 0);
  assert.equal(window.TovraSavedGroups.normalize(null).length, 0);
});
