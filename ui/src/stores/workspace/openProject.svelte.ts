// One open project and the index entry of a node in it.
import type { NodeRef } from '../../model/nodes';
import type { Project } from '../../model/records';

// The records are plain objects (fast for large projects); every change goes through the
// workspace's `edit` or `changed`, which bumps `revision` so the index and the views rebuild.
export class OpenProject {
  project: Project = $state.raw({} as Project);
  path = $state<string | null>(null);
  dirty = $state(false);
  revision = $state(0);

  constructor(project: Project, path: string | null, dirty: boolean) {
    this.project = project;
    this.path = path;
    this.dirty = dirty;
  }
}

export type NodeEntry = NodeRef & { entry: OpenProject };
