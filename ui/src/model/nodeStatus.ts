import type { Project } from './records';

// The coloured dot of a request, from its last exchange.
export type DotStatus = 'running' | 'ok' | 'warn' | 'bad' | 'live';

// The fields of an exchange the dot looks at; the full record belongs to the senders.
interface ExchangeLike {
  running?: boolean;
  error?: string;
  fault?: unknown;
  unresolved?: unknown[];
  response?: { status?: number };
}

export function requestStatus(exchange: unknown): DotStatus | undefined {
  if (!exchange || typeof exchange !== 'object') return undefined;
  const x = exchange as ExchangeLike;
  if (x.running) return 'running';
  const status = x.response?.status ?? 0;
  if (x.error || x.fault || status >= 500) return 'bad';
  if (status >= 400 || (x.unresolved?.length ?? 0) > 0) return 'warn';
  return 'ok';
}

// Run statuses as dots.
export function runDot(status: string | undefined): DotStatus | undefined {
  switch (status) {
    case 'running':
      return 'running';
    case 'passed':
      return 'ok';
    case 'failed':
      return 'bad';
    case 'skipped':
    case 'cancelled':
      return 'warn';
    default:
      return undefined;
  }
}

// A tree row's dot: a request's from its last exchange, any other node's from its run status.
export function rowDot(kind: string, runStatus: string | undefined, exchange: unknown): DotStatus | undefined {
  return kind === 'request' || kind === 'restRequest' ? requestStatus(exchange) : runDot(runStatus);
}

// A project is live while any of its mock services runs.
export const projectLive = (project: Project, running: (mockId: string) => boolean): boolean =>
  project.mockServices.some((mock) => running(mock.id));
