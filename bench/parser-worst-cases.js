'use strict';
// Generated worst cases for the parser's patterns that the page replaces or anchors: lexing each at
// n and at 4n characters, in the program's web engine (with the page's patterns) and under node
// (the library as published). Linear lexing gives about 4x; the square of the length would give
// 16x. Target: at most 4.5x in the page for every case.
//   node bench/parser-worst-cases.js
//   BUILD_DIR=build-mine BENCH_BASE=16384 node bench/parser-worst-cases.js

const { marked } = require('marked');

const BASE = Number(process.env.BENCH_BASE || 32768);

// Each case makes a text of about `size` characters; self-contained, so it also runs in the page.
function worstCase(name, size) {
  const fill = (unit) => unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
  const cases = {
    // Setext heading: lines without an underline, and lines that stop it without a blank line.
    'paragraph lines, no underline': () => fill('a line of text\n'),
    'lines that end a heading early': () => fill('text\n2. item\n'),
    'almost underlines': () => fill('text\n=x\n'),
    // Tables: long tables, and header-like lines that never get a delimiter.
    'one long table': () => '| a | b |\n|---|---|\n' + fill('| 1 | 2 |\n'),
    'table-like lines': () => fill('a | b\n'),
    'delimiter rows after text': () => fill('x\n|-|\n'),
    'nested brackets': () => fill('[[[['),
    'runs of emphasis characters': () => fill('*_'),
    'long runs of backticks': () => fill('`') + ' x',
    'unclosed HTML': () => fill('<div a="'),
    'unclosed comments': () => fill('<!-- '),
  };
  return name === undefined ? Object.keys(cases) : cases[name]();
}

async function timeInPage(make, name, size) {
  const text = make(name, size);
  marked.lexer(text.slice(0, 1000));
  const started = performance.now();
  marked.lexer(text);
  return performance.now() - started;
}

function timeInNode(name, size) {
  const text = worstCase(name, size);
  const started = performance.now();
  marked.lexer(text);
  return performance.now() - started;
}

async function main() {
  const { missingBinary, openProgram } = require('../tests/e2e/lib/program');
  const skip = missingBinary();
  const program = skip ? null : await openProgram();
  if (skip) console.log(`page figures skipped: ${skip}`);
  try {
    if (program) await program.session.setTimeouts({ script: 600000 });
    const page = async (name, size) => {
      if (!program) return null;
      const answer = await program.session.evaluate(`(${timeInPage.toString()})(${worstCase.toString()}, arguments[0], arguments[1])`, [name, size]);
      if (answer.rejected) throw new Error(answer.rejected);
      return answer.value;
    };
    console.log(`case                              page ms at n, 4n    ratio   node ms at n, 4n    ratio   (n = ${BASE})`);
    for (const name of worstCase()) {
      const p1 = await page(name, BASE);
      const p4 = await page(name, 4 * BASE);
      const n1 = timeInNode(name, BASE);
      const n4 = timeInNode(name, 4 * BASE);
      const fmt = (a, b) => `${a == null ? '-' : a.toFixed(0)}, ${b == null ? '-' : b.toFixed(0)}`.padStart(14) + `${a ? (b / a).toFixed(1) + 'x' : '-'}`.padStart(9);
      console.log(`${name.padEnd(32)} ${fmt(p1, p4)}      ${fmt(n1, n4)}`);
    }
    console.log('target: at most 4.5x in the page (linear); 16x would be the square of the length');
  } finally {
    if (program) await program.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
