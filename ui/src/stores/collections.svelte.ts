// Named lists of nodes, stored per project.
import { t } from '../i18n/i18n.svelte';
import { newCollection } from '../model/create';
import { nodeDisplay, type NodeDisplay } from '../model/nodes';
import type { Collection, NodeKind } from '../model/records';
import { workspace as defaultWorkspace, type OpenProject, type Workspace } from './workspace.svelte';

export type CollectionItem =
  | (NodeDisplay & { nodeId: string; projectName: string; missing: false })
  | { nodeId: string; label: string; icon: 'request'; projectName: string; missing: true };

export interface CollectionView {
  id: string;
  name: string;
  projectId: string;
  projectName: string;
  items: CollectionItem[];
}

export const collectableKinds: readonly NodeKind[] = ['request', 'restRequest', 'testSuite', 'testCase', 'loadTest', 'mockService'];

export class CollectionsStore {
  private readonly ws: Workspace;
  constructor(ws: Workspace = defaultWorkspace) {
    this.ws = ws;
  }

  readonly collections: CollectionView[] = $derived(this.views());

  private views(): CollectionView[] {
    void this.ws.version;
    return (
    this.ws.projects.flatMap(({ project }) =>
      project.collections.map((c) => ({
        id: c.id,
        name: c.name,
        projectId: project.id,
        projectName: project.name,
        items: c.items.map((nodeId): CollectionItem => {
          const ref = this.ws.index.get(nodeId);
          if (!ref) return { nodeId, label: t('collections.deleted'), icon: 'request', projectName: project.name, missing: true };
          return { ...nodeDisplay(nodeId, ref), nodeId, projectName: project.name, missing: false };
        }),
      })),
    ));
  }

  forNode(nodeId: string): Collection[] {
    return this.ws.index.get(nodeId)?.project.collections ?? [];
  }

  private holder(collectionId: string) {
    for (const entry of this.ws.projects) {
      const collection = entry.project.collections.find((c) => c.id === collectionId);
      if (collection) return { entry, collection };
    }
    return undefined;
  }

  create(name: string, nodeId?: string): Collection {
    const entry = this.ws.entryOf(nodeId) ?? this.ws.files.target();
    const collection = newCollection(name);
    if (nodeId) collection.items.push(nodeId);
    this.ws.edit(entry.project.id, ({ project }) => project.collections.push(collection));
    return collection;
  }

  rename(collectionId: string, name: string): void {
    const found = this.holder(collectionId);
    if (!found || name.trim() === '') return;
    this.change(found, () => (found.collection.name = name.trim()));
  }

  remove(collectionId: string): void {
    const found = this.holder(collectionId);
    if (!found) return;
    const list = found.entry.project.collections;
    this.change(found, () => list.splice(list.indexOf(found.collection), 1));
  }

  add(collectionId: string, nodeId: string): void {
    const found = this.holder(collectionId);
    if (!found || found.collection.items.includes(nodeId)) return;
    this.change(found, () => found.collection.items.push(nodeId));
  }

  removeItem(collectionId: string, nodeId: string): void {
    const found = this.holder(collectionId);
    const at = found?.collection.items.indexOf(nodeId) ?? -1;
    if (!found || at < 0) return;
    this.change(found, () => found.collection.items.splice(at, 1));
  }

  moveItem(collectionId: string, from: number, to: number): void {
    const found = this.holder(collectionId);
    const items = found?.collection.items;
    if (!found || !items || from < 0 || from >= items.length || to < 0 || to >= items.length || from === to) return;
    this.change(found, () => {
      const [item] = items.splice(from, 1);
      items.splice(to, 0, item!);
    });
  }

  private change(found: { entry: OpenProject }, change: () => unknown): void {
    this.ws.edit(found.entry.project.id, change);
  }

  open(item: CollectionItem): void {
    if (!item.missing) this.ws.selection.select(item.nodeId);
  }
}

export const collections = new CollectionsStore();
