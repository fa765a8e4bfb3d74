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
  // The first entry takes the focus (menus opened from the keyboard or for it); a menu opened
  // by hovering leaves the focus where the user is typing.
  focus?: boolean;
}

export class MenuStore {
  open = $state<OpenMenu | null>(null);
  // Where the focus was before the menu opened; Escape returns it there.
  private returnTo: HTMLElement | null = null;

  show(x: number, y: number, entries: MenuEntry[], options: { focus?: boolean } = {}): void {
    const active = typeof document === 'undefined' ? null : document.activeElement;
    if (!this.open) this.returnTo = active instanceof HTMLElement ? active : null;
    this.open = entries.length === 0 ? null : { x, y, entries, ...options };
  }

  showBelow(element: Element, entries: MenuEntry[]): void {
    const box = element.getBoundingClientRect();
    this.show(box.left, box.bottom + 2, entries);
  }

  close(refocus = false): void {
    this.open = null;
    if (refocus) this.returnTo?.focus();
    this.returnTo = null;
  }
}

export const menus = new MenuStore();
