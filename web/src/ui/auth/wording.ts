// Words that depend on the platform or the biometric kind.
const userAgent = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent);

export function onWindows(ua = userAgent()): boolean {
  return ua.includes('Windows');
}

export function onMac(ua = userAgent()): boolean {
  return /Macintosh|Mac OS X/.test(ua);
}

// Where a remembered account lives: named for what this computer is.
export function thisPlace(ua = userAgent()): string {
  return onMac(ua) ? 'this Mac' : 'this device';
}

// The kind the host reports, as people know it; an unknown kind (such as "none") is named like
// the default one, since the button only shows where biometric unlock was turned on.
export function bioKindName(kind: string | null | undefined): string {
  if (kind === 'faceID') return 'Face ID';
  if (kind === 'opticID') return 'Optic ID';
  return 'Touch ID';
}
