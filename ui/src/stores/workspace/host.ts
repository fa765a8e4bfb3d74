// What the workspace needs from outside; the defaults talk to the real host.
import * as hostBindings from '../../bridge/host';
import type { FileFilter } from '../../bridge/host';
import type { DefinitionFile, Project } from '../../model/records';
import { browserStorage, type KeyValueStorage } from '../storage';

export interface WorkspaceHost {
  readProject(path: string): Promise<Project>;
  writeProject(path: string, project: Project): Promise<unknown>;
  openDialog(filters: FileFilter[]): Promise<string | null>;
  saveDialog(defaultPath: string | null, filters: FileFilter[]): Promise<string | null>;
  sampleMessage(url: string, operation: string, kind: 'request', bindingName?: string, definitions?: DefinitionFile[], projectId?: string): Promise<string>;
  storage: KeyValueStorage | undefined;
  // Present when embedded in an IDE.
  ide?: { call(command: string, args: Record<string, unknown>): Promise<unknown>; view?: string };
}

export function defaultHost(): WorkspaceHost {
  const ide = hostBindings.host.ide;
  return {
    readProject: hostBindings.projectRead,
    writeProject: hostBindings.projectWrite,
    openDialog: hostBindings.openFileDialog,
    saveDialog: hostBindings.saveFileDialog,
    sampleMessage: hostBindings.sampleMessage,
    storage: browserStorage(),
    ide: ide ? { call: (command, args) => hostBindings.callBridge(command, args), view: ide.view } : undefined,
  };
}

export const storageKeys = {
  openProjects: 'velmora.openProjects',
  activeEnvironment: 'velmora.activeEnvironment',
  boardCollapsed: 'velmora.boardCollapsed',
  collectionsCollapsed: 'velmora.collectionsCollapsed',
  collectionsClosed: 'velmora.collectionsClosed',
} as const;
