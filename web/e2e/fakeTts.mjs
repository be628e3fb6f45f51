// A tiny OpenAI-style speech service on loopback: POST …/audio/speech
// answers a real 0.6 s tone, as WAV when the request asks for "wav" and as
// MP3 otherwise, and keeps the requests it got.
import { answerAfter, holdSilently, jsonBody, postTo, serveOnLoopback } from './fakeServer.mjs';

export const MP3 = Buffer.from([
  'SUQzBAAAAAAAI1RTU0UAAAAPAAADTGF2ZjU5LjI3LjEwMAAAAAAAAAAAAAAA//NYwAAAAAAAAAAAAEluZm8AAAAPAAAAEwAACLgA',
  'ISEhISEtLS0tLTk5OTk5RkZGRkZGUlJSUlJeXl5eXmtra2trd3d3d3d3hISEhISQkJCQkJycnJycqampqamptbW1tbXCwsLCws7O',
  'zs7O2tra2tra5+fn5+fz8/Pz8///////AAAAAExhdmM1OS4zNwAAAAAAAAAAAAAAACQDAAAAAAAAAAi4otgCvQAAAAAAAAAAAAAA',
  '//M4xAATuGaMP08YAAvW27cK9Xq9Xq9Xs79+rE4hioay3ibibjjIQaBoIYrGR4CAPg+D5/KOy5/lHTnT5zl/Ocv7un3ZQEwfPrD4',
  'IBiUAYPvkwQOZd/dy4Pg+D6AERSMBgQCAQCAAAANKWG///M4xBAZKY6tv5mgAv/faU/d+lSNNQwUMPp1kQemBEKFzIhUDFMQUFk4',
  'BiIgW9Gos4UEKCIb/jmjmk0RYi3/kyOaOaTRFiLf/mJdJkyLxeMf/8ul1IyMkQVZ/lgqCoiCoK3//+yRYyCZ41+G//M4xAoXUHoc',
  'Ad9AAADYBEYByBFGBYgExgWAImYPIJwmYlB+xp/4poYcmHjGE1A75gzAX6YAaCnmBPAG5gDQAWSgACFTvNxAkaruhWUuR/n9/Jq/',
  '0/bt/ptT/1e9C9dq1SAF///5P6oMWZMh//M4xAsVyHYcEs/4ZBMmIzvzAHwHIwEYDvMDHC1jEunSIyikO8MCiAzTKYiONXEzafzL',
  'oQBQpL9MlgacuVT21di59M/67Sn639n3/0/7SlyOu3bu3N6rPuQq///ldyFdqhHAHAASGDommIhG//M4xBIWEHYYAO/6gBkSjZpx',
  'mhjK7+4ZrYIoGDTgupnCcpq1AxkOUBjKC4KCwv2tRx3cjFOGdq7VTme/l7kXovau1Hya/o/XYm/tX5zoVaqwvPoqg/X/2hYwWADC',
  '4AAIHhoVQwnzIYCDPkIT//M4xBgYiNoUoO/mho0E4y7MF8NjIAqjCiwPEwLkFBMBGDvjACQUwUASwToDQIlw1yAFQtnu9evXvp68',
  '9+q5M/uSv3p2re3aq/f5a5F+5vT8iuxLnFP11f///F/lASzRlnGdCa/BgFQDSYC6//M4xBQUsHIcAM/4ZAbxgegVaYtC3OmYGBwZ',
  'gcIFUY4JZwfeGZEwZYDIGEyA1g0C0dcGXV6tGV/3o0ZH/o+zZ/Xfu3NV9F6V67E/rf//5hD7JF7CoACEGTAgODCMazFA3jMOkTEE',
  'GdEyKMNz//M4xCATMHIgAO/4gDBGARg1EmDiNHMyFsyYAhINqQbd+Ifpzn1WJuT/nd3Iq/0f7f6rfub1fSv2oWBQj4KC2MMhSRHg',
  'uCiIZFBpogVHQ0abbit59LhumL0E4YNwXBgikVmAUFuFgHkP2MPX//M4xDIS4HYkFBc8KByV27z+r3JWz9iv1PZ/6ten/Yr/7f27',
  'P6qVoAAAkUAi5/f/9SlrSpS2IBAhgYJmFRYY2Npp+2GeJ6AcDY8BhNAhmAxoaAkpikumJQMXRZc/Mu4Ie1Vu/dv71/q//V////M4',
  'xEUS2G4uPOe4gLV///t//Sr//+ZvwxdJELASMBEYCiOYPEEYkoSZYYUYc68/GPVCCBgiYJ+a1TZ0KRGeyUAmGLChC9fjrw5KK5Db',
  'dVdn/6tHVb/v/p/3Ku+/v3pubtXf///6Fuii6ykI//M4xFgTuHYcAO/4gIIFhjMHmYBYa3M56SWGRilvBpTANkYPqB3mU59mRlmG',
  'FJ4GBoXiABlD24PvGKS3zXqtTp/29Gxf+n/Z/Vam/p/6F67EfqX///qvspiXKMDggwcETDoiMbEUzemjjHzM//M4xGgToHocAOf6',
  'gGOVJkzUYKJMEfATBQ6ms/gZAVBjoOgIHJgteh20JjPX7kXf0aer//q1/7UfTf2eq1Vib+gAABG6FJHR+//+doos6SjY4BCMVBB8',
  'YjxmFZM2YwompgXAmGgJHRThCUmK//M4xHgTAG4gAOf4gDU5NP2Av9q/o/X/s//b9//f9/r/X7f0qf//+o3dYBqqiACFZjAMGXR6',
  'awQx5nGmQ/HnZpAoRaYPYCEGWB8GWdbmHRzmDgWA0BVKGlvpDcvsddX7Uaf9ydOQV/9v3f1X//M4xIsQ8GpCXt+0gG/p6tF6V67E',
  'qv//+tAKlRd0wMBzCIMMQBsx+NjPiDOZ7QxrpJOM5ZCNDBQgB8wEIoyWh0wzLkwzCAwEAFMZnMaBYFneqxOr/Pb+Q/6P9/9d///p',
  'Xrr///lbMC9gOACD//M4xKYTyHocAOf6gAAMAZMAdAITAPQBswHIDyMEQBfDC2BA4wdto+MK5CADAXwHMwIEBlMB8AWzAaQCAwIM',
  'BbMAnAFwMATswXY0wBCQz1ed3f1/3f/6//uX+r/7diLNBBFND/LIFkC8pgAC//M4xLUS4GogAOf6gPogq8AoFMGBswCGgqjjXK3M',
  'Sjc7KoCIZGNDSBlhwKFi0B0xgAwsN/C3QGBAAYEB4goJQIgTYbKFooWgikvkXNzAuMLmFbENHNHN/p3xyhcwuYho5o5v9t9AmiLE',
  'CMSK//M4xMgW8HYgAV9IAJFTL/oIG6aZoggbl4vGJdLqReLyP4fBABh8EAGCoiCoKiI9/LgQMA+BAwD4EoCS+LZFki4zJlgTAc1H',
  'U+FAmIKardkxm2VVLYqbT9LZuQ01pdzEkQhASA8fMkkQRJeO//M4xMsmMeJ0M5ygAEkmLuLjIyq0uXW1lat+q12s2aeYCngouKbk',
  'FeN/E3/+WkxBTUUzLjEwMKqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq//M4xJEU',
  'oP4AAdhgAaqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq',
  'qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq',
].join(''), 'base64');

