// The tasks a person does with the keyboard alone, and what a screen reader
// hears of them, on the phone or, with MEMORANT_E2E_DEVICE=tablet, on the
// tablet. After the page loads nothing is clicked: Tab, Shift+Tab, Enter,
// Space, the arrows and letter keys do everything. A screen change puts the
// focus on its heading, an alert is a dialog that takes the focus, the
// search field above the rows is reached by Shift+Tab as the list scrolls
// back to it, a card turns by Enter on its side, a multiple-choice test
// starts by the Right arrow and its answers are marked by their letters,
// and a row moves by the arrows on its reorder grip. axe-core finds no
// violation inside the card, test and help pages either.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session, homeWithNumberedDeck } from './display-session.mjs';
import { axeFrameViolations } from './axe-check.mjs';
import { focused, tabTo, press, focusComesTo } from './keys.mjs';

const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
const device = tablet ? 'tablet' : 'phone';

// The card page shown last (a Frame), once it is there.
async function shownFrame(s) {
  const iframe = s.page.locator('#frames iframe[data-visible="true"]').last();
  await iframe.waitFor();
  return (await iframe.elementHandle()).contentFrame();
}

async function assertFrameAccessible(s, step) {
  await s.settle();
  const frame = await shownFrame(s);
  await frame.waitForLoadState('load');
  const violations = await axeFrameViolations(frame);
  assert.deepEqual(violations, [], `axe-core inside the page of ${step}`);
}

// The rows of the card list by name, top to bottom.
function rowNames(s) {
  return s.page.locator('#elements [role="row"]').evaluateAll((nodes) => nodes.map((node) => node.getAttribute('aria-label')));
}

