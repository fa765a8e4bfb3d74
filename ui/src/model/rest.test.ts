import { describe, expect, it } from 'vitest';
import type { RestParam } from './records';
import table from '../../../tests/cases/rest_url.json';
import { sampleProject } from './fixtures.test-util';
import { addRestFromAddress, buildRestUrl, cleanAddress, duplicateRestRequest, isCurlCommand, missingPathParams, pathParameterNames, previewUrl, sendsBody, suggestions } from './rest';

// Rows of the table shared with the engine's tests: [name, value, style] or [..., true] when disabled.
const fromRow = (row: (string | boolean)[]): RestParam => p(String(row[0]), String(row[1]), row[2] as RestParam['style'], row[3] === true);
const p = (name: string, value: string, style: RestParam['style'], disabled?: boolean): RestParam => ({ name, value, style, ...(disabled ? { disabled } : {}) });

describe('REST URL preview', () => {
  it.each(table.cases.urls)('$why', ({ endpoint, path, params, url }) => {
    expect(buildRestUrl(endpoint, path, params.map(fromRow))).toBe(url);
  });

  it('the preview shows … for an empty endpoint and leaves out empty template values', () => {
    expect(previewUrl(' ', '/o/{id}', [p('id', '', 'template'), p('q', '', 'query')])).toBe('…/o/{id}?q=');
  });
});

describe('path parameters and bodies', () => {
  it('finds the names between braces and which have no template parameter', () => {
    for (const { path, names } of table.cases.pathParameters) expect(pathParameterNames(path)).toEqual(names);
    expect(missingPathParams('/a/{id}/{x}/{id}', [p('id', '', 'template'), p('x', '', 'query')])).toEqual(['x']);
    expect(missingPathParams('/a/{id}/{x}', [p('x', '', 'query')], true)).toEqual(['id']);
  });

  it.each(table.cases.sendsBody)('$method with body $body sends a body: $sends', ({ method, body, sends }) => {
    expect(sendsBody(method, body)).toBe(sends);
  });
});

describe('the new request dialog entry', () => {
  it.each([
    ['curl http://a', true],
    ['  CURL.EXE\t-X GET http://a', true],
    ['curl', false],
    ['curly http://a', false],
    ['http://a/curl x', false],
    ["# it's from the docs\n\n  # more\ncurl http://a", true],
    ['# curl http://a', false],
  ])('%j is a cURL command: %s', (text, expected) => {
    expect(isCurlCommand(text)).toBe(expected);
  });

  it.each([
    ['"https://api.example.com/x".', 'https://api.example.com/x', '".'],
    ['<https://a/b>', 'https://a/b', '>'],
    ['„https://a/b?x=1“', 'https://a/b?x=1', '“'],
    ['»https://a«', 'https://a', '«'],
    ['https://a/b?', 'https://a/b', '?'],
    ['  https://a/b  ', 'https://a/b', ''],
  ])('cleans %j', (text, address, removed) => {
    expect(cleanAddress(text)).toEqual({ address, removed });
  });
});

describe('suggestion lists', () => {
  it('offers unique entries, prefix matches first, without the typed text itself', () => {
    const entries = ['X-Request-ID', 'Accept', 'Content-Type', 'Accept', '', 'accept-language', 'Content-Encoding'];
    expect(suggestions(entries, 'acc')).toEqual(['Accept', 'accept-language']);
    expect(suggestions(entries, 'content-')).toEqual(['Content-Type', 'Content-Encoding']);
    expect(suggestions(entries, 'Accept')).toEqual(['accept-language']);
    expect(suggestions(entries, 'id')).toEqual(['X-Request-ID']);
    expect(suggestions(entries, '', 1)).toEqual([]);
  });
});

describe('duplicating a REST request', () => {
  const resource = () => ({
    id: 'res',
    name: 'r',
    path: '/r',
    params: [],
    methods: [
      {
        id: 'm1',
        name: 'GET',
        method: 'GET' as const,
        params: [],
        requests: [
          { id: 'a', name: 'A', endpoint: 'http://h', params: [p('q', '1', 'query')], headers: [], mediaType: '', body: '', timeoutMs: 1, auth: { type: 'basic' as const } },
          { id: 'b', name: 'A copy', endpoint: '', params: [], headers: [], mediaType: '', body: '', timeoutMs: 1 },
        ],
      },
    ],
  });

  it('puts a copy right after the original in the same method, with a unique name and its own records', () => {
    const r = resource();
    const method = r.methods[0]!;
    const copy = duplicateRestRequest(r, method, method.requests[0]!, 'GET', 'A copy');
    expect(method.requests.map((x) => x.name)).toEqual(['A', 'A copy 2', 'A copy']);
    expect(copy.id).not.toBe('a');
    copy.params[0]!.value = 'changed';
    expect(method.requests[0]!.params[0]!.value).toBe('1');
    expect(copy.auth).toEqual({ type: 'basic' });
  });

  it('goes to the end of another method, created when missing; a blank name keeps the original name', () => {
    const r = resource();
    const copy = duplicateRestRequest(r, r.methods[0]!, r.methods[0]!.requests[0]!, 'POST', '  ');
    expect(r.methods.map((m) => m.method)).toEqual(['GET', 'POST']);
    expect(r.methods[1]!.requests).toEqual([copy]);
    expect(copy.name).toBe('A');
  });
});

describe('adding a request from an address', () => {
  it('reuses a service whose endpoint differs only by trailing slashes and replaces default values of the same name and style', () => {
    const project = sampleProject();
    project.restServices[0]!.endpoints = ['http://api/'];
    const added = addRestFromAddress(project, { endpoint: 'http://api', path: '/pets', params: [p('limit', '5', 'query'), p('limit', '7', 'header')] }, 'GET');
    expect(project.restServices).toHaveLength(1);
    expect(added.resource.id).toBe('res1');
    expect(added.method.id).toBe('m1');
    expect(added.request.name).toBe('Request 2');
    expect(added.request.endpoint).toBe('http://api');
    expect(added.request.params).toEqual([p('limit', '5', 'query'), p('limit', '7', 'header')]);
    // The resource's default stays as it was.
    expect(project.restServices[0]!.resources[0]!.params).toEqual([p('limit', '10', 'query')]);
  });

  it('keeps a repeated query key as a second parameter', () => {
    const project = sampleProject();
    const added = addRestFromAddress(project, { endpoint: 'http://new', path: '/s', params: [p('key', 'one', 'query'), p('key', 'two', 'query')] }, 'GET');
    expect(added.request.params).toEqual([p('key', 'one', 'query'), p('key', 'two', 'query')]);
  });

  it('makes a service named after the endpoint without its scheme and a resource named "/" for an empty path', () => {
    const project = sampleProject();
    const added = addRestFromAddress(project, { endpoint: 'https://shop.example:8443', path: '', params: [] }, 'DELETE');
    expect(added.service).toMatchObject({ name: 'shop.example:8443', endpoints: ['https://shop.example:8443'] });
    expect(added.resource).toMatchObject({ name: '/', path: '' });
    expect(added.method).toMatchObject({ name: 'DELETE', method: 'DELETE' });
    expect(added.request).toMatchObject({ name: 'Request 1', mediaType: '' });
  });
});
