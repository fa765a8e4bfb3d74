// The engine's import commands (src/api/import_commands.cpp).
import { invokeHost } from './host';
import type { ExchangePart } from '../model/exchange';
import type { DefinitionFile, Project, RestService, SoapInterface } from '../model/records';
import type { HostAuth } from './records';

export type LocationImport =
  | { kind: 'wsdl'; interfaces: SoapInterface[]; definitions: Record<string, DefinitionFile[]> }
  // `report`: referenced documents that could not be read (their parts were left empty).
  // `definitions`: the description under the service's definitionUrl.
  | { kind: 'openapi'; service: RestService; definitions?: Record<string, DefinitionFile[]>; report?: string[] }
  // A Postman collection or environment or a HAR recording: the records to add and the report.
  | { kind: 'exchange'; name: string; part: ExchangePart; imported: string[]; skipped: string[] };

// Postman collections: also a test suite; HAR: also a REST mock service.
export interface ExchangeChoices {
  asTests?: boolean;
  asMock?: boolean;
}

export interface SoapUiImport {
  project: Project;
  imported: string[];
  skipped: string[];
}

export const importLocation = (url: string, auth?: HostAuth, choices: ExchangeChoices = {}) =>
  invokeHost('import_location', { url, ...(auth ? { auth } : {}), ...choices });
export const soapUiImport = (path: string) => invokeHost('soapui_import', { path });
