// The page's scripts as a graph: the order index.html loads them in, the names each one offers to the
// shared scope and the names it takes from it, and which of those it takes while it loads. Scope
// analysis is the linter's own, so a name counts exactly where the linter would resolve it.
// Run directly (`node tests/web/helpers/script-graph.js [file.js ...]`) it prints, per file, what it
// takes from which file and who takes what it offers.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const espree = require('espree');
const eslintScope = require('eslint-scope');

const { SRC_DIR, pageOrder } = require('./load-script');

// The page files the linter and the graph cover: src/*.js, never the vendored libraries.
function pageFiles(srcDir = SRC_DIR) {
  return fs.readdirSync(srcDir).filter((f) => f.endsWith('.js')).sort();
}

function parse(source) {
  const ast = espree.parse(source, {
    ecmaVersion: 'latest', sourceType: 'script', range: true, loc: true, comment: true,
  });
  return { ast, scopes: eslintScope.analyze(ast, { ecmaVersion: 2025, sourceType: 'script' }) };
}

// `(function () {...})()` and `(() => {...})()`, also through `.call(...)`.
function isImmediatelyCalled(fn) {
  const parent = fn.parent;
  if (!parent) return false;
  if ((parent.type === 'CallExpression' || parent.type === 'NewExpression') && parent.callee === fn) return true;
  return parent.type === 'MemberExpression' && parent.object === fn && !parent.computed &&
    ['call', 'apply'].includes(parent.property.name) && parent.parent.type === 'CallExpression' &&
    parent.parent.callee === parent;
}

// Array methods that run their callback before they return.
const CALLS_NOW = new Set(['forEach', 'map', 'filter', 'some', 'every', 'find', 'findIndex', 'flatMap',
  'reduce', 'sort']);

function isCallbackRunNow(fn) {
  const call = fn.parent;
  return call && call.type === 'CallExpression' && call.arguments.includes(fn) &&
    call.callee.type === 'MemberExpression' && !call.callee.computed && CALLS_NOW.has(call.callee.property.name);
}

function setParents(node, parent) {
  node.parent = parent;
  for (const key of Object.keys(node)) {
    if (key === 'parent') continue;
    const value = node[key];
    if (Array.isArray(value)) {
      for (const child of value) if (child && typeof child.type === 'string') setParents(child, node);
    } else if (value && typeof value.type === 'string') setParents(value, node);
  }
}

// The global object a page module reaches its neighbours through: `window`, `globalThis`, `self`, or
// the parameter of the module's wrapper that is handed one of them.
function globalObjectNames(scopes) {
  const params = new Set();
  for (const scope of scopes.scopes) {
    const fn = scope.block;
    if (scope.type !== 'function' || !isImmediatelyCalled(fn)) continue;
    const call = fn.parent.type === 'MemberExpression' ? fn.parent.parent : fn.parent;
    const args = fn.parent.type === 'MemberExpression' ? call.arguments.slice(1) : call.arguments;
    fn.params.forEach((param, i) => {
      if (param.type !== 'Identifier' || !args[i]) return;
      const text = JSON.stringify(args[i], (k, v) => (k === 'parent' ? undefined : v));
      if (/"name":"(window|globalThis|self)"/.test(text)) params.add(scope.set.get(param.name));
    });
  }
  return params;
}

function isGlobalObject(ref, params) {
  if (ref.resolved) return params.has(ref.resolved);
  return ['window', 'globalThis', 'self'].includes(ref.identifier.name);
}

// The function a declaration names: `function f() {}` or `const f = () => {}`.
function functionOf(def) {
  if (def.type === 'FunctionName') return def.node;
  const init = def.type === 'Variable' && def.node.init;
  return init && /Function/.test(init.type) ? init : null;
}

// The function scope whose run runs `scope` (itself, or the nearest function around a block).
function runScope(scope) {
  let s = scope;
  while (s.type !== 'function' && s.type !== 'global' && s.type !== 'class-field-initializer') s = s.upper;
  return s;
}

