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

// Documents of one shape, as the benchmark's rows name them: a list of 10,000 items, one table of
// 5,000 rows, and real READMEs (those of the installed packages) joined to just under 128 KiB.
function shapeDocument(name) {
  if (name === 'list') return '# List\n\n' + Array.from({ length: 10000 }, () => '- a').join('\n') + '\n';
  if (name === 'table') {
    return '# Table\n\n| n | name | note |\n|---|---|---|\n'
      + Array.from({ length: 5000 }, (_, i) => `| ${i} | row ${i} | cell |`).join('\n') + '\n';
  }
  if (name === 'readmes') {
    const fs = require('node:fs');
    const path = require('node:path');
    const modules = path.join(__dirname, '..', 'node_modules');
    const parts = [];
    let length = 0;
    for (const name of fs.readdirSync(modules).sort()) {
      let text;
      try {
        text = fs.readFileSync(path.join(modules, name, 'README.md'), 'utf8');
      } catch {
        continue;
      }
      if (length + text.length >= 128 * 1024 - 1) continue;
      parts.push(text);
      length += text.length + 2;
    }
    return parts.join('\n\n');
  }
  throw new Error('no document shape ' + name);
}

module.exports = { benchDocument, shapeDocument };
