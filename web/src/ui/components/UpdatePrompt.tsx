import { useEffect, useState } from 'react';
import { installUpdate } from '../../bridge/desktop';
import { errorText } from '../actions';
import { useToast } from '../toast';
import { Spinner } from './bits';

interface UpdateInfo {
  version: string;
  current: string;
}

export function releaseNotesUrl(origin: string, version: string): string {
  return `${origin}/download/releases/#v${version}`;
}

// The host announces a verified update; the card offers it until the person chooses.
export function UpdatePrompt({ origin }: { origin: string }) {
  const toast = useToast();
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [installing, setInstalling] = useState(false);

  useEffect(() => {
    const onUpdate = (e: Event) => {
      const d = (e as CustomEvent).detail as Partial<UpdateInfo> | null;
      if (d && typeof d.version === 'string') setUpdate({ version: d.version, current: String(d.current ?? '') });
    };
    const onStatus = (e: Event) => toast(String((e as CustomEvent).detail));
    window.addEventListener('zqr-update', onUpdate);
    window.addEventListener('zqr-update-status', onStatus);
    return () => {
      window.removeEventListener('zqr-update', onUpdate);
      window.removeEventListener('zqr-update-status', onStatus);
    };
  }, [toast]);

  if (!update) return null;
  const install = async () => {
    setInstalling(true);
    try {
      await installUpdate();
    } catch (e) {
      toast(errorText(e));
      setInstalling(false);
    }
  };
  return (
    <div className="update-card card" role="alertdialog" aria-labelledby="update-title">
      <h3 id="update-title">Zentrovale Vault {update.version} is available</h3>
      <p className="small">
        You have {update.current}. Minor fixes.{' '}
        <a data-testid="release-notes-link" href={releaseNotesUrl(origin, update.version)} target="_blank" rel="noreferrer">
          What’s new in {update.version}
        </a>
      </p>
      <div className="row-end">
        <button type="button" className="btn sm" disabled={installing} onClick={() => setUpdate(null)}>
          Later
        </button>
        <button type="button" className="btn sm primary" disabled={installing} onClick={install}>
          {installing ? (
            <>
              <Spinner /> Updating…
            </>
          ) : (
            'Install and Relaunch'
          )}
        </button>
      </div>
    </div>
  );
}
