// Working the browser screen by keys alone: what has the focus, and Tab
// until the element wanted has it.
import assert from 'node:assert/strict';

// The role and name of the element that has the focus (null: none of the
// layer's elements has it).
export function focused(s) {
  return s.page.evaluate(() => {
    const node = document.activeElement;
    if (node?.dataset?.index === undefined) return null;
    const role = node.getAttribute('role') ?? node.tagName.toLowerCase();
    return { role, name: node.getAttribute('aria-label') ?? node.textContent ?? '' };
  });
}

function matches(name, wanted) {
  return typeof wanted === 'string' ? name === wanted : wanted.test(name);
}

// Presses Tab (Shift+Tab with `back`) until the element of that role and
// name has the focus; fails with what Tab reached on the way.
// (Tab into a card page is answered by the page's own process: until it
// has passed the focus on, a further Tab would race it, so the walk waits
// for the focus to come to rest where nothing of this page holds it. The
// element reached must still hold it a moment later.)
// A press on an element of the screen is answered once the focus has left
// it: past the rows a list shows, only after the program has scrolled the
// list and drawn the frame that shows what comes next, which on a busy
// machine may be after the screen has looked settled for a while.
// With `settle`, each press then waits for the screen to settle (a list that
// scrolls as the focus moves).
export async function tabTo(s, role, name, { back = false, presses = 80, settle = false } = {}) {
  await s.settle();
  const reached = [];
  for (let pressed = 0; pressed < presses; pressed++) {
    const from = await s.page.evaluate(() => document.activeElement?.dataset?.key ?? null);
    await s.page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    if (from !== null) {
      const left = await s.page.waitForFunction((key) => document.activeElement?.dataset?.key !== key, from,
        { timeout: 15000 }).then(() => true, () => false);
      assert.ok(left, `the focus stayed on ${from.replace('\u0000', ': ')} after ${back ? 'Shift+Tab' : 'Tab'}; ` +
        `it reached before:\n  ${reached.join('\n  ')}`);
    }
    if (settle) await s.settle();
    let now = await focused(s);
    if (!now) {
      await s.page.waitForTimeout(150);
      continue;
    }
    reached.push(`${now.role}: ${now.name}`);
    if (now.role !== role || !matches(now.name, name)) continue;
    await s.page.waitForTimeout(50);
    now = await focused(s);
    if (now?.role === role && matches(now.name, name)) return pressed + 1;
  }
  assert.fail(`Tab did not reach ${role} "${name}"; it reached:\n  ${reached.join('\n  ')}`);
}

// Tab to the element, then a key on it (Enter unless said otherwise).
export async function press(s, role, name, key = 'Enter') {
  await tabTo(s, role, name);
  await s.page.keyboard.press(key);
}

// Waits until the element of that role and name has the focus.
export async function focusComesTo(s, role, name) {
  await s.page.waitForFunction(([role, name, pattern]) => {
    const node = document.activeElement;
    if (node?.dataset?.index === undefined) return false;
    const nodeRole = node.getAttribute('role') ?? node.tagName.toLowerCase();
    const nodeName = node.getAttribute('aria-label') ?? node.textContent ?? '';
    return nodeRole === role && (pattern ? new RegExp(name).test(nodeName) : nodeName === name);
  }, [role, typeof name === 'string' ? name : name.source, typeof name !== 'string']);
}
