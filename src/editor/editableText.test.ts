import { readEditableText, writeEditableText } from './editableText';

const editable = (html = '') => {
  const root = document.createElement('div');
  root.innerHTML = html;
  return root;
};

describe('editable text', () => {
  const lines = (count: number, last = '') => [...Array.from({ length: count }, (_, i) => `line ${i}`), last].join('\n');

  it.each([
    ['empty', ''],
    ['one line', 'one'],
    ['a final line break', 'one\n'],
    ['only line breaks', '\n\n'],
    ['blank lines between', 'a\n\n\nb'],
    ['spaces and tabs kept', '  indented\n\tx  \n '],
    ['exactly one block and a break', lines(15)],
    ['blocks ending in an empty line', lines(32)],
    ['many blocks', lines(100, 'end')],
  ])('writes and reads back %s', (_, text) => {
    const root = editable();
    writeEditableText(root, text);
    expect(readEditableText(root)).toBe(text);
  });

  it('reads CR LF and lone CR as a text area does', () => {
    const root = editable();
    writeEditableText(root, 'a\r\nb\rc');
    expect(readEditableText(root)).toBe('a\nb\nc');
    expect(readEditableText(editable('<div>x\r</div><div>y</div>'))).toBe('x\ny');
  });

  // Shapes the web view leaves after edits, and the text each shows.
  it.each([
    ['Enter at the end of a block', '<div>one\ntwo\n\n</div><div>three\n</div>', 'one\ntwo\n\nthree'],
    ['then typing on the new line', '<div>one\ntwo\nx</div><div>three\n</div>', 'one\ntwo\nx\nthree'],
    ['two blocks merged by Backspace', '<div>one\nxthree</div><div>four\n\n</div>', 'one\nxthree\nfour\n'],
    ['everything deleted', '<div><br></div>', ''],
    ['an empty block between', '<div>a</div><div><br></div><div>b</div>', 'a\n\nb'],
    ['line breaks as elements', 'a<br>b<br><br>', 'a\nb\n'],
    ['text beside a block', 'a<div>b</div>c', 'a\nb\nc'],
    ['inline elements', '<div><span>a</span>b\n<span>c</span></div>', 'ab\nc'],
    ['pasted lines split into blocks', '<div>xp</div><div>q</div><div>three\n</div>', 'xp\nq\nthree'],
  ])('reads %s', (_, html, text) => {
    expect(readEditableText(editable(html))).toBe(text);
  });

  // Each edit is read once at once and once after a microtask checkpoint, where the change has
  // already been handed to the observer; either way only a fresh read of a copy can tell.
  it.each([
    ['text typed in a block', (root: HTMLElement) => (root.children[1].firstChild as Text).appendData('typed')],
    ['a line break added', (root: HTMLElement) => root.children[2].append(document.createElement('br'), 'after')],
    ['a block removed', (root: HTMLElement) => root.children[0].remove()],
    ['text moved between blocks', (root: HTMLElement) => root.children[0].append(root.children[1].firstChild!)],
    ['text set inside an inline element', (root: HTMLElement) => {
      const span = document.createElement('span');
      span.textContent = 'in a span';
      root.children[1].append(span);
      span.firstChild!.textContent = 'changed in a span';
    }],
  ])('reads the text again after %s', async (_, edit) => {
    for (const settle of [false, true]) {
      const root = editable();
      writeEditableText(root, lines(60));
      readEditableText(root);
      edit(root);
      if (settle) await Promise.resolve();
      expect(readEditableText(root)).toBe(readEditableText(root.cloneNode(true) as HTMLElement));
      expect(readEditableText(root)).not.toBe(lines(60));
    }
  });
});
