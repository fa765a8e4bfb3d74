// Records exchanged with the host commands; field names as the host uses them.
export type HeaderPair = [string, string];

export interface HostAuth {
  kind?: string;
  username?: string;
  password?: string;
  domain?: string;
  workstation?: string;
  token?: string;
}

export interface HttpRequest {
  method: string;
  url: string;
  headers: HeaderPair[];
  body?: string | null;
  timeoutMs?: number | null;
  auth?: HostAuth | null;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  headers: HeaderPair[];
  body: string;
  timeMs: number;
  size: number;
  bodyBase64?: string;
}

export interface MockRequestEvent {
  mockId: string;
  requestId: number;
  method: string;
  path: string;
  query: string;
  headers: HeaderPair[];
  body: string;
  remote: string;
}

export interface MockReply {
  status: number;
  headers: HeaderPair[];
  body: string;
}

export interface SystemInfo {
  properties: Record<string, string>;
  env: Record<string, string>;
}

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
  language: string;
}
