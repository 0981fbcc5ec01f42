// A small item catalogue for the item view's tests: a login with every kind of field flag.
const flags = { secret: false, gen: false, otp: false, url: false, multi: false, expiry: false, mono: false };

export const testFlags = flags;

export const testCatalogue = {
  types: [
    {
      key: 'login',
      label: 'Login',
      color: '#0F766E',
      glyph: 'key',
      fields: [
        { k: 'username', l: 'Username', ...flags },
        { k: 'password', l: 'Password', ...flags, secret: true, gen: true },
        { k: 'url', l: 'Website', ...flags, url: true },
        { k: 'otp', l: 'One-time password', ...flags, secret: true, otp: true },
      ],
    },
    { key: 'note', label: 'Secure note', color: '#475569', glyph: 'note', fields: [] },
  ],
};
