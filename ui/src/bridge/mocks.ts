// Records of the engine's mock services as the page receives them.
import type { HeaderPair } from './records';

export interface MockLogLine {
  level: 'info' | 'warn' | 'error';
  message: string;
}

// One finished request of a mock service.
export interface MockLogEntry {
  id: number;
  time: number;
  method: string;
  path: string;
  query: string;
  remote: string;
  requestHeaders: HeaderPair[];
  requestBody: string;
  operation?: string;
  response?: string;
  reason: string;
  logs: MockLogLine[];
  error?: string;
  status: number;
  responseHeaders: HeaderPair[];
  responseBody: string;
  durationMs: number;
}

// One item of the `mock-log` event (a delivery carries a list, oldest first).
export interface MockLogEvent {
  mockServiceId: string;
  entry: MockLogEntry;
}

// What a mock made from an interface takes from its stored description, per operation.
export interface InterfaceSample {
  name: string;
  soapAction: string;
  requestElement: string;
  response: string;
}
