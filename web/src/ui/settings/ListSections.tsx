// Settings › Devices and Settings › Activity: lists read from the service when shown.
import { useCallback, useEffect, useState } from 'react';
import type { DeviceInfo, PersonalActivity } from '../../core/commands.gen';
import { useApp } from '../AppContext';
import { useRunAction } from '../actions';
import { call } from '../coreCalls';
import { formatDate, formatMoment } from '../dates';
import { useToast } from '../toast';
import { activityLabels } from './sections';

export function DevicesSection() {
  const { core } = useApp();
  const run = useRunAction();
  const toast = useToast();
  const [devices, setDevices] = useState<DeviceInfo[] | null>(null);
  const load = useCallback(() => {
    void run(async () => setDevices(await call(core, 'devices', {})));
  }, [core, run]);
  useEffect(load, [load]);
  return (
    <div className="card padded">
      <h3>Devices</h3>
      {devices === null ? (
        <p className="muted">Loading…</p>
      ) : (
        devices.map((d) => (
          <div key={d.id} className="device-row" data-testid="device-row">
            <div>
              <strong>{d.name || 'Unnamed device'}</strong> · {d.platform}
              {d.current && ' · this device'}
              {!d.trusted && ' · not approved'}
              <div className="small muted">
                Last used {formatMoment(d.lastSeenAt)} · added {formatDate(d.createdAt)}
              </div>
            </div>
            {!d.current && (
              <button
                type="button"
                className="btn sm danger"
                onClick={() =>
                  void run(async () => {
                    await call(core, 'removeDevice', { deviceId: d.id });
                    toast('Device removed and signed out');
                    load();
                  })
                }
              >
                Remove
              </button>
            )}
          </div>
        ))
      )}
      <p className="small muted">Removing a device signs it out. It needs your account key, master password and an emailed code to sign in again.</p>
    </div>
  );
}

export function ActivitySection() {
  const { core } = useApp();
  const run = useRunAction();
  const [events, setEvents] = useState<PersonalActivity[] | null>(null);
  useEffect(() => {
    void run(async () => setEvents(await call(core, 'activity', {})));
  }, [core, run]);
  return (
    <div className="card padded">
      <h3>Recent activity</h3>
      {events === null ? (
        <p className="muted">Loading…</p>
      ) : events.length === 0 ? (
        <p className="muted">Nothing yet.</p>
      ) : (
        <div className="activity-list">
          {events.slice(0, 50).map((e, i) => (
            <div key={i} className="activity-row">
              {activityLabels[e.action] ?? e.action}{' '}
              <span className="small muted">
                {formatMoment(e.at)}
                {e.ip ? ` · ${e.ip}` : ''}
              </span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
