// The Recovery Kit as a text file and as a printed page.
export const recoveryKitFileName = 'Zentrovale-Vault-Recovery-Kit.txt';

export interface KitFacts {
  name: string;
  email: string;
  accountKey: string;
}

export function recoveryKitText(name: string, email: string, accountKey: string): string {
  return [
    'Zentrovale Vault — Recovery Kit',
    '',
    `Name: ${name}`,
    `Email: ${email}`,
    `Account key: ${accountKey}`,
    '',
    `Master password: ${'_'.repeat(30)}`,
    '',
    'You need your account key and master password to sign in on a new browser or device.',
    'Keep this somewhere safe. Neither can be recovered for you.',
  ]
    .map((line) => `${line}\n`)
    .join('');
}

// Saves text through the browser's download: a temporary object address, clicked, revoked soon.
export function downloadText(fileName: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.rel = 'noopener';
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 500);
}

export const printDelayMs = 50;
