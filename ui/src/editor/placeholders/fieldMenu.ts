// The placeholder menu of single-line fields marked with `data-placeholders`: opened by a right
// click in the field (at the pointer) or by Mod+Shift+P in it (under it); Mod+Shift+V stores the
// field's selection as a property. Installed once on the document.
import { mount, unmount } from 'svelte';
import { currentPlatform } from '../../bridge/platform';
import { ui } from '../../stores/ui.svelte';
import { workspace as ws } from '../../stores/workspace.svelte';
import FieldMenu from './FieldMenu.svelte';
import { clampMenu, namedValues, newestOnly } from './logic';
import { placeholderProperties } from './properties';

const menuSize = { width: 340, height: 320 };
let installed = false;
let open: { component: ReturnType<typeof mount>; host: HTMLElement } | undefined;
const menuValues = newestOnly(
  async (nodeId: string) => namedValues(await placeholderProperties.snapshot(nodeId)),
  (error) => ui.error(error),
);

const isMarked = (target: EventTarget | null): target is HTMLInputElement =>
  target instanceof HTMLInputElement && target.hasAttribute('data-placeholders');

// Puts text over a range of the field and tells the field's owner, as typing would.
function insertInto(field: HTMLInputElement, from: number, to: number, text: string): void {
  field.setRangeText(text, from, to, 'end');
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

function close(field?: HTMLInputElement): void {
  if (open) {
    void unmount(open.component);
    open.host.remove();
    open = undefined;
  }
  field?.focus();
}

async function extractFrom(field: HTMLInputElement, from: number, to: number): Promise<void> {
  const nodeId = ws.selection.selectedId;
  if (!nodeId || from === to) return;
  const inner = await placeholderProperties.extractProperty(nodeId, field.value.slice(from, to), '');
  if (inner !== undefined) insertInto(field, from, to, `\${${inner}}`);
}

async function openFor(field: HTMLInputElement, x: number, y: number): Promise<void> {
  close();
  const nodeId = ws.selection.selectedId;
  if (!nodeId) return;
  const from = field.selectionStart ?? field.value.length;
  const to = field.selectionEnd ?? from;
  const values = await menuValues(nodeId);
  if (!values) return;
  const at = clampMenu(x, y, menuSize, { width: window.innerWidth, height: window.innerHeight });
  const host = document.body.appendChild(document.createElement('div'));
  const component = mount(FieldMenu, {
    target: host,
    props: {
      x: at.x,
      y: at.y,
      values,
      onpick: (inner: string) => {
        close(field);
        insertInto(field, from, to, `\${${inner}}`);
      },
      onextract: () => {
        close(field);
        void extractFrom(field, from, to);
      },
      onclose: (refocus: boolean) => close(refocus ? field : undefined),
    },
  });
  open = { component, host };
}

function isMod(event: KeyboardEvent): boolean {
  return currentPlatform() === 'mac' ? event.metaKey : event.ctrlKey;
}

export function installFieldMenu(): void {
  if (installed || typeof document === 'undefined') return;
  installed = true;
  document.addEventListener('contextmenu', (event) => {
    if (!isMarked(event.target)) return;
    event.preventDefault();
    void openFor(event.target, event.clientX, event.clientY);
  });
  document.addEventListener('keydown', (event) => {
    if (!isMarked(event.target) || !isMod(event) || !event.shiftKey) return;
    const field = event.target;
    const key = event.key.toLowerCase();
    if (key === 'p') {
      event.preventDefault();
      const box = field.getBoundingClientRect();
      void openFor(field, box.left, box.bottom + 2);
    } else if (key === 'v') {
      event.preventDefault();
      void extractFrom(field, field.selectionStart ?? 0, field.selectionEnd ?? 0);
    }
  });
}
