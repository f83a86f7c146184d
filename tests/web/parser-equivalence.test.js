'use strict';
// The faster parser patterns and the lexing in windows against the unchanged library: the same
// tokens, the same HTML and the same block ranges for the CommonMark examples, GitHub's tables and
// task lists, the benchmark's generated documents and real documents.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { marked: plain } = require('marked');
const TovraBlockMap = require('../../src/blockmap.js');
const { benchDocument } = require('../../bench/render-documents.js');

const ROOT = path.resolve(__dirname, '../..');

// A second copy of the library, with the page's patterns installed; the one from require stays
// as published.
function patchedLibrary() {
  const context = vm.createContext({});
  for (const file of ['node_modules/marked/lib/marked.umd.js', 'src/parser-patterns.js', 'src/sliced-lexer.js']) {
    vm.runInContext(fs.readFileSync(path.join(ROOT, file), 'utf8'), context, { filename: file });
  }
  assert.equal(context.TovraParserPatterns.install(context.marked), true);
  return { patched: context.marked, slicer: context.TovraSlicedLexer };
}

const { patched, slicer } = patchedLibrary();
plain.setOptions({ gfm: true, breaks: false });
patched.setOptions({ gfm: true, breaks: false });

function commonMarkExamples() {
  let spec;
  try {
    spec = require('commonmark-spec');
  } catch {
    return [];
  }
  // The examples write a tab as an arrow.
  return spec.tests.map((t) => [`CommonMark ${t.number} (${t.section})`, t.markdown.replace(/→/g, '\t')]);
}

const GFM = [
  ['table with alignment and escaped pipe', '| a | b | c |\n|:--|:-:|--:|\n| 1 | x \\| y | 3 |\n| no end\n\nafter\n'],
  ['table ended by a block start', '|a|b|\n|-|-|\n|1|2|\n# heading\n|3|4|\n> quote\n'],
  ['table rows to the end', 'x | y\n--|--\n1 | 2\n3 | 4'],
  ['table without rows', '|a|\n|-|'],
  ['table then code and lists', '|a|\n|-|\n|b|\n    code\n- item\n1. one\n'],
  ['table with a line separator', '|a|\n|-|\nrow\u2028more\nlast\n'],
  ['task lists', '- [ ] open\n- [x] done\n  - [X] nested\n* [ ] star\n\n1. [x] numbered\n\n- [ ]\n- [x]not a task\n'],
  ['loose task list', '- [ ] one\n\n- [x] two\n\n  more\n'],
  ['setext headings', 'Title\n===\n\nSub\n---\n\nmulti\nline\n  ===  \n\n- item\n===\n\n> q\n---\n\npara\n    ---\n\n\ta\n-\n'],
  ['setext after definitions', '[r]: /u\nHeading\n===\n\n[s]: /v "t"\n---\n'],
  ['strikethrough and autolinks', '~~del~~ ~one~ www.example.com https://a.b/c?d=e. a@b.co <http://x.y>\n'],
  ['html across blocks', '<details>\n<summary>s</summary>\n\n**inside**\n\n</details>\n\n<div>\n\ntext\n\n</div>\n'],
  ['definitions after their use', '[one] and [two][] and ![img][one]\n\ntext\n\n[one]: /1 "One"\n[two]: </2>\n'],
  ['numbered definitions after their use', 'see [b] and [2]\n\n[a]: /a\n\nmore text here\n\n[2]: /two\n\n[B]: /bee\n'],
  ['CRLF and CR line breaks', '# A\r\n\r\npara\r\nline\r\n\r\n|a|\r\n|-|\r\n|b|\r\n\rlast\r'],
  ['links beside the plain form', '[a](b) [a]( b ) [a](b\n) ![i](p.png) [a](b "t") [a](b\n(t)) [a](<b c>) [a]() [a](b(c)) [a](b\\)c) '
    + '[a\\](b) [a\\]](b) [`]`](b) [[n]](b) [a](b c) [a](\tb\t) !x [a] (b) [a](b)x[c](d) [a\nb](c) [a](b\u0001)\n'],
  ['addresses, emphasis runs and rules', 'mailto:a@b.co xmpp:a@b.co/r HTTP://x.y ftp://f.g www.w.x me.you+1@ex.am-ple.com a@b @c\n\n'
    + '***x*** __y__ *_z_* _*w*_ ** * _ \n\n---\n   ***\n    ___\n- - -\n_ _ _ _\n*\t*\t*\n'],
  ['plain text beside addresses and breaks', 'see www.a.b and (www.c.d) *www.e.f x_www.g.h xwww.i.j \u3000www.k.l\n'
    + 'xhttp://a.b Ahttps://c.d 1ftp://e.f "HTTP://g.h" to: me.you@x.y, (a+b@c.d) ~~x~~y ``z`` ~`\n'
    + 'two spaces  \nat the end   \n\tand a tab  \n, mailto:a@b.c (xmpp:d@e.f) amailto:g@h.i\n'],
  ['Japanese text', '# 見出し\n\n日本語の段落です。**強調**と`コード`。\n\n見出し\n===\n\n| 列 | 値 |\n|---|---|\n| あ | い |\n'],
];

