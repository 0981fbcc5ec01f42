// The health of the shared vaults the viewer holds: score and counts from the security analysis.
export function SharedVaultHealth(_: { vaultIds: string[] }) {
  return null;
}
