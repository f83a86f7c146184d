'use strict';
// The program started for a page benchmark with the fake `claude` of tests/fixtures first on PATH,
// so that the assistant's native runs start a real process but nothing reaches the network. The
// benchmark writes the print-mode script the fake plays into `scenarioDir` (as "ask").

const fs = require('node:fs');
const path = require('node:path');
const { openProgram } = require('../tests/e2e/lib/program');

const FAKE_CLAUDE_DIR = path.resolve(__dirname, '../tests/fixtures/fake-claude');

async function openWithFakeClaude() {
  let scenarioDir;
  const program = await openProgram({
    setup: (testEnv) => {
      scenarioDir = path.join(testEnv.root, 'claude-scenario');
      fs.mkdirSync(scenarioDir);
      Object.assign(testEnv.env, {
        PATH: FAKE_CLAUDE_DIR + ':' + testEnv.env.PATH,
        FAKE_CLAUDE_SCENARIO: scenarioDir,
        FAKE_CLAUDE_LOG: path.join(testEnv.root, 'claude-runs.log'),
      });
      return [];
    },
  });
  // Evaluates an expression in the page; a rejection there is thrown here.
  const run = async (expression, args = []) => {
    const answer = await program.session.evaluate(expression, args);
    if ('rejected' in answer) throw new Error(answer.rejected);
    return answer.value;
  };
  return { program, scenarioDir, run };
}

module.exports = { openWithFakeClaude };
