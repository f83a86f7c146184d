// What every page file shares: the shell's handles, element lookup, the main viewer and editor, error
// text, mouse-drag tracking and the status line.
/* global TovraPaths, TovraUI */
/* exported $, clipboardReadImage, clipboardWriteText, convertFileSrc, dialogPaths, editor, empty,
   errorMessage, formatDateTime, formatSize, invoke, listen, messageBox, onClick, openDialog, pathKey,
   placeChildren, removeLeftovers, setStatus, textSpan, trackMouseDrag, viewer */
'use strict';

// The shell gives the program's page this object before any script runs.
const shell = window.tovraShell;
const invoke = shell.invoke;
const listen = shell.listen;
const convertFileSrc = shell.convertFileSrc;
const openDialog = shell.dialog.open;
// The page's message boxes; nothing waits for them to be closed.
const messageBox = shell.dialog.message;
// Text reaches the clipboard only this way: the web view's own clipboard interface would ask the
// user for permission first.
const clipboardWriteText = shell.clipboard ? shell.clipboard.writeText : undefined;
// The clipboard's image as PNG bytes (or null): the web view's paste event never carries one here.
const clipboardReadImage = shell.clipboard ? shell.clipboard.readImage : undefined;
const pathKey = TovraPaths.pathKey;
// No page file calls these shorthands today; they stay, with their tests, for the features that will.
/* eslint-disable no-unused-vars */
const basename = TovraPaths.basename;
const parentDir = TovraPaths.parentDir;

// The paths the open dialog answered: one, several or none.
function dialogPaths(answer) {
  if (answer == null) return [];
  return (Array.isArray(answer) ? answer : [answer]).filter((path) => typeof path === 'string' && path);
}

// The names a new file keeps without ".md" added.
function isMarkdownPath(path) {
  return /\.(?:md|markdown|txt)$/.test(String(path == null ? '' : path).toLowerCase());
}

// For a value inside a quoted attribute selector.
function cssEscape(text) {
  const value = String(text == null ? '' : text);
  if (typeof CSS !== 'undefined' && typeof CSS.escape === 'function') return CSS.escape(value);
  return value.replace(/["\\]/g, '\\$&');
}

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function escapeHtml(text) {
  return String(text == null ? '' : text).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}
/* eslint-enable no-unused-vars */

const $ = (id) => document.getElementById(id);
const viewer = $('viewer');
const editor = $('editor');
const empty = $('empty');

// Commands reject with their message text; page code may throw an Error.
function errorMessage(error) {
  return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
}

// Follows one mouse drag: `onMove` with every move, `onEnd` once the button is let go.
function trackMouseDrag(cursor, onMove, onEnd) {
  document.body.style.cursor = cursor;
  const up = () => {
    document.body.style.cursor = '';
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('mouseup', up);
    if (onEnd) onEnd();
  };
  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', up);
}

// The one line every feature reports progress and failures in; it stays until the next message.
function setStatus(msg) {
  const field = $('status-info');
  if (field) field.textContent = msg == null ? '' : String(msg);
}

function formatSize(bytes) {
  return TovraUI.fmtSize(bytes);
}

function formatDateTime(ms) {
  return TovraUI.fmtDateTime(ms);
}

function textSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

function onClick(id, handler) {
  $(id).addEventListener('click', () => handler());
}

// ---- Redrawing a list of elements that are kept between redraws

// The indexes of the longest strictly rising run of positions (-1: not placed yet, never kept).
function longestRising(positions) {
  const tails = [];
  const before = new Array(positions.length).fill(-1);
  positions.forEach((value, i) => {
    if (value < 0) return;
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (positions[tails[mid]] < value) low = mid + 1;
      else high = mid;
    }
    if (low > 0) before[i] = tails[low - 1];
    tails[low] = i;
  });
  const kept = new Set();
  for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = before[i]) kept.add(i);
  return kept;
}

// Puts `wanted` into `parent` in that order, moving only the elements outside the longest run that
// is already in order: moving one element of a long row moves one element. Children left over are
// removed by `removeLeftovers` once every parent has taken its elements, as some of them may be
// wanted in another parent.
function placeChildren(parent, wanted) {
  if (sameChildren(parent, wanted)) return;
  const position = new Map();
  Array.prototype.forEach.call(parent.children, (child, i) => position.set(child, i));
  const kept = longestRising(wanted.map((element) => (position.has(element) ? position.get(element) : -1)));
  for (let i = wanted.length - 1; i >= 0; i--) {
    if (!kept.has(i)) parent.insertBefore(wanted[i], wanted[i + 1] || null);
  }
}

function sameChildren(parent, wanted) {
  if (parent.childElementCount !== wanted.length) return false;
  let child = parent.firstElementChild;
  for (const element of wanted) {
    if (child !== element) return false;
    child = child.nextElementSibling;
  }
  return true;
}

function removeLeftovers(parent, wanted) {
  if (parent.childElementCount === wanted.length) return;
  const keep = new Set(wanted);
  for (const child of [...parent.children]) if (!keep.has(child)) child.remove();
}
