import { useEffect, useState } from 'react';

function query(text: string): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia(text) : null;
}

export function prefersReducedMotion(): boolean {
  return query('(prefers-reduced-motion: reduce)')?.matches ?? false;
}

// Whether a media query matches, followed live.
export function useMediaQuery(text: string): boolean {
  const [matches, setMatches] = useState(() => query(text)?.matches ?? false);
  useEffect(() => {
    const q = query(text);
    if (!q) return;
    const update = () => setMatches(q.matches);
    update();
    q.addEventListener('change', update);
    return () => q.removeEventListener('change', update);
  }, [text]);
  return matches;
}

export const narrowQuery = '(max-width: 640px)';