function realDocuments() {
  const dir = '/usr/share/doc/nodejs/api';
  let names;
  try {
    names = fs.readdirSync(dir).filter((n) => n.endsWith('.md'));
  } catch {
    return [];
  }
  // A few of medium size keep the test quick.
  const sized = names.map((n) => [n, fs.statSync(path.join(dir, n)).size]).filter(([, s]) => s > 30000 && s < 200000);
  return sized.slice(0, 4).map(([n]) => [`real document ${n}`, fs.readFileSync(path.join(dir, n), 'utf8')]);
}

const CORPUS = [
  ...commonMarkExamples(),
  ...GFM,
  ['generated benchmark document, 128 KiB', benchDocument(128 * 1024)],
  ...realDocuments(),
];

const json = (tokens) => JSON.stringify(tokens) + JSON.stringify(tokens.links);

function slicedTokens(text, sizes) {
  return slicer.lexAll(patched, text, patched.defaults, sizes);
}

// Block ranges as the render computes them from sliced tokens, one slice at a time.
function slicedBlocks(text, sizes) {
  const cursor = TovraBlockMap.lexedBlockCursor(text);
  if (!cursor) return null;
  const s = slicer.createSlicer(patched, text, patched.defaults, sizes);
  for (let slice = s.next(); slice; slice = s.next()) cursor.add(slice.tokens);
  return cursor.finish();
}

// Short texts made of `pieces`, with a fixed seed, so a failure repeats.
function samples(pieces, count) {
  let seed = 12;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  return Array.from({ length: count }, () => Array.from({ length: 1 + random(12) }, () => pieces[random(pieces.length)]).join(''));
}

const shown = (match) => JSON.stringify(match && [...match, match.index]);

// The characters that decide where the inline lexer's plain text ends: addresses, schemes, the
// characters that may begin another inline rule, spaces before a line break, white space beyond ASCII.
const PLAIN_TEXT_PIECES = ['a', 'h', 'H', 'f', 'F', 't', 'p', 's', 'w', 'm', 'x', '1', '.', '+', '-', '#', '(', ')', ':', '/',
  ' ', '  ', '\n', '\t', '\r', '@', '`', '~', '_', '*', '\\', '<', '!', '[', 'mailto:', 'xmpp:', 'http://',
  'HTTPS://', 'ftp://', 'www.', '\u00a0', '\u3000', '\u2028', 'あ', '\ud83d\ude00'];

