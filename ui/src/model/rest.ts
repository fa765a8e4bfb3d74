// REST editing rules the views need while the user types: adding requests from an address or a
// cURL command, the URL preview, missing path parameters, the new-request dialog's input.
import type { CurlRestParts, RestAddress } from '../bridge/exchange';
import type { Language } from '../i18n/catalogue';
import { newHeader, newRestMethod, newRestRequest, plain } from './create';
import { copyName, newId, uniqueName } from './names';
import { httpMethods, type HttpMethod, type Project, type RestMethod, type RestParam, type RestRequest, type RestResource, type RestService } from './records';

export interface AddedRest {
  service: RestService;
  resource: RestResource;
  method: RestMethod;
  request: RestRequest;
}

const withoutTrailingSlashes = (text: string) => text.replace(/\/+$/, '');

export function sendsBody(method: string, body: string): boolean {
  if (method === 'POST' || method === 'PUT' || method === 'PATCH') return true;
  return method === 'DELETE' && body.trim() !== '';
}

export function pathParameterNames(path: string): string[] {
  return [...path.matchAll(/\{([^{}]+)\}/g)].map((m) => m[1]!);
}

const isActive = (p: RestParam) => !p.disabled && p.name.trim() !== '';

// The URL as sending builds it, from unexpanded values (the view's preview).
export function buildRestUrl(endpoint: string, path: string, params: readonly RestParam[]): string {
  const active = params.filter(isActive);
  let built = path;
  for (const p of active.filter((p) => p.style === 'template')) built = built.split(`{${p.name}}`).join(encodeURIComponent(p.value));
  for (const p of active.filter((p) => p.style === 'matrix')) built += `;${encodeURIComponent(p.name)}=${encodeURIComponent(p.value)}`;
  const base = withoutTrailingSlashes(endpoint.trim());
  let url = built === '' ? base : base + (built.startsWith('/') ? '' : '/') + built;
  const query = active.filter((p) => p.style === 'query').map((p) => `${encodeURIComponent(p.name)}=${encodeURIComponent(p.value)}`);
  if (query.length > 0) url += (url.includes('?') ? '&' : '?') + query.join('&');
  return url;
}

// The preview leaves out template parameters that have no value yet.
export function previewUrl(endpoint: string, path: string, params: readonly RestParam[]): string {
  const shown = params.filter((p) => !(p.style === 'template' && p.value === ''));
  return buildRestUrl(endpoint.trim() === '' ? '…' : endpoint, path, shown);
}

// Path names without a template parameter of that name among `params` (any style when `anyStyle`).
export function missingPathParams(path: string, params: readonly RestParam[], anyStyle = false): string[] {
  const have = new Set(params.filter((p) => anyStyle || p.style === 'template').map((p) => p.name));
  return [...new Set(pathParameterNames(path))].filter((name) => !have.has(name));
}

export const activeParamCount = (params: readonly RestParam[]) => params.filter(isActive).length;

// A new request below a method: the method is found by its HTTP method or created.
function methodFor(resource: RestResource, method: HttpMethod): RestMethod {
  let found = resource.methods.find((m) => m.method === method);
  if (!found) {
    resource.methods.push(newRestMethod(method));
    found = resource.methods[resource.methods.length - 1]!;
  }
  return found;
}

