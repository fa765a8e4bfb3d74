// Calls one operation of a WSDL with the npm `soap` client at a given endpoint and prints what
// the client parsed from the answer as JSON. Exit 1 with the client's error when it fails.
// Usage: node soap_client.mjs WSDL_FILE ENDPOINT OPERATION [ARGS_JSON]
import soap from 'soap';

const [wsdl, endpoint, operation, args = '{}'] = process.argv.slice(2);
try {
  const client = await soap.createClientAsync(wsdl, { endpoint });
  const [result] = await client[`${operation}Async`](JSON.parse(args), { timeout: 10000 });
  process.stdout.write(JSON.stringify(result));
} catch (error) {
  process.stderr.write(String(error?.message ?? error));
  process.exit(1);
}
