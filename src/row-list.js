// A windowed list of equal-height rows inside a scrolling element: only the rows near the view are
// in the page, placed at their offsets inside a sizer as tall as the whole list. A folder of tens
// of thousands of entries, or a document of as many headings in its table of contents, then costs
// a screenful of rows to lay out, not one row per entry.
'use strict';

(function (root) {
  // The tree row's natural height (13px text and its icon, 3px padding above and below); rows
  // are held to their list's height (style sheets) so that every offset is a multiple of it.
  const ROW_HEIGHT_PX = 25;
  // Rows kept beyond each edge of the view, so a wheel step shows rows already laid out.
  const OVERSCAN_ROWS = 30;
  const near = root.TovraRowsNearView;

  // `rowFor(item)` answers the item's element (the same element every time); `decorate(row, item)`
  // brings its state classes up to date whenever it is drawn. The sizer's class and the rows'
  // height are the tree's unless given.
  function create(scroller, { rowFor, decorate, sizerClass = 'tree-sizer', rowHeight = ROW_HEIGHT_PX }) {
    const doc = scroller.ownerDocument;
    const sizer = doc.createElement('div');
    sizer.className = 'row-sizer ' + sizerClass;
    let items = [];
    let mounted = new Map();

    function viewRange() {
      return near.range({
        scrollTop: scroller.scrollTop, viewHeight: scroller.clientHeight, origin: sizer.offsetTop,
        count: items.length, rowHeight, overscan: OVERSCAN_ROWS,
      });
    }

    // A row that stays in the range keeps its element, so a hovered or clicked row is never
    // swapped under the pointer; the drawn rows stay in list order in the page, as readers and
    // the page's own queries expect.
    function draw() {
      const [first, last] = viewRange();
      const next = new Map();
      for (let i = first; i < last; i += 1) next.set(rowFor(items[i]), i);
      for (const row of mounted.keys()) {
        if (!next.has(row)) row.remove();
      }
      let before = null;
      for (const [row, index] of next) {
        const top = index * rowHeight + 'px';
        if (row.style.top !== top) row.style.top = top;
        const wanted = before ? before.nextSibling : sizer.firstChild;
        if (row !== wanted) sizer.insertBefore(row, wanted);
        decorate(row, items[index]);
        before = row;
      }
      mounted = next;
    }

    function setItems(list) {
      items = list;
      sizer.style.height = items.length * rowHeight + 'px';
      if (sizer.parentNode !== scroller) scroller.appendChild(sizer);
      draw();
    }

    // Scrolls the least that shows the row whole, as scrollIntoView with block "nearest" does.
    function reveal(index) {
      if (index < 0 || index >= items.length) return;
      const next = near.scrollFor(index, {
        scrollTop: scroller.scrollTop, viewHeight: scroller.clientHeight, origin: sizer.offsetTop, rowHeight,
      });
      if (next !== scroller.scrollTop) scroller.scrollTop = next;
      draw();
    }

    const unwatch = near.watch(scroller, draw);

    function destroy() {
      unwatch();
      sizer.remove();
      mounted = new Map();
      items = [];
    }

    return { sizer, setItems, draw, reveal, destroy };
  }

  root.TovraRowList = { create, ROW_HEIGHT_PX };
})(window);
