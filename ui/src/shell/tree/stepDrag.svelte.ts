// Reordering test steps by dragging their rows, within one test case. The view feeds pointer
// positions and the row under the pointer; this decides when a drag starts and where it drops.
import type { Row } from '../../model/treeRows';

export const dragThreshold = 4;

export interface DropTarget {
  id: string;
  after: boolean;
}

export interface DragState {
  id: string;
  caseId: string;
  label: string;
  startX: number;
  startY: number;
  x: number;
  y: number;
  active: boolean;
  target: DropTarget | null;
}

// The row under the pointer with its box's vertical extent.
export interface RowUnder {
  row: Row;
  top: number;
  height: number;
}

export interface DragEnd {
  // The release ended a real drag: the click that follows belongs to it.
  dragged: boolean;
  move?: { stepId: string; targetId: string; after: boolean };
}

export class StepDrag {
  state = $state<DragState | null>(null);

  // Only step rows take part; false when the press does not start tracking.
  press(row: Row, x: number, y: number): boolean {
    if (row.kind !== 'testStep' || !row.caseId) return false;
    this.state = { id: row.id, caseId: row.caseId, label: row.label, startX: x, startY: y, x, y, active: false, target: null };
    return true;
  }

  move(x: number, y: number, under: RowUnder | undefined): void {
    const drag = this.state;
    if (!drag) return;
    drag.x = x;
    drag.y = y;
    if (!drag.active && Math.max(Math.abs(x - drag.startX), Math.abs(y - drag.startY)) >= dragThreshold) drag.active = true;
    if (!drag.active) return;
    const target = under?.row;
    if (!under || !target || target.kind !== 'testStep' || target.caseId !== drag.caseId || target.id === drag.id) {
      drag.target = null;
      return;
    }
    drag.target = { id: target.id, after: y > under.top + under.height / 2 };
  }

  release(): DragEnd {
    const done = this.state;
    this.state = null;
    if (!done?.active) return { dragged: false };
    return done.target ? { dragged: true, move: { stepId: done.id, targetId: done.target.id, after: done.target.after } } : { dragged: true };
  }

  cancel(): void {
    this.state = null;
  }
}
