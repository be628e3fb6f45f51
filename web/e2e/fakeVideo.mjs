// A tiny image-to-video service on loopback in the task protocol the
// default vendor speaks: POST …/contents/generations/tasks answers a task id,
// GET …/contents/generations/tasks/{id} answers running until the task has
// been asked `state.pollsToFinish` times, then succeeded with a clip address
// on this server. The clip is a real one-second H.264 file (72×128, 10 fps).
import { answerAfter, jsonBody, serveOnLoopback } from './fakeServer.mjs';

const CLIP_BASE64 = [
  'AAAAIGZ0eXBpc29tAAACAGlzb21pc28yYXZjMW1wNDEAAANNbW9vdgAAAGxtdmhkAAAAAAAAAAAAAAAAAAAD6AAAA+gAAQAAAQAA',
  'AAAAAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAgAA',
  'And0cmFrAAAAXHRraGQAAAADAAAAAAAAAAAAAAABAAAAAAAAA+gAAAAAAAAAAAAAAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAABAAAA',
  'AAAAAAAAAAAAAABAAAAAAEgAAACAAAAAAAAkZWR0cwAAABxlbHN0AAAAAAAAAAEAAAPoAAAAAAABAAAAAAHvbWRpYQAAACBtZGhk',
  'AAAAAAAAAAAAAAAAAAAoAAAAKABVxAAAAAAALWhkbHIAAAAAAAAAAHZpZGUAAAAAAAAAAAAAAABWaWRlb0hhbmRsZXIAAAABmm1p',
  'bmYAAAAUdm1oZAAAAAEAAAAAAAAAAAAAACRkaW5mAAAAHGRyZWYAAAAAAAAAAQAAAAx1cmwgAAAAAQAAAVpzdGJsAAAAunN0c2QA',
  'AAAAAAAAAQAAAKphdmMxAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAAAAEgAgABIAAAASAAAAAAAAAABFUxhdmM1OS4zNy4xMDAgbGli',
  'eDI2NAAAAAAAAAAAAAAAGP//AAAAMGF2Y0MBQsAK/+EAGGdCwArZBRHl8BEAAAMAAQAAAwAUDxImSAEABWjLg8sgAAAAEHBhc3AA',
  'AAABAAAAAQAAABRidHJ0AAAAAAAAW5AAAFuQAAAAGHN0dHMAAAAAAAAAAQAAAAoAAAQAAAAAFHN0c3MAAAAAAAAAAQAAAAEAAAAc',
  'c3RzYwAAAAAAAAABAAAAAQAAAAoAAAABAAAAPHN0c3oAAAAAAAAAAAAAAAoAAAflAAAAWwAAAFsAAAB/AAAAegAAAHkAAABvAAAA',
  'awAAAE0AAAA+AAAAFHN0Y28AAAAAAAAAAQAAA30AAABidWR0YQAAAFptZXRhAAAAAAAAACFoZGxyAAAAAAAAAABtZGlyYXBwbAAA',
  'AAAAAAAAAAAAAC1pbHN0AAAAJal0b28AAAAdZGF0YQAAAAEAAAAATGF2ZjU5LjI3LjEwMAAAAAhmcmVlAAALem1kYXQAAAJvBgX/',
  '/2vcRem95tlIt5Ys2CDZI+7veDI2NCAtIGNvcmUgMTY0IHIzMDk1IGJhZWU0MDAgLSBILjI2NC9NUEVHLTQgQVZDIGNvZGVjIC0g',
  'Q29weWxlZnQgMjAwMy0yMDIyIC0gaHR0cDovL3d3dy52aWRlb2xhbi5vcmcveDI2NC5odG1sIC0gb3B0aW9uczogY2FiYWM9MCBy',
  'ZWY9MyBkZWJsb2NrPTE6MDowIGFuYWx5c2U9MHgxOjB4MTExIG1lPWhleCBzdWJtZT03IHBzeT0xIHBzeV9yZD0xLjAwOjAuMDAg',
  'bWl4ZWRfcmVmPTEgbWVfcmFuZ2U9MTYgY2hyb21hX21lPTEgdHJlbGxpcz0xIDh4OGRjdD0wIGNxbT0wIGRlYWR6b25lPTIxLDEx',
  'IGZhc3RfcHNraXA9MSBjaHJvbWFfcXBfb2Zmc2V0PS0yIHRocmVhZHM9NCBsb29rYWhlYWRfdGhyZWFkcz0xIHNsaWNlZF90aHJl',
  'YWRzPTAgbnI9MCBkZWNpbWF0ZT0xIGludGVybGFjZWQ9MCBibHVyYXlfY29tcGF0PTAgY29uc3RyYWluZWRfaW50cmE9MCBiZnJh',
  'bWVzPTAgd2VpZ2h0cD0wIGtleWludD0xMCBrZXlpbnRfbWluPTEgc2NlbmVjdXQ9NDAgaW50cmFfcmVmcmVzaD0wIHJjX2xvb2th',
  'aGVhZD0xMCByYz1jcmYgbWJ0cmVlPTEgY3JmPTIzLjAgcWNvbXA9MC42MCBxcG1pbj0wIHFwbWF4PTY5IHFwc3RlcD00IGlwX3Jh',
  'dGlvPTEuNDAgYXE9MToxLjAwAIAAAAVuZYiEEf+H/hqKAAID/gOIZwMmfxAACwPEAAECcAAQCsGVclKuQOIZ7kOIZ7n//QI44HCD',
  'iEHwHBMOpM/4ACZEYaoZrClawEYQXBgAsGAAIgACHPDkI1weBQDkI1wApiFXUKKNxPg4AB4ADAEXBwAQA8BoAB4ADAEJ4BsD9gAW',
  'R/8BwbxQABBl8BwTjhiZ+A4ABMAgJRlvAA7rE6mX85i//4QIDAB4AAgWBoANY4AAgBAACBewOgKAeQyAoxp8EzsVAGPREAirSAp3',
  'P/DiATA4AQA8CW2QEsVAJdTLwEsAH/ff//hoV4HgYiD2A6J2TOIAAQAsHAAEC4AAQS4eZXCXcJCVwl3A4ABABQq4HRFuJQABABQq',
  'PwhEW4IgrPAAJRoAAhloQIAAlHL8r3IvhAEkADHK2+kn/8ABUNvvxpz6Fxe/6fv/7+uwAEjMTMpSqwnJT2oBOZOLHvaqxW/tBM2m',
  'n8r3f/wMF/CAAjhpQIAAQDQAQABwH4BxaUSAHztZXcgD9hEFTPktAZy6QQQlyzgIf/hoth0iXQ7VjnvoEX3Iq1FtMBmCIoKmfCCA',
  'EA8AeCAAJgACACGAAwBCooO7qoU8lbHgDsxAjPcLQHDiCMGM5Lgj67l4mTAA2gBuIAAPgAcAm4WAEAND//7BZj+AxEziAACCkAAI',
  'G8QAAQDAAXMAAEAfAACBgxUTuEW2wEWAAIAoAAgXMEAT64WQDYIAIBwCrg8BsBwCAcAq5UQBYL/w1CU8ir6QPMP0Paq3tfwQTTKH',
  'oqP++l18gAXs4CVBKbBEU/4IAAmALAeEABAAEBkAAQBQBoCPs8L90UYgnFS8S1qBv34gQj3Cc7gCwDYwOiCBq7S0In9MOKVsDkYX',
  'gASo/4gAA+ABgCbhARSLnP6mB4AxZMBYjRqa/6/+D8shfoqp3Yit4N289+lSywPjI2Tmuu//g4L/H/2EfU9PTMmRgrp6enp6enp6',
  'enp6enimDCvLvin1y78Uw3TL8G3LK3LxCI4Q/DQ4HBAAEBfg4I34OCnJ8GAAEBwAAQX4gABsAAQZooGAzSxCgY9QDYAVDVAsjkAN',
  'HAAaRH//QaODwXByB/EvE/iAACAiAAIC0GAAEBYAAQZZYMSAAVYLBngAFWAE/skAEPQ+RKhyAAUo////0Gok8GhenHAg/BgEHQcD',
  'CAAIDoAAgzCAACAqACQA43zYBgYWOZgeSvAD9lZA8hX3CE4B9BvtJ2AATq+Af+QNSUBoOIL8HEuKeGAAICQADABkDABAAQOUQQig',
  'J8EESWABErEOBBMwVgSgJcgBJpkgLuqQLLf//QK4geIfgwAB4AAQTYiAKYQAshJllwATGe8t8NQAP+GiACoG0QiQa/IYRVJgfhIE',
  'qcoMuJT9+/hiMAAQMIYQABBP8AHGhvJ4JGQ3TN5SVwDDQRpPAKGNRg8UpzyATj3KuGH/sNQAD9CsbDN1J/tL7wAXiqYrK5Ec//++',
  'lODsIASAAM0KYAAgMgACAQM6i/AghVEXwdwjwPiIhrjEAArlvbNmYAIAbQr/94EkZQbFOAdPiAADAAIHXCwBACwgWCgH+QNRhkA8',
  'AAzIUATXzPkcaM7fgN7DHqrylnv/z9FAQBAAKWAFAcAA8QkiGKoQoYlk23SydMbtBWhvj/KgAHhQBtYlIGBsycgPrnoT7QVYywJi',
  'g/28oggasSAEwC5kAwAA/4a32WAM/RFsAwxu1+u3wAyDJmLU5vvr4MIWAEABwgICAACAYACqqPYmYTmRFmIjJcYSuc5sh0qAQP3O',
  'Z6LADVICHPLnEAAGgAUBFwgEw9yAYAH/IGudk++/AwAgPgYAAgD4BcjjsC4h0ModGUOhZBGgcIhoqADJCoAMkgAAAFdBmjgjvisP',
  'UymplNTOXisi8i8i8i5TsxFISYiKoXxfxXiqvtxXmjS3u7u97u7uIQBzTQmh/ExBBjzL5M6iY+Sz3j7Jeyw65MQ65MQ65MZ4jkzk',
  'z4UqXmAAAABXQZpUCOI829yneEsV4Ke0eHuFQp8RPEIDpoTQ/xcKwMpSwpUt+Yaa17L8nQ/LviXR+X/wrTjLL/fkzj4LVO+VXL/x',
  'cKkh8Zbi7yz78azSb+vOX8iMfl/4AAAAe0GaYEcP4r2HqP3iq79BSu/YajRMDzqQ86hYAYoAZYAYoAcPOpDzqFgBigBlgBigBgwA',
  'BgAAQC4NHBxAoJAcYBYjHYd5pr/i4JRQYyyDLfoNQ+/3i63PFwqSP+6/yd72PlPhTL/wqVR5BlvZf5FBZdPylSzDYf8EUmMzywAA',
  'AHZBmoBHD9BSis6db+KnqGMCf/oJUXvFRpYGzSZGzSYWABigAZYAGKABxs0mRs0mFgAYoAGWABigAYgRYgBCxOEK7mDFXMoq58Jw',
  'yKGPKPenXn0fl/xdx/3+LhWCFvCdlvTss8v6+XpfFwSxjzL89+YfJDGWQZb4AAAAdUGaoEcP2HoWLbt27bPk0qKv2638VUouw5Xv',
  'FRpY1SqoWAYoBlgGKAdVSqoWAYoBlgGKAYhDiBFrNCJwicPDsEpgU0sgy39h9lvh4uGb75EhrTlKl+E74f4uFYLvLC7y3r/faolz',
  'zWQzp30GcjexzpPoNXL/wAAAAGtBmsBHD3nCK7Rt/iqHNtoPQlR9eK9BSe74bf9hnxUbg6vB1cUDFAywMUDg6vB1csDFAywMUDEI',
  '4gE80M0InCDqhl8sX84hOg+0fw6a8fv1i4JY/5f71/mZ4x4uGYYyyj3lkR9H5fCmX/6LDwAAAGdBmuBXD+Kr3iqE7+KiiPe9/FfF',
  'QpjVKqhYYoZYYodVSqoWGKGWGKGJDiEfi4VgppZRD/i7yydlvQHfPo/L/i4aIkSPFJpN/8XCsPssva+vjfy+TSbp47QVPM/dXq2S',
  'tl4t58JWwfvgAAAASUGbAGcPuhEKV7rR38VWugpW7xEbm83FDFDLDFDm83LDFDLDFDEjiQ6xeLxesXBEaP+9eLgl1HzjDXpFxMEN',
  'l/L1BEcMZZBlvywAAAA6QZsgdw95wuVP5tNvFfFegp8V8VCgSm83FMUyzFObzcsxTLMUxJxI/FwqQY9fnzXz6feR4rRyrC7L/w==',
].join('');