describe(`the tasks done by keys alone (${device})`, () => {
  let s;
  before(async () => {
    s = await new Session(`keyboard-tasks-${device}`).start();
  });
  after(() => s?.close());

  test('a screen change puts the focus on its heading; the focus ring stands out', async () => {
    await press(s, 'button', 'Later');
    await s.row(/^Tutorial/).waitFor();
    await press(s, 'row', /^Tutorial/);
    // On the phone a deck may open in the editor of its card: its Back leads to the list.
    await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
    await s.settle();
    if (await s.button('Back').count()) {
      await assertFrameAccessible(s, 'the card editor');
      await press(s, 'button', 'Back');
    }
    await s.row(/What is a deck\?/).waitFor();
    await focusComesTo(s, 'h1', 'Tutorial');
    // The list is read, and reached by Tab, before the detail beside it.
    const headings = await s.page.locator('#elements h1').allTextContents();
    assert.equal(headings[0], 'Tutorial', `the headings in reading order: ${headings.join(', ')}`);
    // A ring of a light and a dark line: one of them stands out from any colour.
    await tabTo(s, 'row', /What is a deck\?/);
    const ring = await s.page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return { outline: style.outlineColor, shadow: style.boxShadow };
    });
    assert.equal(ring.outline, 'rgb(255, 255, 255)');
    assert.match(ring.shadow, /rgb\(0, 0, 0\)/);
  });

  test('the search field above the rows is reached by Shift+Tab as the list scrolls back to it', async () => {
    await tabTo(s, 'row', /What is a deck\?/);
    await tabTo(s, 'textbox', /Search/, { back: true, presses: 30, settle: true });
    await s.save('01-search-focused');
    await s.page.keyboard.press('Enter');
    await s.page.locator('#typing:focus').waitFor();
    await s.settle();
    await s.page.keyboard.type('deck');
    await s.row(/What is a deck\?/).waitFor();
    await s.page.keyboard.press('Escape');
    await s.settle();
  });

  test('an alert is a dialog that takes the focus; Escape closes it', async () => {
    await press(s, 'button', 'Edit');
    await s.button('Done').waitFor();
    await press(s, 'row', /What is a deck\?/, ' ');
    await s.text('1 selected').waitFor();
    // What came on the screen is read out.
    await s.page.waitForFunction(() => /1 selected/.test(document.getElementById('announcer').textContent));
    await press(s, 'button', 'Delete');
    const dialog = s.page.locator('#elements [role="alertdialog"]');
    await dialog.waitFor();
    await s.page.waitForFunction(() => document.activeElement?.closest('[role="alertdialog"]') !== null);
    assert.equal(await dialog.locator('button[aria-label="Delete Selected Cards"]').count(), 1);
    await s.save('02-alert-focused');
    await s.settle();
    await s.page.keyboard.press('Escape');
    await s.gone(dialog);
    // Space again takes the selection back (one activation a press).
    await press(s, 'row', /What is a deck\?/, ' ');
    await s.gone(s.text('1 selected'));
    // Two presses in quick succession are two activations, never a double
    // tap (which opens the card's editor): the row is chosen and let go.
    await tabTo(s, 'row', /What is a deck\?/);
    await s.page.keyboard.press(' ');
    await s.page.keyboard.press(' ');
    // (On a busy machine the second may be answered well after the screen
    // looked settled.)
    await s.liftsAnswered();
    await s.settle();
    await s.page.waitForTimeout(600);
    await s.settle();
    assert.equal(await s.row(/What is a deck\?/).count(), 1, 'no editor opened over the list');
    assert.equal(await s.find('row', /What is a deck\?/).getAttribute('aria-selected'), 'false');
    assert.equal(await s.text('1 selected').count(), 0);
  });

  test('a row moves by the arrows on its reorder grip', async () => {
    // (A row's name ends in its place in the list.)
    const place = () => s.page.locator('#elements [role="row"]').evaluateAll((nodes) =>
      nodes.findIndex((node) => /What is a deck\?/.test(node.getAttribute('aria-label'))));
    const first = await place();
    assert.ok(first >= 0);
    await tabTo(s, 'button', /^Reorder .*What is a deck\?/);
    await s.page.keyboard.press('ArrowDown');
    await s.untilShown(async () => (await place()) === first + 1, 'the row moved down a place');
    // The grip keeps the focus as its row moves.
    await focusComesTo(s, 'button', /^Reorder .*What is a deck\?/);
    await s.settle();
    await s.page.keyboard.press('ArrowUp');
    await s.untilShown(async () => (await place()) === first, 'the row moved back up');
    await press(s, 'button', 'Done');
    await s.button('Memorize').waitFor();
  });

  test('nothing under a popover takes the focus or a key', { skip: !tablet && 'the phone shows no page beside its list' }, async () => {
    const pages = s.page.locator('#frames iframe[data-visible="true"]');
    await pages.first().waitFor();
    await press(s, 'button', 'Share');
    await s.page.waitForFunction(() => {
      const shown = Array.from(document.querySelectorAll('#frames iframe[data-visible="true"]'));
      return shown.length > 0 && shown.every((frame) => frame.tabIndex === -1);
    });
    await s.settle();
    await s.save('05-share-popover');
    for (let presses = 0; presses < 30; presses++) {
      await s.page.keyboard.press('Tab');
      assert.notEqual(await s.page.evaluate(() => document.activeElement?.tagName), 'IFRAME', 'Tab went under the popover');
    }
    await s.page.keyboard.press('Escape');
    await s.page.waitForFunction(() =>
      Array.from(document.querySelectorAll('#frames iframe[data-visible="true"]')).some((frame) => frame.tabIndex !== -1));
    await s.settle();
  });

  test('in study a card turns by Enter on its side and is rated by keys', async () => {
    await press(s, 'button', 'Memorize');
    await s.page.locator('button[aria-label="Easy"]:not([aria-disabled="true"])').waitFor();
    await press(s, 'button', 'Show Answer');
    // The answer's side takes the place and the focus of the question's.
    await focusComesTo(s, 'button', 'Next Card');
    await s.save('03-answer-shown');
    await assertFrameAccessible(s, 'a studied card');
    await tabTo(s, 'button', 'Easy');
    await s.rate('Easy', () => s.page.keyboard.press('Enter'));
    await s.page.locator('button[aria-label="Easy"]:not([aria-disabled="true"])').waitFor();
    await press(s, 'button', 'Done');
    await s.button('Memorize').waitFor();
  });

  test('a multiple-choice test starts by the Right arrow and its answers are marked by their letters', async () => {
    await press(s, 'button', 'Multiple Choice');
    await tabTo(s, 'textbox', /^\d+ questions?$/);
    // The start page is headed by its headline, the deck's title.
    assert.deepEqual(await s.page.locator('#elements h1').allTextContents(), ['Tutorial']);
    await s.page.keyboard.press('ArrowRight');
    const question = s.page.frameLocator('#frames iframe[data-visible="true"]').last();
    await question.locator('.question .number', { hasText: /^1\.$/ }).waitFor();
    await s.settle();
    await assertFrameAccessible(s, 'a multiple-choice question');
    // Tab goes into the page, to its answers; a letter marks its answer.
    for (let presses = 0; presses < 40; presses++) {
      await s.page.keyboard.press('Tab');
      await s.page.waitForTimeout(100);
      if (await question.locator('#answers tr:focus').count()) break;
    }
    await question.locator('#answers tr:focus').waitFor();
    await s.page.keyboard.press('a');
    await question.locator('#answers tr[aria-checked="true"]').first().waitFor();
    assert.equal(await question.locator('#answers tr.marked').count(), 1);
    // Space takes it back and marks it again.
    await s.page.keyboard.press(' ');
    await s.page.keyboard.press(' ');
    await tabTo(s, 'button', 'Check');
    await s.page.keyboard.press('Enter');
    await question.locator('body.didCheck').waitFor();
    assert.match(await question.locator('#answers tr.marked').innerText(), /(right|wrong) answer/);
    await s.save('04-question-checked');
  });
});

