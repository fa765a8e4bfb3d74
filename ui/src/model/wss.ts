// The rules for editing one optional WS-Security record (requests inherit the project's).
import { setOptionalText } from './edit';
import type { WssSettings } from './records';

export type WssMode = 'inherit' | 'none' | 'own';
export type WssText =
  | 'username'
  | 'password'
  | 'timestampTtl'
  | 'keyFile'
  | 'keyPassword'
  | 'certFile'
  | 'action'
  | 'to'
  | 'messageId'
  | 'replyTo';
export type WssFlag = 'mustUnderstand' | 'addressing';

export interface WssOwner {
  wss?: WssSettings;
}

export const wssModes = (canInherit: boolean): WssMode[] => [...(canInherit ? (['inherit'] as const) : []), 'none', 'own'];

export function shownMode(wss: WssSettings | undefined, canInherit: boolean): WssMode {
  if (!wss) return canInherit ? 'inherit' : 'none';
  return wss.disabled ? 'none' : 'own';
}

// `none` on a request is a disabled record (it overrides the project's); on the project, no record.
// Switching keeps the fields typed so far.
export function chooseMode(owner: WssOwner, mode: WssMode, canInherit: boolean): void {
  if (mode === 'inherit' || (mode === 'none' && !canInherit)) {
    delete owner.wss;
    return;
  }
  const next: WssSettings = { ...owner.wss };
  if (mode === 'none') next.disabled = true;
  else delete next.disabled;
  owner.wss = next;
}

export function setText(owner: WssOwner, field: WssText, value: string): void {
  if (owner.wss) setOptionalText(owner.wss, field, value);
}

// Flags are stored only where they differ from the default (mustUnderstand true, addressing false).
export function setFlag(owner: WssOwner, flag: WssFlag, value: boolean): void {
  if (!owner.wss) return;
  const fallback = flag === 'mustUnderstand';
  if (value === fallback) delete owner.wss[flag];
  else owner.wss[flag] = value;
}

export function setPasswordType(owner: WssOwner, type: 'digest' | 'text'): void {
  if (owner.wss) owner.wss.passwordType = type;
}

export const flagOf = (wss: WssSettings | undefined, flag: WssFlag): boolean =>
  wss?.[flag] ?? flag === 'mustUnderstand';

// The line under the choice for `inherit`.
export function inheritKey(project: WssSettings | undefined): string {
  return project && !project.disabled ? 'wss.inherit' : 'wss.inherit.none';
}
