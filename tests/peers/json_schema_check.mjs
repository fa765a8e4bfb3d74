// Peer of the contract check: ajv (draft 7, with the date and time formats) says for each
// instance whether it is valid.
// Reads {"schema", "instances": [...]} on standard input, writes [true|false, ...].
import Ajv from 'ajv';
import addFormats from 'ajv-formats';

let input = '';
for await (const chunk of process.stdin) input += chunk;
const { schema, instances } = JSON.parse(input);
const ajv = new Ajv({ strict: false, allErrors: true });
addFormats(ajv, ['date', 'time', 'date-time']);
const validate = ajv.compile(schema);
process.stdout.write(JSON.stringify(instances.map((instance) => validate(instance))));
