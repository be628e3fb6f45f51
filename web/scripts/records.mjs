#!/usr/bin/env node
// Writes src/api/records.ts: the TypeScript shapes of the back end's argument
// records, read from the C++ headers (every struct that names itself with
// SCRIVANE_RECORD and lists its JSON fields through `visit`). Renaming a field
// on the C++ side changes the generated type, and every call that sends the
// old name stops compiling.
// And src/api/answers.ts: the shapes of what the back end answers, from its
// written records (SCRIVANE_STORED_RECORD and SCRIVANE_ANSWER_RECORD, which
// an argument record that answers carry names beside SCRIVANE_RECORD), so
// that the page reads the keys the writer puts.
// And src/api/vocabulary.ts: the constants the back end marks with
// SCRIVANE_PUBLISHED (the transition names, the content types), so that the
// page offers what the back end accepts from one list.
//
//   node scripts/records.mjs           write the files
//   node scripts/records.mjs --check   exit 1 when a file is not up to date
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
export const SOURCE_ROOT = join(web, '..', 'src');
export const OUTPUT = join(web, 'src', 'api', 'records.ts');
export const ANSWERS_OUTPUT = join(web, 'src', 'api', 'answers.ts');
export const VOCABULARY_OUTPUT = join(web, 'src', 'api', 'vocabulary.ts');

function headers(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return headers(p);
    return e.name.endsWith('.h') ? [p] : [];
  });
}

const stripComments = (text) => text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, '');

/** The body between the brace at `open` and its partner. */
function braced(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) return text.slice(open + 1, i);
  }
  throw new Error('unbalanced braces');
}

const snake = (name) => name.replace(/([a-z0-9])([A-Z])/g, '$1_$2').toLowerCase();

/** `enum class Name { A, B }` anywhere in the text: Name → ['a', 'b']. */
function enums(text) {
  const out = new Map();
  for (const m of text.matchAll(/enum class (\w+)\s*\{([^}]*)\}/g)) {
    out.set(m[1], m[2].split(',').map((s) => s.trim()).filter(Boolean).map(snake));
  }
  return out;
}

/** Field name → C++ type, from declarations such as `std::optional<std::string> a, b = x;`. */
function fieldTypes(body) {
  const types = new Map();
  const decls = body.slice(0, body.search(/template\s*<class V>/)).split(';');
  for (const raw of decls) {
    const d = raw.trim();
    if (!d || d.startsWith('SCRIVANE_') || d.startsWith('enum ') || d.startsWith('bool operator')) continue;
    // The type is the leading run of tokens with balanced angle brackets.
    let depth = 0;
    let end = 0;
    for (; end < d.length; end++) {
      const c = d[end];
      if (c === '<') depth++;
      else if (c === '>') depth--;
      else if (/\s/.test(c) && depth === 0) break;
    }
    const type = d.slice(0, end).replace(/\s+/g, '');
    for (const part of d.slice(end).split(',')) {
      const name = part.split('=')[0].replace(/\{.*$/, '').trim();
      if (/^\w+$/.test(name)) types.set(name, type);
    }
  }
  return types;
}

function tsType(cpp, known) {
  let m;
  if ((m = /^std::optional<(.+)>$/.exec(cpp))) return tsType(m[1], known);
  if ((m = /^std::vector<(.+)>$/.exec(cpp))) {
    const inner = tsType(m[1], known);
    return /[|\s]/.test(inner) ? `(${inner})[]` : `${inner}[]`;
  }
  if (cpp === 'std::string' || cpp === 'std::string_view') return 'string';
  if (cpp === 'bool') return 'boolean';
  if (/^(std::)?(u?int(8|16|32|64)_t|int|long|double|float|Count|Index|size_t)$/.test(cpp)) return 'number';
  if (cpp === 'JsonValue') return 'unknown';
  const name = cpp.replace(/^(\w+::)+/, '');
  if (known.enums.has(name)) return known.enums.get(name).map((v) => `'${v}'`).join(' | ');
  known.records.add(name);
  return known.rename?.get(name) ?? name;
}


/**
 * The tagged records (a struct whose first member is `enum class Kind` and
 * whose fields each say in their comment which kinds carry them, "required"
 * unless "(optional)") under `root`: Name → the TypeScript union.
 */
function taggedRecords(root, known) {
  const out = new Map();
  for (const file of headers(root)) {
    const raw = readFileSync(file, 'utf8');
    for (const m of raw.matchAll(/struct (\w+) \{\n\s*enum class Kind \{([^}]*)\};\n([\s\S]*?)\n\};/g)) {
      const kinds = m[2].split(',').map((k) => snake(k.trim())).filter(Boolean);
      let fault = null;
      const members = new Map(kinds.map((k) => [k, [`kind: '${k}'`]]));
      for (const line of m[3].split('\n')) {
        const f = /^\s*([\w:<>]+)\s+(\w+)(?:\s*=[^;]*)?;\s*\/\/\s*([^:]*)/.exec(line);
        if (!f) continue;
        const [, cpp, name, says] = f;
        for (const group of says.split(';')) {
          const optional = /\(optional\)/.test(group);
          for (const k of group.replace(/\((required|optional)\)/g, '').split(',').map((x) => x.trim()).filter(Boolean)) {
            if (!members.has(k)) {
              fault ??= new Error(`${relative(join(root, '..'), file)}: ${m[1]}.${name} names no kind ${k}`);
              continue;
            }
            const ts = tsType(cpp, known);
            members.get(k).push(optional ? `${name}?: ${ts} | null` : `${name}: ${ts}`);
          }
        }
      }
      out.set(m[1], fault ?? `export type ${m[1]} =\n${kinds.map((k) => `  | { ${members.get(k).join('; ')} }`).join('\n')};\n`);
    }
  }
  return out;
}

