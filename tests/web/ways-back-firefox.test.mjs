// The ways back of ways-back.test.mjs, walked in Firefox (Debian's
// firefox-esr, driven over WebDriver BiDi): a card opened by two taps in the
// list's edit mode has Done back to the list (phone); a card edited from the
// study screen has its formatting bar in its sheet, clear of the rating
// buttons (tablet); a link to a companion app that no desktop can open shows
// its address to be copied. MEMORANT_E2E_DEVICE=tablet runs it on the tablet.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { FirefoxSession } from './firefox.mjs';

const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
const device = tablet ? 'tablet' : 'phone';

// The page boxes of the topmost buttons of these names in the accessible layer.
function buttonBoxes(names) {
  return names.map((name) => {
    const node = Array.from(document.querySelectorAll('#elements button[data-index]'))
      .filter((button) => button.getAttribute('aria-label') === name).at(-1);
    if (!node) return { name, missing: true };
    const { left, top, width, height } = node.getBoundingClientRect();
    return { name, x: left, y: top, width, height };
  });
}

async function startInTutorial(prefix) {
  const s = new FirefoxSession(prefix);
  await s.start();
  await s.tapButton('Later');
  await s.gone('button', 'Later');
  await s.tap('row', /^Tutorial/);
  await s.waitFor('row', /What is a deck\?/);
  return s;
}

describe(`the card list's ways back in Firefox (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`ways-back-firefox-${device}`);
  });
  after(() => s?.close());

  test('a row opened by two taps in edit mode has Done, back to the list', { skip: tablet }, async () => {
    await s.tapButton('Edit');
    await s.waitFor('button', 'Done');
    await s.settle();
    const { x, y } = await s.waitFor('row', /How do I see the answer\?/);
    await s.browser.doubleClick(x, y);
    await s.waitFor('text', 'Card 2 of 5');
    await s.settle();
    await s.save('01-solo-editor');
    await s.tapButton('Done');
    await s.gone('text', 'Card 2 of 5');
    await s.waitFor('row', /How do I see the answer\?/);
    await s.tapButton('Done');
    await s.waitFor('button', 'Edit');
  });

  const bar = ['Text Color', 'Bold', 'Italic', 'List', 'Superscript and Subscript', 'Insert Image'];
  const ratings = ['Easy', 'Unsure', 'Hard'];
  test('a card edited from the study screen has the formatting bar in its sheet, clear of the rating buttons', { skip: !tablet }, async () => {
    await s.tapButton('Memorize');
    await s.waitFor('button', 'Easy');
    await s.settle();
    // (Under the sheet they have no elements: the sheet is modal.)
    const rated = await s.browser.evaluate(buttonBoxes, [ratings]);
    await s.tapButton('Edit Card');
    await s.editField('top-editor');
    await s.waitFor('button', 'Bold');
    await s.settle();
    await s.save('13-card-edited-from-study');
    const items = await s.browser.evaluate(buttonBoxes, [bar]);
    for (const item of [...rated, ...items]) assert.ok(!item.missing, `"${item.name}" on screen`);
    const top = Math.min(...items.map((item) => item.y));
    const bottom = Math.max(...items.map((item) => item.y + item.height));
    for (const rating of rated)
      assert.ok(rating.y >= bottom || rating.y + rating.height <= top,
        `"${rating.name}" (${rating.y}…${rating.y + rating.height}) clear of the bar (${top}…${bottom})`);
    await s.tapButton('Done');
    await s.gone('button', 'Bold');
  });
});

describe(`a companion app's link with no desktop to open it, in Firefox (${device})`, () => {
  let s;
  before(async () => {
    s = new FirefoxSession(`ways-back-firefox-link-${device}`);
    await s.start();
    await s.tapButton('Later');
    await s.gone('button', 'Later');
  });
  after(() => s?.close());

  test('shows its address, and Copy Address takes it', async () => {
    await s.tapButton('Settings');
    await s.tap('row', /Memorant for Windows/);
    await s.waitFor('text', /windows\//);
    await s.settle();
    await s.save('08-link-address');
    await s.tapButton('Copy Address');
    await s.gone('button', 'Copy Address');
    await s.waitFor('row', /Memorant for Windows/);
  });
});
