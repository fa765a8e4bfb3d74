// Turns a certificate failure of the transport into advice the user can act on.
import { t } from '../i18n/i18n.svelte';
import type { Platform } from './platform';

const desktopCertificate = /invalid peer certificate/i;
const unknownIssuer = /UnknownIssuer|self[- ]?signed|not trusted|untrusted/i;
const expired = /Expired|NotValidYet/i;
const wrongName = /NotValidForName/i;
const ideExpired = /validity check failed|CertificateExpired|CertificateNotYetValid|NotAfter|NotBefore/i;
const ideWrongName = /No subject alternative (DNS )?name|No name matching/i;

function desktopAdvice(text: string, platform: Platform): string[] {
  if (!desktopCertificate.test(text)) return [];
  if (unknownIssuer.test(text)) return [t('error.cert.unknownIssuer'), t(`error.cert.trust.${platform}`)];
  if (expired.test(text)) return [t('error.cert.expired')];
  if (wrongName.test(text)) return [t('error.cert.name')];
  return [t('error.cert.other')];
}

function ideAdvice(text: string): string[] {
  if (ideExpired.test(text)) return [t('error.cert.expired'), t('error.cert.ide.pickServer')];
  if (ideWrongName.test(text)) return [t('error.cert.name'), t('error.cert.ide.noPrompt')];
  return [];
}

export function certificateHints(text: string, inIde: boolean, platform: Platform): string {
  const advice = inIde ? ideAdvice(text) : desktopAdvice(text, platform);
  if (advice.length === 0) return text;
  return [...advice, '', t('error.cert.details'), text].join('\n');
}
