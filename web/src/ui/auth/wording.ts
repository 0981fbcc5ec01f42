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

// The kind the host reports, as people know it: a fingerprint when the system prompt asks for
// one, else the system's own password prompt (also the name for "none" and unknown kinds, since
// the button only shows where quick unlock was turned on). The Apple kinds keep their names.
export function bioKindName(kind: string | null | undefined): string {
  if (kind === 'faceID') return 'Face ID';
  if (kind === 'opticID') return 'Optic ID';
  if (kind === 'touchID') return 'Touch ID';
  if (kind === 'fingerprint') return 'Fingerprint';
  return 'System password';
}

// The glyph beside a kind's name: a face, a fingerprint, or a lock for the system's password prompt.
export function bioGlyph(kind: string): 'face' | 'fingerprint' | 'lock' {
  if (kind === 'faceID') return 'face';
  if (kind === 'fingerprint' || kind === 'touchID' || kind === 'opticID') return 'fingerprint';
  return 'lock';
}
