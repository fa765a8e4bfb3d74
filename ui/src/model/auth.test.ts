import { describe, expect, it } from 'vitest';
import type { AuthSettings } from './records';
import { addExtraParam, authFields, forgetSavedToken, hasSavedToken, saveToken, oauthFieldsOf, chooseType, inheritLine, removeExtraParam, setClientAuth, setExtraParam, setField, setGrant, setOAuthField, shownType, storesPlainSecret, type AuthOwner, type ShownType } from './auth';

describe('authentication editor rules', () => {
  it.each<[string, AuthSettings | undefined, boolean, ShownType, AuthSettings | undefined]>([
    ['inherit removes a request record', { type: 'basic', username: 'a' }, true, 'inherit', undefined],
    ['none on a request is stored and keeps fields', { type: 'basic', username: 'a' }, true, 'none', { type: 'none', username: 'a' }],
    ['none on the project removes the record', { type: 'basic', username: 'a' }, false, 'none', undefined],
    ['another scheme keeps the other fields', { type: 'basic', username: 'a', token: 't' }, true, 'bearer', { type: 'bearer', username: 'a', token: 't' }],
    ['a scheme on an absent record starts one', undefined, true, 'ntlm', { type: 'ntlm' }],
  ])('%s', (_name, before, canInherit, chosen, after) => {
    const owner: AuthOwner = before ? { auth: { ...before } } : {};
    chooseType(owner, chosen, canInherit);
    expect(owner.auth).toEqual(after);
  });

  it('shows inherit or none for an absent record', () => {
    expect(shownType(undefined, true)).toBe('inherit');
    expect(shownType(undefined, false)).toBe('none');
    expect(shownType({ type: 'digest' }, true)).toBe('digest');
  });

  it('an emptied field leaves the record', () => {
    const owner: AuthOwner = { auth: { type: 'basic', username: 'anna' } };
    setField(owner, 'username', '');
    expect(owner.auth).toEqual({ type: 'basic' });
    setField(owner, 'password', '${#Env#PW}');
    expect(owner.auth).toEqual({ type: 'basic', password: '${#Env#PW}' });
  });

  it.each<[AuthSettings | undefined, boolean]>([
    [{ type: 'basic', password: 'secret' }, true],
    [{ type: 'basic', password: '${#Env#API_PASSWORT}' }, false],
    [{ type: 'bearer', password: 'secret' }, false],
    [{ type: 'bearer', token: 'abc' }, true],
    [{ type: 'none', password: 'secret' }, false],
    [undefined, false],
  ])('plain secret warning for %j is %s', (auth, expected) => {
    expect(storesPlainSecret(auth)).toBe(expected);
  });

  it.each<[AuthSettings | undefined, ReturnType<typeof inheritLine>]>([
    [undefined, { key: 'auth.inherit.none' }],
    [{ type: 'none', username: 'x' }, { key: 'auth.inherit.none' }],
    [{ type: 'basic', username: 'anna' }, { key: 'auth.inherit.asUser', type: 'basic', user: 'anna' }],
    [{ type: 'bearer', username: 'anna', token: 't' }, { key: 'auth.inherit', type: 'bearer' }],
    [{ type: 'digest' }, { key: 'auth.inherit', type: 'digest' }],
  ])('inherited line for %j', (project, expected) => {
    expect(inheritLine(project)).toEqual(expected);
  });
});

describe('OAuth 2.0 settings', () => {
  it('keeps defaults absent and drops an emptied block', () => {
    const owner: AuthOwner = { auth: { type: 'basic', username: 'anna' } };
    chooseType(owner, 'oauth2', true);
    setOAuthField(owner, 'tokenUrl', 'https://id.example/token');
    setGrant(owner, 'password');
    setClientAuth(owner, 'body');
    expect(owner.auth).toEqual({ type: 'oauth2', username: 'anna', oauth2: { tokenUrl: 'https://id.example/token', grant: 'password', clientAuth: 'body' } });
    expect(authFields(owner.auth, 'oauth2')).toEqual(['username', 'password']);
    setGrant(owner, 'clientCredentials');
    setClientAuth(owner, 'basic');
    expect(authFields(owner.auth, 'oauth2')).toEqual([]);
    setOAuthField(owner, 'tokenUrl', '');
    expect(owner.auth).toEqual({ type: 'oauth2', username: 'anna' });
  });

  it('edits extra parameters in place', () => {
    const owner: AuthOwner = { auth: { type: 'oauth2' } };
    addExtraParam(owner);
    setExtraParam(owner, 0, 'name', 'tenant');
    setExtraParam(owner, 0, 'value', 't1');
    expect(owner.auth?.oauth2?.extraParams).toEqual([{ name: 'tenant', value: 't1' }]);
    removeExtraParam(owner, 0);
    expect(owner.auth).toEqual({ type: 'oauth2' });
  });

  it('warns about a client secret typed in as it is', () => {
    expect(storesPlainSecret({ type: 'oauth2', oauth2: { clientSecret: 's3cret' } })).toBe(true);
    expect(storesPlainSecret({ type: 'oauth2', oauth2: { clientSecret: '${#Env#SECRET}' } })).toBe(false);
    expect(inheritLine({ type: 'oauth2', username: 'anna' })).toEqual({ key: 'auth.inherit', type: 'oauth2' });
  });
});

describe('OAuth 2.0 grants', () => {
  it('shows the authorization URL only for the browser grant', () => {
    expect(oauthFieldsOf(undefined)).not.toContain('authorizationUrl');
    expect(oauthFieldsOf('authorizationCode').slice(0, 3)).toEqual(['tokenUrl', 'authorizationUrl', 'clientId']);
    expect(oauthFieldsOf('deviceCode').slice(0, 2)).toEqual(['tokenUrl', 'deviceAuthorizationUrl']);
  });

  it('saves a token whole into the block and clear takes it out again', () => {
    const owner: AuthOwner = { auth: { type: 'oauth2', oauth2: { clientId: 'app', accessToken: 'old', refreshToken: 'r-old' } } };
    saveToken(owner, { accessToken: 'new', expiresAt: '2027-01-04T19:45:00Z' });
    expect(owner.auth?.oauth2).toEqual({ clientId: 'app', accessToken: 'new', expiresAt: '2027-01-04T19:45:00Z' });
    expect(hasSavedToken(owner.auth)).toBe(true);
    forgetSavedToken(owner);
    expect(owner.auth?.oauth2).toEqual({ clientId: 'app' });
    expect(hasSavedToken(owner.auth)).toBe(false);
    const bare: AuthOwner = { auth: { type: 'oauth2' } };
    saveToken(bare, { accessToken: 't' });
    forgetSavedToken(bare);
    expect(bare.auth).toEqual({ type: 'oauth2' });
  });
});
