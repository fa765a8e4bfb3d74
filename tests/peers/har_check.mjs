// Checks HAR files against the HAR 1.2 schema with har-validator; prints "valid" or the errors.
import { readFileSync } from 'node:fs';
import validate from 'har-validator';

let failed = false;
for (const file of process.argv.slice(2)) {
  try {
    await validate.har(JSON.parse(readFileSync(file, 'utf8')));
  } catch (error) {
    failed = true;
    console.log(`${file}: ${JSON.stringify(error.errors ?? error.message)}`);
  }
}
console.log(failed ? 'invalid' : 'valid');
process.exit(failed ? 1 : 0);
