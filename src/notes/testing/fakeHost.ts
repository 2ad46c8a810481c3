import { vi } from 'vitest';
import { invoke } from '../../bridge';

// Test double for the host's SQL bridge. Test files mock '../bridge/invoke' and install one of these.

export class HostFailure {
  constructor(readonly text: string) {}
}

// Answers execute and select by their query text, other commands by their name. An answer is a value,
// a HostFailure, or a function of the command's values returning either (or a promise of one).
// Loads echo their URL and statements without an answer report one changed row.
export function installFakeHost(answers: Record<string, unknown> = {}) {
  const answer = async (name: string, args: Record<string, unknown> = {}) => {
    const key = typeof args.query === 'string' ? args.query : name;
    let reply: unknown;
    if (key in answers) {
      const given = answers[key];
      reply = await (typeof given === 'function' ? given(args.values) : given);
    } else if (name === 'plugin:sql|load') {
      reply = args.db;
    } else if (name === 'plugin:sql|execute') {
      reply = [1, 0];
    } else {
      throw `no answer for ${key}`;
    }
    // The real bridge rejects with a bare text.
    if (reply instanceof HostFailure) throw reply.text;
    return reply;
  };
  vi.mocked(invoke).mockImplementation(answer as typeof invoke);
}

// The SQL statements sent so far, as [query, values].
export function sqlSent(): [string, unknown][] {
  return vi
    .mocked(invoke)
    .mock.calls.filter(([, args]) => typeof args?.query === 'string')
    .map(([, args]) => [args!.query as string, args!.values]);
}

// A promise the test settles by hand, to hold a command in flight.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((settle) => {
    resolve = settle;
  });
  return { promise, resolve };
}
