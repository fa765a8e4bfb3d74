// Peer of the contract check: ajv (draft 7) says for each instance whether it is valid.
// Reads {"schema", "instances": [...]} on standard input, writes [true|false, ...].
import Ajv from 'ajv';

let input = '';
for await (const chunk of process.stdin) input += chunk;
const { schema, instances } = JSON.parse(input);
const validate = new Ajv({ strict: false, allErrors: true }).compile(schema);
process.stdout.write(JSON.stringify(instances.map((instance) => validate(instance))));
