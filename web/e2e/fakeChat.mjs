// A tiny OpenAI-compatible chat service on loopback for the AI steps.
import { postTo, serveOnLoopback } from './fakeServer.mjs';

/**
 * Answers POST /v1/chat/completions: streamed requests with the current pieces
 * as an SSE stream, plain ones (reviews, checks, repairs) with the queued
 * replies of `plain`, the last one repeated. With `cutAfter` set to n, a
 * stream sends its first n pieces and then drops the connection, as a
 * provider that fails mid-stream does. With `silent` set, a request is taken
 * and never answered, as a stuck service does, until `dropSilent()` cuts the
 * connections held so; `held` counts those still open and `closedByClient`
 * those the caller closed itself. With `holdAfter` set to n, the next n
 * requests are answered and every later one is held as `silent` holds it.
 * With `refuse` set to a status, the next request alone gets that status with
 * an error body.
 */
export async function startFakeChat() {
  const state = {
    pieces: ['你好', '世界'],
    cutAfter: null,
    plain: ['[]'],
    plainBodies: [],
    requests: 0,
    silent: false,
    refuse: null,
    holdAfter: null,
    held: 0,
    closedByClient: 0,
  };
  const held = new Set();
  const fake = await serveOnLoopback(state, (req, res, body) => {
    if (!postTo(req, res, '/chat/completions')) return;
    state.requests++;
    if (state.refuse !== null) {
      const status = state.refuse;
      state.refuse = null;
      res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify({ error: { message: 'invalid api key', type: 'invalid_request_error' } }));
      return;
    }
    if (state.silent || (state.holdAfter !== null && state.holdAfter-- <= 0)) {
      held.add(res);
      state.held = held.size;
      res.on('close', () => {
        // Still held: the caller let go, not dropSilent.
        if (!held.delete(res)) return;
        state.held = held.size;
        state.closedByClient++;
      });
      return;
    }
    const request = JSON.parse(body || '{}');
    if (!request.stream) {
      state.plainBodies.push(request);
      const reply = state.plain.length > 1 ? state.plain.shift() : state.plain[0];
      const completion = { id: 'c2', object: 'chat.completion', model: 'fake', choices: [{ index: 0, message: { role: 'assistant', content: reply }, finish_reason: 'stop' }] };
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(completion));
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    for (const [i, text] of state.pieces.entries()) {
      if (state.cutAfter !== null && i >= state.cutAfter) {
        // Once the pieces before are on their way.
        setTimeout(() => res.socket.destroy(), 300);
        return;
      }
      const chunk = { id: 'c1', object: 'chat.completion.chunk', model: 'fake', choices: [{ index: 0, delta: i === 0 ? { role: 'assistant', content: text } : { content: text }, finish_reason: null }] };
      res.write(`data: ${JSON.stringify(chunk)}\n\n`);
    }
    const last = { id: 'c1', object: 'chat.completion.chunk', model: 'fake', choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] };
    res.write(`data: ${JSON.stringify(last)}\n\n`);
    res.end('data: [DONE]\n\n');
  });
  const dropSilent = () => {
    const all = [...held];
    held.clear();
    state.held = 0;
    for (const res of all) res.socket?.destroy();
  };
  return {
    ...fake,
    dropSilent,
    close: () => {
      dropSilent();
      fake.close();
    },
  };
}
