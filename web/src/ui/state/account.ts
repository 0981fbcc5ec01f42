// The signed-in account as the UI holds it: the core's state answer and the account record in it,
// and an invitation as the sign-up screens read it. Shared by the shells, the screens and coreCalls.ts.
// The shapes are the core's (commands.gen.ts); `ClientState.offline` is set while the client was
// opened from the device's encrypted replica because the service could not be reached.
export type { AccountRecord, ClientState, InvitationInfo } from '../../core/commands.gen';