describe(`the formatting bar by keys alone (${device})`, () => {
  let s;
  before(async () => {
    s = await new Session(`keyboard-bar-${device}`).start();
  });
  after(() => s?.close());

  test("the formatting bar is reached from a card's field by Shift+Tab, its popovers by Enter, and Escape goes back", async () => {
    await press(s, 'button', 'Later');
    await press(s, 'row', /^Tutorial/);
    await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
    await s.settle();
    if (await s.button('Back').count()) await press(s, 'button', 'Back');
    await press(s, 'row', /What is a deck\?/);
    const page = s.webPage();
    await page.locator('#top-editor[contenteditable="true"]').waitFor();
    await s.settle();
    // Tab goes into the card's page, to its first field.
    for (let presses = 0; presses < 40 && !(await page.locator('#top-editor:focus').count()); presses++) {
      await s.page.keyboard.press('Tab');
      await s.page.waitForTimeout(100);
    }
    await page.locator('#top-editor:focus').waitFor();
    await s.button('Bold').waitFor();
    await s.page.keyboard.press('Control+End');
    await s.page.keyboard.press('Shift+Home');
    // Shift+Tab: the bar's last button, and the bar stays.
    await s.page.keyboard.press('Shift+Tab');
    await focusComesTo(s, 'button', 'Insert Image');
    await s.settle();
    await focusComesTo(s, 'button', 'Insert Image');
    await tabTo(s, 'button', 'Bold', { back: true });
    await s.page.keyboard.press('Enter');
    await page.locator('#top-editor b').waitFor();
    // A popover's choices take the focus; Escape closes it, back to its button.
    const popovers = [
      ['Text Color', 'spinbutton', /^Text Color, 1 of 2$/],
      ['List', 'button', 'Numbered List'],
      ['Superscript and Subscript', 'button', 'Superscript'],
    ];
    for (const [opener, role, first] of popovers) {
      await tabTo(s, 'button', opener, { back: opener === 'Text Color' });
      await s.page.keyboard.press('Enter');
      await focusComesTo(s, role, first);
      // (Once it has come: the text colour's popover has a layout fault of
      // its own drawing, so the walk does not wait for a settled screen.)
      await s.page.waitForFunction(() => !window.memorantAnimating);
      await s.page.keyboard.press('Escape');
      await focusComesTo(s, 'button', opener);
    }
    // The colour shown is read by its name.
    await tabTo(s, 'button', 'Text Color', { back: true });
    await s.page.keyboard.press('Enter');
    await focusComesTo(s, 'spinbutton', /^Text Color, 1 of 2$/);
    await s.page.waitForFunction(() => !window.memorantAnimating);
    assert.doesNotMatch(await s.page.locator(':focus').getAttribute('aria-valuetext'), /of/);
    await s.page.keyboard.press('Escape');
    await focusComesTo(s, 'button', 'Text Color');
    // Escape from the bar, once the popover has gone from the screen: typing
    // goes on in the field, after what it held.
    await s.settle();
    await s.page.keyboard.press('Escape');
    await page.locator('#top-editor:focus').waitFor();
    await s.page.keyboard.press('End');
    await s.page.keyboard.type(' by keys');
    await page.locator('#top-editor', { hasText: /by keys$/ }).waitFor();
    // Tab past the bar's last button goes back to the field too.
    await s.page.keyboard.press('Shift+Tab');
    await focusComesTo(s, 'button', 'Insert Image');
    await s.page.keyboard.press('Tab');
    await page.locator('#top-editor:focus').waitFor();
  });
});

