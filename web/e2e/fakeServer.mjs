// What the fake services share: a loopback HTTP server that reads each
// request's whole body before the service answers it.
import { createServer } from 'node:http';

/**
 * Starts `answer(req, res, body, server)` on a free loopback port and
 * resolves to {state, port, close}.
 */
export function serveOnLoopback(state, answer) {
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => answer(req, res, body, server));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ state, port: server.address().port, close: () => server.close() }));
  });
}

/** Answers 404 unless the request is a POST to a path ending in `suffix`; true when it is. */
export function postTo(req, res, suffix) {
  if (req.method === 'POST' && req.url.endsWith(suffix)) return true;
  res.writeHead(404).end();
  return false;
}

/** The request body as JSON; `{}` when it is not (the fakes answer all the same). */
export function jsonBody(body) {
  try {
    return JSON.parse(body || '{}');
  } catch {
    return {};
  }
}

/**
 * Holds a request unanswered, as a service that accepts and never answers:
 * `state.held` counts those still open, `state.closedByClient` those the
 * caller let go of (a stop, a closed dialog).
 */
export function holdSilently(state, res) {
  state.held++;
  res.on('close', () => {
    state.held--;
    state.closedByClient++;
  });
}

/** Runs `answer` now, or after `delayMs` when that is set. */
export function answerAfter(delayMs, answer) {
  if (delayMs > 0) setTimeout(answer, delayMs);
  else answer();
}
