// Prints swagger-parser's best time (ms) to dereference a file, measured inside node so that the
// start of node itself does not count. Usage: node openapi_dereference_time.mjs FILE [RUNS]
import SwaggerParser from '@apidevtools/swagger-parser';

const [file, runs = '3'] = process.argv.slice(2);
let best = Infinity;
for (let i = 0; i < Number(runs); i++) {
  const start = performance.now();
  await SwaggerParser.dereference(file);
  best = Math.min(best, performance.now() - start);
}
process.stdout.write(`${best}\n`);
