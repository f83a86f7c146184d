// Calling the page's own functions in the real program and opening documents in it.
'use strict';

const { waitFor } = require('./wait');

// The value of a page expression (a promise is awaited); a rejection becomes an error.
const run = (session, expression, args = []) => session.evaluate(expression, args).then((answer) => {
  if ('rejected' in answer) throw new Error(answer.rejected);
  return answer.value;
});

// Opens the file in a new tab and waits until its body is shown.
async function openDocument(session, file) {
  await run(session, 'loadFile(arguments[0], { newTab: true })', [file]);
  await waitFor(() => session.execute('return activeTab() && activeTab().path === arguments[0] && !!document.querySelector("#viewer > *")', [file]),
    { what: 'the document shown' });
}

// Opens the file in a tab as the tree or quick open would, and waits until its viewer holds the
// element the selector names.
async function openViewer(session, file, selector) {
  await session.execute('loadFile(arguments[0], { newTab: true })', [file]);
  return waitFor(() => session.execute(
    `const tab = activeTab();
     const wrap = tab && document.querySelector('#mediaview .media-wrap[data-uid="' + tab.uid + '"]');
     return Boolean(wrap && !document.getElementById('mediaview').classList.contains('hidden') && wrap.querySelector(arguments[0]));`,
    [selector]), { what: `the viewer of ${file.split('/').pop()}` });
}

module.exports = { run, openDocument, openViewer };