// The rows read are those a person sees, whole or in part: each lies on
// the screen, none over a bar's button, one right below the other, down to
// the toolbar (the one half shown above it is read by the part that shows).
async function assertRowsAsSeen(s) {
  await s.settle();
  const { rows, buttons, screen } = await s.page.evaluate(() => {
    const box = (node) => {
      const { top, bottom, left, right } = node.getBoundingClientRect();
      return { name: node.getAttribute('aria-label'), top, bottom, left, right };
    };
    return {
      rows: Array.from(document.querySelectorAll('#elements [role="row"]'), box),
      buttons: Array.from(document.querySelectorAll('#elements button[data-index]'))
        .filter((node) => !node.closest('[role="row"]')).map(box),
      screen: box(document.getElementById('screen')),
    };
  });
  for (const row of rows) {
    assert.ok(row.top >= screen.top && row.bottom <= screen.bottom, `${row.name} (${row.top}…${row.bottom}) on the screen`);
    for (const button of buttons)
      assert.ok(row.bottom <= button.top || row.top >= button.bottom || row.right <= button.left || row.left >= button.right,
        `${row.name} (${row.top}…${row.bottom}) clear of ${button.name} (${button.top}…${button.bottom})`);
  }
  for (const [i, row] of rows.entries())
    if (i > 0) assert.ok(Math.abs(row.top - rows[i - 1].bottom) < 1, `${row.name} right below ${rows[i - 1].name}`);
  // (The toolbar's buttons lie 10 points below its top.)
  const toolbar = Math.min(...buttons.filter((button) => button.top > rows.at(-1).top).map((button) => button.top));
  assert.ok(toolbar - rows.at(-1).bottom <= 11, `the rows read reach down to the toolbar (${rows.at(-1).bottom}, ${toolbar})`);
}