test('the inline plain-text pattern matches what the library\'s pattern matches', () => {
  const mine = patched.Lexer.rules.inline.gfm.text;
  const theirs = plain.Lexer.rules.inline.gfm.text;
  assert.notEqual(mine.constructor, RegExp, 'the page replaces the pattern');
  const differences = ['', ...samples(PLAIN_TEXT_PIECES, 100000)].filter((text) => shown(mine.exec(text)) !== shown(theirs.exec(text)));
  assert.deepEqual(differences.slice(0, 5), []);
});

test('the patterns, the windows and the block ranges give what the library gives', () => {
  assert.ok(CORPUS.length > 600, 'the CommonMark examples are there');
  const small = { first: 64, window: 96 };
  const differences = [];
  for (const [name, text] of CORPUS) {
    const expected = plain.lexer(text);
    const expectedHtml = plain.parser(plain.lexer(text));
    if (json(patched.lexer(text)) !== json(expected)) differences.push(name + ': patterns, tokens');
    if (patched.parse(text) !== plain.parse(text)) differences.push(name + ': patterns, HTML');
    for (const sizes of [undefined, small]) {
      const sliced = slicedTokens(text, sizes);
      if (json(sliced) !== json(expected)) differences.push(name + ': windows, tokens ' + JSON.stringify(sizes || {}));
      else if (plain.parser(sliced) !== expectedHtml) differences.push(name + ': windows, HTML');
    }
    const blocks = TovraBlockMap.computeBlocks(text);
    const fromSlices = slicedBlocks(text, small);
    if (fromSlices && JSON.stringify(fromSlices) !== JSON.stringify(blocks)) differences.push(name + ': block ranges');
  }
  assert.deepEqual(differences, []);
});

test('a text with CR LF or CR line breaks, read a few characters ahead at a time, lexes as the library lexes it', () => {
  const texts = [...GFM, ['generated benchmark document, 64 KiB', benchDocument(64 * 1024)]];
  const differences = [];
  for (const [name, text] of texts) {
    for (const [breaks, written] of [['CRLF', text.replace(/\n/g, '\r\n')], ['CR', text.replace(/\n/g, '\r')], ['both', text.replace(/\n/g, (m, at) => (at % 3 ? '\r\n' : '\r'))]]) {
      const expected = json(plain.lexer(written));
      for (const sizes of [{ readAhead: 7 }, { first: 64, window: 96, readAhead: 5 }]) {
        const s = slicer.createSlicer(patched, written, patched.defaults, sizes);
        const slices = [];
        for (let slice = s.next(); slice; slice = s.next()) slices.push(slice);
        const tokens = slices.flatMap((slice) => (s.staleLinks(slice) ? s.relex(slice) : slice.tokens));
        tokens.links = s.links;
        if (json(tokens) !== expected) differences.push(`${name}, ${breaks} ${JSON.stringify(sizes)}: tokens`);
        if (s.source !== written.replace(/\r\n|\r/g, '\n')) differences.push(`${name}, ${breaks} ${JSON.stringify(sizes)}: text`);
      }
    }
  }
  assert.deepEqual(differences, []);
});

