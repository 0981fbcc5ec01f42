// The messages between the content script, the popup and the background, and the answers the
// desktop app gives through the native host (see docs/browser-extension.md).

// The native messaging host's name: its manifest file is com.zentrovale.vault.json.
export const nativeHost = 'com.zentrovale.vault';

export interface Answer {
  ok: boolean;
  code?: string; // on refusal: unpaired, pairing, locked, not_allowed, no_app, not_found, refused, ...
  error?: string;
  pairCode?: string;
  [member: string]: unknown;
}

export interface LoginChoice {
  id: string;
  title: string;
  username: string;
  hasOtp: boolean;
}

export interface MatchesAnswer extends Answer {
  logins?: LoginChoice[];
}

export interface FillAnswer extends Answer {
  username?: string;
  password?: string;
  otp?: string;
}

export interface SaveOffer {
  offer: 'save' | 'update' | 'none';
  itemId?: string;
  title?: string;
  vaults?: Array<{ id: string; name: string; primary: boolean }>;
}

// Content script / popup → background.
export type Request =
  | { type: 'status' }
  | { type: 'matches' }
  | { type: 'fill'; itemId: string }
  | { type: 'generate' }
  | { type: 'submitted'; username: string; password: string }
  | { type: 'pendingOffer' }
  | { type: 'answerOffer'; save: boolean; vaultId?: string }
  | { type: 'vaultPage' }
  | { type: 'openFill'; itemId: string }
  | { type: 'openedFill' }
  | { type: 'showApp' };