export const CLIP = Buffer.from(CLIP_BASE64, 'base64');

/**
 * `state.submits` counts accepted tasks and keeps their request bodies;
 * `state.hold` keeps every task running (until set back); `state.failNext`
 * fails that many submits with HTTP 500; `state.submitDelayMs` holds each
 * submit back.
 */
export function startFakeVideo() {
  const state = { submits: 0, bodies: [], polls: 0, pollsToFinish: 1, hold: false, failNext: 0, submitDelayMs: 0, tasks: new Map() };
  return serveOnLoopback(state, (req, res, body, server) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const json = (status, value) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(value));
    if (req.method === 'GET' && url.pathname === '/files/clip.mp4') {
      res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': CLIP.length }).end(CLIP);
      return;
    }
    if (req.method === 'POST' && url.pathname.endsWith('/contents/generations/tasks')) {
      answerAfter(state.submitDelayMs, () => {
        if (state.failNext > 0) {
          state.failNext--;
          json(500, { error: { message: '假视频服务故障' } });
          return;
        }
        state.submits++;
        const id = `cgt-${state.submits}`;
        state.bodies.push(jsonBody(body));
        state.tasks.set(id, 0);
        json(200, { id });
      });
      return;
    }
    const m = req.method === 'GET' && url.pathname.match(/\/contents\/generations\/tasks\/([^/]+)$/);
    if (m) {
      state.polls++;
      const id = decodeURIComponent(m[1]);
      // A task the service never saw (after a restart of this fake) is still known: ids are ours.
      const seen = (state.tasks.get(id) ?? 0) + 1;
      state.tasks.set(id, seen);
      if (state.hold || seen < state.pollsToFinish) {
        json(200, { id, status: 'running' });
        return;
      }
      const port = server.address().port;
      json(200, { id, status: 'succeeded', content: { video_url: `http://127.0.0.1:${port}/files/clip.mp4` } });
      return;
    }
    res.writeHead(404).end();
  });
}