// Everything one script says about the shared scope.
//   offers: Map name -> 'declared' (a top-level declaration) | 'published' (window.X = ...)
//   uses:   [{ name, write, typeofOnly, via: 'name' | 'global object', line, runs }] where `runs` is the
//           function scope the use runs in (the global scope for the script's own top level)
//   calls:  Map function scope -> [{ name, local }] of the plain calls made while it runs
//   functions: Map top-level name -> its function scope, for calls into it
function analyseScript(source) {
  const { ast, scopes } = parse(source);
  setParents(ast, null);
  const global = scopes.globalScope;
  const offers = new Map();
  const functions = new Map();
  for (const variable of global.variables) {
    if (!variable.defs.length) continue;
    offers.set(variable.name, 'declared');
    const fn = functionOf(variable.defs[0]);
    if (fn) functions.set(variable.name, scopes.acquire(fn));
  }

  const params = globalObjectNames(scopes);
  const uses = [];
  for (const ref of global.through) {
    const id = ref.identifier;
    uses.push({
      name: id.name,
      write: ref.isWrite(),
      typeofOnly: id.parent && id.parent.type === 'UnaryExpression' && id.parent.operator === 'typeof',
      via: 'name',
      line: id.loc.start.line,
      runs: runScope(ref.from),
    });
  }
  // Reads and writes of `root.Name` where root is the global object.
  for (const scope of scopes.scopes) {
    for (const ref of scope.references) {
      const member = ref.identifier.parent;
      if (!member || member.type !== 'MemberExpression' || member.object !== ref.identifier || member.computed) continue;
      if (!isGlobalObject(ref, params)) continue;
      const name = member.property.name;
      const assigned = member.parent.type === 'AssignmentExpression' && member.parent.left === member;
      if (assigned) offers.set(name, offers.get(name) || 'published');
      else uses.push({ name, write: false, typeofOnly: member.parent.type === 'UnaryExpression' &&
        member.parent.operator === 'typeof', via: 'global object', line: member.loc.start.line, runs: runScope(scope) });
    }
  }

  // Plain calls `f()` each function scope makes as it runs, for following what runs at load time.
  const calls = new Map();
  for (const scope of scopes.scopes) {
    for (const ref of scope.references) {
      const call = ref.identifier.parent;
      if (!call || call.type !== 'CallExpression' && call.type !== 'NewExpression' || call.callee !== ref.identifier) continue;
      const runs = runScope(scope);
      const resolved = ref.resolved;
      let target = null;
      const fn = resolved && resolved.defs.length ? functionOf(resolved.defs[0]) : null;
      if (fn) target = { local: scopes.acquire(fn) };
      if (!target && (!resolved || resolved.scope === global)) target = { name: ref.identifier.name };
      if (!target) continue;
      if (!calls.has(runs)) calls.set(runs, []);
      calls.get(runs).push(target);
    }
  }
  // Function expressions that run as soon as they are met.
  const immediate = new Set();
  for (const scope of scopes.scopes) {
    if (scope.type === 'function' && (isImmediatelyCalled(scope.block) || isCallbackRunNow(scope.block))) {
      immediate.add(scope);
    }
  }
  return { ast, global, offers, uses, calls, functions, immediate };
}

// The function scopes of one script that run while `start` runs, with every call they make to a name
// outside the script.
function runningScopes(info, start, outward) {
  const seen = new Set();
  const queue = [start];
  while (queue.length) {
    const scope = queue.pop();
    if (seen.has(scope)) continue;
    seen.add(scope);
    for (const child of allChildren(scope)) if (info.immediate.has(child)) queue.push(child);
    for (const call of info.calls.get(scope) || []) {
      if (call.local) queue.push(call.local);
      else if (info.functions.has(call.name)) queue.push(info.functions.get(call.name));
      else outward.add(call.name);
    }
  }
  return seen;
}

function allChildren(scope) {
  const out = [];
  const walk = (s) => {
    for (const child of s.childScopes) {
      if (child.type === 'function' || child.type === 'class-field-initializer') out.push(child);
      else walk(child);
    }
  };
  walk(scope);
  return out;
}

