// The active environment of each project: remembered in local storage, shared by the windows.
import * as edit from '../../model/edit';
import type { Project } from '../../model/records';
import { isStringMap, readJson, writeJson } from '../storage';
import type { Workspace } from '../workspace.svelte';
import { unchanged } from './change';
import { storageKeys } from './host';

export class Environments {
  private activeIds = $state<Record<string, string>>({});

  constructor(private readonly ws: Workspace) {
    this.reload();
  }

  // The project's active environment, if it still exists.
  active(project: Project): string | undefined {
    const id = this.activeIds[project.id];
    return project.environments?.some((e) => e.id === id) ? id : undefined;
  }

  setActive(projectId: string, environmentId: string | null): void {
    const next = { ...this.activeIds };
    if (environmentId) next[projectId] = environmentId;
    else delete next[projectId];
    this.activeIds = next;
    writeJson(this.ws.host.storage, storageKeys.activeEnvironment, next);
  }

  // Another window changed the stored map.
  reload(): void {
    this.activeIds = readJson(this.ws.host.storage, storageKeys.activeEnvironment, {}, isStringMap);
  }

  delete(projectId: string, environmentId: string): void {
    if (!this.ws.edit(projectId, (ref) => edit.deleteEnvironment(ref.project, environmentId) || unchanged)) return;
    if (this.activeIds[projectId] === environmentId) this.setActive(projectId, null);
  }
}
