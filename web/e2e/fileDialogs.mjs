// Native file dialogs for headless runs. The page offers file controls only
// inside the desktop web view; this stands in for that web view's bridge:
// commands and events still travel over the headless channel, and the open and
// save dialogs answer with the paths that a step queued with `answerDialogs`,
// the updater is a fake one (`withFakeUpdate`), and the addresses given to the
// system browser are noted (`openedUrls`).
// Takes effect from the next load of the page.

function bridge() {
  const tokenOf = () => {
    try {
      return new URLSearchParams(location.search).get('token') || sessionStorage.getItem('scrivane.token') || '';
    } catch {
      return '';
    }
  };
  const token = tokenOf();
  if (token) sessionStorage.setItem('scrivane.token', token);
  window.__e2eDialogs = [];
  window.__e2eOpened = [];
  const windowCalls = /^(window_|app_exit|open_url|reveal_item)/;
  const reply = (id, ok, value) => setTimeout(() => window.__scrivane_reply?.(id, ok, value), 0);
  let events = null;
  // As the page's own channel: a failed answer waits (2 s at most) for the
  // events numbered before it, which come on the other connection.
  let seen = 0;
  let waiting = [];
  const caughtUp = (seq) =>
    seq <= seen
      ? Promise.resolve()
      : new Promise((go) => {
          waiting.push({ seq, go });
          setTimeout(go, 2000);
        });
  const ensureEvents = () => {
    if (events) return;
    events = new EventSource(`/__scrivane/events?token=${encodeURIComponent(tokenOf())}`);
    events.onmessage = (ev) => {
      try {
        const m = JSON.parse(ev.data);
        if (m && typeof m.event === 'string') window.__scrivane_event?.(m.event, m.payload ?? null);
        if (m && typeof m.seq === 'number' && m.seq > seen) {
          seen = m.seq;
          for (const w of waiting.filter((w) => w.seq <= seen)) w.go();
          waiting = waiting.filter((w) => w.seq > seen);
        }
      } catch {
        /* not an event */
      }
    };
  };
  // The desktop's updater, faked: no update unless a step set one with
  // `withFakeUpdate`; its download reports 40 % and then waits for
  // `window.__e2eUpdateRelease()`; a restart is only noted.
  let release = null;
  const held = new Promise((r) => (release = r));
  window.__e2eUpdateRelease = () => release();
  const progress = (payload) => window.__scrivane_event?.('updater://download-progress', payload);
  const fakeUpdater = async (id, cmd) => {
    const update = window.__e2eUpdate ?? null;
    if (cmd === 'updater_check') return reply(id, true, update);
    if (cmd === 'updater_download') {
      progress({ event: 'started', contentLength: 1000 });
      progress({ event: 'progress', chunkLength: 400 });
      await held;
      progress({ event: 'progress', chunkLength: 600 });
      progress({ event: 'finished' });
      return reply(id, true, null);
    }
    if (cmd === 'updater_install') return reply(id, true, null);
    window.__e2eRestarted = true;  // the real restart never answers
  };
  window.webkit = {
    messageHandlers: {
      scrivane: {
        postMessage({ id, cmd, args }) {
          ensureEvents();
          if (cmd === 'dialog_open' || cmd === 'dialog_save') {
            window.__e2eLastDialog = { cmd, options: args?.options ?? null };
            const next = window.__e2eDialogs.length ? window.__e2eDialogs.shift() : null;
            return reply(id, true, next);
          }
          if (cmd === 'open_url') window.__e2eOpened.push(args?.url ?? null);
          if (windowCalls.test(cmd)) return reply(id, true, cmd === 'window_is_maximized' ? false : null);
          if (/^updater_|^app_restart$/.test(cmd)) return fakeUpdater(id, cmd);
          fetch('/__scrivane/invoke', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Scrivane-Token': tokenOf() },
            body: JSON.stringify({ cmd, args }),
          })
            .then(async (res) => {
              const r = await res.json();
              if (r.ok !== true) await caughtUp(Number(res.headers.get('X-Scrivane-Events')) || 0);
              return r;
            })
            .then((r) => reply(id, r.ok === true, r.ok === true ? (r.data ?? null) : r.error))
            .catch((e) => reply(id, false, String(e)));
        },
      },
    },
  };
  ensureEvents();
}

/** Installs the stand-in; the page must be (re)loaded afterwards. */
export async function withFileDialogs(context) {
  await context.addInitScript(bridge);
}

/** From the next load on, the faked updater finds `update` ({version, body}). */
export async function withFakeUpdate(context, update) {
  await context.addInitScript((u) => {
    window.__e2eUpdate = u;
  }, update);
}

/** Queues answers of the next dialogs: a path, a list of paths, or null (cancelled). */
export async function answerDialogs(page, ...answers) {
  await page.evaluate((a) => window.__e2eDialogs.push(...a), answers);
}

/** The options the page gave its last dialog. */
export const lastDialog = (page) => page.evaluate(() => window.__e2eLastDialog ?? null);

/** The addresses the page asked the system browser to open since the last load. */
export const openedUrls = (page) => page.evaluate(() => window.__e2eOpened ?? []);
