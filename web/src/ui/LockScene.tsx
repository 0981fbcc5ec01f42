import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { logoBars, shacklePath } from './components/LogoMark';
import { prefersReducedMotion } from './motion';

export type LockSceneMode = 'lock' | 'unlock';

// When the callbacks fire, in ms from the start, at the latest: a scene whose work is finished
// sooner ends then (the swap at once, done after a short fade), so it never delays the person.
export const sceneTimeline = {
  lock: { swap: null, done: 3050 },
  unlock: { swap: 2150, done: 3150 },
} as const;
export const sceneEndMs = 300;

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
  // The work the scene covers is done (the sign-in screen has what it shows, the unlocked
  // client's state is read): the scene ends now instead of playing to the end of its timeline.
  finished?: boolean;
  onSwap?: () => void;
  onDone: () => void;
}

// The full-window padlock animation at launch (closing) and after unlocking (opening).
export function LockScene({ mode, finished = false, onSwap, onDone }: LockSceneProps) {
  const swap = useRef(onSwap);
  const done = useRef(onDone);
  swap.current = onSwap;
  done.current = onDone;
  const swapped = useRef(false);
  const [started] = useState(Date.now);
  const still = prefersReducedMotion();
  // Once ended, a scene stays ended (the work reported done does not come back).
  const [ended, setEnded] = useState(finished);
  if (finished && !ended) setEnded(true);
  const layer = useRef<HTMLDivElement>(null);
  // The opacity the closing fade starts from: wherever the scene's own fades had got to.
  const [endFrom, setEndFrom] = useState<string | null>(null);

  useEffect(() => {
    const times = sceneTimeline[mode];
    const timers: ReturnType<typeof setTimeout>[] = [];
    const at = (ms: number, f: () => void) => timers.push(setTimeout(f, Math.max(0, ms)));
    const fireSwap = () => {
      if (swapped.current) return;
      swapped.current = true;
      swap.current?.();
    };
    const elapsed = Date.now() - started;
    if (still) {
      if (times.swap !== null) at(0, fireSwap);
      at(0, () => done.current());
    } else if (ended) {
      if (times.swap !== null) at(0, fireSwap);
      at(Math.min(sceneEndMs, times.done - elapsed), () => done.current());
      setEndFrom((from) => from ?? (layer.current ? getComputedStyle(layer.current).opacity || '1' : '1'));
    } else {
      if (times.swap !== null) at(times.swap - elapsed, fireSwap);
      at(times.done - elapsed, () => done.current());
    }
    return () => timers.forEach(clearTimeout);
  }, [mode, still, ended, started]);

  return (
    <div
      ref={layer}
      className={`lock-scene mode-${mode}${still ? ' still' : ''}${endFrom !== null ? ' ending' : ''}`}
      style={endFrom !== null ? ({ '--scene-from': endFrom } as CSSProperties) : undefined}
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
