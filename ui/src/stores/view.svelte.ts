// The view state: tabs, the navigation history, the view switches, the sidebar and quick open.
import { untrack } from 'svelte';
import { breadcrumb, nodeDisplay, ownerLabels, type NodeRef } from '../model/nodes';
import { browserStorage, readJson, writeJson, type KeyValueStorage } from './storage';
import {
  closeVariant,
  historyTarget,
  insertTab,
  moveTab,
  recordVisit,
  togglePinned,
  type CloseVariant,
  type History,
  type QuickEntry,
  type Tab,
} from './viewModel';

// What the view store needs of the workspace.
export interface ViewWorkspace {
  readonly index: ReadonlyMap<string, NodeRef>;
  readonly projects: readonly unknown[];
  readonly selection: { readonly selectedId: string | null; select(id: string | null): void };
  // While the last session's projects reopen, the tabs of those not yet open must stay.
  readonly files?: { readonly restoring: boolean };
}

export const viewKeys = {
  sidebarCollapsed: 'velmora.sidebarCollapsed',
  showTabs: 'velmora.showTabs',
  showBoard: 'velmora.showBoard',
  showCollections: 'velmora.showCollections',
  tabs: 'velmora.tabs',
};

const isTabList = (value: unknown) =>
  Array.isArray(value) &&
  value.every((t) => typeof t === 'object' && t !== null && typeof (t as Tab).id === 'string');
const isBoolean = (value: unknown) => typeof value === 'boolean';

export const sidebarLimits = { min: 200, max: 520, rail: 44, initial: 280 };

export class ViewStore {
  private readonly ws: ViewWorkspace;
  private readonly storage: KeyValueStorage | undefined;
  private readonly tabsKey: string;
  showTabs = $state(true);
  showBoard = $state(true);
  showCollections = $state(true);
  sidebarCollapsed = $state(false);
  sidebarWidth = $state(sidebarLimits.initial);
  quickOpen = $state<{ query: string } | null>(null);
  settingsOpen = $state(false);
  tabs = $state<Tab[]>([]);
  history = $state<History>({ entries: [], cursor: -1 });
  private previousId: string | null = null;
  private stepping = false;

  readonly canGoBack: boolean = $derived(this.target(-1) !== undefined);
  readonly canGoForward: boolean = $derived(this.target(1) !== undefined);

  constructor(ws: ViewWorkspace, storage: KeyValueStorage | undefined = browserStorage(), projectPath?: string) {
    this.ws = ws;
    this.storage = storage;
    this.tabsKey = projectPath === undefined ? viewKeys.tabs : `${viewKeys.tabs}:${projectPath}`;
    this.showTabs = readJson(storage, viewKeys.showTabs, true, isBoolean);
    this.showBoard = readJson(storage, viewKeys.showBoard, true, isBoolean);
    this.showCollections = readJson(storage, viewKeys.showCollections, true, isBoolean);
    this.sidebarCollapsed = this.readFlag(viewKeys.sidebarCollapsed);
    const stored = readJson<Tab[]>(storage, this.tabsKey, [], isTabList);
    this.tabs = stored.map((tab) => (tab.pinned === true ? { id: tab.id, pinned: true } : { id: tab.id }));
  }

  private readFlag(key: string): boolean {
    try {
      return this.storage?.getItem(key) === '1';
    } catch {
      return false;
    }
  }

  private writeFlag(key: string, on: boolean): void {
    try {
      this.storage?.setItem(key, on ? '1' : '0');
    } catch {
      // the flag holds for this run
    }
  }

  setShowTabs(on: boolean): void {
    this.showTabs = on;
    writeJson(this.storage, viewKeys.showTabs, on);
  }

  setShowBoard(on: boolean): void {
    this.showBoard = on;
    writeJson(this.storage, viewKeys.showBoard, on);
  }

  setShowCollections(on: boolean): void {
    this.showCollections = on;
    writeJson(this.storage, viewKeys.showCollections, on);
  }

  setSidebarCollapsed(on: boolean): void {
    this.sidebarCollapsed = on;
    this.writeFlag(viewKeys.sidebarCollapsed, on);
  }

  resizeSidebar(pointerX: number): void {
    this.sidebarWidth = Math.min(sidebarLimits.max, Math.max(sidebarLimits.min, Math.round(pointerX)));
  }

  private setTabs(tabs: Tab[]): void {
    this.tabs = tabs;
    writeJson(this.storage, this.tabsKey, tabs);
  }

  // ---- selection, history and tabs ----

