// The part of the extension APIs (Chromium's chrome.*, Firefox's compatible namespace) this
// extension uses; the full typings are not among the UI's packages.
declare namespace chrome {
  namespace runtime {
    interface Port {
      postMessage(message: unknown): void;
      disconnect(): void;
      onMessage: { addListener(cb: (message: unknown) => void): void };
      onDisconnect: { addListener(cb: (port: Port) => void): void };
    }
    interface MessageSender {
      tab?: { id?: number; url?: string };
      frameId?: number;
      url?: string;
      origin?: string;
    }
    const id: string;
    const lastError: { message?: string } | undefined;
    function connectNative(application: string): Port;
    function sendMessage(message: unknown): Promise<unknown>;
    function getURL(path: string): string;
    const onMessage: {
      addListener(
        cb: (message: unknown, sender: MessageSender, sendResponse: (answer: unknown) => void) => boolean | void,
      ): void;
    };
  }
  namespace storage {
    const local: {
      get(keys: string | string[]): Promise<Record<string, unknown>>;
      set(items: Record<string, unknown>): Promise<void>;
      remove(keys: string | string[]): Promise<void>;
    };
  }
  namespace tabs {
    const onCreated: { addListener(cb: (tab: { id?: number; openerTabId?: number }) => void): void };
    function sendMessage(tabId: number, message: unknown, options?: { frameId?: number }): Promise<unknown>;
  }
}
