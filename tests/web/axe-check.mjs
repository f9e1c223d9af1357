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

// The violations of the WCAG rules axe-core finds inside a card page's
// frame (a Frame of the page), one line each. (A card is a part of the
// screen, not a page with landmarks of its own: the rules of good practice
// for whole pages are left out.)
export async function axeFrameViolations(frame) {
  axeSource ??= readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await frame.evaluate(() => typeof window.axe === 'object'))) await frame.evaluate(axeSource);
  return frame.evaluate(async () => {
    const results = await window.axe.run(document, {
      resultTypes: ['violations'],
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
    });
    return results.violations.map((violation) => `${violation.id} (${violation.help}): ` +
      violation.nodes.map((node) => `${node.target.join(' ')} ${node.html.slice(0, 120)}`).join('; '));
  });
}
