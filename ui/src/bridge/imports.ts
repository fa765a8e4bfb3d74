// The engine's import commands (src/api/import_commands.cpp).
import { invokeHost } from './host';
import type { HostAuth } from './records';

export type { LocationImport, SoapUiImport } from './engineApi';

export interface ExchangeChoices {
  asTests?: boolean;
  asMock?: boolean;
}

export const importLocation = (url: string, auth?: HostAuth, choices: ExchangeChoices = {}) =>
  invokeHost('import_location', { url, ...(auth ? { auth } : {}), ...choices });
export const soapUiImport = (path: string) => invokeHost('soapui_import', { path });
