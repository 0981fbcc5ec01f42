// The accessibility check of the browser tests: axe-core run in the page, failing on any finding
// of serious or critical impact (minor and moderate ones are left to review).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

// Evaluated rather than added as a script tag: the app's content security policy allows no
// inline scripts, and an evaluation from the test is outside it.
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const failing = new Set(['serious', 'critical']);

// The failing findings on the page as it is now, one text line each.
export async function accessibilityProblems(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const result = await page.evaluate(async () =>
    // Colour contrast is checked too; the rules are axe's own for WCAG 2.1 A and AA and its best practices.
    window.axe.run(document, { resultTypes: ['violations'], runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] } }),
  );
  return result.violations
    .filter((v) => failing.has(v.impact))
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${v.help} at ${n.target.join(' ')}`));
}

export async function assertAccessible(page, where) {
  const problems = await accessibilityProblems(page);
  if (problems.length > 0) throw new Error(`Accessibility findings on ${where}:\n  ${problems.join('\n  ')}`);
}

// For a walk over many screens: `check(where)` notes the findings of each screen, `assertNone()`
// fails with all of them at once.
export function accessibilityWalk(page) {
  const found = [];
  return {
    async check(where) {
      for (const p of await accessibilityProblems(page)) found.push(`${where}: ${p}`);
    },
    assertNone() {
      const all = found.splice(0);
      if (all.length > 0) throw new Error(`Accessibility findings:\n  ${all.join('\n  ')}`);
    },
  };
}
