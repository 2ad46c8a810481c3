import { invoke } from '../bridge';
import { MAX_ATTACHMENT_BYTES, type StoredAttachment } from '../markdown';

// Why the host, or the page before it, refused a file. Nothing was stored.
export type AttachmentProblem = 'too-large' | 'empty' | 'not-that-image' | 'failed';

export class AttachmentRefused extends Error {
  constructor(
    readonly problem: AttachmentProblem,
    readonly fileName: string,
  ) {
    super(`${fileName}: ${problem}`);
  }
}

const KNOWN_PROBLEMS = new Set<AttachmentProblem>(['too-large', 'empty', 'not-that-image']);

// The bytes go to the host as the body of one request to the page's own origin, never as JSON:
// a 5 MB screenshot is 5 MB on the way, not a list of numbers. They are sent as a buffer, not as
// the Blob itself: WebKitGTK 2.50 crashes reading a Blob body on a scheme of the application's.
export async function storeAttachment(file: Blob, name: string): Promise<StoredAttachment> {
  if (file.size > MAX_ATTACHMENT_BYTES) throw new AttachmentRefused('too-large', name);
  let response: Response;
  try {
    response = await fetch(`/attachments/${encodeURIComponent(name)}`, {
      method: 'POST',
      body: await file.arrayBuffer(),
      headers: { 'Content-Type': file.type || 'application/octet-stream' },
    });
  } catch {
    throw new AttachmentRefused('failed', name);
  }
  const answer = (await response.json().catch(() => ({}))) as Partial<StoredAttachment> & { error?: string };
  if (!response.ok || !answer.id) {
    const problem = KNOWN_PROBLEMS.has(answer.error as AttachmentProblem) ? (answer.error as AttachmentProblem) : 'failed';
    throw new AttachmentRefused(problem, name);
  }
  return { id: answer.id, name: answer.name ?? name, type: answer.type ?? '' };
}

// The host removes, on a worker, what was stored before this run of the app and nothing refers
// to any more, in a note, the Trash or a note's history. Answers how many went.
export function removeUnusedAttachments(): Promise<number> {
  return invoke<number>('remove_unused_attachments');
}
