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

// Property expansion: every value a placeholder may take, as texts.
export interface ExpansionSnapshot {
  scopes: Partial<Record<'Project' | 'TestSuite' | 'TestCase' | 'Global', Record<string, string>>>;
  system: Record<string, string>;
  env: Record<string, string>;
  steps?: Record<string, string>;
  context?: Record<string, string>;
}

export interface ExpansionResult {
  text: string;
  unresolved: string[];
  errors: string[];
}

// A top-level placeholder; offsets in UTF-16 code units, `end` after the closing brace.
export interface PlaceholderOccurrence {
  start: number;
  end: number;
  expression: string;
}

export interface ScriptStepView {
  request?: string;
  rawRequest?: string;
  response?: string;
  status?: number;
  timeMs?: number;
  properties?: Record<string, string>;
}

export interface ScriptMockRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body: string;
}

export interface ScriptRequest {
  kind: 'test' | 'mock';
  code: string;
  snapshot: ExpansionSnapshot;
  steps?: Record<string, ScriptStepView>;
  request?: ScriptMockRequest;
  language?: 'javascript' | 'groovy';
}

export interface ScriptOutcome {
  logs: { level: 'info' | 'warn' | 'error'; message: string }[];
  changes: { scope: 'Project' | 'TestSuite' | 'TestCase'; name: string; value: string }[];
  context: Record<string, string>;
  result?: string;
  error?: string;
  skipped?: string;
}
