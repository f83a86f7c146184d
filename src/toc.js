// TovraTOC: the table of contents over the rendered body, listing its headings h1 to h4. The list is
// rebuilt only while it is shown, so rendering a large document pays nothing for it otherwise, and
// only the rows near the list's view are drawn (TovraRowList): a document of a hundred thousand
// headings costs a screenful of rows.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const HEADINGS = 'h1, h2, h3, h4';
  // One line of 13px text with 3px above and below (the style sheet holds the rows to it).
  const ROW_PX = 22;
  // While a long body is still being read, the list takes the headings found since this often.
  const READING_REFRESH_MS = 1000;

  // A heading is an element of the body or, in a long body (TovraDocBody), a record of its text.
  const rows = new WeakMap(); // heading -> its row, made when first drawn
  let list = null;
  let readingTimer = null;

  function el(id) {
    return root.document.getElementById(id);
  }

  function isShown() {
    const panel = el('toc-panel');
    return Boolean(panel && !panel.classList.contains('hidden'));
  }

  function levelOf(heading) {
    return heading.nodeType === 1 ? Number(heading.tagName.slice(1)) : heading.level;
  }

  function textOf(heading) {
    return heading.nodeType === 1 ? heading.textContent : heading.text;
  }

  // A long body holds only the parts near the view: a jump brings the heading's part in first. The
  // jump is immediate, as the parts around the place reached come in only once the view has stopped
  // there.
  function go(heading) {
    if (heading.nodeType === 1) {
      heading.scrollIntoView({ behavior: 'smooth', block: 'start' });
      return;
    }
    const viewer = el('viewer');
    const windowed = viewer && root.TovraDocBody ? root.TovraDocBody.of(viewer) : null;
    const target = windowed ? windowed.headingElement(heading) : null;
    if (target) target.scrollIntoView({ block: 'start' });
  }

  function rowFor(heading) {
    let row = rows.get(heading);
    if (!row) {
      row = root.document.createElement('div');
      const text = textOf(heading);
      row.className = 'toc-item toc-h' + levelOf(heading);
      row.textContent = text;
      row.title = text;
      row.addEventListener('click', () => go(heading));
      rows.set(heading, row);
    }
    return row;
  }

  function rowList() {
    const holder = el('toc-list');
    if (!list || list.sizer.parentNode !== holder) {
      if (list) list.destroy();
      list = root.TovraRowList.create(holder, { rowFor, decorate: () => {}, sizerClass: 'toc-sizer', rowHeight: ROW_PX });
    }
    return list;
  }

  function headingsShown(viewer) {
    const windowed = viewer && root.TovraDocBody ? root.TovraDocBody.of(viewer) : null;
    if (windowed) return { headings: windowed.headings().filter((heading) => heading.level <= 4), reading: !windowed.complete };
    return { headings: viewer ? [...viewer.querySelectorAll(HEADINGS)] : [], reading: false };
  }

  function refresh() {
    root.clearTimeout(readingTimer);
    readingTimer = null;
    if (!isShown()) return;
    const holder = el('toc-list');
    const { headings, reading } = headingsShown(el('viewer'));
    const none = holder.querySelector('.toc-empty');
    if (none) none.remove();
    rowList().setItems(headings);
    if (headings.length === 0) {
      const empty = root.document.createElement('div');
      empty.className = 'toc-empty';
      empty.textContent = '見出しがありません';
      holder.appendChild(empty);
    }
    if (reading) readingTimer = root.setTimeout(refresh, READING_REFRESH_MS);
  }

  // No argument switches; true shows (and rebuilds); false hides.
  function toggle(force) {
    const show = force === undefined ? !isShown() : Boolean(force);
    el('toc-panel').classList.toggle('hidden', !show);
    const button = el('btn-toc');
    if (button) button.classList.toggle('active-toggle', show);
    if (show) refresh();
  }

  // Alt+T stays available while a dialog is open: the table only reads the body.
  function onKey(event) {
    if (!event.altKey) return;
    if (String(event.key || '').toLowerCase() !== 't') return;
    event.preventDefault();
    toggle();
  }

  function init() {
    const button = el('btn-toc');
    if (button) button.addEventListener('click', () => toggle());
    el('toc-close').addEventListener('click', () => toggle(false));
    root.addEventListener('keydown', onKey);
  }

  const TovraTOC = { init, toggle, refresh };

  root.TovraTOC = TovraTOC;
  if (typeof module === 'object' && module.exports) module.exports = TovraTOC;
})(typeof window !== 'undefined' ? window : globalThis);
