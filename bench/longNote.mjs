// The long note the editor and preview benches type into and draw: sections of twenty lines with
// a heading, prose, lists, fenced code in three languages and a quote, as code notes have.
const CODE = {
  js: (n) => [
    `function step${n}(items) {`,
    '  // keep only the ready ones',
    '  const ready = items.filter((item) => item.ready);',
    `  return ready.map((item) => item.id * ${n});`,
    '}',
  ],
  py: (n) => [
    `def step_${n}(items):`,
    '    # keep only the ready ones',
    '    ready = [item for item in items if item.ready]',
    `    total = sum(item.id * ${n} for item in ready)`,
    '    return total',
  ],
  bash: (n) => [
    'for file in notes/*.md; do',
    '  # count the lines of each note',
    '  lines=$(wc -l < "$file")',
    `  echo "$file: $lines (${n})"`,
    'done',
  ],
};
const LANGUAGES = Object.keys(CODE);

// Twenty lines: a heading, a paragraph, lists, a fenced block and a quote.
function section(n) {
  const language = LANGUAGES[n % LANGUAGES.length];
  return [
    `## Section ${n}: parsing the input`,
    '',
    `Notes on **step ${n}**, with \`inline code\`, a [reference](https://example.com/${n}) and some`,
    'prose that wraps over a second line of the paragraph.',
    '',
    `- first point about item ${n}`,
    '- second point, *emphasised*',
    '  - a nested point',
    '- [ ] a task still open',
    '',
    `\`\`\`${language}`,
    ...CODE[language](n),
    '```',
    '',
    `> A quote closing section ${n}.`,
    '',
  ];
}

export function longNote(lines, title = 'Benchmark note') {
  const out = [`# ${title}`, ''];
  for (let n = 1; out.length < lines; n++) out.push(...section(n));
  return `${out.slice(0, lines).join('\n')}\n\n`;
}
