import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

// The page's import boundaries, as its lint applies them to planted files:
// the generated API files import nothing written by hand, and lib/ stays below api/.
const eslint = new ESLint({ cwd: new URL('../..', import.meta.url).pathname });

async function refusals(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages.filter((m) => m.ruleId === 'no-restricted-imports').map((m) => m.message);
}

// The first lint loads the whole configuration with its parsers: seconds on a
// loaded machine, which a test's default 5 s does not always cover.
describe('the import boundaries of the API types', { timeout: 60_000 }, () => {
  it.each([
    ['src/api/records.ts', "import type { ComplianceScope } from './types';\nexport type X = ComplianceScope;\n"],
    ['src/api/answers.ts', "import type { Id } from './types';\nexport type X = Id;\n"],
    ['src/api/vocabulary.ts', "import { feedback } from '../lib/feedback';\nexport const X = feedback;\n"],
    ['src/lib/providers.ts', "import type { ApiProvider } from '../api/types';\nexport type X = ApiProvider;\n"],
    ['src/lib/format.ts', "import { TRANSITIONS } from '../api/vocabulary';\nexport const X = TRANSITIONS;\n"],
  ])('%s may not import %j', async (file, code) => {
    expect(await refusals(file, code)).toHaveLength(1);
  });

  it.each([
    ['src/api/answers.ts', "import type { Product } from './records';\nexport type X = Product;\n"],
    ['src/api/types.ts', "import type { Product } from './records';\nexport type X = Product;\n"],
    ['src/api/errors.ts', "import { feedback } from '../lib/feedback';\nexport const X = feedback;\n"],
  ])('%s may import %j', async (file, code) => {
    expect(await refusals(file, code)).toEqual([]);
  });
});
