// The engine's import commands (src/api/import_commands.cpp).
import { invokeHost } from './host';
import type { DefinitionFile, Project, RestService, SoapInterface } from '../model/records';
import type { HostAuth } from './records';

export type LocationImport =
  | { kind: 'wsdl'; interfaces: SoapInterface[]; definitions: Record<string, DefinitionFile[]> }
  // `report`: referenced documents that could not be read (their parts were left empty).
  // `definitions`: the description under the service's definitionUrl.
  | { kind: 'openapi'; service: RestService; definitions?: Record<string, DefinitionFile[]>; report?: string[] };

export interface SoapUiImport {
  project: Project;
  imported: string[];
  skipped: string[];
}

export const importLocation = (url: string, auth?: HostAuth) =>
  invokeHost<LocationImport>('import_location', { url, ...(auth ? { auth } : {}) });
export const soapUiImport = (path: string) => invokeHost<SoapUiImport>('soapui_import', { path });
