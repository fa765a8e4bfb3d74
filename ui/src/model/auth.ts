// The rules for editing one optional authentication record (a request's or the project's).
import { setOptionalText } from './edit';
import type { AuthSettings, AuthType, OAuth2Settings, OAuthGrant, Property } from './records';

export type ShownType = AuthType | 'inherit';
export type AuthField = 'username' | 'password' | 'domain' | 'workstation' | 'token';
export type OAuthField = 'tokenUrl' | 'authorizationUrl' | 'deviceAuthorizationUrl' | 'clientId' | 'clientSecret' | 'scope' | 'audience' | 'resource' | 'issuer';
export const oauthGrants: OAuthGrant[] = ['clientCredentials', 'password', 'authorizationCode', 'deviceCode'];

// The settings a grant shows: the authorization or device URL only for the grants that use it.
const grantUrls: Partial<Record<OAuthGrant, OAuthField>> = { authorizationCode: 'authorizationUrl', deviceCode: 'deviceAuthorizationUrl' };
export function oauthFieldsOf(grant: OAuthGrant | undefined): OAuthField[] {
  const extra = grant ? grantUrls[grant] : undefined;
  return extra ? ['tokenUrl', extra, ...oauthFields.slice(1)] : oauthFields;
}
export const oauthFields: OAuthField[] = ['tokenUrl', 'clientId', 'clientSecret', 'scope', 'audience', 'resource'];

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
  'oauth2',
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
  if (owner.auth) setOptionalText(owner.auth, field, value);
}

export const fieldsOf: Record<AuthType, AuthField[]> = {
  none: [],
  basic: ['username', 'password'],
  digest: ['username', 'password'],
  bearer: ['token'],
  ntlm: ['username', 'password', 'domain', 'workstation'],
  oauth2: [],
};

// The shared fields a record shows: OAuth 2.0 needs user and password only for the password grant.
export function authFields(auth: AuthSettings | undefined, type: AuthType): AuthField[] {
  if (type === 'oauth2') return auth?.oauth2?.grant === 'password' ? ['username', 'password'] : [];
  return fieldsOf[type];
}

// The OAuth 2.0 block is changed through these; an emptied block leaves the record.
function oauthOf(owner: AuthOwner): OAuth2Settings | undefined {
  if (!owner.auth) return undefined;
  owner.auth.oauth2 ??= {};
  return owner.auth.oauth2;
}

function tidy(owner: AuthOwner): void {
  const block = owner.auth?.oauth2;
  if (block && Object.keys(block).length === 0) delete owner.auth!.oauth2;
}

export function setOAuthField(owner: AuthOwner, field: OAuthField, value: string): void {
  const block = oauthOf(owner);
  if (!block) return;
  setOptionalText(block, field, value);
  tidy(owner);
}

// The defaults (client credentials, HTTP Basic) are the absent fields.
export function setGrant(owner: AuthOwner, grant: OAuthGrant): void {
  const block = oauthOf(owner);
  if (!block) return;
  if (grant === 'clientCredentials') delete block.grant;
  else block.grant = grant;
  tidy(owner);
}

export function setClientAuth(owner: AuthOwner, clientAuth: 'basic' | 'body'): void {
  const block = oauthOf(owner);
  if (!block) return;
  if (clientAuth === 'basic') delete block.clientAuth;
  else block.clientAuth = clientAuth;
  tidy(owner);
}

export function addExtraParam(owner: AuthOwner): void {
  const block = oauthOf(owner);
  if (!block) return;
  block.extraParams = [...(block.extraParams ?? []), { name: '', value: '' }];
}

export function setExtraParam(owner: AuthOwner, index: number, part: keyof Property, value: string): void {
  const param = owner.auth?.oauth2?.extraParams?.[index];
  if (param) param[part] = value;
}

export function removeExtraParam(owner: AuthOwner, index: number): void {
  const block = owner.auth?.oauth2;
  if (!block?.extraParams) return;
  block.extraParams = block.extraParams.filter((_, i) => i !== index);
  if (block.extraParams.length === 0) delete block.extraParams;
  tidy(owner);
}

export const secretField = (type: AuthType): AuthField => (type === 'bearer' ? 'token' : 'password');

// A secret typed in as it is (no placeholder) is stored in plain text: warn.
export function storesPlainSecret(auth: AuthSettings | undefined): boolean {
  if (!auth || auth.type === 'none') return false;
  const secret = (auth.type === 'oauth2' ? auth.oauth2?.clientSecret : auth[secretField(auth.type)]) ?? '';
  return secret !== '' && !secret.includes('${');
}

// The line under the choice for `inherit`: as a catalogue key and its arguments.
export function inheritLine(project: AuthSettings | undefined): { key: string; type?: AuthType; user?: string } {
  if (!project || project.type === 'none') return { key: 'auth.inherit.none' };
  if (project.type !== 'bearer' && project.type !== 'oauth2' && project.username) return { key: 'auth.inherit.asUser', type: project.type, user: project.username };
  return { key: 'auth.inherit', type: project.type };
}

// The fields that keep a token in the project: written only by "Save token in project".
export type SavedToken = Pick<OAuth2Settings, 'accessToken' | 'refreshToken' | 'expiresAt'>;
const savedFields = ['accessToken', 'refreshToken', 'expiresAt'] as const;

export const hasSavedToken = (auth: AuthSettings | undefined): boolean => Boolean(auth?.oauth2?.accessToken);

// A newer saved token replaces the older one whole (a token without a refresh token drops the old one's).
export function saveToken(owner: AuthOwner, saved: SavedToken): void {
  const block = oauthOf(owner);
  if (!block) return;
  for (const field of savedFields) {
    const value = saved[field];
    if (value) block[field] = value;
    else delete block[field];
  }
  tidy(owner);
}

// "Clear token" also takes a saved token out of the project.
export function forgetSavedToken(owner: AuthOwner): void {
  const block = owner.auth?.oauth2;
  if (!block) return;
  for (const field of savedFields) delete block[field];
  tidy(owner);
}
