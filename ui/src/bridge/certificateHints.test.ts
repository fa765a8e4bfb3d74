import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import { certificateHints } from './certificateHints';

i18n.setLanguage('en');

// The English advice, written out: a wrong catalogue text fails here.
const advice = {
  unknownIssuer:
    "The server certificate is not trusted: its issuer is unknown to the system (e.g. a self-signed certificate or a company certificate authority). The desktop app only trusts certificates from the system certificate store.",
  trustLinux:
    "Fix: copy the certificate (or that of the certificate authority) as .crt to /usr/local/share/ca-certificates and run \"sudo update-ca-certificates\" (Fedora: /etc/pki/ca-trust/source/anchors and \"sudo update-ca-trust\"), then restart Velmora.",
  trustMac:
    "Fix: add the certificate (or that of the certificate authority) to the \"System\" keychain in Keychain Access, set \"Trust\" to \"Always Trust\", then restart Velmora.",
  trustWindows:
    "Fix: open the certificate (or that of the certificate authority) with a double click, choose \"Install Certificate\" and place it in \"Trusted Root Certification Authorities\", then restart Velmora.",
  expired:
    "The server certificate has expired or is not valid yet. Check the computer's date and time - otherwise the server needs a new certificate.",
  name:
    "The server certificate is not valid for this address (different host name). Check the address, e.g. use the name from the certificate instead of the IP address.",
  other:
    "The server certificate was rejected.",
  details:
    "Technical message:",
  pickServer:
    "In the IDE's certificate dialog, select the server certificate (top of the chain), not the certificate authority - otherwise the IDE cancels the request despite the confirmation.",
  noPrompt:
    "The IDE does not ask in this case: a wrong host name cannot be confirmed as trusted.",
};

describe('certificateHints', () => {
  it.each([
    ['UnknownIssuer on linux', 'x: invalid peer certificate: UnknownIssuer', 'linux', [advice.unknownIssuer, advice.trustLinux]],
    ['self-signed on mac', 'Invalid Peer Certificate\n  → self signed certificate', 'mac', [advice.unknownIssuer, advice.trustMac]],
    ['untrusted on windows', 'invalid peer certificate: untrusted', 'windows', [advice.unknownIssuer, advice.trustWindows]],
    ['expired', 'invalid peer certificate: Expired', 'linux', [advice.expired]],
    ['not valid yet', 'invalid peer certificate: NotValidYet', 'linux', [advice.expired]],
    ['wrong name', 'invalid peer certificate: NotValidForName', 'linux', [advice.name]],
    ['other', 'invalid peer certificate: BadSignature', 'linux', [advice.other]],
  ] as const)('desktop: %s', (_name, text, platform, keys) => {
    expect(certificateHints(text, false, platform)).toBe([...keys, '', advice.details, text].join('\n'));
  });

  it('leaves other errors and IDE texts without advice unchanged', () => {
    expect(certificateHints('Verbindung fehlgeschlagen: refused', false, 'linux')).toBe('Verbindung fehlgeschlagen: refused');
    const unknown = 'invalid peer certificate: UnknownIssuer';
    expect(certificateHints(unknown, true, 'linux')).toBe(unknown);
  });

  it.each([
    ['PKIX path validation failed: validity check failed', [advice.expired, advice.pickServer]],
    ['No subject alternative DNS name matching x found', [advice.name, advice.noPrompt]],
    ['No name matching host found', [advice.name, advice.noPrompt]],
  ])('inside an IDE: %s', (text, keys) => {
    expect(certificateHints(text, true, 'linux')).toBe([...keys, '', advice.details, text].join('\n'));
  });

  it('gives two advice lines for an unknown issuer, also without the colon', () => {
    const text = 'invalid peer certificate UnknownIssuer';
    const lines = certificateHints(text, false, 'linux').split('\n');
    expect(lines).toEqual([advice.unknownIssuer, advice.trustLinux, '', advice.details, text]);
  });
});
