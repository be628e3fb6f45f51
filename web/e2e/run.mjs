#!/usr/bin/env node
// End-to-end test of the page against a real `scrivane --headless` in
// headless Chromium, one area at a time.
//
//   node web/e2e/run.mjs [path/to/scrivane] [area...]
//
// The program comes from the argument, else SCRIVANE_BIN, else
// build/bin/scrivane; the browser from CHROMIUM (default Debian's headless
// shell, else /usr/bin/chromium).
// Without areas every area runs. Each area gets its own program on a fresh
// data folder and a fresh browser profile; the program is stopped at the end
// of the area, also on failure. Several areas run at once (SCRIVANE_E2E_WORKERS,
// default half the cores). Screenshots go beside SCRIVANE_E2E_SCREENSHOT
// (default build/e2e/bookshelf.png). SCRIVANE_E2E_CPU_THROTTLE=N runs every page
// N times slower under the browser's own CPU throttling.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { aiSteps } from './ai.mjs';
import { aiWaitsSteps } from './aiWaits.mjs';
import { complianceSteps } from './compliance.mjs';
import { deadEndSteps } from './deadEnds.mjs';
import { dubbingSteps } from './dubbing.mjs';
import { filmsSteps } from './films.mjs';
import { filmSettingsSteps } from './filmSettings.mjs';
import { abortRun, runArea } from './harness.mjs';
import { importExportSteps } from './importExport.mjs';
import { largeSteps } from './large.mjs';
import { layoutSteps } from './layout.mjs';
import { librarySteps } from './library.mjs';
import { mcpSteps } from './mcp.mjs';
import { outlineSteps } from './outline.mjs';
import { productsSteps } from './products.mjs';
import { publishSteps } from './publish.mjs';
import { settingsSteps } from './settings.mjs';
import { storyboardSteps } from './storyboard.mjs';
import { shotImagesSteps } from './shotImages.mjs';
import { shotMediaSteps } from './shotMedia.mjs';
import { storyboardImportSteps } from './storyboardImport.mjs';
import { variantsSteps } from './variants.mjs';
import { wizardSteps } from './wizard.mjs';
import { writingSteps } from './writing.mjs';

const AREAS = {
  library: librarySteps,
  settings: settingsSteps,
  writing: writingSteps,
  ai: aiSteps,
  'ai-waits': aiWaitsSteps,
  outline: outlineSteps,
  wizard: wizardSteps,
  'dead-ends': (t) => deadEndSteps(t, 'pages'),
  'dead-ends-works': (t) => deadEndSteps(t, 'works'),
  'dead-ends-tools': (t) => deadEndSteps(t, 'tools'),
  'dead-ends-studio': (t) => deadEndSteps(t, 'studio'),
  'dead-ends-more': (t) => deadEndSteps(t, 'more'),
  layout: layoutSteps,
  large: largeSteps,
  importExport: importExportSteps,
  storyboard: storyboardSteps,
  storyboardImport: storyboardImportSteps,
  shotImages: shotImagesSteps,
  shotMedia: shotMediaSteps,
  dubbing: dubbingSteps,
  films: filmsSteps,
  filmSettings: filmSettingsSteps,
  variants: variantsSteps,
  products: productsSteps,
  compliance: complianceSteps,
  publish: publishSteps,
  mcp: mcpSteps,
};

// Areas whose steps hold the page to a time (open within 3 s, scroll frames
// that stay short, a highlight of about 2 s, keystrokes in a marked field
// within a frame): they run alone, and --timed or
// --untimed picks them or the others, so that a caller can keep the machine
// quiet for them alone.
const TIMED = new Set(['storyboard', 'settings', 'compliance']);
// The longest areas, longest last.
const LONG = ['writing', 'variants', 'dead-ends-more', 'dead-ends-works', 'dead-ends', 'dead-ends-studio', 'dead-ends-tools'];

const flags = process.argv.slice(2).filter((a) => a === '--timed' || a === '--untimed');
const args = process.argv.slice(2).filter((a) => !flags.includes(a));
const programArg = args.find((a) => !(a in AREAS));
const unknown = args.filter((a) => a !== programArg && !(a in AREAS));
if (unknown.length) {
  console.log(`unknown areas: ${unknown.join(', ')} (areas: ${Object.keys(AREAS).join(', ')})`);
  process.exit(2);
}
const chosen = args
  .filter((a) => a in AREAS)
  .concat(flags.length && !args.some((a) => a in AREAS) ? Object.keys(AREAS) : [])
  .filter((a) => !flags.includes('--timed') || TIMED.has(a))
  .filter((a) => !flags.includes('--untimed') || !TIMED.has(a));
