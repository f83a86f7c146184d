// Task checkboxes of the rendered body: a tick changes one character of the source and saves it at
// once without drawing the body again; a ticked step folds to its task line and can be peeked.
/* global TovraLineEnds, activeTab, editor, errorMessage, invoke, setDirty, setStatus, viewer */
/* exported bindCheckboxToggle, bindTaskFoldPeek, enableTaskCheckboxes, markTaskTokens, taskTokenMarker */
'use strict';

const TASK_LINE = /^(\s*[-*+]\s+\[)([ xX])(\][^\r\n]*)$/;
const FENCE_LINE = /^\s*(?:`{3,}|~{3,})/;
const TASK_MARKER = /^\s*[-*+]\s+\[[ xX]\]\s*/;
const TASK_FOLD_END_LABEL = 'この手順を終える ✓';
const TASK_ATTR = 'data-tvr-task';

// Checkboxes the parser made carry this page's own secret with their task index: a document can
// write any attribute it likes, but it cannot know the secret, so its own checkboxes never count.
const TASK_NONCE = (() => {
  const bytes = new Uint8Array(8);
  if (window.crypto && window.crypto.getRandomValues) window.crypto.getRandomValues(bytes);
  else for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
})();

// Counts the task lines of a text as its lines come, from the top: answers a line's index among
// them, or -1 for a line that is none (fenced lines never are).
function taskLineCounter() {
  let count = -1;
  let fenced = false;
  return (line) => {
    if (FENCE_LINE.test(line)) fenced = !fenced;
    else if (!fenced && TASK_LINE.test(line)) return ++count;
    return -1;
  };
}

// Calls `visit(line, n)` for each line that counts as the n-th task line, until it answers false.
function walkTaskLines(lines, visit) {
  const indexOf = taskLineCounter();
  for (let i = 0; i < lines.length; i++) {
    const n = indexOf(lines[i]);
    if (n >= 0 && visit(i, n) === false) return;
  }
}

function toggleTaskLine(source, index, checked) {
  const { lines, ends } = TovraLineEnds.linesWithEnds(String(source));
  let found = -1;
  walkTaskLines(lines, (line, n) => {
    if (n !== index) return true;
    found = line;
    return false;
  });
  if (found < 0) return null;
  const m = TASK_LINE.exec(lines[found]);
  lines[found] = m[1] + (checked ? 'x' : ' ') + m[3];
  return lines.map((line, i) => line + ends[i]).join('');
}

// The lines of the text `textNow()` answers (its line ends "\n" alone; a text read further on each
// time, never changed before where it was read to) that toggleTaskLine counts, read from the top
// only as far as they are asked for: `at(line)` answers { index, text } for such a line, else
// undefined. A long body's first slices need its first lines alone.
function taskLinesOf(textNow) {
  const found = new Map();
  const indexOf = taskLineCounter();
  let line = 0;
  let at = 0;
  return {
    at(wanted) {
      const text = textNow();
      while (line <= wanted && at <= text.length) {
        let end = text.indexOf('\n', at);
        if (end < 0) end = text.length;
        const current = text.slice(at, end);
        const index = indexOf(current);
        if (index >= 0) found.set(line, { index, text: current });
        line += 1;
        at = end + 1;
      }
      return found.get(wanted);
    },
  };
}

function newlinesIn(text) {
  let n = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) n += 1;
  return n;
}

function checkboxTokenOf(item) {
  const first = item.tokens && item.tokens[0];
  if (!first) return null;
  if (first.type === 'checkbox') return first;
  const inner = first.tokens && first.tokens[0];
  return inner && inner.type === 'checkbox' ? inner : null;
}

// A task item counts only when the line it starts on is the bullet task line of the source that
// says what the item says: anything in doubt stays unticked-able rather than ticking another line.
function markTaskItem(item, line, ctx) {
  const box = checkboxTokenOf(item);
  if (!box) return;
  const task = ctx.at(line);
  if (task === undefined) return;
  const m = TASK_LINE.exec(task.text);
  if ((m[2] !== ' ') !== Boolean(box.checked)) return;
  const said = task.text.replace(TASK_MARKER, '').trim();
  const firstLine = String(item.text || '').split('\n')[0].trim();
  if (said !== firstLine) return;
  box.tvrTask = task.index;
}

// Only lists are walked: a task inside a block quote, or in a numbered list, has no bullet line
// that the save could change.
function markTaskTokensFrom(tokens, line, ctx) {
  for (const token of tokens) {
    if (token && token.type === 'list') {
      let itemLine = line;
      for (const item of token.items || []) {
        if (!token.ordered && item.task) markTaskItem(item, itemLine, ctx);
        if (Array.isArray(item.tokens)) markTaskTokensFrom(item.tokens, itemLine, ctx);
        itemLine += newlinesIn(String(item.raw || ''));
      }
    }
    line += newlinesIn(String((token && token.raw) || ''));
  }
}

// Marks tokens of `text` before they are turned into HTML: the checkboxes of bullet task items learn
// the index of their source line. The marker answered takes a run of tokens and where in the text
// it starts (a body drawn in slices hands over one slice at a time), and may take the text as
// parsed, read at least that far; tokens that are not the text at that place are left unmarked.
// Nothing is read of the whole text before it is needed: a long body's first slice is marked in the
// time a short document's is.
function taskTokenMarker(text) {
  // Line ends as the parser reads them: made so here when first needed, or handed over with each
  // run by a caller that reads the text so (a long body, which does it a step ahead of its reading).
  let whole = null;
  let normalized = '';
  const ctx = taskLinesOf(() => normalized);
  // The line of the last start is counted on from (or back), not from the top: slices come in
  // order, and a long body's parts near each other.
  let known = { at: 0, line: 0 };
  return (tokens, start, parsed) => {
    if (!Array.isArray(tokens) || !Number.isInteger(start) || start < 0) return;
    if (typeof parsed === 'string') normalized = parsed;
    else {
      if (whole === null) {
        const source = String(text);
        whole = source.includes('\r') ? source.replace(/\r\n?/g, '\n') : source;
      }
      normalized = whole;
    }
    let at = start;
    for (const token of tokens) {
      const raw = token && token.raw;
      if (typeof raw !== 'string' || !normalized.startsWith(raw, at)) return;
      at += raw.length;
    }
    const line = start < known.at ? known.line - newlinesIn(normalized.slice(start, known.at))
      : known.line + newlinesIn(normalized.slice(known.at, start));
    known = { at: start, line };
    markTaskTokensFrom(tokens, known.line, ctx);
  };
}

function markTaskTokens(tokens, text) {
  taskTokenMarker(text)(tokens, 0);
}

marked.use({
  renderer: {
    checkbox(token) {
      if (!token || !Number.isInteger(token.tvrTask)) return false;
      return '<input ' + TASK_ATTR + '="' + TASK_NONCE + ':' + token.tvrTask + '" '
        + (token.checked ? 'checked="" ' : '') + 'disabled="" type="checkbox"> ';
    },
  },
});

function taskIndexOf(box) {
  const value = box.getAttribute(TASK_ATTR) || '';
  const colon = value.indexOf(':');
  if (colon < 0 || value.slice(0, colon) !== TASK_NONCE) return null;
  const index = Number(value.slice(colon + 1));
  return Number.isInteger(index) && index >= 0 ? index : null;
}

function checkboxesOf(within) {
  return within.querySelectorAll('input[type="checkbox" i]');
}

// Whether the element has the class, read from its attribute: a body restored from the cache has
// its classes already, and the class list object each element would otherwise be given for the
// question is the dearest part of enabling it. Only an unclear match asks the list.
function hasClass(el, name) {
  const classes = el.getAttribute('class');
  if (!classes) return false;
  const at = classes.indexOf(name);
  if (at < 0) return false;
  const end = at + name.length;
  if ((at === 0 || classes.charCodeAt(at - 1) === 32) && (end === classes.length || classes.charCodeAt(end) === 32)) return true;
  return el.classList.contains(name);
}

function setClass(el, name, on) {
  if (hasClass(el, name) !== on) el.classList.toggle(name, on);
}

// `within` is the body, or an element that just came into it (a long body's part).
function enableTaskCheckboxes(within = viewer) {
  const boxes = checkboxesOf(within);
  for (let i = 0; i < boxes.length; i++) {
    const box = boxes[i];
    if (taskIndexOf(box) === null) {
      box.disabled = true;
    } else {
      if (box.hasAttribute('disabled')) box.disabled = false;
      setClass(box, 'task-list-item-checkbox', true);
    }
    applyTaskFold(box);
  }
}

// The nearest list item around the checkbox inside the body, and the item's child that is or holds
// the checkbox; null outside any item of the body.
function taskItemAndHead(box) {
  let head = box;
  for (let node = box.parentElement; node && node !== viewer; node = node.parentElement) {
    if (node.localName === 'li') return { item: node, head };
    head = node;
  }
  return null;
}

function taskItemOf(box) {
  const found = taskItemAndHead(box);
  return found ? found.item : null;
}

// The item's child elements that fold away, the task line (the child that holds the checkbox)
// and the end button; null when the item is not a step.
function taskFoldParts(box) {
  const found = taskItemAndHead(box);
  if (!found) return null;
  const { item, head } = found;
  let end = null;
  const parts = [];
  for (let child = item.firstElementChild; child; child = child.nextElementSibling) {
    if (child === head) continue;
    if (isTaskFoldEnd(child)) end = child;
    else parts.push(child);
  }
  if (parts.length === 0) return null;
  return { item, head: head === box ? null : head, end, parts };
}

// Made once and copied for every step: a copy costs less than building each button anew.
let taskFoldEndModel = null;

function makeTaskFoldEnd() {
  if (!taskFoldEndModel) {
    taskFoldEndModel = document.createElement('button');
    taskFoldEndModel.type = 'button';
    taskFoldEndModel.className = 'tvr-fold-end';
    taskFoldEndModel.textContent = TASK_FOLD_END_LABEL;
  }
  return taskFoldEndModel.cloneNode(true);
}

// Every button of the body is the page's own (the sanitiser lets no document write one), so a
// button of the end class is an end button, whatever classes a document gives its own elements.
function isTaskFoldEnd(el) {
  return el.localName === 'button' && hasClass(el, 'tvr-fold-end');
}

// One listener on the body serves every end button, those that came back with cached HTML included.
function onTaskFoldEndClick(event) {
  const button = event.target;
  if (!(button instanceof Element) || !isTaskFoldEnd(button) || !viewer.contains(button)) return;
  event.stopPropagation();
  const item = button.parentElement;
  const target = (item && firstTaskBoxOf(item)) || button.tvrBox;
  if (target && !target.checked) target.click();
  if (item) item.scrollIntoView({ block: 'start' });
}

function applyTaskFold(box) {
  const fold = taskFoldParts(box);
  if (!fold) return;
  const { item, head, parts } = fold;
  setClass(item, 'tvr-foldable', true);
  if (head) setClass(head, 'tvr-fold-head', true);
  let end = fold.end;
  if (!end) {
    end = makeTaskFoldEnd();
    item.appendChild(end);
  } else if (end.textContent !== TASK_FOLD_END_LABEL) {
    end.textContent = TASK_FOLD_END_LABEL;
  }
  end.tvrBox = box;
  const closed = box.checked && !hasClass(item, 'tvr-peek');
  setClass(item, 'tvr-done', box.checked);
  for (const part of parts) setClass(part, 'tvr-fold-hidden', closed);
  setClass(end, 'tvr-fold-hidden', box.checked);
}

function firstTaskBoxOf(item) {
  for (const child of item.children) {
    if (child.matches('input[type="checkbox" i]')) return child;
  }
  for (const child of item.children) {
    if (child.tagName !== 'P') continue;
    for (const inner of child.children) {
      if (inner.matches('input[type="checkbox" i]')) return inner;
    }
  }
  return null;
}

function onTaskFoldClick(event) {
  const target = event.target;
  if (!(target instanceof Element) || target.closest('input, a, button')) return;
  const item = target.closest('li.tvr-foldable.tvr-done');
  if (!item || !viewer.contains(item)) return;
  const box = firstTaskBoxOf(item);
  if (!box) return;
  for (const child of item.children) {
    if (child.contains(target) && !child.classList.contains('tvr-fold-head')
      && !child.classList.contains('tvr-fold-hidden')) return;
  }
  item.classList.toggle('tvr-peek');
  applyTaskFold(box);
}

function bindTaskFoldPeek() {
  // Before the body's own click handlers (block editing among them), as a button's own would be.
  viewer.addEventListener('click', onTaskFoldEndClick, true);
  viewer.addEventListener('click', onTaskFoldClick);
}

// Why a tick cannot be saved now: null when it can; '' when it is set back without a word.
function taskToggleRefusal(tab) {
  if (!tab || tab.kind !== 'md' || tab.editing || tab.dirty || tab.readonly) return '';
  if (tab.versionView) return '過去の版を表示中はチェックを変更できません';
  return null;
}

function setTaskBoxBack(box, checked) {
  box.checked = checked;
  applyTaskFold(box);
}

// Clicks on one tab are saved one after another, each on the text the previous one saved: the
// second of two quick clicks would otherwise send an outdated base and be refused.
const taskSaveChains = new WeakMap();

async function saveTaskToggle(tab, box, index, checked) {
  if (taskToggleRefusal(tab) !== null || !tab.path) {
    setTaskBoxBack(box, !checked);
    return;
  }
  const base = tab.content;
  const next = toggleTaskLine(base, index, checked);
  if (next === null) {
    setTaskBoxBack(box, !checked);
    setStatus('チェック対象の行が見つかりませんでした');
    return;
  }
  if (next === base) return;
  try {
    await invoke('save_task_toggle', { path: tab.path, base, content: next });
  } catch (error) {
    setTaskBoxBack(box, !checked);
    setStatus('保存に失敗しました: ' + errorMessage(error));
    return;
  }
  tab.content = next;
  tab.savedContent = next;
  // The next check of the outside-change watcher only records the new time: this write is ours.
  tab.mtime = 0;
  if (activeTab() === tab) {
    editor.value = next;
    setDirty(false);
  }
  setStatus('チェックを保存しました ' + new Date().toLocaleTimeString());
}

function onTaskBoxChange(event) {
  const box = event.target;
  if (!(box instanceof Element) || !box.matches('input[type="checkbox" i]')) return;
  const checked = box.checked;
  const tab = activeTab();
  const refusal = taskToggleRefusal(tab);
  if (refusal !== null) {
    box.checked = !checked;
    if (refusal) setStatus(refusal);
    return;
  }
  const item = taskItemOf(box);
  if (item) item.classList.remove('tvr-peek');
  applyTaskFold(box);
  const index = taskIndexOf(box);
  if (index === null) {
    setTaskBoxBack(box, !checked);
    setStatus('チェック対象の行が見つかりませんでした');
    return;
  }
  const previous = taskSaveChains.get(tab) || Promise.resolve();
  const done = previous.then(() => saveTaskToggle(tab, box, index, checked));
  taskSaveChains.set(tab, done);
}

function bindCheckboxToggle() {
  viewer.addEventListener('change', onTaskBoxChange);
}
