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

module.exports = { run, openDocument };
