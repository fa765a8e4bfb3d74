// Records of one send, as the engine's send and response commands use them.
import type { AuthSettings, HeaderEntry, RestParam } from '../model/records';
import type { HeaderPair, HttpResponse } from './records';

export interface SoapFault {
  code: string;
  message: string;
  detail?: string;
}

// The request as it went out, after expansion; `auth` is a summary, never the secret.
export interface SentRequest {
  method: string;
  url: string;
  headers: HeaderPair[];
  body: string;
  auth?: string;
}

export interface Exchange {
  fault: SoapFault | null;
  unresolved: string[];
  expansionErrors: string[];
  sent?: SentRequest;
  response?: HttpResponse;
  error?: string;
}

// The store's copy carries the running flag.
export type StoredExchange = Exchange & { running: boolean };

export type BodyKind = 'json' | 'xml' | 'plaintext';

export interface ResponseDisplay {
  kind: BodyKind;
  binary: boolean;
  pretty: string;
  // Why a body that parses is shown as received (too deep, or its pretty text too large).
  note: string | null;
  size: string;
  bytes: string;
  authSchemes: string[] | null;
}

export interface CurlCommand {
  method: string;
  url: string;
  headers: HeaderPair[];
  body?: string;
  // With `-u`: the value as written, split at the first ":".
  user?: string;
  username?: string;
  password?: string;
  ignored: string[];
  // The REST request the engine builds from the command; absent when the address cannot be taken apart.
  rest?: CurlRest;
}

export interface CurlRest {
  method: string;
  address: RestAddress;
  request: CurlRestParts;
}

export interface CurlRestParts {
  headers: HeaderEntry[];
  mediaType?: string;
  body?: string;
  auth?: AuthSettings;
}

export interface RestAddress {
  endpoint: string;
  path: string;
  params: RestParam[];
}

export interface RequestSentEvent {
  requestId: string;
  sent: SentRequest;
}

export type { AuthSettings };
