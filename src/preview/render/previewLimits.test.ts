import { limitPreviewText, MAX_PREVIEW_LENGTH, MAX_TABLE_CELLS } from './previewLimits';

const row = (columns: number, cell: (column: number) => string) => `| ${Array.from({ length: columns }, (_, c) => cell(c)).join(' | ')} |`;
const table = (columns: number, rows: number, prefix = '') =>
  [row(columns, (c) => `h${c}`), row(columns, () => '---'), ...Array.from({ length: rows }, (_, r) => row(columns, (c) => `${r}.${c}`))]
    .map((line) => prefix + line)
    .join('\n');
// Rows that hold exactly the limit's cells, header included.
const rowsAtLimit = (columns: number) => MAX_TABLE_CELLS / columns - 1;

describe('tables too large to draw', () => {
  it.each([
    ['at the limit', table(100, rowsAtLimit(100)), 0],
    ['one row over', table(100, rowsAtLimit(100) + 1), 1],
    ['wide and short (1,000 columns)', table(1000, 20), 1],
    ['500 rows of 200 columns', table(200, 500), 1],
    ['one column, no outer pipes', `a\n-\n${'x\n'.repeat(MAX_TABLE_CELLS)}`, 0],
    ['one column between pipes', `| a |\n| - |\n${'| x |\n'.repeat(MAX_TABLE_CELLS)}`, 1],
    ['header and delimiter disagree', `${row(3, () => 'h')}\n${row(2, () => '---')}\n${`${row(3, () => 'x')}\n`.repeat(MAX_TABLE_CELLS)}`, 0],
    ['a big table inside fenced code', `\`\`\`\n${table(200, 500)}\n\`\`\``, 0],
    ['a big table after indented code that looks like a fence', `    \`\`\`\n\n${table(200, 500)}`, 1],
    ['two big tables', `${table(200, 100)}\n\nbetween\n\n${table(200, 100)}\n`, 2],
    ['a small table and a big one', `${table(3, 3)}\n\n${table(200, 100)}`, 1],
  ])('%s', (_case, markdown, tablesAsText) => {
    const limited = limitPreviewText(markdown);
    expect(limited.tablesAsText).toBe(tablesAsText);
    expect(limited.cut).toBe(false);
    if (tablesAsText === 0) expect(limited.markdown).toBe(markdown);
  });

  it.each([
    ['at the margin', '', '````'],
    ['in a block quote', '> ', '> ````'],
    ['in a list item', '  ', '  ````'],
  ])('fences a big table %s as code where it stands, with nothing else changed', (_case, prefix, fence) => {
    const big = table(200, 100, prefix);
    // A run of three backticks in a cell must not close the fence.
    const withTicks = big.replace('0.5', '```0.5');
    const markdown = `${prefix}before\n\n${withTicks}\n\n${prefix}after\n`;
    const { markdown: limited } = limitPreviewText(markdown);
    expect(limited).toBe(`${prefix}before\n\n${fence}\n${withTicks}\n${fence}\n\n${prefix}after\n`);
  });

  it('ends a table at a blank line or a line that starts another block', () => {
    const rows = `${row(200, () => 'x')}\n`.repeat(60);
    const markdown = `${table(200, 0)}\n${rows}# heading\n${table(200, 0)}\n${rows}\n${rows}`;
    const { markdown: limited, tablesAsText } = limitPreviewText(markdown);
    // Each table holds 61 rows of 200 cells: over the limit; the rows after the blank line are prose.
    expect(tablesAsText).toBe(2);
    expect(limited.endsWith(`\`\`\`\n\n${rows}`)).toBe(true);
    expect(limited).toContain('```\n# heading\n```\n');
  });
});

describe('notes too long to preview whole', () => {
  const paragraph = `${'word '.repeat(19)}word\n\n`;
  it.each([
    ['at the limit', paragraph.repeat(MAX_PREVIEW_LENGTH / paragraph.length).padEnd(MAX_PREVIEW_LENGTH, 'x'), false],
    ['one character over', `${paragraph.repeat(MAX_PREVIEW_LENGTH / paragraph.length)}x`.padEnd(MAX_PREVIEW_LENGTH + 1, 'x'), true],
    ['ten megabytes', paragraph.repeat(10_000_000 / paragraph.length), true],
  ])('%s', (_case, markdown, cut) => {
    const limited = limitPreviewText(markdown);
    expect(limited.cut).toBe(cut);
    if (!cut) return expect(limited.markdown).toBe(markdown);
    // Cut after a blank line, so that every block shown is whole.
    expect(limited.markdown.length).toBeLessThanOrEqual(MAX_PREVIEW_LENGTH);
    expect(limited.markdown.length).toBeGreaterThan(MAX_PREVIEW_LENGTH - paragraph.length);
    expect(markdown.startsWith(limited.markdown)).toBe(true);
    expect(limited.markdown.endsWith('word\n\n')).toBe(true);
  });

  it('never cuts inside fenced code, whose blank lines are its own', () => {
    const code = `\`\`\`\n${'line\n\n'.repeat(MAX_PREVIEW_LENGTH / 6)}\`\`\`\n`;
    const markdown = `intro\n\n${code}after\n`;
    expect(limitPreviewText(markdown)).toEqual({ markdown: 'intro\n\n', tablesAsText: 0, cut: true });
  });

  it('never cuts inside fenced code in a list item', () => {
    const code = `- \`\`\`\n${'  line\n\n'.repeat(MAX_PREVIEW_LENGTH / 8)}  \`\`\`\n`;
    expect(limitPreviewText(`intro\n\n${code}after\n`)).toEqual({ markdown: 'intro\n\n', tablesAsText: 0, cut: true });
  });

  it('ends a fence in a block quote with the quote, and cuts after it at a blank line', () => {
    const quote = '> ```\n> code\n\n';
    const twoLines = `${'word '.repeat(9)}word\n${'word '.repeat(9)}word\n\n`;
    const markdown = quote + twoLines.repeat(MAX_PREVIEW_LENGTH / twoLines.length + 1);
    const whole = Math.floor((MAX_PREVIEW_LENGTH - quote.length) / twoLines.length);
    expect(limitPreviewText(markdown).markdown).toBe(quote + twoLines.repeat(whole));
  });

  it('cuts a note without blank lines at its last line break', () => {
    const markdown = 'a line\n'.repeat(MAX_PREVIEW_LENGTH / 7 + 10);
    const { markdown: limited } = limitPreviewText(markdown);
    expect(limited).toMatch(/^(a line\n)+$/);
    expect(limited.length).toBeGreaterThan(MAX_PREVIEW_LENGTH - 7);
  });
});
