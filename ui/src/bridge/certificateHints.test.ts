import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import { certificateHints } from './certificateHints';

const issuer = i18n.t('error.cert.unknownIssuer');
const details = i18n.t('error.cert.details');

describe('certificateHints', () => {
  it.each([
    ['UnknownIssuer on linux', 'x: invalid peer certificate: UnknownIssuer', 'linux', ['error.cert.unknownIssuer', 'error.cert.trust.linux']],
    ['self-signed on mac', 'Invalid Peer Certificate\n  → self signed certificate', 'mac', ['error.cert.unknownIssuer', 'error.cert.trust.mac']],
    ['untrusted on windows', 'invalid peer certificate: untrusted', 'windows', ['error.cert.unknownIssuer', 'error.cert.trust.windows']],
    ['expired', 'invalid peer certificate: Expired', 'linux', ['error.cert.expired']],
    ['not valid yet', 'invalid peer certificate: NotValidYet', 'linux', ['error.cert.expired']],
    ['wrong name', 'invalid peer certificate: NotValidForName', 'linux', ['error.cert.name']],
    ['other', 'invalid peer certificate: BadSignature', 'linux', ['error.cert.other']],
  ] as const)('desktop: %s', (_name, text, platform, keys) => {
    const advice = keys.map((key) => i18n.t(key));
    expect(certificateHints(text, false, platform)).toBe([...advice, '', details, text].join('\n'));
  });

  it('leaves other errors and IDE texts without advice unchanged', () => {
    expect(certificateHints('Verbindung fehlgeschlagen: refused', false, 'linux')).toBe('Verbindung fehlgeschlagen: refused');
    const unknown = 'invalid peer certificate: UnknownIssuer';
    expect(certificateHints(unknown, true, 'linux')).toBe(unknown);
  });

  it.each([
    ['PKIX path validation failed: validity check failed', ['error.cert.expired', 'error.cert.ide.pickServer']],
    ['No subject alternative DNS name matching x found', ['error.cert.name', 'error.cert.ide.noPrompt']],
    ['No name matching host found', ['error.cert.name', 'error.cert.ide.noPrompt']],
  ])('inside an IDE: %s', (text, keys) => {
    expect(certificateHints(text, true, 'linux')).toBe([...keys.map((k) => i18n.t(k)), '', details, text].join('\n'));
  });

  it('gives two advice lines for an unknown issuer, also without the colon', () => {
    const text = 'invalid peer certificate UnknownIssuer';
    const lines = certificateHints(text, false, 'linux').split('\n');
    expect(lines).toEqual([issuer, i18n.t('error.cert.trust.linux'), '', details, text]);
  });
});
