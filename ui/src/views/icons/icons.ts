// SVG icons bundled into the page, so nothing depends on the fonts of the machine.
import type { Component } from 'svelte';
import {
  ArrowLeftRight,
  Box,
  ChevronDown,
  ChevronRight,
  Clock,
  Code,
  Copy,
  Download,
  FileText,
  FlaskConical,
  FolderOpen,
  Gauge,
  GitBranch,
  Globe,
  Layers,
  Link,
  ListChecks,
  Mail,
  Pin,
  PinOff,
  Play,
  Plus,
  Reply,
  Server,
  SlidersHorizontal,
  Square,
  Star,
  Trash2,
  TriangleAlert,
  Workflow,
  X,
} from '@lucide/svelte';
import type { Icon } from '../../model/nodes';
import type { ActionIcon } from '../../shell/icons';

// Lucide's components are typed for their own props; every one takes size and class.
type IconComponent = Component<{ size?: number; class?: string }>;

export const nodeIcons: Record<Icon, IconComponent> = {
  project: Box as IconComponent,
  interface: Layers as IconComponent,
  operation: Workflow as IconComponent,
  request: Mail as IconComponent,
  globe: Globe as IconComponent,
  link: Link as IconComponent,
  suite: FlaskConical as IconComponent,
  testCase: ListChecks as IconComponent,
  gauge: Gauge as IconComponent,
  server: Server as IconComponent,
  reply: Reply as IconComponent,
  transfer: ArrowLeftRight as IconComponent,
  properties: SlidersHorizontal as IconComponent,
  clock: Clock as IconComponent,
  branch: GitBranch as IconComponent,
  code: Code as IconComponent,
};

export type { ActionIcon };

export const actionIcons: Record<ActionIcon, IconComponent> = {
  add: Plus as IconComponent,
  close: X as IconComponent,
  open: FolderOpen as IconComponent,
  import: Download as IconComponent,
  run: Play as IconComponent,
  stop: Square as IconComponent,
  duplicate: Copy as IconComponent,
  collect: Star as IconComponent,
  pin: Pin as IconComponent,
  unpin: PinOff as IconComponent,
  delete: Trash2 as IconComponent,
  confirmDelete: TriangleAlert as IconComponent,
  mock: Server as IconComponent,
  expanded: ChevronDown as IconComponent,
  collapsed: ChevronRight as IconComponent,
  file: FileText as IconComponent,
};
