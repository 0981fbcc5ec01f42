// Settings › Security below the key card: the master password row and the Travel Mode card.
import { useState } from 'react';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { call } from '../coreCalls';
import { Badge } from '../components/bits';
import { useVaults } from '../data/vaults';
import { useToast } from '../toast';
import { PasswordDialog } from './PasswordDialog';

export function PasswordRow() {
  const [open, setOpen] = useState(false);
  return (
    <div className="card padded">
      <h3>Master password</h3>
      <p>Unlocks your vault on every device. Your account key doesn’t change when you change it.</p>
      <button type="button" className="btn" data-testid="change-password" onClick={() => setOpen(true)}>
        Change…
      </button>
      {open && <PasswordDialog onClose={() => setOpen(false)} />}
    </div>
  );
}

export function TravelCard() {
  const { core, state } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const vaults = useVaults();
  const on = state.me?.team?.travel === true;
  const allowed = state.me?.team?.policies?.allowTravelMode !== false;
  const safe = vaults.list.filter((v) => v.travelSafe).map((v) => v.name);
  return (
    <div className="card padded">
      <h3>Travel Mode</h3>
      {allowed || on ? (
        <>
          <p>
            When it’s on, only vaults marked “Safe for travel” stay on your devices. Everything else is removed until you turn it off, so it can’t be
            seen if a device is searched.
          </p>
          <p>
            <Badge tone={on ? 'blue' : 'gray'}>{on ? 'On' : 'Off'}</Badge>{' '}
            <button
              type="button"
              className="btn"
              data-testid="travel-toggle"
              onClick={() =>
                void run(async () => {
                  await call(core, 'setTravel', { on: !on });
                  toast(on ? 'Travel Mode is off' : 'Travel Mode is on');
                })
              }
            >
              {on ? 'Turn off Travel Mode' : 'Turn on Travel Mode'}
            </button>
          </p>
          <p className="small">Safe for travel: {safe.length ? safe.join(', ') : 'no vaults yet. Mark them in each vault’s settings.'}</p>
        </>
      ) : (
        <p>Your administrator has turned off Travel Mode.</p>
      )}
    </div>
  );
}
