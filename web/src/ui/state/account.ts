// The signed-in account as the UI holds it: the core's state answer and the account record in it,
// and an invitation as the sign-up screens read it. Shared by the shells, the screens and coreCalls.ts.
export interface AccountRecord {
  account: { id: string; email: string; name: string; emailVerified?: boolean; createdAt?: string };
  team?: {
    id?: string;
    name?: string;
    plan?: string;
    role?: string;
    status?: string;
    members?: number;
    travel?: boolean;
    logo?: string;
    policies?: Record<string, unknown>;
    recovery?: unknown;
  } | null;
}

export interface ClientState {
  unlocked: boolean;
  version: number;
  accountId: string;
  me: AccountRecord | null;
  prefs?: unknown;
  // Opened from the device's encrypted replica while the service cannot be reached.
  offline?: boolean;
  lastSync?: number;
  pendingChanges?: number;
}

export interface Invitation {
  invitedBy?: string;
  teamName?: string;
  plan?: string;
  role?: string;
}
