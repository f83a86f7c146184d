// TovraCsvView: a CSV table drawn a screenful of rows at a time. The header row sticks to the top;
// the body holds the rows near the view between two spacer rows as tall as the rows they stand
// for. The columns keep one width whatever rows are drawn: each is as wide as its widest shown
// cell (at most the 360 px a cell is cut to), measured once, with the table laid out fixed.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // The row height until the first drawn rows are measured: 12 px text with 3 px padding.
  const ROW_PX_GUESS = 25;
  const OVERSCAN_ROWS = 15;
  const CELL_MAX_PX = 360;
  // A cell is cut to 360 px on screen; laying out megabytes of one cell's text would hold the page.
  const CELL_MAX_CHARS = 2000;
  // Without a font to measure with, a character is taken as this wide.
  const CHAR_PX_GUESS = 7;

  function shownText(text) {
    return text.length > CELL_MAX_CHARS ? text.slice(0, CELL_MAX_CHARS) : text;
  }

  // A rough width in characters, a wide character counted as two, to pick each column's widest cell.
  function roughColumns(text) {
    let columns = 0;
    const end = Math.min(text.length, CELL_MAX_CHARS);
    for (let i = 0; i < end; i += 1) columns += text.charCodeAt(i) >= 0x1100 ? 2 : 1;
    return columns;
  }

  // For each column the row of its widest-looking cell (the header row counted apart: it is bold).
  function widestCells(rows, shownRows, columns) {
    const widest = Array.from({ length: columns }, () => ({ row: -1, size: -1 }));
    for (let r = 1; r < shownRows; r += 1) {
      const cells = rows[r];
      const count = Math.min(cells.length, columns);
      for (let c = 0; c < count; c += 1) {
        const text = cells[c];
        // Most cells are shorter than the widest so far by their length alone.
        if (text.length <= widest[c].size / 2) continue;
        const size = roughColumns(text);
        if (size > widest[c].size) widest[c] = { row: r, size };
      }
    }
    return widest;
  }

  function textMeasurer(doc) {
    const view = doc.defaultView;
    if (!view || typeof view.OffscreenCanvas !== 'function') return null;
    const context = new view.OffscreenCanvas(1, 1).getContext('2d');
    return context ? (font, text) => {
      context.font = font;
      return context.measureText(text).width;
    } : null;
  }

  function fontOf(cell) {
    const style = cell.ownerDocument.defaultView.getComputedStyle(cell);
    return style.font || [style.fontStyle, style.fontWeight, style.fontSize, style.fontFamily].join(' ');
  }

  function sidesOf(cell) {
    const style = cell.ownerDocument.defaultView.getComputedStyle(cell);
    return ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth']
      .reduce((sum, side) => sum + (parseFloat(style[side]) || 0), 0);
  }

  function create(parsed, layout, body, { scrollerOf, originIn }) {
    const doc = body.ownerDocument;
    const near = root.TovraRowsNearView;
    const count = Math.max(0, layout.rows - 1);
    const table = doc.createElement('table');
    table.className = 'csv-table';
    const colgroup = doc.createElement('colgroup');
    const head = doc.createElement('thead');
    const rows = doc.createElement('tbody');
    const padAbove = doc.createElement('tr');
    const padParity = doc.createElement('tr');
    const padBelow = doc.createElement('tr');
    for (const pad of [padAbove, padParity, padBelow]) {
      pad.className = 'csv-pad';
      const cell = doc.createElement('td');
      cell.colSpan = Math.max(1, layout.columns);
      pad.append(cell);
    }
    table.append(colgroup, head, rows);

    let rowPx = ROW_PX_GUESS;
    let measured = false;
    let scroller = null;
    let unwatch = null;
    let drawn = new Map();
    let find = { query: '', hits: [], byRow: new Map(), now: -1 };

    function cellsOf(r) {
      const cells = parsed[r];
      return cells.slice(0, Math.min(cells.length, layout.columns));
    }

    function fillRow(tr, r) {
      const tag = r === 0 ? 'th' : 'td';
      const marks = find.byRow.get(r) || [];
      tr.replaceChildren(...cellsOf(r).map((text, c) => {
        const cell = doc.createElement(tag);
        cell.textContent = shownText(text);
        const ranges = marks.filter((h) => find.hits[h].col === c).map((h) => ({
          start: find.hits[h].at, end: find.hits[h].at + find.query.length,
          className: h === find.now ? 'find-hit now' : 'find-hit', hit: h,
        }));
        if (ranges.length) cell.tovraMarks = root.TovraCodeView.markRanges(cell, ranges);
        return cell;
      }));
    }

    function dataRow(r) {
      const tr = doc.createElement('tr');
      fillRow(tr, r);
      return tr;
    }

    // Fixed widths from the widest cell of each column, so that drawing other rows moves nothing.
    function fixColumns() {
      const probe = rows.querySelector('tr:not(.csv-pad) > td');
      const headCell = head.querySelector('th');
      const measure = textMeasurer(doc);
      const sides = probe ? sidesOf(probe) : 16;
      const bodyFont = probe && measure ? fontOf(probe) : '';
      const headFont = headCell && measure ? fontOf(headCell) : '';
      const widest = widestCells(parsed, layout.rows, layout.columns);
      const widthOf = (font, text) => (measure ? measure(font, text) : roughColumns(text) * CHAR_PX_GUESS);
      const cols = [];
      let total = 0;
      for (let c = 0; c < layout.columns; c += 1) {
        const headText = parsed[0] && c < parsed[0].length ? shownText(parsed[0][c]) : '';
        const bodyText = widest[c].row > 0 ? shownText(parsed[widest[c].row][c]) : '';
        const inner = Math.max(widthOf(headFont, headText), widthOf(bodyFont, bodyText));
        const width = Math.min(CELL_MAX_PX, Math.ceil(inner + sides + 1));
        const col = doc.createElement('col');
        col.style.width = width + 'px';
        cols.push(col);
        total += width;
      }
      colgroup.replaceChildren(...cols);
      table.style.width = total + 'px';
      table.classList.add('csv-fixed');
    }

    function viewRange() {
      if (!scroller) return [0, Math.min(count, Math.ceil(near.FALLBACK_VIEW_PX / rowPx) + OVERSCAN_ROWS)];
      return near.range({
        scrollTop: scroller.scrollTop, viewHeight: scroller.clientHeight, origin: originIn(scroller, padAbove),
        count, rowHeight: rowPx, overscan: OVERSCAN_ROWS,
      });
    }

    function alive() {
      return body.contains(table);
    }

    // The drawn rows' pitch, once they are laid out; rows are one line high, so one measure holds.
    function measureRows() {
      if (measured || drawn.size < 2 || !scroller || scroller.clientHeight === 0) return false;
      const list = [...drawn.values()];
      const pitch = (list[list.length - 1].offsetTop - list[0].offsetTop) / (list.length - 1);
      measured = true;
      if (!(pitch > 0) || Math.abs(pitch - rowPx) < 0.01) return false;
      rowPx = pitch;
      return true;
    }

    // Data row r (from 1) stays the r-th row of the body, so the even-row shading holds: a second,
    // empty spacer row is put in when the first drawn row's place would be off by one.
    function draw() {
      if (scroller && !alive()) {
        destroy();
        return;
      }
      const [first, last] = viewRange();
      const next = new Map();
      for (const [r, tr] of drawn) {
        if (r >= first + 1 && r < last + 1) next.set(r, tr);
        else tr.remove();
      }
      const list = [padAbove];
      if ((first + 1) % 2 === 1) list.push(padParity);
      for (let r = first + 1; r < last + 1; r += 1) {
        if (!next.has(r)) next.set(r, dataRow(r));
        list.push(next.get(r));
      }
      list.push(padBelow);
      padAbove.firstChild.style.height = first * rowPx + 'px';
      padBelow.firstChild.style.height = (count - last) * rowPx + 'px';
      if (padParity.parentNode && !list.includes(padParity)) padParity.remove();
      let before = null;
      for (const tr of list) {
        const wanted = before ? before.nextSibling : rows.firstChild;
        if (tr !== wanted) rows.insertBefore(tr, wanted);
        before = tr;
      }
      drawn = next;
      if (measureRows()) draw();
    }

    function mount(note) {
      const headRow = doc.createElement('tr');
      if (layout.rows > 0) fillRow(headRow, 0);
      head.append(headRow);
      const wrap = doc.createElement('div');
      wrap.className = 'csv-wrap';
      wrap.append(table);
      body.replaceChildren(note, wrap);
      scroller = scrollerOf(body);
      draw();
      fixColumns();
      unwatch = near.watch(scroller, draw);
    }

    function destroy() {
      if (unwatch) unwatch();
      unwatch = null;
    }

    function refill() {
      fillRow(head.firstChild, 0);
      for (const [r, tr] of drawn) fillRow(tr, r);
    }

    // ---- find in page, over every shown cell

    function setFind(query, match, max) {
      const hits = [];
      const byRow = new Map();
      if (query) {
        for (let r = 0; r < layout.rows && hits.length < max; r += 1) {
          const cells = cellsOf(r);
          for (let c = 0; c < cells.length && hits.length < max; c += 1) {
            for (const at of match(shownText(cells[c]), query, max - hits.length)) {
              if (!byRow.has(r)) byRow.set(r, []);
              byRow.get(r).push(hits.length);
              hits.push({ row: r, col: c, at });
            }
          }
        }
      }
      find = { query, hits, byRow, now: -1 };
      refill();
      return hits;
    }

    // The scroll that puts data row r (from 1) `above` rows below the top of the view, under the
    // sticky header.
    function scrollToRow(r, above) {
      if (!scroller || r < 1) return;
      const index = Math.max(0, r - 1 - above);
      scroller.scrollTop = Math.max(0, originIn(scroller, padAbove) - head.offsetHeight + index * rowPx);
    }

    function showHit(h) {
      const previous = find.now;
      find.now = h;
      for (const k of [previous, h]) {
        const hit = find.hits[k];
        if (!hit) continue;
        const tr = hit.row === 0 ? head.firstChild : drawn.get(hit.row);
        if (tr) fillRow(tr, hit.row);
      }
      const { row } = find.hits[h];
      if (row > 0 && scroller) {
        const height = scroller.clientHeight || near.FALLBACK_VIEW_PX;
        scroller.scrollTop = Math.max(0, originIn(scroller, padAbove) + (row - 1) * rowPx - (height - rowPx) / 2);
      }
      draw();
      const tr = row === 0 ? head.firstChild : drawn.get(row);
      const cell = tr ? tr.children[find.hits[h].col] : null;
      const found = cell && (cell.tovraMarks || []).find((m) => m.range.hit === h);
      return found ? found.mark : null;
    }

    function drawAll() {
      const list = [];
      for (let r = 1; r <= count; r += 1) {
        if (!drawn.has(r)) drawn.set(r, dataRow(r));
        list.push(drawn.get(r));
      }
      rows.replaceChildren(...list);
    }

    return {
      element: table, mount, destroy, draw, drawAll, scrollToRow,
      rowCount: () => layout.rows, columnCount: () => layout.columns,
      find: { set: setFind, show: showHit, clear: () => setFind('', null, 0) },
    };
  }

  const TovraCsvView = { create, widestCells, roughColumns, CELL_MAX_CHARS };

  root.TovraCsvView = TovraCsvView;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraCsvView;
})(typeof window !== 'undefined' ? window : globalThis);