const program = resolve(programArg || process.env.SCRIVANE_BIN || 'build/bin/scrivane');
const browserPath =
  process.env.CHROMIUM || (existsSync('/usr/bin/chromium-headless-shell') ? '/usr/bin/chromium-headless-shell' : '/usr/bin/chromium');
const screenshotDir = dirname(resolve(process.env.SCRIVANE_E2E_SCREENSHOT || 'build/e2e/bookshelf.png'));

// Stopped from outside: take the running program (or the areas' children) down too.
const children = new Set();
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.once(sig, () => {
    for (const child of children) child.kill('SIGTERM');
    abortRun();
    process.exit(1);
  });
}

const names = chosen.length || flags.length ? chosen : Object.keys(AREAS);
// Areas share nothing (each has its program on a port of its own, a data
// folder and a browser profile), so several run at once, each in a child of
// its own whose output is printed whole when it ends: one for every two cores,
// and two on two cores, as an area mostly waits on its page.
const cores = availableParallelism();
const AREA_MB = Number(process.env.SCRIVANE_E2E_AREA_MB) || 1024;
/** The kernel's estimate of what can be had without swapping or killing; Infinity where unknown. */
const memoryAvailableMb = () => {
  try {
    const m = /^MemAvailable:\s+(\d+) kB/m.exec(readFileSync('/proc/meminfo', 'utf8'));
    return m ? Number(m[1]) / 1024 : Infinity;
  } catch {
    return Infinity;
  }
};
const workers = Math.max(1, Math.min(names.length, Number(process.env.SCRIVANE_E2E_WORKERS) || Math.min(6, Math.max(Math.min(cores, 2), Math.floor(cores / 2)))));
let passed = 0;
let failed = 0;
if (workers === 1 || names.length === 1) {
  const results = [];
  for (const name of names) await runArea({ name, steps: AREAS[name], program, browserPath, screenshotDir, results });
  passed = results.filter((r) => r.ok).length;
  failed = results.length - passed;
} else {
  // The timed areas first and alone; the rest longest first, so that the
  // longest does not start last.
  const alone = names.filter((n) => TIMED.has(n));
  const queue = names.filter((n) => !TIMED.has(n)).sort((a, b) => LONG.indexOf(b) - LONG.indexOf(a));
  const runOne = (name) =>
    new Promise((done) => {
      const child = spawn(process.execPath, [fileURLToPath(import.meta.url), program, name], { stdio: ['ignore', 'pipe', 'pipe'] });
      children.add(child);
      let out = '';
      child.stdout.on('data', (d) => (out += d));
      child.stderr.on('data', (d) => (out += d));
      child.on('close', (code) => {
        children.delete(child);
        const m = /e2e: (\d+) passed, (\d+) failed/.exec(out);
        passed += m ? Number(m[1]) : 0;
        // An area that ended without its count (a crash) counts as one failure.
        failed += m ? Number(m[2]) : 1;
        if (code !== 0 && m && Number(m[2]) === 0) failed += 1;
        process.stdout.write(out.replace(/^e2e: .*\n?/m, ''));
        done();
      });
    });
  // An area's browser, renderer and program take up to about a gigabyte. When
  // the machine runs short (a compiler beside us, other work on a shared
  // machine), the kernel's out-of-memory killer takes a renderer first, as
  // Chromium marks them its most expendable processes: the step under it then
  // fails with "Target crashed". So a further area starts only while the
  // machine has room for it; the first always runs.
  let running = 0;
  let waitedForRoom = false;
  const startWhenRoom = async (name) => {
    while (running > 0 && memoryAvailableMb() < AREA_MB) {
      if (!waitedForRoom) console.log(`e2e: waiting for ${AREA_MB} MB of free memory before the next area`);
      waitedForRoom = true;
      await new Promise((r) => setTimeout(r, 1000));
    }
    running += 1;
    try {
      await runOne(name);
    } finally {
      running -= 1;
    }
  };
  // On a small machine one at a time; with cores to spare, beside each other only.
  if (cores >= 8) await Promise.all(alone.map(startWhenRoom));
  else for (const name of alone) await startWhenRoom(name);
  await Promise.all(
    Array.from({ length: workers }, async () => {
      while (queue.length) await startWhenRoom(queue.shift());
    }),
  );
}
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