// Takes an address apart into service, resource and method (found or created) and adds a request.
// The engine holds the same rule (core/imports/rest_placement.h); both are tested from
// tests/cases/rest_placement.json.
export function addRestFromAddress(project: Project, address: RestAddress, method: HttpMethod): AddedRest {
  const endpoint = withoutTrailingSlashes(address.endpoint);
  let service = project.restServices.find((s) => s.endpoints.some((e) => withoutTrailingSlashes(e) === endpoint));
  if (!service) {
    project.restServices.push({
      id: newId(),
      name: address.endpoint.replace(/^[a-z][a-z0-9+.-]*:\/\//i, ''),
      endpoints: [address.endpoint],
      resources: [],
    });
    service = project.restServices[project.restServices.length - 1]!;
  }
  let resource = service.resources.find((r) => r.path === address.path);
  if (!resource) {
    service.resources.push({
      id: newId(),
      name: address.path || '/',
      path: address.path,
      params: address.params.filter((p) => p.style === 'template').map((p) => ({ ...p })),
      methods: [],
    });
    resource = service.resources[service.resources.length - 1]!;
  }
  const target = methodFor(resource, method);
  const request = newRestRequest(resource, target, address.endpoint);
  // A parsed parameter fills a default of its name and style once; a repeated query key stays a second parameter.
  const defaults = [...request.params];
  for (const param of address.params) {
    const at = defaults.findIndex((p) => p.name === param.name && p.style === param.style);
    if (at >= 0) defaults.splice(at, 1)[0]!.value = param.value;
    else request.params.push({ ...param });
  }
  target.requests.push(request);
  return { service, resource, method: target, request: target.requests[target.requests.length - 1]! };
}

// A named request for a resource and HTTP method (the resource's "New request" dialog).
export function addRestRequest(service: RestService, resource: RestResource, method: HttpMethod, name: string): RestRequest {
  const target = methodFor(resource, method);
  const firstRequest = resource.methods.flatMap((m) => m.requests)[0];
  const endpoint = firstRequest?.endpoint ?? service.endpoints[0] ?? '';
  const request = newRestRequest(resource, target, endpoint);
  request.name = uniqueName(
    target.requests.map((r) => r.name),
    name.trim() || 'Request',
  );
  target.requests.push(request);
  return target.requests[target.requests.length - 1]!;
}

// A method record's own "New request": named "Request N" at once.
export function addMethodRequest(service: RestService, resource: RestResource, method: RestMethod): RestRequest {
  const firstRequest = resource.methods.flatMap((m) => m.requests)[0];
  const request = newRestRequest(resource, method, firstRequest?.endpoint ?? service.endpoints[0] ?? '');
  method.requests.push(request);
  return method.requests[method.requests.length - 1]!;
}

// The request the engine made of a pasted cURL command takes over its headers, media type, body and authentication.
export function takeOverCurl(request: RestRequest, parts: CurlRestParts): void {
  request.headers = parts.headers.map((h) => ({ ...h }));
  request.mediaType = parts.mediaType ?? '';
  request.body = parts.body ?? '';
  if (parts.auth) request.auth = { ...parts.auth };
}

// ---- the new-request dialog's entry -----------------------------------------------------

// Comment lines (# …) before the command count as part of it.
export const isCurlCommand = (text: string) => /^(\s*#[^\n]*(\n|$))*\s*curl(\.exe)?\s/i.test(text);

const leadingJunk = /^[<"'„“»]+/;
const trailingJunk = /[,.;:!?"'“”«»>]+$/;

// The address without quotes and punctuation around it; `removed` is what was cut at the end.
export function cleanAddress(text: string): { address: string; removed: string } {
  const trimmed = text.trim().replace(leadingJunk, '');
  const removed = trailingJunk.exec(trimmed)?.[0] ?? '';
  return { address: trimmed.slice(0, trimmed.length - removed.length).trim(), removed };
}

// ---- suggestion lists -------------------------------------------------------------------

// Unique, non-empty entries other than the typed text; prefix matches first, then others that contain it.
export function suggestions(entries: readonly string[], typed: string, minLength = 0): string[] {
  if (typed.length < minLength) return [];
  const needle = typed.toLowerCase();
  const unique = [...new Set(entries)].filter((e) => e !== '' && e !== typed);
  const starts = unique.filter((e) => e.toLowerCase().startsWith(needle));
  const contains = unique.filter((e) => !e.toLowerCase().startsWith(needle) && e.toLowerCase().includes(needle));
  return [...starts, ...contains];
}

export const commonHeaderNames = [
  'Accept', 'Accept-Charset', 'Accept-Encoding', 'Accept-Language', 'Authorization', 'Cache-Control', 'Connection',
  'Content-Disposition', 'Content-Encoding', 'Content-Language', 'Content-Type', 'Cookie', 'Date', 'ETag', 'Expect',
  'Forwarded', 'From', 'If-Match', 'If-Modified-Since', 'If-None-Match', 'If-Unmodified-Since', 'Origin', 'Pragma',
  'Prefer', 'Range', 'Referer', 'SOAPAction', 'TE', 'User-Agent', 'X-Api-Key', 'X-Correlation-ID', 'X-Forwarded-For',
  'X-Forwarded-Host', 'X-Forwarded-Proto', 'X-Request-ID', 'X-Requested-With',
];

export const commonMediaTypes = [
  'application/json', 'application/xml', 'text/xml;charset=UTF-8', 'application/soap+xml;charset=UTF-8',
  'text/plain;charset=UTF-8', 'text/html;charset=UTF-8', 'text/csv', 'application/x-www-form-urlencoded',
  'multipart/form-data', 'application/graphql', 'application/hal+json', 'application/problem+json',
  'application/ld+json', 'application/merge-patch+json', 'application/json-patch+json', 'application/octet-stream',
  'application/pdf', 'application/javascript', 'application/yaml',
];

// A deep copy into the method of `method` (found or created): right after the original in its own
// method, else at the end; the name made unique there (a blank name: the original's).
export function duplicateRestRequest(resource: RestResource, from: RestMethod, original: RestRequest, method: HttpMethod, name: string): RestRequest {
  const target = method === from.method ? from : methodFor(resource, method);
  const copy: RestRequest = {
    ...plain(original),
    id: newId(),
    name: uniqueName(
      target.requests.map((r) => r.name),
      name.trim() || original.name,
    ),
  };
  const at = target === from ? target.requests.findIndex((r) => r.id === original.id) : -1;
  if (at >= 0) target.requests.splice(at + 1, 0, copy);
  else target.requests.push(copy);
  return target.requests.find((r) => r.id === copy.id)!;
}

export const defaultCopyName = (original: RestRequest, siblings: readonly RestRequest[], language: Language) =>
  copyName(original.name, siblings, language);
