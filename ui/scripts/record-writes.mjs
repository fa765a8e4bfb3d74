// Lists the lines in ui/src/views that write to a member (x.y = …, x[i] = …, push/splice/…,
// delete x.y) outside an edit(…)/editX(…) call: a review aid for "views change records only
// through the workspace's edit". Writes to the DOM and to view state show up too; read the list
// by eye. Usage: node scripts/record-writes.mjs [folder]
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const root = process.argv[2] ?? new URL('../src/views', import.meta.url).pathname;
const write = /([\w\])!]\.[A-Za-z_$][\w$]*|\])\s*(=|\+=|-=|\?\?=|\|\|=|&&=)(?![=>])|\.(push|splice|pop|shift|unshift|sort|reverse|fill)\(|\bdelete\s+[\w.[\]!]+/g;

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return files(path);
    return /\.(svelte|ts)$/.test(name) && !/\.test\.ts$/.test(name) ? [path] : [];
  });
}

// Marks the text inside each edit…( … ) call, by paren depth.
function editRanges(text) {
  const inside = new Uint8Array(text.length);
  for (const m of text.matchAll(/\bedit\w*\(/g)) {
    let depth = 0;
    for (let i = m.index + m[0].length - 1; i < text.length; i++) {
      if (text[i] === '(') depth++;
      // A curried call (`editAt(i)(change)`) runs its second argument list as the edit.
      else if (text[i] === ')' && --depth === 0 && text[i + 1] !== '(') {
        inside.fill(1, m.index, i);
        break;
      }
    }
  }
  return inside;
}

for (const file of files(root)) {
  let text = readFileSync(file, 'utf8');
  if (file.endsWith('.svelte')) text = text.replace(/<style[\s\S]*?<\/style>/g, (m) => m.replace(/[^\n]/g, ' '));
  const lines = text.split('\n');
  const inside = editRanges(text);
  for (const m of text.matchAll(write)) {
    if (inside[m.index]) continue;
    const line = text.slice(0, m.index).split('\n').length;
    const source = lines[line - 1].trim();
    // A declaration with a typed initializer (`const x: T[] = …`) writes nothing.
    if (m[2] === '=' && /^(export\s+)?(const|let|var)\s/.test(source) && !/\.\w+\s*=/.test(source.split('=')[0].replace(/^(export\s+)?(const|let|var)\s+/, ''))) continue;
    console.log(`${file.slice(root.length + 1)}:${line}: ${source}`);
  }
}
