// The authentication editor's rules on one optional record.
import type { AuthSettings, AuthType } from '../../model/records';

export type ShownType = AuthType | 'inherit';
export type AuthField = 'username' | 'password' | 'domain' | 'workstation' | 'token';

export interface AuthOwner {
  auth?: AuthSettings;
}

export const authTypes = (canInherit: boolean): ShownType[] => [
  ...(canInherit ? (['inherit'] as const) : []),
  'none',
  'basic',
  'bearer',
  'digest',
  'ntlm',
];

export function shownType(auth: AuthSettings | undefined, canInherit: boolean): ShownType {
  return auth?.type ?? (canInherit ? 'inherit' : 'none');
}

// `inherit`, or `none` without an inherited record, removes the record; other types keep the fields.
export function chooseType(owner: AuthOwner, type: ShownType, canInherit: boolean): void {
  if (type === 'inherit' || (type === 'none' && !canInherit)) delete owner.auth;
  else owner.auth = { ...owner.auth, type };
}

export function setField(owner: AuthOwner, field: AuthField, value: string): void {
  if (!owner.auth) return;
  if (value === '') delete owner.auth[field];
  else owner.auth[field] = value;
}

export const fieldsOf: Record<AuthType, AuthField[]> = {
  none: [],
  basic: ['username', 'password'],
  digest: ['username', 'password'],
  bearer: ['token'],
  ntlm: ['username', 'password', 'domain', 'workstation'],
};

export const secretField = (type: AuthType): AuthField => (type === 'bearer' ? 'token' : 'password');

// A secret typed in as it is (no placeholder) is stored in plain text: warn.
export function storesPlainSecret(auth: AuthSettings | undefined): boolean {
  if (!auth || auth.type === 'none') return false;
  const secret = auth[secretField(auth.type)] ?? '';
  return secret !== '' && !secret.includes('${');
}

// The line under the choice for `inherit`: as a catalogue key and its arguments.
export function inheritLine(project: AuthSettings | undefined): { key: string; type?: AuthType; user?: string } {
  if (!project || project.type === 'none') return { key: 'auth.inherit.none' };
  if (project.type !== 'bearer' && project.username) return { key: 'auth.inherit.asUser', type: project.type, user: project.username };
  return { key: 'auth.inherit', type: project.type };
}
