// Prints what swagger-parser makes of an OpenAPI/Swagger file, in the shape the import test
// compares: every operation with its effective path, query and header parameters.
// Usage: node openapi_summary.mjs FILE
import SwaggerParser from '@apidevtools/swagger-parser';

const methods = ['get', 'post', 'put', 'patch', 'delete', 'head', 'options'];
const kept = new Set(['path', 'query', 'header']);

const api = await SwaggerParser.dereference(process.argv[2]);
const operations = [];
for (const [path, item] of Object.entries(api.paths ?? {})) {
  for (const method of methods) {
    const operation = item?.[method];
    if (!operation || typeof operation !== 'object') continue;
    const own = operation.parameters ?? [];
    const inherited = (item.parameters ?? []).filter(
      (p) => !own.some((o) => o.name === p.name && o.in === p.in),
    );
    const params = [...inherited, ...own]
      .filter((p) => typeof p?.name === 'string' && kept.has(p.in))
      .map((p) => ({ name: p.name, in: p.in }));
    operations.push({ path, method: method.toUpperCase(), params });
  }
}
process.stdout.write(JSON.stringify(operations) + '\n');
