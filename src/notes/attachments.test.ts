import { AttachmentRefused, storeAttachment } from './attachments';

const ID = 'ab'.repeat(32);

describe('storeAttachment', () => {
  afterEach(() => vi.restoreAllMocks());

  it('sends the bytes themselves to the page origin, named in the path', async () => {
    const fetchSpy = vi
      .spyOn(globalThis, 'fetch')
      .mockResolvedValue(new Response(JSON.stringify({ id: ID, name: 'a b.png', type: 'image/png', size: 3 }), { status: 200 }));
    const file = new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' });
    await expect(storeAttachment(file, 'a b.png')).resolves.toEqual({ id: ID, name: 'a b.png', type: 'image/png' });
    const [address, init] = fetchSpy.mock.calls[0];
    expect(address).toBe('/attachments/a%20b.png');
    expect(init).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'image/png' } });
    expect(new Uint8Array(init!.body as ArrayBuffer)).toEqual(new Uint8Array([1, 2, 3]));
  });

  it.each([
    [413, { error: 'too-large' }, 'too-large'],
    [415, { error: 'not-that-image' }, 'not-that-image'],
    [400, { error: 'empty' }, 'empty'],
    [403, { error: 'forbidden' }, 'failed'],
    [500, 'not json', 'failed'],
  ])('turns a refusal (%i %j) into %s', async (status, body, problem) => {
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));
    const refused = await storeAttachment(new Blob(['x']), 'x.bin').catch((error: unknown) => error);
    expect(refused).toBeInstanceOf(AttachmentRefused);
    expect((refused as AttachmentRefused).problem).toBe(problem);
  });
});
