// Lint of the page: TypeScript's recommended rules, the rules of hooks, no
// unused code, and the import boundaries of web/README.md.
import { readdirSync } from 'node:fs';
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const FEATURES = readdirSync(new URL('./src/features', import.meta.url), { withFileTypes: true })
  .filter((e) => e.isDirectory())
  .map((e) => e.name);
const SHARED = ['api', 'components', 'hooks', 'lib', 'slots', 'store', 'test'];

const up = '^(\\.\\./)+';
// Written by scripts/records.mjs from the back end's headers.
const GENERATED = ['records', 'answers', 'vocabulary'];
const SHARED_KNOWS_NO_AREA = {
  regex: `${up}(features|pages|shell)(/|$)`,
  message: 'Shared code imports no feature, page or shell module.',
};
const restrict = (patterns) => ({ 'no-restricted-imports': ['error', { patterns }] });

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
      '@typescript-eslint/no-unused-expressions': 'error',
      '@typescript-eslint/consistent-type-imports': ['error', { fixStyle: 'inline-type-imports' }],
    },
  },
  // Shared folders serve every area and know none.
  {
    files: SHARED.map((d) => `src/${d}/**`),
    rules: restrict([SHARED_KNOWS_NO_AREA]),
  },
  // The helpers sit below the back end's API: api/ may use lib/, never the other way round.
  {
    files: ['src/lib/**'],
    rules: restrict([
      SHARED_KNOWS_NO_AREA,
      { regex: `${up}api(/|$)`, message: 'lib/ sits below api/: a helper that needs the API types belongs in api/.' },
    ]),
  },
  // The generated API files are the bottom of the page: they import nothing written by hand.
  {
    files: GENERATED.map((f) => `src/api/${f}.ts`),
    rules: restrict([
      {
        regex: `^(?!\\./(${GENERATED.join('|')})$)`,
        message: 'A generated file imports only the other generated files: give the type a header on the back end.',
      },
    ]),
  },
  // An area reaches others only through shared stores and slots.
  ...FEATURES.map((name) => ({
    files: [`src/features/${name}/**`],
    rules: restrict([
      {
        regex: `${up}(features/)?(${FEATURES.filter((f) => f !== name).join('|')})(/|$)`,
        message: 'Features do not import each other: share through store/ or a slot in slots/.',
      },
      { regex: `${up}(pages|shell)(/|$)`, message: 'Features do not import pages or the shell.' },
    ]),
  })),
  // Pages and the shell compose areas through what each area's index offers.
  {
    files: ['src/pages/**', 'src/shell/**'],
    rules: restrict([
      { regex: `${up}features/[^/]+/.`, message: "Import an area through its index (features/<area>), not its files." },
    ]),
  },
  {
    files: ['scripts/**/*.mjs', '*.js'],
    languageOptions: { globals: globals.node },
  },
  // Browser steps: Node code with callbacks that run in the page.
  {
    files: ['e2e/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
