// The board: requests a project pins for quick access, in the project's order.
import * as edit from '../../model/edit';
import type { RestRequest, SoapRequest } from '../../model/records';
import type { Workspace } from '../workspace.svelte';
import { unchanged } from './change';
import type { NodeEntry, OpenProject } from './openProject.svelte';

export interface BoardEntry {
  entry: OpenProject;
  request: SoapRequest | RestRequest;
  context: string;
  title: string;
}

export class Board {
  private readonly ws: Workspace;
  readonly entries: BoardEntry[] = $derived(this.collect());

  constructor(ws: Workspace) {
    this.ws = ws;
  }

  private collect(): BoardEntry[] {
    return this.ws.projects.flatMap((entry) => boardEntries(entry, this.ws.index));
  }

  has(id: string): boolean {
    return this.ws.index.get(id)?.project.board.includes(id) ?? false;
  }

  toggle(id: string, on?: boolean): void {
    this.ws.edit(id, (ref) => edit.toggleBoard(ref, id, on) || unchanged);
  }

  move(id: string, beforeId?: string): void {
    this.ws.edit(id, (ref) => edit.moveOnBoard(ref.project, id, beforeId) || unchanged);
  }
}

function boardEntries(entry: OpenProject, index: Map<string, NodeEntry>): BoardEntry[] {
  const out: BoardEntry[] = [];
  // A file may list an id twice; the request is on the board once.
  for (const id of new Set(entry.project.board)) {
    const ref = index.get(id);
    if (!ref || ref.entry !== entry) continue;
    if (ref.kind === 'request') {
      const context = ref.operation!.name;
      out.push({ entry, request: ref.request!, context, title: `${ref.iface!.name} › ${context} › ${ref.request!.name}` });
    } else if (ref.kind === 'restRequest') {
      const context = `${ref.restMethod!.method} ${ref.restResource!.path || '/'}`;
      out.push({ entry, request: ref.restRequest!, context, title: `${ref.restService!.name} › ${context} › ${ref.restRequest!.name}` });
    }
  }
  return out;
}
