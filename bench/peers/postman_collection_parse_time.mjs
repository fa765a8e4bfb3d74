// Best time in milliseconds of `runs` reads of a Postman collection file into the
// postman-collection library's Collection (newman's own first step), the text read each time.
import { readFileSync } from 'node:fs';
import sdk from 'postman-collection';

const [file, runs = '3'] = process.argv.slice(2);
let best = Infinity;
let items = 0;
for (let run = 0; run < Number(runs); run++) {
  const started = process.hrtime.bigint();
  const collection = new sdk.Collection(JSON.parse(readFileSync(file, 'utf8')));
  items = 0;
  collection.forEachItem(() => items++);
  best = Math.min(best, Number(process.hrtime.bigint() - started) / 1e6);
}
console.log(best.toFixed(1), items);
