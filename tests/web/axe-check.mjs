// axe-core (the accessibility checker of browsers' developer tools) run on
// the page as it stands: the program's window with its accessible layer.
// The card pages' frames are the cards' own content and are left out.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
let axeSource = null;

// The violations axe-core finds on the page, one line each: the rule, what
// it asks, and the elements that break it.
export async function axeViolations(page) {
  axeSource ??= readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const results = await window.axe.run({ exclude: [['#frames']] }, { iframes: false, resultTypes: ['violations'] });
    return results.violations.map((violation) => `${violation.id} (${violation.help}): ` +
      violation.nodes.map((node) => `${node.target.join(' ')} ${node.html.slice(0, 120)}`).join('; '));
  });
}
