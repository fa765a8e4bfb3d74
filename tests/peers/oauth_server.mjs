// A real OAuth 2.0 authorization server for tests (npm oauth2-mock-server) on 127.0.0.1 and a
// port the system picks, written to --port-file once it listens. It takes one client and one
// user (it accepts any by itself) and answers invalid_client / invalid_grant otherwise, and
// lists the token requests it saw at GET /test/requests. Each token carries its own `jti`. Ends on SIGTERM or when stdin closes.
import { randomUUID } from 'node:crypto';
import { writeFileSync, renameSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { OAuth2Server } from 'oauth2-mock-server';

const { values } = parseArgs({
  options: {
    'port-file': { type: 'string' },
    client: { type: 'string', default: 'velmora-test' },
    secret: { type: 'string', default: 's3cret' },
    user: { type: 'string', default: 'anna' },
    password: { type: 'string', default: 'pw' },
    ttl: { type: 'string', default: '3600' },
  },
});

const server = new OAuth2Server();
await server.issuer.keys.generate('RS256');
// Every token its own id, as real servers issue them: two fetches in one second differ.
server.issuer.on('beforeSigning', (token) => {
  token.payload.jti = randomUUID();
});
const seen = [];

function clientOf(req) {
  const header = req.headers.authorization ?? '';
  if (header.startsWith('Basic ')) {
    const [id, secret] = Buffer.from(header.slice(6), 'base64').toString('utf8').split(':');
    return { via: 'basic', id: decodeURIComponent(id ?? ''), secret: decodeURIComponent(secret ?? '') };
  }
  return { via: 'body', id: req.body.client_id ?? '', secret: req.body.client_secret ?? '' };
}

server.service.on('beforeResponse', (response, req) => {
  const client = clientOf(req);
  const { client_secret: _secret, password: _password, ...body } = req.body;
  seen.push({ clientAuth: client.via, clientId: client.id, body });
  const refuse = (error, description) => {
    response.statusCode = 400;
    response.body = { error, error_description: description };
  };
  if (client.id !== values.client || client.secret !== values.secret) {
    response.statusCode = 401;
    response.body = { error: 'invalid_client', error_description: 'Client authentication failed' };
  } else if (req.body.grant_type === 'password' && (req.body.username !== values.user || req.body.password !== values.password)) {
    refuse('invalid_grant', 'Wrong user name or password');
  } else {
    response.body.expires_in = Number(values.ttl);
  }
});

server.service.addRoute('GET', '/test/requests', (_req, res) => {
  res.setHeader('Content-Type', 'application/json');
  res.end(JSON.stringify(seen));
});

await server.start(0, '127.0.0.1');
const port = new URL(server.issuer.url).port;
writeFileSync(values['port-file'] + '.tmp', port);
renameSync(values['port-file'] + '.tmp', values['port-file']);

const stop = async () => {
  await server.stop();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.stdin.on('end', stop);
process.stdin.resume();
