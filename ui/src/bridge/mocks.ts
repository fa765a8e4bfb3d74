// Records of the engine's mock services as the page receives them (defined in src/api/engine-api.json).
export type { InterfaceSample, MockLogEntry, MockLogEvent, MockLogLine } from './engineApi';