  // Called whenever the selection changes.
  selectionChanged(id: string | null): void {
    if (id !== null) {
      if (!this.stepping) this.history = recordVisit(this.history, id);
      // Each reopened project is selected on its way in; that opens no tabs of its own.
      const restoring = this.ws.files?.restoring === true;
      if (this.showTabs && !restoring && !this.tabs.some((tab) => tab.id === id)) this.setTabs(insertTab(this.tabs, id, this.previousId));
    }
    this.previousId = id;
  }

  // Tabs of vanished nodes go once projects are open.
  indexChanged(): void {
    if (this.ws.projects.length === 0 || this.ws.files?.restoring === true) return;
    const kept = this.tabs.filter((tab) => this.ws.index.has(tab.id));
    if (kept.length !== this.tabs.length) this.setTabs(kept);
  }

  private target(step: number): number | undefined {
    const index = this.ws.index;
    return historyTarget(this.history, step, (id) => index.has(id));
  }

  go(step: number): void {
    const at = this.target(step);
    if (at === undefined) return;
    this.history = { ...this.history, cursor: at };
    this.stepping = true;
    try {
      this.ws.selection.select(this.history.entries[at]!);
    } finally {
      this.stepping = false;
    }
  }

  private selectedIndex(): number {
    return this.tabs.findIndex((tab) => tab.id === this.ws.selection.selectedId);
  }

  close(id: string): void {
    const at = this.tabs.findIndex((tab) => tab.id === id);
    if (at === -1) return;
    const wasSelected = this.ws.selection.selectedId === id;
    const rest = this.tabs.filter((tab) => tab.id !== id);
    this.setTabs(rest);
    if (wasSelected) this.ws.selection.select(rest[Math.min(at, rest.length - 1)]?.id ?? null);
  }

  // False when there is no current tab to close.
  closeCurrent(): boolean {
    const id = this.ws.selection.selectedId;
    if (!this.showTabs || id === null || !this.tabs.some((tab) => tab.id === id)) return false;
    this.close(id);
    return true;
  }

  private closeMany(variant: CloseVariant, id: string | null): void {
    const selected = this.ws.selection.selectedId;
    const rest = closeVariant(this.tabs, variant, id);
    this.setTabs(rest);
    if (selected === null || rest.some((tab) => tab.id === selected)) return;
    this.ws.selection.select(variant === 'all' ? (rest[0]?.id ?? null) : id);
  }

  closeOthers(id: string): void {
    this.closeMany('others', id);
  }

  closeLeft(id: string): void {
    this.closeMany('left', id);
  }

  closeRight(id: string): void {
    this.closeMany('right', id);
  }

  closeAll(): void {
    this.closeMany('all', null);
  }

  togglePin(id: string): void {
    this.setTabs(togglePinned(this.tabs, id));
  }

  move(from: number, to: number): boolean {
    const moved = moveTab(this.tabs, from, to);
    if (!moved) return false;
    this.setTabs(moved);
    return true;
  }

  cycle(step: number): void {
    const count = this.tabs.length;
    if (count === 0) return;
    const at = (((this.selectedIndex() + step) % count) + count) % count;
    this.ws.selection.select(this.tabs[at]!.id);
  }

  // ---- node texts ----

  labelOf(id: string): string {
    const ref = this.ws.index.get(id);
    return ref ? nodeDisplay(id, ref).label : '';
  }

  crumbs(id: string): string[] {
    const ref = this.ws.index.get(id);
    return ref ? breadcrumb(ref).filter((owner) => this.ws.index.has(owner)) : [];
  }

  tooltip(id: string): string {
    return this.crumbs(id)
      .map((crumb) => this.labelOf(crumb))
      .join(' › ');
  }

  quickEntries(): QuickEntry[] {
    const entries: QuickEntry[] = [];
    for (const [id, ref] of this.ws.index) {
      const display = nodeDisplay(id, ref);
      const path = ownerLabels(this.ws.index, ref).join(' › ');
      entries.push({
        id,
        kind: ref.kind,
        label: display.label,
        path,
        ...(display.method ? { method: display.method } : {}),
        ...(display.detail ? { detail: display.detail } : {}),
      });
    }
    return entries;
  }

  openQuick(query = ''): void {
    this.quickOpen = { query };
  }

  // Follows the workspace's selection and index; returns the remover.
  start(): () => void {
    return $effect.root(() => {
      $effect(() => {
        const id = this.ws.selection.selectedId;
        untrack(() => this.selectionChanged(id));
      });
      $effect(() => {
        void this.ws.index;
        void this.ws.files?.restoring;
        untrack(() => this.indexChanged());
      });
    });
  }
}

import { host } from '../bridge/host';
import { workspace } from './workspace.svelte';

export const view = new ViewStore(workspace, browserStorage(), host.ide?.projectPath);
