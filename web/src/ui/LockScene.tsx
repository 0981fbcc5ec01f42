import { useEffect, useRef } from 'react';
import { logoBars, shacklePath } from './components/LogoMark';
import { prefersReducedMotion } from './motion';

export type LockSceneMode = 'lock' | 'unlock';

// When the callbacks fire, in ms from the start; reduced motion fires both at once.
export const sceneTimeline = {
  lock: { swap: null, done: 3050 },
  unlock: { swap: 2150, done: 3150 },
} as const;

const depths = [-3, -2.25, -1.5, -0.75, 0, 0.75, 1.5, 2.25, 3];
const barColours = ['#334E73', '#3B82A6', '#14B8A6', '#2DD4BF', '#99F6E4'];

export function shackleLayers() {
  return depths.map((z) => ({
    z,
    offset: z * 3.125,
    strokeWidth: Math.max(1.2, 2 * Math.sqrt(12.25 - z * z)),
    colour: z >= 0 ? '#7DD3FC' : '#5FB7E4',
  }));
}

interface LockSceneProps {
  mode: LockSceneMode;
  onSwap?: () => void;
  onDone: () => void;
}

// The full-window padlock animation at launch (closing) and after unlocking (opening).
export function LockScene({ mode, onSwap, onDone }: LockSceneProps) {
  const swap = useRef(onSwap);
  const done = useRef(onDone);
  swap.current = onSwap;
  done.current = onDone;
  const still = prefersReducedMotion();

  useEffect(() => {
    const times = sceneTimeline[mode];
    const timers: ReturnType<typeof setTimeout>[] = [];
    if (times.swap !== null) timers.push(setTimeout(() => swap.current?.(), still ? 0 : times.swap));
    timers.push(setTimeout(() => done.current(), still ? 0 : times.done));
    return () => timers.forEach(clearTimeout);
  }, [mode, still]);

  return (
    <div
      className={`lock-scene mode-${mode}${still ? ' still' : ''}`}
      data-testid={mode === 'lock' ? 'launch-splash' : 'unlock-scene'}
      aria-hidden="true"
    >
      <div className="lock-stage">
        <div className="lock-padlock">
          <div className="lock-shackle">
            {shackleLayers().map((l) => (
              <svg key={l.z} className="lock-layer" viewBox="0 0 64 64" style={{ transform: `translateZ(${l.offset}px)` }}>
                <path d={shacklePath} fill="none" stroke={l.colour} strokeWidth={l.strokeWidth} strokeLinecap="round" />
              </svg>
            ))}
          </div>
          <svg className="lock-layer lock-bars" viewBox="0 0 64 64">
            {logoBars.map((b, i) => (
              <rect key={b.x} x={b.x} y={b.y} width={8} height={b.h} rx={4} fill={barColours[i]} />
            ))}
          </svg>
        </div>
        <div className="lock-word">
          Zentrovale <span className="accent">Vault</span>
        </div>
      </div>
    </div>
  );
}
