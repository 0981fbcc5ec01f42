// The web's lint: import boundaries only, no style rules. No module may reach itself through its
// imports (type-only ones included: a circle of types still ties the folders together), the UI's
// shared state does not reach into the shells that compose it, and the core client does not know
// the UI.
import importX, { createNodeResolver } from 'eslint-plugin-import-x';
import tseslint from 'typescript-eslint';

export default [
  { ignores: ['dist/**', 'node_modules/**', 'src/core/commands.gen.ts'] },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser, ecmaVersion: 'latest', sourceType: 'module' },
    plugins: { 'import-x': importX },
    settings: {
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.json'] })],
    },
    rules: { 'import-x/no-cycle': ['error', { includeTypes: true }] },
  },
  {
    files: ['src/ui/state/**/*.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [{ group: ['../shell/*', '../*Shell', '../App', '../AppRoot'], message: 'Shared state does not depend on the shells that compose it.' }] }] },
  },
  {
    files: ['src/core/**/*.{ts,tsx}', 'src/bridge/**/*.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [{ group: ['**/ui/*', '../ui', '../../ui'], message: 'The core client and the bridges do not know the UI.' }] }] },
  },
];
