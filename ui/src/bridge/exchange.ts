// Records of one send, as the engine's send and response commands use them (defined in
// src/api/engine-api.json).
import type { Exchange } from './engineApi';
import type { AuthSettings } from '../model/records';

export type {
  BodyKind,
  CurlCommand,
  CurlRest,
  CurlRestParts,
  Exchange,
  RequestSentEvent,
  ResponseDisplay,
  RestAddress,
  SentRequest,
  SoapFault,
} from './engineApi';

// The store's copy carries the running flag.
export type StoredExchange = Exchange & { running: boolean };

export type { AuthSettings };
