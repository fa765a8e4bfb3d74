// The platform, read off the web view's user-agent.
export type Platform = 'mac' | 'windows' | 'linux';

export function platformOf(userAgent: string): Platform {
  if (userAgent.includes('Mac')) return 'mac';
  if (userAgent.includes('Windows')) return 'windows';
  return 'linux';
}

export function currentPlatform(): Platform {
  return platformOf(typeof navigator === 'undefined' ? '' : navigator.userAgent);
}
