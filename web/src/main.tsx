import { initDesktopHost } from './bridge/desktop';
import { boot } from './ui/boot';
import './ui/app.css';

// The host bridge starts before the first render, so host events and outside links are handled
// from the very first frame.
initDesktopHost();
void boot(document.getElementById('root')!);
