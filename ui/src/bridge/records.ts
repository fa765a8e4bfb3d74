// Records exchanged with the host commands, as the engine's description of its commands
// (src/api/engine-api.json) defines them.
export type {
  AppInfo,
  ExpansionResult,
  ExpansionSnapshot,
  HeaderPair,
  HostAuth,
  HttpRequest,
  HttpResponse,
  MockReply,
  MockRequestEvent,
  PlaceholderOccurrence,
  ScriptMockRequest,
  ScriptOutcome,
  ScriptRequest,
  ScriptStepView,
  SystemInfo,
} from './engineApi';
