'use strict';
// What every benchmark that measures inside the program's web view does around its measurement:
// skip when the program is not built, start it through the end-to-end harness with a script
// timeout long enough for a loaded machine, and close it whatever happens.

const { missingBinary, openProgram } = require('../../tests/e2e/lib/program');

// Calls `fn` (a function whose source runs in the page) with `args`; answers its resolved value.
async function callInPage(session, fn, args = []) {
  const argList = args.map((_, i) => `arguments[${i}]`).join(', ');
  const result = await session.evaluate(`(${fn.toString()})(${argList})`, args);
  if (result.rejected) throw new Error(result.rejected);
  return result.value;
}

// `measure({ session, testEnv })` runs with the program open; a failure sets the exit code.
// `options` go to the harness's openProgram (a `setup` that writes the documents, say).
function runPageBench(name, measure, options = {}) {
  (async () => {
    const skip = missingBinary();
    if (skip) {
      console.log(`${name} benchmark skipped: ${skip} (set BUILD_DIR or TOVRA2_BINARY)`);
      return;
    }
    const program = await openProgram(options);
    try {
      await program.session.setTimeouts({ script: 600000 });
      await measure(program);
    } finally {
      await program.close();
    }
  })().catch((err) => {
    console.error(err);
    process.exitCode = 1;
  });
}

module.exports = { callInPage, runPageBench };
