import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { generate, OUTPUT } from '../../scripts/records.mjs';

const root = mkdtempSync(join(tmpdir(), 'records-'));
afterAll(() => rmSync(root, { recursive: true, force: true }));

function headerTree(files: Record<string, string>): string {
  const dir = mkdtempSync(join(root, 'src-'));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(join(dir, name, '..'), { recursive: true });
    writeFileSync(join(dir, name), text);
  }
  return dir;
}

describe('the record generator', () => {
  it('maps required, optional and defaulted fields, enums, lists and nested records', () => {
    const dir = headerTree({
      'services/a/records.h': `
        enum class Mode { File, ProductOrGeneral };
        struct Item {
          SCRIVANE_RECORD(Item);
          std::string source;  // where it comes from
          std::string title;
          template <class V> void visit(V& v) { v.req("source", source); v.def("title", title); }
        };
        struct Batch {
          SCRIVANE_RECORD(Batch);
          std::optional<Mode> mode;
          std::int64_t project_id = 0, chapter_id = 0;
          std::vector<Item> items;
          std::optional<std::vector<std::string>> tags;
          std::optional<JsonValue> params;
          std::optional<Count> count;
          bool dry_run = false;
          template <class V> void visit(V& v) {
            v.opt("mode", mode); v.req("project_id", project_id); v.req("chapter_id", chapter_id);
            v.req("items", items); v.opt("tags", tags); v.opt("params", params);
            v.opt("count", count); v.def("dry_run", dry_run);
          }
        };`,
      // A record without `visit` is not an argument record.
      'services/b/other.h': 'struct Plain { SCRIVANE_RECORD(Plain); int x; };',
    });
    expect(generate(dir).split('\n\n').slice(1)).toEqual([
      [
        'export interface Batch {',
        "  mode?: 'file' | 'product_or_general' | null;",
        '  project_id: number;',
        '  chapter_id: number;',
        '  items: Item[];',
        '  tags?: string[] | null;',
        '  params?: unknown;',
        '  count?: number | null;',
        '  dry_run?: boolean;',
        '}',
      ].join('\n'),
      ['export interface Item {', '  source: string;', '  title?: string;', '}\n'].join('\n'),
    ]);
  });

  it('refuses a field that `visit` names but no declaration has', () => {
    const dir = headerTree({
      'r.h': 'struct R { SCRIVANE_RECORD(R); std::string a; template <class V> void visit(V& v) { v.req("b", b); } };',
    });
    expect(() => generate(dir)).toThrow('R.b has no declaration');
  });

  it('the committed records.ts is what the back end\'s headers give', () => {
    expect(readFileSync(OUTPUT, 'utf8')).toBe(generate());
  });
});
