// TovraSplitLayout: the arithmetic of the split view, apart from the page so it is tested under
// node: where a scroll on one side puts the other, the share the resizer gives the compare pane,
// and which key is the backslash on any keyboard.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const SHARE_MIN = 0.15;
  const SHARE_MAX = 0.85;
  // A Japanese keyboard has the backslash on the yen key or beside the right Shift.
  const BACKSLASH_KEYS = new Set(['\\', '¥']);
  const BACKSLASH_CODES = new Set(['Backslash', 'IntlYen', 'IntlRo']);

  function ratio(offset, range) {
    return range > 0 ? offset / range : 0;
  }

  // Both sides are {top, left, height, width, clientHeight, clientWidth} as a scroller tells them.
  // Answers the other side's new {top, left}; an axis along which it cannot scroll is left alone
  // (null), so a short side never jumps back to its start.
  function mirroredScroll(from, to) {
    const rangeOf = (size, client) => Math.max(0, size - client);
    const toY = rangeOf(to.height, to.clientHeight);
    const toX = rangeOf(to.width, to.clientWidth);
    return {
      top: toY > 0 ? ratio(from.top, rangeOf(from.height, from.clientHeight)) * toY : null,
      left: toX > 0 ? ratio(from.left, rangeOf(from.width, from.clientWidth)) * toX : null,
    };
  }

  // The compare pane's share of the split area for a pointer at `at` along the area that starts at
  // `start` and is `size` long; the pane lies at the far end. Neither side may shrink below 15 %.
  function paneShare(at, start, size) {
    if (!(size > 0)) return 0.5;
    const share = (start + size - at) / size;
    return Math.min(SHARE_MAX, Math.max(SHARE_MIN, share));
  }

  function isBackslashKey(event) {
    return BACKSLASH_KEYS.has(event.key) || BACKSLASH_CODES.has(event.code);
  }

  const TovraSplitLayout = Object.freeze({ mirroredScroll, paneShare, isBackslashKey, SHARE_MIN, SHARE_MAX });

  root.TovraSplitLayout = TovraSplitLayout;
  if (typeof module === 'object' && module.exports) module.exports = TovraSplitLayout;
})(typeof window !== 'undefined' ? window : globalThis);