// Long lists and tables with what could read differently from a cut at an item or row on.
const LONG_BLOCKS = [
  ['a bullet list', Array.from({ length: 300 }, (_, i) => `- item ${i}`).join('\n') + '\n\nafter\n'],
  ['a list spaced only near its end', Array.from({ length: 300 }, (_, i) => `* item ${i}${i === 280 ? '\n' : ''}`).join('\n')],
  ['a list spaced inside one item near its end', Array.from({ length: 300 }, (_, i) => `- item ${i}${i === 250 ? '\n\n  more' : ''}`).join('\n') + '\n# end\n'],
  ['an ordered list from 7 with tasks', Array.from({ length: 300 }, (_, i) => `${i + 7}) ${i % 3 ? '' : '[x] '}item ${i}`).join('\n')],
  ['items of several lines, nested lists and code', Array.from({ length: 150 }, (_, i) => `- item ${i}\n  lazy line\n  - nested ${i}\n${i % 7 ? '' : '  ```\n  code\n\n  more\n  ```\n'}`).join('')],
  ['items with a blank line before their continuation', Array.from({ length: 150 }, (_, i) => `1. item ${i}\n\n   continued\n`).join('') + '\ntext\n'],
  ['a list that ends at a rule', Array.from({ length: 300 }, (_, i) => `- item ${i}`).join('\n') + '\n- - -\n- again\n'],
  ['a table', '| a | b |\n|:--|--:|\n' + Array.from({ length: 300 }, (_, i) => `| ${i} | x \\| ${i} |`).join('\n') + '\n\n# after\n'],
  ['a table of ragged rows that ends the text', 'a | b | c\n--|--|--\n' + Array.from({ length: 300 }, (_, i) => (i % 4 ? `${i} | ${i}` : `| ${i} |`)).join('\n')],
  ['a table ended by a quote', '|a|\n|-|\n' + Array.from({ length: 300 }, (_, i) => `|${i}|`).join('\n') + '\n> quote\n'],
  ['a list inside raw HTML', '<div>\n\n' + Array.from({ length: 300 }, (_, i) => `- item ${i}`).join('\n') + '\n\n</div>\n'],
];

// Tokens of slices with the blocks cut short joined again: a list's items, a table's rows.
function joinedTokens(slices) {
  const out = [];
  for (const slice of slices) {
    for (const token of slice.tokens) {
      const { continued, continues, ...rest } = token;
      if (!continued) {
        out.push(Object.assign(rest, continues ? { cut: true } : {}));
        continue;
      }
      const open = out[out.length - 1];
      open.raw += rest.raw;
      if (rest.type === 'list') {
        open.items.push(...rest.items);
        open.loose = open.loose || rest.loose;
      } else {
        open.rows.push(...rest.rows);
      }
      if (!continues) delete open.cut;
    }
  }
  return out;
}

// What a list or table reads as (a list's spacing is the whole list's, so its items' own
// paragraphs are not compared), and every other block whole.
function readAs(token) {
  if (token.type === 'list') {
    return JSON.stringify([token.raw, token.ordered, token.start, token.loose, token.cut,
      token.items.map((item) => [item.raw, item.task, item.checked])]);
  }
  return JSON.stringify(token);
}

test('a long list or table cut at an item or row reads as the block lexed whole', () => {
  const cases = [...CORPUS, ...LONG_BLOCKS.map(([name, text]) => ['long block: ' + name, text])];
  const differences = [];
  let cuts = 0;
  for (const [name, text] of cases) {
    for (const sizes of [{ first: 64, window: 96 }, { first: 512, window: 1024 }]) {
      const slicesOf = (more) => {
        const s = slicer.createSlicer(patched, text, patched.defaults, Object.assign({ blocksOnly: true }, sizes, more));
        const slices = [];
        for (let slice = s.next(); slice; slice = s.next()) slices.push(slice);
        return slices;
      };
      const whole = slicesOf({}).flatMap((slice) => slice.tokens).map(readAs);
      const slices = slicesOf({ cutLong: 3 });
      cuts += slices.filter((slice) => slice.tokens.some((token) => token.continues)).length;
      const joined = joinedTokens(slices).map(readAs);
      if (JSON.stringify(joined) !== JSON.stringify(whole)) differences.push(name + ' ' + JSON.stringify(sizes));
      const ends = slices.every((slice, i) => slice.end - slice.start === slice.tokens.reduce((n, token) => n + token.raw.length, 0)
        && (i === 0 || slice.start === slices[i - 1].end));
      if (!ends) differences.push(name + ' ' + JSON.stringify(sizes) + ': slices do not follow each other');
    }
  }
  assert.deepEqual(differences, []);
  assert.ok(cuts > LONG_BLOCKS.length * 4, `${cuts} slices cut a block short`);
});
