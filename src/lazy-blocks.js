// TovraLazyBlocks: in a long body, code highlighting and diagrams wait until their block comes near
// the view, so a large document costs at first only what the reader can see. A block that changes
// height while it is above the view moves the scroll position by as much, so what the reader looks
// at stays where it is.
/* global module -- when loaded under node */
(function (root) {
  'use strict';

  const NEAR_VIEW = '1500px 0px';
  let watcher = null;

  function topBlockOf(el, container) {
    let block = el;
    while (block && block.parentElement !== container) block = block.parentElement;
    return block;
  }

  function stop() {
    if (watcher) watcher.disconnect();
    watcher = null;
  }

  function keepInPlace(container, block, change) {
    const above = block.getBoundingClientRect().bottom <= container.getBoundingClientRect().top;
    const before = above ? block.offsetHeight : 0;
    const settle = () => {
      if (above && block.isConnected) container.scrollTop += block.offsetHeight - before;
    };
    const outcome = change(block);
    if (outcome && typeof outcome.then === 'function') outcome.then(settle, settle);
    else settle();
  }

  // Calls `decorate(block)` once for each top-level block of `container` that holds an element of
  // `selector`, when it comes near the view, while `isCurrent()` holds. One body is watched at a time.
  function watch(container, selector, decorate, isCurrent) {
    stop();
    const blocks = new Set();
    for (const el of container.querySelectorAll(selector)) {
      const block = topBlockOf(el, container);
      if (block) blocks.add(block);
    }
    if (blocks.size === 0) return;
    watcher = whenNearView(container, blocks, (block) => keepInPlace(container, block, decorate), isCurrent);
  }

  // Calls `onNear(element)` once for each of `elements` when it comes near the view of `container`,
  // while `isCurrent()` holds; at once without an observer. Answers the observer (or null), which
  // the caller owns: the compare pane watches its own body beside the main one.
  function whenNearView(container, elements, onNear, isCurrent) {
    if (typeof IntersectionObserver !== 'function') {
      for (const element of elements) onNear(element);
      return null;
    }
    const observer = new IntersectionObserver((entries) => {
      if (!isCurrent()) {
        observer.disconnect();
        return;
      }
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        observer.unobserve(entry.target);
        onNear(entry.target);
      }
    }, { root: container, rootMargin: NEAR_VIEW });
    for (const element of elements) observer.observe(element);
    return observer;
  }

  const TovraLazyBlocks = { watch, stop, whenNearView };
  root.TovraLazyBlocks = TovraLazyBlocks;
  if (typeof module === 'object' && module.exports) module.exports = TovraLazyBlocks;
})(typeof window !== 'undefined' ? window : globalThis);
