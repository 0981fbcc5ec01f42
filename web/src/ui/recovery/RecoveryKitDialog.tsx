import { useApp } from '../AppContext';
import { ModalDialog } from '../components/ModalDialog';
import { UiIcon } from '../components/UiIcon';
import { printRecoveryKit } from './PrintableKit';
import { downloadText, recoveryKitFileName, recoveryKitText } from './recoveryKit';
import { useServiceHost } from './serviceHost';

interface RecoveryKitDialogProps {
  name: string;
  email: string;
  accountKey: string;
  done: () => void;
}

// Shown once after sign-up or recovery: the new account key exists only on this device.
export function RecoveryKitDialog({ name, email, accountKey, done }: RecoveryKitDialogProps) {
  const { core } = useApp();
  const host = useServiceHost(core);
  return (
    <ModalDialog onClose={done} label="Save your Recovery Kit">
      <h2>Save your Recovery Kit</h2>
      <p>
        Your account key was created on this device and is never sent to us. You need it, plus your master password, to
        sign in on any other browser or device. <strong>Neither can be recovered for you.</strong>
      </p>
      <div className="kit-card">
        <div className="lbl small">Account key</div>
        <div className="mono kit-key-large" data-testid="account-key">
          {accountKey}
        </div>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn" onClick={() => printRecoveryKit({ name, email, accountKey }, host)}>
          <UiIcon name="print" /> Print Recovery Kit
        </button>
        <button
          type="button"
          className="btn"
          onClick={() => downloadText(recoveryKitFileName, recoveryKitText(name, email, accountKey))}
        >
          <UiIcon name="download" /> Download as text
        </button>
        <button type="button" className="btn primary" autoFocus onClick={done}>
          I’ve saved it
        </button>
      </div>
    </ModalDialog>
  );
}
