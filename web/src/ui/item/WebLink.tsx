// A website value as a link: opened in a new window without opener or referrer (the desktop host
// routes it to the system browser), and announced to a browser extension when one marks the page.
export function notifyExtension(itemId: string): void {
  if (document.documentElement.dataset.zqrExtension !== '1') return;
  window.postMessage({ zqrVault: 'openFill', id: itemId }, window.location.origin);
}

export function WebLink({ text, href, itemId, className }: { text: string; href: string | undefined; itemId: string; className?: string }) {
  return (
    <a className={className} href={href ?? '#'} target="_blank" rel="noopener noreferrer" onClick={(e) => {
        if (!href || href === '#') e.preventDefault();
        notifyExtension(itemId);
      }}>
      {text}
    </a>
  );
}
