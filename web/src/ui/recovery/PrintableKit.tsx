import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { Logo } from '../components/LogoMark';
import { formatDate } from '../dates';
import { printDelayMs, type KitFacts } from './recoveryKit';

// The paper Recovery Kit. On screen it sits out of view; the print rules show only it.
export function PrintableKit({ name, email, accountKey, host, created }: KitFacts & { host: string; created: Date }) {
  return (
    <div className="print-kit-page">
      <Logo size={40} tone="light" />
      <h1>Recovery Kit</h1>
      <p>
        Created {formatDate(created)} for {name}.
      </p>
      <div className="kit-box">
        <div className="lbl">Email</div>
        <div>{email}</div>
      </div>
      <div className="kit-box">
        <div className="lbl">Account key</div>
        <div className="mono kit-key">{accountKey}</div>
      </div>
      <div className="kit-box">
        <div className="lbl">Master password (write it here by hand)</div>
        <div className="kit-rule" />
      </div>
      <p>
        You need your account key and master password to sign in on a new browser or device. Keep this page somewhere
        safe, like with other important papers. Don’t store it on the computer you use Zentrovale Vault on.
      </p>
      <p>Sign in at {host}</p>
    </div>
  );
}

// Adds a print-only copy of the kit, opens the print dialog shortly after, and removes the copy
// once the dialog returns.
export function printRecoveryKit(kit: KitFacts, host: string): void {
  const holder = document.createElement('div');
  holder.className = 'print-kit';
  document.body.appendChild(holder);
  const root = createRoot(holder);
  flushSync(() => root.render(<PrintableKit {...kit} host={host} created={new Date()} />));
  setTimeout(() => {
    try {
      window.print();
    } finally {
      root.unmount();
      holder.remove();
    }
  }, printDelayMs);
}
