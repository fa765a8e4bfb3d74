import { describe, expect, it } from 'vitest';
import type { HttpMethod, RestParam, RestService } from './records';
import table from '../../../tests/cases/rest_url.json';
import placements from '../../../tests/cases/rest_placement.json';
import { restRequest, sampleProject } from './fixtures.test-util';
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

// The shared table's outline of services (see its "about"): ids left out, absent lists and texts empty.
type Row = (string | boolean)[];
interface RequestOutline { name: string; endpoint?: string; params?: Row[]; mediaType?: string }
interface MethodOutline { name: string; method: string; params?: Row[]; requests?: RequestOutline[] }
interface ResourceOutline { name: string; path: string; params?: Row[]; methods?: MethodOutline[] }
interface ServiceOutline { name: string; endpoints?: string[]; resources?: ResourceOutline[] }
interface PlacementCase { why: string; services: ServiceOutline[]; address: { endpoint: string; path: string; params: Row[] }; methods: string[]; placed: ServiceOutline[] }

const rows = (list: readonly RestParam[]): Row[] => list.map((q) => (q.disabled ? [q.name, q.value, q.style, true] : [q.name, q.value, q.style]));
const servicesOf = (outline: ServiceOutline[]): RestService[] =>
  outline.map((s, i) => ({
    id: `s${i}`,
    name: s.name,
    endpoints: [...(s.endpoints ?? [])],
    resources: (s.resources ?? []).map((r, j) => ({
      id: `r${i}.${j}`,
      name: r.name,
      path: r.path,
      params: (r.params ?? []).map(fromRow),
      methods: (r.methods ?? []).map((m, k) => ({
        id: `m${i}.${j}.${k}`,
        name: m.name,
        method: m.method as HttpMethod,
        params: (m.params ?? []).map(fromRow),
        requests: (m.requests ?? []).map((q, l) => ({
          ...restRequest(`q${i}.${j}.${k}.${l}`, q.name),
          endpoint: q.endpoint ?? '',
          params: (q.params ?? []).map(fromRow),
          mediaType: q.mediaType ?? '',
        })),
      })),
    })),
  }));
const outlineOf = (services: readonly RestService[]) =>
  services.map((s) => ({
    name: s.name,
    endpoints: s.endpoints,
    resources: s.resources.map((r) => ({
      name: r.name,
      path: r.path,
      params: rows(r.params),
      methods: r.methods.map((m) => ({
        name: m.name,
        method: m.method,
        params: rows(m.params),
        requests: m.requests.map((q) => ({ name: q.name, endpoint: q.endpoint, params: rows(q.params), mediaType: q.mediaType })),
      })),
    })),
  }));

describe('adding a request from an address', () => {
  it.each(placements.cases.placements as unknown as PlacementCase[])('$why', ({ services, address, methods, placed }) => {
    const project = sampleProject();
    project.restServices = servicesOf(services);
    const parsed = { endpoint: address.endpoint, path: address.path, params: address.params.map(fromRow) };
    const added = methods.map((method) => addRestFromAddress(project, parsed, method as HttpMethod));
    expect(outlineOf(project.restServices)).toEqual(outlineOf(servicesOf(placed)));
    // What it returns is what it placed, one new request each time.
    for (const a of added) {
      expect(project.restServices).toContain(a.service);
      expect(a.service.resources).toContain(a.resource);
      expect(a.resource.methods).toContain(a.method);
      expect(a.method.requests).toContain(a.request);
    }
    expect(new Set(added.map((a) => a.request.id)).size).toBe(methods.length);
  });
});
