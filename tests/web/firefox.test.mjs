// The window in Firefox (Debian's firefox-esr, driven over WebDriver BiDi),
// end to end as in Chromium: a new user's first minutes (the storage
// question, a reload, the tutorial), words typed and a photo inserted into a
// card, the card studied with its photo and rated, with no error logged and
// no request failed; after quitting, the project's reader finds the rating, the words
// and the photo in the file. One notch of the mouse wheel scrolls the card
// list as far as in Chromium (page-loads.test.mjs). MEMORANT_E2E_DEVICE=tablet
// runs it on the tablet; screens are saved as "firefox-<device>-<step>.png".
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ratingTaken, shownPages, until } from './program-run.mjs';
import { FirefoxSession, imagesShown, notches, notchPoints, redPNG, turnNotch, wordsDeck } from './firefox.mjs';

const device = process.env.MEMORANT_E2E_DEVICE === 'tablet' ? 'tablet' : 'phone';

// Whether a frame of the window shows a loaded image in the card editor's
// page (`inEditor`) or in another.
async function framesShowImage(s, inEditor) {
  for (const { context } of await s.browser.frames())
    if (await s.browser.evaluate(imagesShown, [inEditor], context).catch(() => 0)) return true;
  return false;
}

// An opened card shows its editor; on the phone its Back leads to the list.
async function backToList(s) {
  await s.settle();
  if (await s.count('button', 'Back')) await s.tapButton('Back');
  await s.settle();
}

// Leaves the card editor for the tutorial's card list: on the phone by
// Back; on the tablet, where the list stays beside the editor being edited,
// by going back to the library and opening the deck again.
async function leaveEditor(s) {
  await s.settle();
  if (await s.count('button', 'Back')) {
    await s.tapButton('Back');
  } else {
    await s.tapButton('Close Deck');
    await s.tap('row', /^Tutorial/);
  }
  await s.waitFor('row', /How do I rate myself\?/);
  await s.settle();
}

describe(`the first minutes in Firefox (${device})`, () => {
  let s;
  before(async () => {
    s = new FirefoxSession(`firefox-${device}`);
    const pictures = path.join(s.home, 'Pictures');
    mkdirSync(pictures);
    writeFileSync(path.join(pictures, 'red.png'), redPNG);
    process.env.XDG_PICTURES_DIR = pictures;
    await s.start();
  });
  after(() => s?.close());

  test('a new user answers the storage question and opens the tutorial', async () => {
    await s.waitFor('button', 'Use iCloud');
    await s.settle();
    await s.save('01-storage-question');
    await s.tapButton('Later');
    await s.gone('button', 'Later');
    await s.waitFor('row', /^Tutorial/);
    await s.settle();
    await s.save('02-library');
    // A reload shows the same screen.
    await s.browser.reload();
    await s.tap('row', /^Tutorial/);
    await s.waitFor('row', /How do I rate myself\?/);
    await s.settle();
    await s.save('03-card-list');
  });

  test('words typed and a photo inserted into a card show in its editor', async () => {
    await s.tap('row', /What is a deck\?/);
    const editor = await s.editField('top-editor');
    // The words, at the end of the field's text, into the editor's frame.
    await s.browser.type(' Typed in Firefox.', editor.context);
    await s.tapButton('Insert Image');
    await s.tapButton('Browse Photos');
    await s.tap('row', 'red.png');
    await s.gone('row', 'red.png');
    await until(() => framesShowImage(s, true), 'the editor shows the photo', 30000);
    await s.settle();
    await s.save('04-photo-inserted');
    await leaveEditor(s);
  });

  test('the card is studied with its photo and rated, and nothing logged an error', async () => {
    await s.tapButton('Memorize');
    await s.waitFor('button', 'Easy');
    await until(() => framesShowImage(s, false), 'the studied card shows the photo', 30000);
    await s.settle();
    await s.save('05-study');
    const before = await s.browser.until(shownPages, [], 'the card page shown');
    await s.tapButton('Easy');
    await s.browser.until(ratingTaken, [before], 'the rating taken');
    await s.tapButton('Done');
    await s.gone('button', 'Easy');
    await s.waitFor('row', /^Easy, Welcome to Memorant!/);
    assert.deepEqual(s.browser.errors, [], 'errors the window logged or requests that failed');
  });

  test('after quitting, the file holds the rating, the words and the photo', async () => {
    await s.quit();
    const card = s.decks()['Tutorial.flashcards'].cards.find((card) => card.top.includes('What is a deck?'));
    assert.deepEqual(card.forward, [1]);
    assert.match(card.top, /Typed in Firefox\./);
    assert.match(card.top, /<img [^>]*src="card-attachment:\/\/[^"]+\.jpg"/);
  });
});

describe(`the mouse wheel in Firefox (${device})`, () => {
  let s;
  before(async () => {
    s = new FirefoxSession(`wheel-firefox-${device}`);
    wordsDeck(s.home);
    await s.start();
    await s.tapButton('Later');
    await s.gone('button', 'Later');
    await s.tap('row', /^Words/);
    await backToList(s);
    await s.waitFor('row', /Word 10\b/);
  });
  after(() => s?.close());

  test('one notch scrolls the card list by the same distance, as Chromium and as Firefox report it', async () => {
    for (const [browser, notch] of Object.entries(notches)) {
      await s.settle();
      const { x, y, top: before } = await s.waitFor('row', /Word 10\b/);
      // The driver's wheel turns by pixels, as Chromium reports a notch.
      if (browser === 'Chromium') await s.browser.wheel(x, y, 0, notch.deltaY);
      else await s.browser.evaluate(turnNotch, [{ x, y, notch }]);
      await until(async () => (await s.waitFor('row', /Word 10\b/)).top !== before, 'the list to scroll');
      await s.settle();
      const { top } = await s.waitFor('row', /Word 10\b/);
      assert.equal(before - top, notchPoints, `a notch as ${browser} reports it`);
    }
    await s.save('01-scrolled');
  });
});
