// Writes the page's types of the engine's commands, src/bridge/engineApi.ts, from their one
// description, src/api/engine-api.json (the grammar is in its $comment). Run by `npm run api`
// and before every build; the file is kept in git so a fresh checkout type-checks at once, and
// a test fails while it lags behind the description.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, posix } from 'node:path';
import { fileURLToPath } from 'node:url';

const primitives = { text: 'string', boolean: 'boolean', integer: 'number', number: 'number', null: 'null', any: 'unknown' };

// One type of the grammar as TypeScript; `known` holds the names under `types`.
function typeText(type, known) {
  if (typeof type === 'string') {
    if (type.endsWith('[]')) return `${grouped(typeText(type.slice(0, -2), known))}[]`;
    if (type in primitives) return primitives[type];
    if (known.has(type)) return type;
    throw new Error(`unknown type ${type}`);
  }
  if (type.enum) return type.enum.map((value) => (typeof value === 'string' ? `'${value}'` : String(value))).join(' | ');
  if (type.list) return `${grouped(typeText(type.list, known))}[]`;
  if (type.map) return `Record<string, ${typeText(type.map, known)}>`;
  if (type.tuple) return `[${type.tuple.map((item) => typeText(item, known)).join(', ')}]`;
  if (type.oneOf) return type.oneOf.map((item) => typeText(item, known)).join(' | ');
  if (type.fields) return fieldsText(type.fields, known, '');
  throw new Error(`unknown type ${JSON.stringify(type)}`);
}

const grouped = (text) => (text.includes(' | ') ? `(${text})` : text);

// Optional arguments may also be null (the engine reads null as absent); optional fields are left out.
function fieldsText(fields, known, optionalSuffix) {
  if (Object.keys(fields).length === 0) return 'Record<string, never>';
  return `{ ${members(fields, known, optionalSuffix).join('; ')} }`;
}

const members = (fields, known, optionalSuffix) =>
  Object.entries(fields).map(([name, type]) => `${name}: ${typeText(type, known)}${name.endsWith('?') ? optionalSuffix : ''}`);

function argsText(args, known) {
  const forms = Array.isArray(args) ? args : [args];
  return forms.map((form) => fieldsText(form, known, ' | null')).join(' | ');
}

function importsText(types) {
  const byModule = new Map();
  for (const [name, type] of Object.entries(types)) {
    if (!type.from) continue;
    byModule.set(type.from, [...(byModule.get(type.from) ?? []), name]);
  }
  return [...byModule.entries()]
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([from, names]) => {
      // Module paths are below ui/src; the output lives in ui/src/bridge.
      const path = posix.relative('bridge', from);
      return `import type { ${names.sort().join(', ')} } from '${path.startsWith('.') ? path : `./${path}`}';`;
    })
    .join('\n');
}

// An interface member per field, each with its note (`notes`) as a doc comment.
function interfaceText(name, type, known) {
  const notes = type.notes ?? {};
  const lines = members(type.fields, known, '');
  const body = Object.keys(type.fields)
    .map((key, index) => {
      const note = notes[key.replace(/\?$/, '')];
      return `${note ? `  /** ${note} */\n` : ''}  ${lines[index]};\n`;
    })
    .join('');
  return `export interface ${name}${type.extends ? ` extends ${typeText(type.extends, known)}` : ''} {\n${body}}`;
}

function declarationText(name, type, known) {
  if (type.fields && Object.keys(type.fields).length > 0) return interfaceText(name, type, known);
  if (type.oneOf) return `export type ${name} =\n${type.oneOf.map((item) => `  | ${typeText(item, known)}`).join('\n')};`;
  return `export type ${name} = ${typeText(type, known)};`;
}

function declarationsText(types, known) {
  return Object.entries(types)
    .filter(([, type]) => !type.from)
    .map(([name, type]) => `${type.about ? `// ${type.about}\n` : ''}${declarationText(name, type, known)}`)
    .join('\n\n');
}

function eventsText(events, known) {
  return Object.entries(events)
    .map(([name, payload]) => `  '${name}': ${typeText(payload, known)};`)
    .join('\n');
}

export function renderEngineApi(description) {
  const known = new Set(Object.keys(description.types));
  const commands = Object.entries(description.commands)
    .map(([name, command]) => `  ${name}: {\n    args: ${argsText(command.args, known)};\n    result: ${typeText(command.result, known)};\n  };`)
    .join('\n');
  const imports = importsText(description.types);
  return `// Generated from src/api/engine-api.json by ui/scripts/engine-api.mjs (\`npm run api\`): do not edit.

${imports ? `${imports}\n\n` : ''}${declarationsText(description.types, known)}

// Every command of the engine and the window: its named arguments and its result.
export interface EngineCommands {
${commands}
}

// Every event the engine and the window send to the page: its payload.
export interface EngineEvents {
${eventsText(description.events ?? {}, known)}
}

export type CommandName = keyof EngineCommands;
export type CommandArgs<C extends CommandName> = EngineCommands[C]['args'];
export type CommandResult<C extends CommandName> = EngineCommands[C]['result'];
export type EventName = keyof EngineEvents;
`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = dirname(fileURLToPath(import.meta.url));
  const descriptionFile = join(here, '../../src/api/engine-api.json');
  const outputFile = join(here, '../src/bridge/engineApi.ts');
  const text = renderEngineApi(JSON.parse(readFileSync(descriptionFile, 'utf8')));
  let old = '';
  try {
    old = readFileSync(outputFile, 'utf8');
  } catch {
    // not written yet
  }
  // Unchanged text leaves the file's time alone, so the build does not run again for it.
  if (old !== text) writeFileSync(outputFile, text);
}
