// The live one-time code of one field, asked from the core every second while shown.
import { useEffect, useState } from 'react';
import type { OtpCode } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { call } from '../coreCalls';

export function OtpCodeView({ itemId, custom, secret }: { itemId: string; custom?: number; secret: string }) {
  const { core } = useApp();
  const [code, setCode] = useState<OtpCode | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    setCode(undefined);
    const tick = () =>
      call(core, 'itemCode', custom === undefined ? { itemId } : { itemId, custom }).then(
        (c) => live && setCode(c),
        () => live && setCode(null),
      );
    void tick();
    const timer = setInterval(tick, 1000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [core, itemId, custom, secret]);
  if (code === undefined) return <span className="otp-code mono">··· ···</span>;
  if (code === null) return <span className="otp-code error-line">Invalid secret</span>;
  return (
    <span className="otp-live" data-testid="otp-code">
      <span className="otp-code mono">{code.formatted}</span> <span className="muted otp-remain">{code.remain}s</span>
    </span>
  );
}
