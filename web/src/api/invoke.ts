import { createDefaultTransport, type EventHandler, type InvokeOptions, type Transport } from './transport';

let transport: Transport | null = null;

function current(): Transport {
  if (!transport) transport = createDefaultTransport(window);
  return transport;
}

/** Replaces the channel (tests use a fake one). */
export function setTransport(t: Transport | null): void {
  transport = t;
}

/**
 * Sends one named command with one object of arguments. Rejects with the
 * command error exactly as the back end gave it; `normalizeError` reads it.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}, options?: InvokeOptions): Promise<T> {
  try {
    return current().invoke(cmd, args, options) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Subscribes to a back-end event; resolves with the function that unsubscribes. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  try {
    return current().listen(event, handler as EventHandler);
  } catch (e) {
    return Promise.reject(e);
  }
}
