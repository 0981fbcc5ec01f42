import { useEffect, useState } from 'react';
import { hostAppVersion } from '../bridge/desktop';

export function versionText(appVersion: string | null, buildId: string): string {
  return appVersion ? `Version ${appVersion} · build ${buildId}` : `Build ${buildId}`;
}

export function VersionLabel() {
  const [appVersion, setAppVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void hostAppVersion().then((v) => live && setAppVersion(v));
    return () => {
      live = false;
    };
  }, []);
  return (
    <p className="version muted" data-testid="version">
      {versionText(appVersion, __BUILD_ID__)}
    </p>
  );
}
