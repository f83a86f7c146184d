'use strict';
// The render benchmark's generated documents: prose, long lists, tables and code fences with and
// without a language, repeated to the asked length. Self-contained, so the benchmark can also build
// it inside the page from this function's text.
function benchDocument(size) {
  const prose = 'The quick brown fox jumps over the lazy dog, and **some bold words** with `code` and a [link](other.md). ';
  const sections = [
    (i) => `## Section ${i}\n\n${prose.repeat(4)}\n\n${prose.repeat(3)}\n\n`,
    (i) => Array.from({ length: 30 }, (_, k) => `- item ${i}.${k} with *emphasis* and text`).join('\n') + '\n\n',
    (i) => '| a | b | c |\n|---|---|---|\n' + Array.from({ length: 20 }, (_, k) => `| ${i} | ${k} | cell text |`).join('\n') + '\n\n',
    (i) => '```js\n' + Array.from({ length: 15 }, (_, k) => `const value${k} = compute(${i}, "${k}");`).join('\n') + '\n```\n\n',
    (i) => '```\n' + Array.from({ length: 15 }, (_, k) => `plain line ${i} ${k} without a language`).join('\n') + '\n```\n\n',
  ];
  const parts = ['# Benchmark\n\n'];
  let length = parts[0].length;
  for (let i = 0; length < size; i++) {
    const part = sections[i % sections.length](i);
    parts.push(part);
    length += part.length;
  }
  return parts.join('').slice(0, size);
}

module.exports = { benchDocument };
