// The one open pop-up menu (context menus, breadcrumb and rail navigation menus).
export interface MenuEntry {
  label: string;
  run?: () => unknown;
  disabled?: boolean;
  hint?: string;
  separator?: true;
  // A nested list shown beside the entry (navigation menus).
  children?: () => MenuEntry[];
  testid?: string;
}

export interface OpenMenu {
  x: number;
  y: number;
  entries: MenuEntry[];
}

export class MenuStore {
  open = $state<OpenMenu | null>(null);

  show(x: number, y: number, entries: MenuEntry[]): void {
    this.open = entries.length === 0 ? null : { x, y, entries };
  }

  showBelow(element: Element, entries: MenuEntry[]): void {
    const box = element.getBoundingClientRect();
    this.show(box.left, box.bottom + 2, entries);
  }

  close(): void {
    this.open = null;
  }
}

export const menus = new MenuStore();
