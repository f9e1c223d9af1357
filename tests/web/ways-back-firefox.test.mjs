// The ways back of ways-back.test.mjs, walked in Firefox (Debian's
// firefox-esr, driven over WebDriver BiDi): a card opened by two taps in the
// list's edit mode has Done back to the list (phone); the list's edit mode
// shows the list's toolbar, not the formatting bar left from typing
// (tablet); an empty topic offers Add Card, and the card added is in the
// topic after quitting (tablet); a card edited from the study screen has
// its formatting bar in its sheet, clear of the rating buttons (tablet);
// the multiple-choice start page counts its questions in words, draws its
// swipe hint, and a tap on the count opens its wheel; a link to a companion
// app that no desktop can open shows its address to be copied; a deck in
// iCloud edited and closed twice has its earlier versions beside it after
// quitting. MEMORANT_E2E_DEVICE=tablet runs it on the tablet.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { FirefoxSession } from './firefox.mjs';
import {
  assertClearOfBar, assertCountInWords, assertTopicCardKept, assertVersionsKept, companionAddress, companionRow,
  copyAddress, countWheel, firstCard, formattingBar, hintDrawnBelow, homeWithCloud, newTopic, questionCount,
  questionCountBelow, ratings, secondCard, topicCardWords, versionWords,
} from './ways-back.mjs';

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

async function startInLibrary(prefix, options) {
  const s = new FirefoxSession(prefix, options);
  await s.start();
  await s.tapButton('Later');
  await s.gone('button', 'Later');
  await s.waitFor('row', /^Tutorial/);
  return s;
}

async function startInTutorial(prefix) {
  const s = await startInLibrary(prefix);
  await s.tap('row', /^Tutorial/);
  await s.waitFor('row', firstCard);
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
    const { x, y } = await s.waitFor('row', secondCard);
    await s.browser.doubleClick(x, y);
    await s.waitFor('text', 'Card 2 of 5');
    await s.settle();
    await s.save('01-solo-editor');
    await s.tapButton('Done');
    await s.gone('text', 'Card 2 of 5');
    await s.waitFor('row', secondCard);
    await s.tapButton('Done');
    await s.waitFor('button', 'Edit');
  });

  test('the list\'s edit mode shows its own toolbar, not the formatting bar of the card typed in', { skip: !tablet }, async () => {
    await s.tap('row', firstCard);
    const frame = await s.editField('top-editor');
    await s.browser.type(' typed', frame.context);
    await s.waitFor('button', 'Insert Image');
    await s.tapButton('Edit');
    await s.gone('button', 'Insert Image');
    await s.waitFor('button', 'Move');
    await s.settle();
    await s.save('03-list-editing-after-typing');
    assert.equal(await s.count('button', 'Bold'), 0, 'no formatting button under the list');
    await s.tapButton('Done');
    await s.waitFor('button', 'Edit');
  });

  test('an empty topic offers Add Card, and its first card is in it after quitting', { skip: !tablet }, async () => {
    await s.tapButton('Add Topic');
    await s.waitFor('row', newTopic);
    await s.settle();
    await s.save('04-topic-added');
    await s.tap('row', newTopic);
    await s.waitFor('button', 'Add Card');
    await s.settle();
    await s.save('05-empty-topic');
    await s.tapButton('Add Card');
    const frame = await s.editField('top-editor');
    await s.browser.type(topicCardWords, frame.context);
    await s.settle();
    await s.save('06-first-card-of-the-topic');
    await s.quit();
    assertTopicCardKept(s.decks());
  });
});

describe(`a card edited from the study screen in Firefox (${device})`, { skip: !tablet }, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`ways-back-firefox-study-edit-${device}`);
  });
  after(() => s?.close());

  test('has the formatting bar in its sheet, clear of the rating buttons', async () => {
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
    assertClearOfBar(rated, await s.browser.evaluate(buttonBoxes, [formattingBar]));
    await s.tapButton('Done');
    await s.gone('button', 'Bold');
  });
});

describe(`the multiple-choice start page in Firefox (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`ways-back-firefox-choice-${device}`);
  });
  after(() => s?.close());

  test('counts its questions in words, draws its swipe hint below the choices, and a tap on the count opens its wheel', async () => {
    await s.tapButton('Multiple Choice');
    const count = await s.waitFor('textbox', questionCount);
    await s.settle();
    await s.save('07-multiple-choice-start');
    assertCountInWords(count.name);
    // The hint fades in from 4 s, in the middle below the choices.
    const below = await s.browser.evaluate((source) => {
      const node = Array.from(document.querySelectorAll('#elements [role="textbox"]'))
        .filter((field) => new RegExp(source).test(field.getAttribute('aria-label') ?? '')).at(-1);
      const screen = document.getElementById('screen').getBoundingClientRect();
      const rect = node.getBoundingClientRect();
      return rect.bottom - screen.top;
    }, [questionCountBelow.source]);
    await s.browser.until(hintDrawnBelow, [below + 20], 'the swipe hint');
    await s.save('12-swipe-hint');
    await s.tap('textbox', questionCount);
    await s.waitFor('spinbutton', countWheel);
    await s.settle();
    await s.save('09-count-wheel');
  });
});

describe(`a companion app's link with no desktop to open it, in Firefox (${device})`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`ways-back-firefox-link-${device}`);
  });
  after(() => s?.close());

  test('shows its address, and Copy Address takes it', async () => {
    await s.tapButton('Settings');
    await s.tap('row', companionRow);
    await s.waitFor('text', companionAddress);
    await s.settle();
    await s.save('08-link-address');
    await s.tapButton(copyAddress);
    await s.gone('button', copyAddress);
    await s.waitFor('row', companionRow);
  });
});

describe(`earlier versions of a deck in iCloud, in Firefox (${device})`, () => {
  let s;
  let home;
  before(async () => {
    home = homeWithCloud();
    s = new FirefoxSession(`ways-back-firefox-versions-${device}`, { home });
    await s.start();
    await s.tapButton('Use iCloud');
    await s.gone('button', 'Use iCloud');
    await s.waitFor('row', /^Tutorial/);
  });
  after(async () => {
    await s?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test('each save that replaces the deck keeps the one before, named for this computer', async () => {
    for (const word of versionWords) {
      await s.tap('row', /^Tutorial/);
      await s.tap('row', firstCard);
      const frame = await s.editField('top-editor');
      await s.browser.type(word, frame.context);
      if (!tablet) await s.tapButton('Back');
      await s.tapButton('Close Deck');
      await s.waitFor('row', /^Tutorial/);
    }
    await s.quit();
    assertVersionsKept(s.home);
  });
});
