// Where the response pane stands (beside or below the request) and how the space is shared.
import { browserStorage, readJson, writeJson, type KeyValueStorage } from './storage';

export type Orientation = 'side' | 'stacked';

export const orientationKey = 'velmora.splitOrientation';
export const splitKey = (orientation: Orientation) => `velmora.split.${orientation}`;
export const narrowWidth = 900;

const isOrientation = (value: unknown) => value === 'side' || value === 'stacked';
const isShare = (value: unknown) => typeof value === 'number' && value >= 20 && value <= 80;

export const clampShare = (percent: number) => Math.min(80, Math.max(20, percent));

function sessionStore(): KeyValueStorage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.sessionStorage;
  } catch {
    return undefined;
  }
}

export class RequestLayout {
  // Null until the user chooses; then the width no longer decides.
  chosen = $state<Orientation | null>(null);
  shares = $state<Record<Orientation, number>>({ side: 50, stacked: 50 });

  constructor(
    private readonly local: KeyValueStorage | undefined = browserStorage(),
    // Shares last only while the application runs.
    private readonly session: KeyValueStorage | undefined = sessionStore(),
  ) {
    this.chosen = readJson<Orientation | null>(local, orientationKey, null, isOrientation);
    for (const o of ['side', 'stacked'] as const) this.shares[o] = readJson(session, splitKey(o), 50, isShare);
  }

  orientation(width: number): Orientation {
    return this.chosen ?? (width < narrowWidth ? 'stacked' : 'side');
  }

  choose(orientation: Orientation): void {
    this.chosen = orientation;
    writeJson(this.local, orientationKey, orientation);
  }

  setShare(orientation: Orientation, percent: number): void {
    this.shares[orientation] = clampShare(percent);
    writeJson(this.session, splitKey(orientation), this.shares[orientation]);
  }
}

export const requestLayout = new RequestLayout();
