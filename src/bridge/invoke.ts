// The host injects `window.__NIMBO__.invoke` into every document of its own origin.
// This wrapper only forwards: it neither retries nor converts errors.
type HostInvoke = (name: string, args?: Record<string, unknown>, options?: unknown) => Promise<unknown>;

declare global {
  interface Window {
    __NIMBO__?: { invoke: HostInvoke };
  }
}

export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = window.__NIMBO__;
  if (!host) return Promise.reject('invoke is not available outside the Nimbo host');
  return host.invoke(name, args) as Promise<T>;
}
