// TovraRowsNearView: which rows of a long list of equal-height rows are near the view of the element
// that scrolls them, and a watch that says when that may have changed. The folder tree, the code
// viewer and the CSV table draw only those rows and stand the rest as empty space of the right
// height, so a list of a hundred thousand rows costs a screenful to build and to lay out.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  // Without a laid-out scroller (a page not yet shown) a screenful of this height is drawn.
  const FALLBACK_VIEW_PX = 800;

  // The rows [first, last) that meet the view widened by `overscan` rows at each edge. `origin` is
  // where row 0 starts in the scroller's content, in the same units as its scroll position.
  function range({ scrollTop, viewHeight, origin, count, rowHeight, overscan }) {
    const height = viewHeight || FALLBACK_VIEW_PX;
    // A list that just got shorter may not have pulled the scroll position back yet.
    const bottom = Math.max(0, count * rowHeight - height);
    const top = Math.min(bottom, Math.max(0, scrollTop - origin));
    const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
    const last = Math.min(count, Math.ceil((top + height) / rowHeight) + overscan);
    return [first, Math.max(first, last)];
  }

  // The scroll position that shows row `index` whole with the least movement, as scrollIntoView
  // with block "nearest" does; `rowsAbove` rows of context are kept above it when it must move.
  function scrollFor(index, { scrollTop, viewHeight, origin, rowHeight, rowsAbove = 0 }) {
    const height = viewHeight || FALLBACK_VIEW_PX;
    const top = origin + index * rowHeight;
    if (top < scrollTop) return Math.max(0, top - rowsAbove * rowHeight);
    if (top + rowHeight > scrollTop + height) {
      if (rowsAbove > 0) return Math.max(0, top - rowsAbove * rowHeight);
      return top + rowHeight - height;
    }
    return scrollTop;
  }

  // Calls `onChange` on every scroll of the element and every change of its size; answers the
  // function that stops watching.
  function watch(scroller, onChange) {
    const onScroll = () => onChange();
    scroller.addEventListener('scroll', onScroll);
    const Observer = scroller.ownerDocument && scroller.ownerDocument.defaultView
      ? scroller.ownerDocument.defaultView.ResizeObserver : root.ResizeObserver;
    const resizes = typeof Observer === 'function' ? new Observer(() => onChange()) : null;
    if (resizes) resizes.observe(scroller);
    return () => {
      scroller.removeEventListener('scroll', onScroll);
      if (resizes) resizes.disconnect();
    };
  }

  const TovraRowsNearView = { range, scrollFor, watch, FALLBACK_VIEW_PX };

  root.TovraRowsNearView = TovraRowsNearView;
  if (typeof module === 'object' && module && module.exports) module.exports = TovraRowsNearView;
})(typeof window !== 'undefined' ? window : globalThis);
