// A tiny OpenAI-style text-to-image service on loopback for the image steps,
// and real PNG files for the own-image imports.
import { answerAfter, holdSilently, jsonBody, postTo, serveOnLoopback } from './fakeServer.mjs';
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/**
 * A 9:16 PNG in the given colour with a noisy band, so that every picture is
 * a distinct, valid file well over the 1 KiB that the back end demands.
 */
export function png([r, g, b], width = 90, height = 160, seed = 1) {
  let x = seed >>> 0 || 1;
  const rand = () => ((x = (Math.imul(x, 1103515245) + 12345) >>> 0) >>> 24);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let i = 0; i < width; i++) {
      const noisy = y > height * 0.7;
      row[1 + i * 3] = noisy ? rand() : r;
      row[2 + i * 3] = noisy ? rand() : g;
      row[3 + i * 3] = noisy ? rand() : b;
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const COLOURS = [
  [220, 80, 60],
  [60, 140, 220],
  [70, 180, 110],
  [230, 180, 50],
  [150, 90, 200],
];

/**
 * Answers POST …/images/generations with one inline PNG (b64_json) and the
 * seed of the request. `state.failNext` fails that many requests with HTTP 500;
 * `state.delayMs` holds each answer back (to stop a job mid-way). With
 * `state.silent` set a request is taken and never answered, as a stuck
 * service does; `held` counts those still open and `closedByClient` those the
 * caller closed.
 */
export function startFakeImage() {
  const state = { requests: 0, prompts: [], failNext: 0, delayMs: 0, silent: false, held: 0, closedByClient: 0 };
  return serveOnLoopback(state, (req, res, body) => {
    if (!postTo(req, res, '/images/generations')) return;
    state.requests++;
    const n = state.requests;
    state.prompts.push(jsonBody(body).prompt ?? '');
    if (state.silent) return holdSilently(state, res);
    answerAfter(state.delayMs, () => {
      if (state.failNext > 0) {
        state.failNext--;
        res.writeHead(500, { 'Content-Type': 'application/json' }).end(JSON.stringify({ error: { message: '假服务故障' } }));
        return;
      }
      const image = png(COLOURS[n % COLOURS.length], 90, 160, n);
      const reply = { created: Math.floor(Date.now() / 1000), data: [{ b64_json: image.toString('base64'), seed: 1000 + n }] };
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(reply));
    });
  });
}
