#!/usr/bin/env node
// End-to-end test of the page against a real `scrivane --headless` in
// headless Chromium, one area at a time.
//
//   node web/e2e/run.mjs [path/to/scrivane] [area...]
//
// The program comes from the argument, else SCRIVANE_BIN, else
// build/bin/scrivane; the browser from CHROMIUM (default /usr/bin/chromium).
// Without areas every area runs. Each area gets its own program on a fresh
// data folder and a fresh browser profile; the program is stopped at the end
// of the area, also on failure. Screenshots go beside SCRIVANE_E2E_SCREENSHOT
// (default build/e2e/bookshelf.png).
import { dirname, resolve } from 'node:path';
import { aiSteps } from './ai.mjs';
import { deadEndSteps } from './deadEnds.mjs';
import { dubbingSteps } from './dubbing.mjs';
import { filmsSteps } from './films.mjs';
import { filmSettingsSteps } from './filmSettings.mjs';
import { abortRun, runArea } from './harness.mjs';
import { importExportSteps } from './importExport.mjs';
import { largeSteps } from './large.mjs';
import { layoutSteps } from './layout.mjs';
import { librarySteps } from './library.mjs';
import { outlineSteps } from './outline.mjs';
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
  outline: outlineSteps,
  wizard: wizardSteps,
  'dead-ends': deadEndSteps,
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
};

const args = process.argv.slice(2);
const programArg = args.find((a) => !(a in AREAS));
const unknown = args.filter((a) => a !== programArg && !(a in AREAS));
if (unknown.length) {
  console.log(`unknown areas: ${unknown.join(', ')} (areas: ${Object.keys(AREAS).join(', ')})`);
  process.exit(2);
}
const chosen = args.filter((a) => a in AREAS);
const program = resolve(programArg || process.env.SCRIVANE_BIN || 'build/bin/scrivane');
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
const screenshotDir = dirname(resolve(process.env.SCRIVANE_E2E_SCREENSHOT || 'build/e2e/bookshelf.png'));

// Stopped from outside: take the running program down too.
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.once(sig, () => {
    abortRun();
    process.exit(1);
  });
}

const results = [];
for (const name of chosen.length ? chosen : Object.keys(AREAS)) {
  await runArea({ name, steps: AREAS[name], program, browserPath, screenshotDir, results });
}

const passed = results.filter((r) => r.ok).length;
const failed = results.length - passed;
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
