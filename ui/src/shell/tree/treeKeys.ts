// The keys on the project tree and on its filter field, as data: the view applies the result.
import { canDeleteKind } from '../../model/nodes';
import { firstRowKinds, type Row } from '../../model/treeRows';

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

export type TreeKeyAction =
  | { do: 'select'; id: string }
  | { do: 'expand'; id: string }
  | { do: 'collapse'; id: string }
  // Enter: select as a click does, or open in the IDE's tree-only view.
  | { do: 'choose'; id: string }
  | { do: 'rename' }
  | { do: 'remove'; id: string }
  // A printable key goes on in the filter field.
  | { do: 'type'; text: string }
  // Taken by the tree without an effect (nothing to move to).
  | { do: 'nothing' };

const nothing: TreeKeyAction = { do: 'nothing' };
const selectRow = (row: Row | undefined): TreeKeyAction => (row ? { do: 'select', id: row.id } : nothing);

// `at` is the selected row's position, when it has a row. Undefined: the key is not the tree's.
export function treeKey(press: KeyPress, rows: readonly Row[], at: number | undefined, expanded: ReadonlySet<string>): TreeKeyAction | undefined {
  const current = at === undefined ? undefined : rows[at];
  const step = (offset: number) => selectRow(current ? rows[Math.max(0, Math.min(rows.length - 1, at! + offset))] : rows[0]);
  const keys: Record<string, () => TreeKeyAction | undefined> = {
    ArrowDown: () => step(1),
    ArrowUp: () => step(-1),
    ArrowRight: () => (current?.hasChildren && !current.open ? { do: 'expand', id: current.id } : step(1)),
    ArrowLeft: () => {
      if (current?.open && expanded.has(current.id)) return { do: 'collapse', id: current.id };
      return current?.parentId ? { do: 'select', id: current.parentId } : nothing;
    },
    // Mod+Enter belongs to the view (send or run what is shown).
    Enter: () => (press.ctrlKey || press.metaKey ? undefined : current ? { do: 'choose', id: current.id } : nothing),
    F2: () => ({ do: 'rename' }),
    Backspace: () => (press.metaKey && current && canDeleteKind(current.kind) ? { do: 'remove', id: current.id } : undefined),
  };
  keys['Delete'] = keys['Backspace']!;
  const handler = keys[press.key];
  if (handler) return handler();
  const printable = press.key.length === 1 && !press.ctrlKey && !press.metaKey && !press.altKey;
  return printable ? { do: 'type', text: press.key } : undefined;
}

export type FilterKeyAction = { do: 'clear' } | { do: 'first'; id: string | undefined };

// Escape leaves the filter; Arrow Down and Enter go to the first row worth opening.
export function filterKey(key: string, rows: readonly Row[]): FilterKeyAction | undefined {
  if (key === 'Escape') return { do: 'clear' };
  if (key !== 'ArrowDown' && key !== 'Enter') return undefined;
  return { do: 'first', id: rows.find((row) => firstRowKinds.includes(row.kind))?.id };
}
