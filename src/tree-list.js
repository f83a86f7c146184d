// A windowed list of equal-height rows inside a scrolling element: only the rows near the view are
// in the page, placed at their offsets inside a sizer as tall as the whole list. A folder of tens
// of thousands of entries then costs a screenful of rows to lay out, not one row per entry.
'use strict';

(function (root) {
  // The tree row's natural height (13px text and its icon, 3px padding above and below); rows
  // are held to it so that every offset is a multiple of it.
  const ROW_HEIGHT_PX = 25;
  // Rows kept beyond each edge of the view, so a wheel step shows rows already laid out.
  const OVERSCAN_ROWS = 30;
  // Without a laid-out scroller (a page not yet shown) a screenful of this height is drawn.
  const FALLBACK_VIEW_PX = 800;

  // `rowFor(item)` answers the item's element (the same element every time); `decorate(row, item)`
  // brings its state classes up to date whenever it is drawn.
  function create(scroller, { rowFor, decorate }) {
    const doc = scroller.ownerDocument;
    const sizer = doc.createElement('div');
    sizer.className = 'tree-sizer';
    let items = [];
    let mounted = new Map();

    function viewRange() {
      const height = scroller.clientHeight || FALLBACK_VIEW_PX;
      // A list that just got shorter may not have pulled the scroll position back yet.
      const bottom = Math.max(0, items.length * ROW_HEIGHT_PX - height);
      const top = Math.min(bottom, Math.max(0, scroller.scrollTop - sizer.offsetTop));
      const first = Math.max(0, Math.floor(top / ROW_HEIGHT_PX) - OVERSCAN_ROWS);
      const last = Math.min(items.length, Math.ceil((top + height) / ROW_HEIGHT_PX) + OVERSCAN_ROWS);
      return [first, last];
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
        const top = index * ROW_HEIGHT_PX + 'px';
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
      sizer.style.height = items.length * ROW_HEIGHT_PX + 'px';
      if (sizer.parentNode !== scroller) scroller.appendChild(sizer);
      draw();
    }

    // Scrolls the least that shows the row whole, as scrollIntoView with block "nearest" does.
    function reveal(index) {
      if (index < 0 || index >= items.length) return;
      const top = sizer.offsetTop + index * ROW_HEIGHT_PX;
      const height = scroller.clientHeight || FALLBACK_VIEW_PX;
      if (top < scroller.scrollTop) scroller.scrollTop = top;
      else if (top + ROW_HEIGHT_PX > scroller.scrollTop + height) scroller.scrollTop = top + ROW_HEIGHT_PX - height;
      draw();
    }

    const onScroll = () => draw();
    scroller.addEventListener('scroll', onScroll);
    const resizes = typeof root.ResizeObserver === 'function' ? new root.ResizeObserver(() => draw()) : null;
    if (resizes) resizes.observe(scroller);

    function destroy() {
      scroller.removeEventListener('scroll', onScroll);
      if (resizes) resizes.disconnect();
      sizer.remove();
      mounted = new Map();
      items = [];
    }

    return { sizer, setItems, draw, reveal, destroy };
  }

  root.TovraTreeList = { create, ROW_HEIGHT_PX };
})(window);
