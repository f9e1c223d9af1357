// The window in Chromium loads clean: over a new user's first minutes (the
// storage question, a reload, the tutorial) with a photo inserted into a card
// and the card studied and rated, no page or card frame logs an error and no
// request fails; one notch of the mouse wheel scrolls the card list as
// far as in Firefox (firefox.test.mjs). MEMORANT_E2E_DEVICE=tablet runs it
// on the tablet.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Session } from './display-session.mjs';
import { until } from './program-run.mjs';
import { imagesShown, notches, notchPoints, redPNG, turnNotch, wordsDeck } from './firefox.mjs';

const device = process.env.MEMORANT_E2E_DEVICE === 'tablet' ? 'tablet' : 'phone';

// A session whose browser reports every error logged, request failed and
// response >= 400 of the window and its frames into `errors`.
function watchedSession(prefix) {
  const s = new Session(prefix);
  s.errors = [];
  s.beforeLoad = (context) => {
    context.on('console', (message) => {
      if (message.type() === 'error') s.errors.push(`${message.text()} (${message.location().url})`);
    });
    context.on('weberror', (error) => s.errors.push(String(error.error())));
    context.on('requestfailed', (request) => s.errors.push(`${request.failure()?.errorText} ${request.url()}`));
    context.on('response', (response) => {
      if (response.status() >= 400) s.errors.push(`${response.status()} ${response.url()}`);
    });
  };
  return s;
}

// Whether a frame of the window shows a loaded image in the card editor's
// page (`inEditor`) or in another.
async function framesShowImage(s, inEditor) {
  for (const frame of s.page.frames()) if (await frame.evaluate(imagesShown, inEditor).catch(() => 0)) return true;
  return false;
}

// An opened card shows its editor; on the phone its Back leads to the list.
async function backToList(s) {
  await s.settle();
  if (await s.button('Back').count()) await s.tapButton('Back');
  await s.settle();
}

// Leaves the card editor for the tutorial's card list: on the phone by
// Back; on the tablet, where the list stays beside the editor being edited,
// by going back to the library and opening the deck again.
async function leaveEditor(s) {
  await s.settle();
  if (await s.button('Back').count()) {
    await s.tapButton('Back');
  } else {
    await s.tapButton('Close Deck');
    await s.tap(s.row(/^Tutorial/));
  }
  await s.row(/How do I rate myself\?/).waitFor();
  await s.settle();
}

describe(`the first minutes in Chromium (${device})`, () => {
  let s;
  before(async () => {
    s = watchedSession(`loads-${device}`);
    s.home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    mkdirSync(path.join(s.home, 'Pictures'), { recursive: true });
    writeFileSync(path.join(s.home, 'Pictures', 'red.png'), redPNG);
    process.env.XDG_PICTURES_DIR = path.join(s.home, 'Pictures');
    await s.start();
  });
  after(() => s?.close());

  test('the storage question, a reload, a photo inserted into a card and the card studied log no error', async () => {
    await s.tapButton('Later');
    await s.gone(s.button('Later'));
    await s.row(/^Tutorial/).waitFor();
    await s.page.reload();
    await s.tap(s.row(/^Tutorial/));
    await s.row(/What is a deck\?/).waitFor();

    await s.tap(s.row(/What is a deck\?/));
    await s.editField('top-editor');
    await s.tapButton('Insert Image');
    await s.tapButton('Browse Photos');
    await s.tap(s.row('red.png'));
    await s.gone(s.row('red.png'));
    await until(() => framesShowImage(s, true), 'the editor shows the photo', 30000);
    await s.settle();
    await s.save('01-photo-inserted');
    await leaveEditor(s);

    // The card's page shows the photo as it is studied.
    await s.tapButton('Memorize');
    await s.button('Easy').waitFor();
    await until(() => framesShowImage(s, false), 'the studied card shows the photo', 30000);
    await s.settle();
    await s.save('02-study');
    await s.rate('Easy');
    await s.tapButton('Done');
    await s.gone(s.button('Easy'));
    await s.row(/^Easy, Welcome to Memorant!/).waitFor();
    assert.deepEqual(s.errors, [], 'errors the window logged or requests that failed');
  });

  test('after quitting, the file holds the rating and the photo', async () => {
    await s.quit();
    const card = s.decks()['Tutorial.flashcards'].cards.find((card) => card.top.includes('What is a deck?'));
    assert.deepEqual(card.forward, [1]);
    assert.match(card.top, /<img [^>]*src="card-attachment:\/\/[^"]+\.jpg"/);
  });
});

describe(`the mouse wheel in Chromium (${device})`, () => {
  let s;
  before(async () => {
    s = new Session(`wheel-chromium-${device}`);
    s.home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    wordsDeck(s.home);
    await s.start();
    await s.tapButton('Later');
    await s.gone(s.button('Later'));
    await s.tap(s.row(/^Words/));
    await backToList(s);
    await s.row(/Word 10\b/).waitFor();
  });
  after(() => s?.close());

  test('one notch scrolls the card list by the same distance, as Chromium and as Firefox report it', async () => {
    const row = s.row(/Word 10\b/).last();
    const top = () => row.evaluate((node) => Number.parseFloat(node.style.top));
    for (const [browser, notch] of Object.entries(notches)) {
      await s.settle();
      const before = await top();
      const box = await row.boundingBox();
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      if (browser === 'Chromium') {
        await s.page.mouse.move(x, y);
        await s.page.mouse.wheel(0, notch.deltaY);
      } else {
        await s.page.evaluate(turnNotch, { x, y, notch });
      }
      await until(async () => (await top()) !== before, 'the list to scroll');
      await s.settle();
      assert.equal(before - (await top()), notchPoints, `a notch as ${browser} reports it`);
    }
    await s.save('01-scrolled');
  });
});