/** Every record of the headers under `root`, sorted by name, as TypeScript. */
export function generate(root = SOURCE_ROOT) {
  const found = new Map();
  const allEnums = new Map();
  const texts = headers(root).map((file) => ({ file, text: stripComments(readFileSync(file, 'utf8')) }));
  for (const { text } of texts) for (const [k, v] of enums(text)) allEnums.set(k, v);
  for (const { file, text } of texts) {
    for (const m of text.matchAll(/struct (\w+)\s*\{\s*SCRIVANE_RECORD\((\w+)\);/g)) {
      if (m[1] !== m[2]) throw new Error(`${file}: struct ${m[1]} names itself ${m[2]}`);
      const body = braced(text, m.index + m[0].indexOf('{'));
      const visit = /void visit\(V& v\)\s*\{/.exec(body);
      if (!visit) continue;
      const types = fieldTypes(body);
      const calls = [...braced(body, visit.index + visit[0].length - 1).matchAll(/v\.(req|opt|def)\("(\w+)",\s*(\w+)\)/g)];
      found.set(m[1], { file: relative(join(root, '..'), file), types, calls });
    }
  }
  if (found.size === 0) throw new Error(`no records under ${root}`);
  const referenced = new Set();
  const blocks = [...found.keys()].sort().map((name) => {
    const { file, types, calls } = found.get(name);
    const known = { enums: allEnums, records: referenced };
    const lines = calls.map(([, kind, key, field]) => {
      const cpp = types.get(field);
      if (!cpp) throw new Error(`${file}: ${name}.${field} has no declaration`);
      const ts = tsType(cpp, known);
      // opt: missing or null is "absent"; def: missing keeps the default, null is refused.
      if (kind === 'req') return `  ${key}: ${ts};`;
      if (kind === 'opt') return ts === 'unknown' ? `  ${key}?: unknown;` : `  ${key}?: ${ts} | null;`;
      return `  ${key}?: ${ts};`;
    });
    return `export interface ${name} {\n${lines.join('\n')}\n}\n`;
  });
  // The tagged records that the argument records hold are generated too: a
  // generated file imports nothing written by hand.
  const tagged = taggedRecords(root, { enums: allEnums, records: new Set() });
  const outside = [...referenced].filter((r) => !found.has(r) && !tagged.has(r)).sort();
  if (outside.length) throw new Error(`records hold types that no header gives: ${outside.join(', ')}`);
  const used = [...referenced].filter((r) => tagged.has(r)).sort().map((r) => {
    const ts = tagged.get(r);
    if (ts instanceof Error) throw ts;
    return ts;
  });
  const head = [
    '// Generated by scripts/records.mjs from the back end\'s record headers; do not edit.',
    '// Run `npm run records` after a record changes.',
    '',
  ];
  return head.join('\n') + '\n' + [...blocks, ...used].join('\n');
}

// A written field: its verb, its key and the member (or constant) it names.
const WRITTEN = /v\.(field|json_list|computed|omit_absent|or_default|omit_if|omit_empty|fixed|raw_json|req|opt|def)\("(\w+)",\s*([\w:]+)/g;

/** The TypeScript member of one written field. */
function answerMember(verb, key, cpp, known, constant) {
  if (verb === 'fixed') {
    const type = /^(true|false)$/.test(constant.name) ? 'boolean' : constant.isList ? 'string[]' : 'string';
    return `  ${key}: ${type};`;
  }
  if (verb === 'raw_json') return `  ${key}: unknown;`;
  const ts = tsType(cpp, known);
  const optional = /^std::optional<.+>$/.test(cpp);
  // Left out when absent or empty; every other member is always written,
  // an absent optional one as null.
  if (verb === 'omit_absent' || verb === 'omit_empty' || verb === 'omit_if' || verb === 'opt') return `  ${key}?: ${ts};`;
  if (optional) return ts === 'unknown' ? `  ${key}: unknown;` : `  ${key}: ${ts} | null;`;
  return `  ${key}: ${ts};`;
}

/** The answer records of the headers under `root`, sorted by name, as TypeScript. */
export function generateAnswers(root = SOURCE_ROOT) {
  const allEnums = new Map();
  const texts = headers(root).map((file) => ({ file, text: stripComments(readFileSync(file, 'utf8')) }));
  for (const { text } of texts) for (const [k, v] of enums(text)) allEnums.set(k, v);
  // Every struct with `visit`, by its C++ name; the written ones by the page's name.
  const structs = new Map();
  const written = new Map();
  const listConstants = new Set();
  for (const { file, text } of texts) {
    for (const m of text.matchAll(/constexpr std::string_view (\w+)\[\]/g)) listConstants.add(m[1]);
    const heads = /struct (\w+)\s*\{\s*SCRIVANE_(RECORD|STORED_RECORD|ANSWER_RECORD)\((\w+)[^)]*\);/g;
    for (const m of text.matchAll(heads)) {
      const body = braced(text, m.index + m[0].indexOf('{'));
      const visit = /void visit\(V& v\)\s*\{/.exec(body);
      if (!visit) continue;
      const calls = [...braced(body, visit.index + visit[0].length - 1).matchAll(WRITTEN)];
      const also = /SCRIVANE_ANSWER_RECORD\((\w+)\);/.exec(body);
      const name = m[2] === 'RECORD' && also ? also[1] : m[3];
      const rec = { file: relative(join(root, '..'), file), struct: m[1], name, types: fieldTypes(body), calls };
      if (m[2] === 'STORED_RECORD' && m[1] !== m[3]) throw new Error(`${rec.file}: struct ${m[1]} names itself ${m[3]}`);
      rec.answered = m[2] !== 'RECORD' || also !== null;
      rec.argument = m[2] === 'RECORD';
      if (structs.has(m[1]) && structs.get(m[1]).name !== rec.name) structs.set(m[1], null);  // two of that name
      else structs.set(m[1], rec);
      if (!rec.answered) continue;
      if (written.has(rec.name)) throw new Error(`${rec.file}: a second answer named ${rec.name}`);
      written.set(rec.name, rec);
    }
  }
  if (written.size === 0) throw new Error(`no answer records under ${root}`);
  const rename = new Map([...structs].filter(([, r]) => r).map(([k, r]) => [k, r.name]));
  // Records that answers nest are written whole too.
  const pending = [...written.values()];
  const blocks = new Map();
  // Nested records with writers of their own: the argument records' shapes,
  // or the page's own types.
  const outside = { records: new Set(), types: new Set() };
  while (pending.length) {
    const rec = pending.pop();
    if (blocks.has(rec.name)) continue;
    const referenced = new Set();
    const known = { enums: allEnums, records: referenced, rename };
    const lines = rec.calls.map(([, verb, key, member]) => {
      const cpp = rec.types.get(member);
      if (!cpp && verb !== 'fixed') throw new Error(`${rec.file}: ${rec.name}.${member} has no declaration`);
      const constant = { name: member, isList: listConstants.has(member.replace(/^(\w+::)+/, '')) };
      return answerMember(verb, key, cpp, known, constant);
    });
    blocks.set(rec.name, `export interface ${rec.name} {\n${lines.join('\n')}\n}\n`);
    for (const r of referenced) {
      if (structs.get(r) === null) throw new Error(`${rec.file}: ${rec.name} nests ${r}, which names two structs`);
      const nested = structs.get(r);
      if (nested?.answered) pending.push(nested);
      else (nested?.argument ? outside.records : outside.types).add(r);
    }
  }
  if (outside.types.size) throw new Error(`answers nest types that no header writes: ${[...outside.types].sort().join(', ')}`);
  const head = [
    '// Generated by scripts/records.mjs from the back end\'s written records; do not edit.',
    '// Run `npm run records` after a record changes.',
    ...(outside.records.size ? [`import type { ${[...outside.records].sort().join(', ')} } from './records';`] : []),
    '',
  ];
  return head.join('\n') + '\n' + [...blocks.keys()].sort().map((k) => blocks.get(k)).join('\n');
}

/** The texts and booleans of a C++ initializer, in order (plain string literals only). */
function literals(init) {
  return [...init.matchAll(/"((?:[^"\\]|\\.)*)"|\b(true|false)\b/g)].map((m) =>
    m[2] ? m[2] === 'true' : JSON.parse(`"${m[1]}"`),
  );
}

/** Each constant marked SCRIVANE_PUBLISHED(NAME) under `root`, as a TypeScript constant. */
export function generateVocabulary(root = SOURCE_ROOT) {
  const texts = headers(root).map((file) => ({ file, text: stripComments(readFileSync(file, 'utf8')) }));
  // The flat records of texts and booleans that a published list may hold: their field names in order.
  const fields = new Map();
  for (const { text } of texts)
    for (const m of text.matchAll(/struct (\w+)\s*\{((?:\s*(?:std::string_view|bool) [\w\s,]+;)+)\s*\};/g))
      fields.set(
        m[1],
        [...m[2].matchAll(/(?:std::string_view|bool) ([\w\s,]+);/g)].flatMap((d) => d[1].split(',').map((f) => f.trim())),
      );
  const out = new Map();
  const marked = /SCRIVANE_PUBLISHED\((\w+)\)\s*inline constexpr ([\w:]+) \w+(\[\])?\s*=\s*([^;]*);/g;
  for (const { file, text } of texts) {
    for (const m of text.matchAll(marked)) {
      const [, name, type, list, init] = m;
      const where = relative(join(root, '..'), file);
      if (out.has(name)) throw new Error(`${where}: a second published ${name}`);
      const values = literals(init);
      const q = (v) => (typeof v === 'boolean' ? String(v) : `'${v.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`);
      let body;
      if (!list && /^(double|int|std::int64_t)$/.test(type)) {
        // A published number: its literal as written.
        if (!/^-?\d+(\.\d+)?$/.test(init.trim())) throw new Error(`${where}: ${name} is not one number`);
        body = init.trim();
      } else if (!list) {
        if (values.length !== 1) throw new Error(`${where}: ${name} is not one text`);
        body = q(values[0]);
      } else if (type === 'std::string_view') {
        body = `[${values.map(q).join(', ')}]`;
      } else {
        const names = fields.get(type.replace(/^(\w+::)+/, ''));
        if (!names) throw new Error(`${where}: ${name} holds ${type}, no flat record of texts`);
        if (values.length % names.length) throw new Error(`${where}: ${name} has a record with a missing text`);
        const rows = [];
        for (let i = 0; i < values.length; i += names.length)
          rows.push(`  { ${names.map((f, k) => `${f}: ${q(values[i + k])}`).join(', ')} },`);
        body = `[\n${rows.join('\n')}\n]`;
      }
      out.set(name, `export const ${name} = ${body} as const;\n`);
    }
  }
  if (out.size === 0) throw new Error(`no published constants under ${root}`);
  const head = [
    "// Generated by scripts/records.mjs from the back end's published constants; do not edit.",
    '// Run `npm run records` after one changes.',
    '',
  ];
  return head.join('\n') + '\n' + [...out.keys()].sort().map((k) => out.get(k)).join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  for (const [file, text] of [
    [OUTPUT, generate()],
    [ANSWERS_OUTPUT, generateAnswers()],
    [VOCABULARY_OUTPUT, generateVocabulary()],
  ]) {
    const name = relative(web, file);
    if (process.argv.includes('--check')) {
      if (!existsSync(file) || readFileSync(file, 'utf8') !== text) {
        console.error(`${name} is out of date: run \`npm run records\``);
        process.exit(1);
      }
    } else if (!existsSync(file) || readFileSync(file, 'utf8') !== text) {
      // Only when it changed: the page's tests may be reading it meanwhile.
      writeFileSync(file, text);
    }
  }
}
