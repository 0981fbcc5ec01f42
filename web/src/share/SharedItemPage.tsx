// Shared links (/s/{id}#{secret}) open this page in any browser, without the vault application.
// Opening and decrypting the shared item lands with the share-link work.
export function SharedItemPage() {
  return (
    <main className="signed-out">
      <section className="signed-out-card" data-testid="shared-item-page">
        <h1>Shared item</h1>
        <p>This version of Zentrovale Vault can’t open shared items yet.</p>
      </section>
    </main>
  );
}
