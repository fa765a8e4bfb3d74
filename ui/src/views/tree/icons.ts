// Small glyphs for the node icons (the visual design is ours to choose).
import type { Icon } from '../../model/nodes';

export const iconGlyphs: Record<Icon, string> = {
  project: '▣',
  interface: '◈',
  operation: '⚙',
  request: '✉',
  globe: '◍',
  link: '⛓',
  suite: '▤',
  testCase: '☰',
  gauge: '◔',
  server: '▥',
  reply: '↩',
  transfer: '⇄',
  properties: '≡',
  clock: '◷',
  branch: '⑂',
  code: '⌨',
};
