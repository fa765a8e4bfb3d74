// Folding of the sidebar's board and collections panels, kept in local storage.
import { browserStorage, isStringList, readJson, writeJson, type KeyValueStorage } from './storage';
import { storageKeys } from './workspace.svelte';

export class PanelsStore {
  boardCollapsed = $state(false);
  collectionsCollapsed = $state(false);
  closedCollections = $state<string[]>([]);

  constructor(private readonly storage: KeyValueStorage | undefined = browserStorage()) {
    try {
      this.boardCollapsed = storage?.getItem(storageKeys.boardCollapsed) === '1';
    } catch {
      this.boardCollapsed = false;
    }
    this.collectionsCollapsed = readJson(storage, storageKeys.collectionsCollapsed, false, (v) => typeof v === 'boolean');
    this.closedCollections = readJson<string[]>(storage, storageKeys.collectionsClosed, [], isStringList);
  }

  toggleBoard(): void {
    this.boardCollapsed = !this.boardCollapsed;
    try {
      this.storage?.setItem(storageKeys.boardCollapsed, this.boardCollapsed ? '1' : '0');
    } catch {
      // The folding holds for this run.
    }
  }

  toggleCollections(): void {
    this.collectionsCollapsed = !this.collectionsCollapsed;
    writeJson(this.storage, storageKeys.collectionsCollapsed, this.collectionsCollapsed);
  }

  isClosed(id: string): boolean {
    return this.closedCollections.includes(id);
  }

  toggleCollection(id: string): void {
    this.closedCollections = this.isClosed(id) ? this.closedCollections.filter((x) => x !== id) : [...this.closedCollections, id];
    writeJson(this.storage, storageKeys.collectionsClosed, this.closedCollections);
  }
}

export const panels = new PanelsStore();
