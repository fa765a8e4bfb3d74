// The buttons on a tree row.

// A run button cancels the run it started; while another run is active it is disabled.
export function runButtonState(id: string, activeId: string | undefined): 'run' | 'cancel' | 'disabled' {
  if (activeId === undefined) return 'run';
  return activeId === id ? 'cancel' : 'disabled';
}
