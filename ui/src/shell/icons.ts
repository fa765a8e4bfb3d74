// The names of the action icons; the views map each to its SVG component.
export type ActionIcon =
  | 'add'
  | 'close'
  | 'open'
  | 'run'
  | 'stop'
  | 'duplicate'
  | 'collect'
  | 'pin'
  | 'unpin'
  | 'delete'
  | 'confirmDelete'
  | 'mock'
  | 'expanded'
  | 'collapsed'
  | 'file'
  | 'import';
