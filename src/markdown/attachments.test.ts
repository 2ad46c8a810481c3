import { describe, expect, it } from 'vitest';
import { attachmentId, attachmentIdsIn, attachmentReference } from './attachments';

const ID = 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad';
const OTHER = 'e'.repeat(64);

describe('attachment references', () => {
  it.each([
    [{ id: ID, name: 'shot.png', type: 'image/png' }, `![shot.png](attachment:${ID})`],
    [{ id: ID, name: 'drawing.svg', type: 'image/svg+xml' }, `![drawing.svg](attachment:${ID})`],
    [{ id: ID, name: 'report.pdf', type: 'application/octet-stream' }, `[report.pdf](attachment:${ID})`],
    [{ id: ID, name: 'a [draft]\\x.txt', type: 'application/octet-stream' }, `[a \\[draft\\]\\\\x.txt](attachment:${ID})`],
    [{ id: ID, name: 'two\r\nlines.gif', type: 'image/gif' }, `![two lines.gif](attachment:${ID})`],
  ])('writes %o as %s', (stored, reference) => {
    expect(attachmentReference(stored)).toBe(reference);
  });

  it.each([
    [`attachment:${ID}`, ID],
    [` attachment:${ID} `, ID],
    [`attachment:${ID}0`, undefined],
    [`attachment:${ID.toUpperCase()}`, undefined],
    [`attachment:${ID.slice(1)}`, undefined],
    [`/attachments/${ID}`, undefined],
    ['attachment:../../etc/passwd', undefined],
  ])('reads the id of %s', (address, id) => {
    expect(attachmentId(address)).toBe(id);
  });

  it('finds each id a text refers to once, and no longer run of digits', () => {
    const text = `![a](attachment:${ID}) [b](attachment:${OTHER})\n<img src="attachment:${ID}"> attachment:${OTHER}F`;
    expect(attachmentIdsIn(text)).toEqual([ID, OTHER]);
  });
});
