// Where a click on a link in the document leads, and opening it there; showing a file in the
// system's file manager.
/* global TovraDocBody, TovraLinks, TovraPaths, TovraSanitize, TovraTypes, XLINK_NS, activeTab, errorMessage, invoke,
   loadFile, messageBox, openExternal, setStatus, state, viewer */
/* exported bindLinkInterception, documentTarget, followLink, linkBaseDir, linkRoute, linkTarget, revealInExplorer,
   scrollToAnchor */
'use strict';

// Nothing in a document may make the web view itself navigate: every link click is taken over and
// sent where its kind belongs. Web and mail addresses go to the system's default programs.
const SYSTEM_LINK = /^(?:https?|mailto):/i;

// The folder a relative link starts from: the active tab's, else the sidebar's root.
function linkBaseDir() {
  const tab = activeTab();
  return tab ? TovraPaths.parentDir(tab.path) : state.rootDir;
}

// Where a link's target leads, without acting on it: {action: 'none'}, {action: 'anchor', id},
// {action: 'url', url} (the target as written), {action: 'open', path} (a file the program shows)
// or {action: 'external', path} (a file for its default application).
function linkRoute(href, baseDir) {
  if (!href) return { action: 'none' };
  if (href.startsWith('#')) return { action: 'anchor', id: TovraLinks.safeDecodeURIComponent(href.slice(1)) };
  if (SYSTEM_LINK.test(href)) return { action: 'url', url: href };
  const path = TovraLinks.resolveLink(href, baseDir);
  if (!path) return { action: 'none' };
  return { action: TovraTypes.kindOf(path) === 'other' ? 'external' : 'open', path };
}

// Mermaid draws its links as SVG links with a namespaced href; a plain "xlink:href" attribute
// written into the document's HTML is not one of them.
function linkTarget(anchor) {
  return anchor.getAttribute('href') || anchor.getAttributeNS(XLINK_NS, 'href') || '';
}

// In a long body the target may be in a part that is not in the body yet; that part comes in.
function documentTarget(id) {
  const find = (body) => TovraSanitize.documentTarget(body, id);
  const windowed = TovraDocBody.of(viewer);
  return windowed ? windowed.reach(id, find) : find(viewer);
}

function scrollToAnchor(id) {
  const target = documentTarget(id);
  if (!target) return;
  for (let node = target.parentElement; node; node = node.parentElement) {
    if (node.tagName === 'DETAILS') node.open = true;
  }
  target.scrollIntoView({ behavior: 'smooth' });
}

async function openUrl(url) {
  try {
    await invoke('open_url', { url });
  } catch (error) {
    setStatus('リンクを開けませんでした: ' + errorMessage(error));
  }
}

async function followLink(route, inNewWindow) {
  switch (route.action) {
    case 'anchor':
      scrollToAnchor(route.id);
      break;
    case 'url':
      await openUrl(route.url);
      break;
    case 'open':
      await loadFile(route.path, inNewWindow ? { newWindow: true } : { newTab: true });
      break;
    case 'external':
      await openExternal(route.path);
      break;
    default:
      break;
  }
}

const MIDDLE_BUTTON = 1;

function onViewerClick(event) {
  const anchor = event.target && event.target.closest ? event.target.closest('a') : null;
  if (!anchor) return;
  // Whatever the target, the page stays: a failed route must not fall back to navigating.
  event.preventDefault();
  const route = linkRoute(linkTarget(anchor), linkBaseDir());
  followLink(route, event.ctrlKey || event.metaKey).catch((error) => console.error(error));
}

// A middle click on a link does what a Ctrl+click does; the engine would otherwise open the link
// as a page of its own.
function onViewerAuxClick(event) {
  if (event.button !== MIDDLE_BUTTON) return;
  const anchor = event.target && event.target.closest ? event.target.closest('a') : null;
  if (!anchor) return;
  event.preventDefault();
  const route = linkRoute(linkTarget(anchor), linkBaseDir());
  followLink(route, true).catch((error) => console.error(error));
}

function bindLinkInterception() {
  viewer.addEventListener('click', onViewerClick);
  viewer.addEventListener('auxclick', onViewerAuxClick);
}

async function revealInExplorer() {
  const tab = activeTab();
  const target = tab ? tab.path : state.rootDir;
  if (!target) {
    messageBox('先にファイルかフォルダを開いてください。');
    return;
  }
  try {
    await invoke('open_in_explorer', { path: target });
  } catch (error) {
    messageBox('保存場所を表示できませんでした:\n' + errorMessage(error));
  }
}