/** A 440 Hz tone of `secs` seconds as 8-bit mono WAV at 8 kHz. */
function toneWav(secs) {
  const rate = 8000;
  const samples = Math.round(secs * rate);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + samples, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20); // PCM
  head.writeUInt16LE(1, 22); // mono
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate, 28); // bytes a second
  head.writeUInt16LE(1, 32);
  head.writeUInt16LE(8, 34);
  head.write('data', 36);
  head.writeUInt32LE(samples, 40);
  const data = Buffer.alloc(samples);
  for (let i = 0; i < samples; i++) data[i] = 128 + Math.floor(16 * Math.sin((2 * Math.PI * 440 * i) / rate));
  return Buffer.concat([head, data]);
}

export const WAV = toneWav(0.6);

/**
 * `state.requests` keeps each request body; `state.delayMs` holds each answer
 * back. With `state.silent` set a request is taken and never answered;
 * `held` counts those still open and `closedByClient` those the caller closed.
 */
export function startFakeTts() {
  const state = { requests: [], delayMs: 0, silent: false, held: 0, closedByClient: 0 };
  return serveOnLoopback(state, (req, res, body) => {
    if (!postTo(req, res, '/audio/speech')) return;
    const request = jsonBody(body);
    state.requests.push(request);
    if (state.silent) return holdSilently(state, res);
    const wav = request.response_format === 'wav';
    answerAfter(state.delayMs, () => res.writeHead(200, { 'Content-Type': wav ? 'audio/wav' : 'audio/mpeg' }).end(wav ? WAV : MP3));
  });
}