describe(`a long list gone through by Tab (${device})`, () => {
  let s;
  before(async () => {
    s = new Session(`keyboard-list-${device}`);
    s.home = homeWithNumberedDeck('Numbers', 40);
    await s.start();
  });
  after(() => s?.close());

  test('Tab reaches every row, the list scrolling as the focus moves, and Shift+Tab the search field above them', async () => {
    await press(s, 'button', 'Later');
    await press(s, 'row', /^Numbers/);
    await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
    await s.settle();
    if (await s.button('Back').count()) await press(s, 'button', 'Back');
    await s.row(/^Question 1,/).waitFor();
    await s.settle();
    await assertRowsAsSeen(s);
    await tabTo(s, 'row', /^Question 1,/);
    const seen = [];
    for (let presses = 0; presses < 120 && seen.length < 40; presses++) {
      const before = await focused(s);
      await s.page.keyboard.press('Tab');
      // (The focus moves once the list has scrolled.)
      await s.page.waitForFunction((name) => document.activeElement?.dataset?.index !== undefined &&
        document.activeElement.getAttribute('aria-label') !== name, before.name);
      const now = await focused(s);
      if (now.role !== 'row') break;
      const number = Number(now.name.match(/^Question (\d+),/)?.[1]);
      if (!seen.includes(number)) seen.push(number);
      // The row with the focus shows whole, above the toolbar (whose
      // buttons lie 10 points below its top).
      const { bottom, toolbar, hidden } = await s.page.evaluate(() => ({
        bottom: document.activeElement.getBoundingClientRect().bottom,
        hidden: document.activeElement.element?.hiddenBottom ?? 0,
        toolbar: Math.min(...Array.from(document.querySelectorAll('#elements button[data-index]'))
          .map((node) => node.getBoundingClientRect().top)
          .filter((top) => top > document.activeElement.getBoundingClientRect().top)),
      }));
      assert.ok(bottom <= toolbar - 9 && !hidden, `${now.name} (to ${bottom}, ${hidden} hidden) shows whole above the toolbar (${toolbar - 10})`);
    }
    assert.deepEqual(seen, Array.from({ length: 39 }, (_, i) => i + 2), 'each row in turn');
    await s.save('05-last-row-focused');
    // Back up to the search field above the rows.
    await tabTo(s, 'textbox', /Search/, { back: true, presses: 80, settle: true });
    // The list at its top.
    await assertRowsAsSeen(s);
  });

  test('a long help page takes the focus from Tab and scrolls by Page Down', async () => {
    // (From the search field the deck's bar lies behind.)
    await tabTo(s, 'button', 'Close Deck', { back: true });
    await s.page.keyboard.press('Enter');
    // The library, once the deck has closed.
    await s.button('Settings').waitFor();
    await s.settle();
    await press(s, 'button', 'Settings');
    await press(s, 'row', /^Remote Control/);
    await s.page.locator('#elements').getByText(/^(Phone Remote|Error Setting Up Remote)$/).last().waitFor();
    await s.settle();
    if (await s.text('Error Setting Up Remote').count()) {
      // The alert has the focus: Enter on its first button.
      await s.page.waitForFunction(() => document.activeElement?.closest('[role="alertdialog"]') !== null);
      await tabTo(s, 'button', 'OK');
      await s.page.keyboard.press('Enter');
      await s.gone(s.text('Error Setting Up Remote'));
    }
    // Its title is its heading.
    await s.page.locator('#elements h1', { hasText: /^Phone Remote$/ }).waitFor();
    await press(s, 'button', /Detailed instructions here\./);
    const frame = await shownFrame(s);
    await frame.locator('body', { hasText: /Your phone can drive a study session/ }).waitFor();
    await assertFrameAccessible(s, "the remote control's help");
    for (let presses = 0; presses < 30; presses++) {
      await s.page.keyboard.press('Tab');
      await s.page.waitForTimeout(100);
      if (await frame.evaluate(() => document.hasFocus() && document.activeElement === document.body)) break;
    }
    assert.ok(await frame.evaluate(() => document.hasFocus() && document.activeElement === document.body), 'the page has the focus');
    // (On the tablet the page may fit its view: then there is nothing to scroll.)
    const from = await frame.evaluate(() => window.scrollY);
    if (await frame.evaluate(() => document.scrollingElement.scrollHeight > window.scrollY + window.innerHeight + 1)) {
      await s.page.keyboard.press('PageDown');
      await frame.waitForFunction((from) => window.scrollY > from, from);
    }
    await s.save('06-help-scrolled');
  });
});
