// The toolbar popup: whether the app is running, unlocked and has paired this browser.
import type { Answer } from './protocol';

const status = document.getElementById('status')!;
async function refresh() {
  const answer = (await chrome.runtime.sendMessage({ type: 'status' })) as Answer & { unlocked?: boolean; fillAllowed?: boolean };
  if (answer.ok)
    status.textContent = !answer.unlocked
      ? 'Zentrovale Vault is locked. Unlock it in the app to fill.'
      : answer.fillAllowed === false
        ? 'Your organisation has turned browser filling off.'
        : 'Ready: focus a sign-in field to fill.';
  else if (answer.code === 'pairing')
    status.textContent = `Allow this browser in Zentrovale Vault: confirm the code ${answer.pairCode ?? ''} there.`;
  else status.textContent = answer.error ?? 'Zentrovale Vault cannot be reached.';
  if (!answer.ok) setTimeout(refresh, 1500);
}
void refresh();
