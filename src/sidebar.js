// Showing, hiding and resizing the sidebar, and choosing its folder.
/* global $, TovraPaths, activeTab, currentDir, openDialog, setRoot, state, trackMouseDrag */
/* exported bindSidebarResizer, openFolderDialog, setSidebarVisible, sidebarStoredShown, sidebarVisible,
   toggleSidebar */
'use strict';

const SIDEBAR_MIN_WIDTH_PX = 160;
const SIDEBAR_MAX_WIDTH_PX = 480;

function sidebarStoredShown() {
  try {
    return localStorage.getItem('tovra.sidebar') !== '0';
  } catch (_) {
    return true;
  }
}

function sidebarVisible() {
  return !$('sidebar').classList.contains('hidden');
}

function setSidebarVisible(on) {
  $('sidebar').classList.toggle('hidden', !on);
  $('sidebar-resizer').classList.toggle('hidden', !on);
  try {
    localStorage.setItem('tovra.sidebar', on ? '1' : '0');
  } catch (_) {
    // shown as asked; the next start falls back to showing it
  }
}

async function toggleSidebar() {
  const show = !sidebarVisible();
  if (show && !state.rootDir) {
    const tab = activeTab();
    if (!tab) {
      await openFolderDialog();
      return;
    }
    await setRoot(TovraPaths.parentDir(tab.path));
  }
  setSidebarVisible(show);
}

async function openFolderDialog() {
  const start = currentDir();
  const options = { directory: true, multiple: false };
  if (start) options.defaultPath = start;
  const picked = await openDialog(options);
  const folder = Array.isArray(picked) ? picked[0] : picked;
  if (!folder) return;
  await setRoot(folder);
  setSidebarVisible(true);
}

function bindSidebarResizer() {
  const sidebar = $('sidebar');
  try {
    const stored = localStorage.getItem('tovra.sidebarWidth');
    if (stored) sidebar.style.width = stored;
  } catch (_) {
    // the default width applies
  }
  $('sidebar-resizer').addEventListener('mousedown', (event) => {
    event.preventDefault();
    trackMouseDrag('col-resize', (e) => {
      const width = Math.max(SIDEBAR_MIN_WIDTH_PX, Math.min(SIDEBAR_MAX_WIDTH_PX, e.clientX));
      sidebar.style.width = width + 'px';
    }, () => {
      try {
        localStorage.setItem('tovra.sidebarWidth', sidebar.style.width);
      } catch (_) {
        // kept for this page only
      }
    });
  });
}