// The names a script's `/* global */` and `/* exported */` comments list, as the linter reads them.
function declaredLists(info) {
  const lists = { global: new Set(), exported: new Set() };
  for (const comment of info.ast.comments) {
    const m = comment.type === 'Block' && /^\s*(global|exported)\s([\s\S]*)$/.exec(comment.value);
    if (!m) continue;
    for (const item of m[2].split(/\s--\s/)[0].split(',')) {
      const name = item.trim().split(/\s*:/)[0];
      if (name) lists[m[1]].add(name);
    }
  }
  return lists;
}

// The whole page: every src/*.js analysed, and who offers each name.
function buildGraph(srcDir = SRC_DIR) {
  const files = new Map();
  for (const file of pageFiles(srcDir)) {
    files.set(file, analyseScript(fs.readFileSync(path.join(srcDir, file), 'utf8')));
  }
  const offeredBy = new Map();
  for (const [file, info] of files) {
    for (const name of info.offers.keys()) {
      if (!offeredBy.has(name)) offeredBy.set(name, []);
      offeredBy.get(name).push(file);
    }
  }
  return { files, offeredBy, order: pageOrder(srcDir) };
}

// The names `file` takes from other page files, each with whether it writes them.
function takes(graph, file) {
  const out = new Map();
  for (const use of graph.files.get(file).uses) {
    const from = (graph.offeredBy.get(use.name) || []).filter((f) => f !== file);
    if (!from.length) continue;
    const entry = out.get(use.name) || { from, write: false, via: new Set() };
    entry.write = entry.write || use.write;
    entry.via.add(use.via);
    out.set(use.name, entry);
  }
  return out;
}

// The names `file` uses while it loads, each with the line of its first such use. A call made at load
// time to a function of another file counts with the names that function's own file uses while it runs.
function loadTimeUses(graph, file) {
  const out = new Map();
  const pending = [[file, graph.files.get(file).global, null]];
  const done = new Set();
  while (pending.length) {
    const [owner, start, through] = pending.pop();
    if (done.has(start)) continue;
    done.add(start);
    const info = graph.files.get(owner);
    const outward = new Set();
    const running = runningScopes(info, start, outward);
    for (const use of info.uses) {
      if (!running.has(use.runs) || out.has(use.name) || info.offers.has(use.name)) continue;
      out.set(use.name, { line: use.line, in: owner, through, typeofOnly: use.typeofOnly });
    }
    for (const name of outward) {
      for (const other of graph.offeredBy.get(name) || []) {
        const fn = graph.files.get(other).functions.get(name);
        if (fn) pending.push([other, fn, through || name]);
      }
    }
  }
  return out;
}

// For each offered name, the other files that take it: `from + "\0" + name` -> [file, ...].
function usersOf(graph) {
  const users = new Map();
  for (const file of graph.files.keys()) {
    for (const [name, entry] of takes(graph, file)) {
      for (const from of entry.from) {
        const key = `${from}\0${name}`;
        users.set(key, [...(users.get(key) || []), file]);
      }
    }
  }
  return users;
}

function main(argv) {
  const graph = buildGraph();
  const wanted = argv.length ? argv : [...graph.files.keys()];
  const usedBy = usersOf(graph);
  for (const file of wanted) {
    if (!graph.files.has(file)) throw new Error(`no page file ${file}`);
    console.log(file);
    const byFile = new Map();
    for (const [name, entry] of takes(graph, file)) {
      for (const from of entry.from) byFile.set(from, [...(byFile.get(from) || []), name]);
    }
    for (const [from, names] of [...byFile].sort()) console.log(`  takes from ${from}: ${names.sort().join(', ')}`);
    for (const name of [...graph.files.get(file).offers.keys()].sort()) {
      const users = usedBy.get(`${file}\0${name}`);
      if (users) console.log(`  offers ${name} to ${users.sort().join(', ')}`);
    }
  }
}

if (require.main === module) main(process.argv.slice(2));

module.exports = { SRC_DIR, buildGraph, takes, usersOf, loadTimeUses, declaredLists };
