// Native file dialogs for headless runs. The page offers file controls only
// inside the desktop web view; this stands in for that web view's bridge:
// commands and events still travel over the headless channel, and the open and
// save dialogs answer with the paths that a step queued with `answerDialogs`.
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
  const windowCalls = /^(window_|app_exit|open_url|reveal_item)/;
  const reply = (id, ok, value) => setTimeout(() => window.__scrivane_reply?.(id, ok, value), 0);
  let events = null;
  const ensureEvents = () => {
    if (events) return;
    events = new EventSource(`/__scrivane/events?token=${encodeURIComponent(tokenOf())}`);
    events.onmessage = (ev) => {
      try {
        const m = JSON.parse(ev.data);
        if (m && typeof m.event === 'string') window.__scrivane_event?.(m.event, m.payload ?? null);
      } catch {
        /* not an event */
      }
    };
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
          if (windowCalls.test(cmd)) return reply(id, true, cmd === 'window_is_maximized' ? false : null);
          fetch('/__scrivane/invoke', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Scrivane-Token': tokenOf() },
            body: JSON.stringify({ cmd, args }),
          })
            .then((r) => r.json())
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

/** Queues answers of the next dialogs: a path, a list of paths, or null (cancelled). */
export async function answerDialogs(page, ...answers) {
  await page.evaluate((a) => window.__e2eDialogs.push(...a), answers);
}

/** The options the page gave its last dialog. */
export const lastDialog = (page) => page.evaluate(() => window.__e2eLastDialog ?? null);
