// The screens walked as a user walks them, on the phone or, with
// MEMORANT_E2E_DEVICE=tablet, on the tablet, through the browser window
// alone: a studied card turned by taps on its page, quitting while the
// remote control or the multiple-choice start page moves on screen, a deck
// made and left while typing (its formatting bar goes with it), the upload
// wizard's name field found by its name and the wizard cancelled, the
// conflicting-versions banner read whole below the bar, and the paths from
// the library through a deck's screens and the settings and back. After
// quitting, the project's reader (deck_inspect) finds in the files what was
// done.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Session, startInLibrary, startInTutorial } from './display-session.mjs';
import { addConflictingVersion, makeDeck } from './program-run.mjs';

const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
const device = tablet ? 'tablet' : 'phone';

// The card page shown, by the text of its side.
function shownCard(s, text) {
  return s.page.frameLocator('#frames iframe[data-visible="true"]').last().locator('body', { hasText: text });
}

// A tap on the card page shown, at a fraction of its width.
async function tapCard(s, fromX) {
  await s.settle();
  const box = await s.page.locator('#frames iframe[data-visible="true"]').last().boundingBox();
  assert.ok(box, 'a card page shows');
  await s.page.mouse.click(box.x + box.width * fromX, box.y + box.height / 2);
}

// Saves the screen once it has settled, as a user sees it.
async function look(s, step) {
  await s.settle();
  await s.save(step);
}

// Rates the card on screen and waits for the card that follows.
async function rate(s, rating, next) {
  await s.tapButton(rating);
  await shownCard(s, next).waitFor();
}

// Quits and expects the program to end (with 0) within two minutes rather
// than hang; a program that hangs is ended for the test to go on.
async function quitsPromptly(s) {
  let timer;
  const hung = new Promise((resolve) => {
    timer = setTimeout(() => resolve('hung'), 120000);
  });
  const ended = s.quit().then(() => 'ended');
  const outcome = await Promise.race([ended, hung]);
  clearTimeout(timer);
  if (outcome === 'hung') s.child.kill('SIGKILL');
  assert.equal(outcome, 'ended', 'the program ends once asked to quit');
}

describe(`studying on the ${device}`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`walk-${device}-study`);
  });
  after(() => s?.close());

  test('a tap on the right half of a card turns it over and on, on the left half back', async () => {
    await s.tapButton('Memorize');
    await s.button('Easy').waitFor();
    await shownCard(s, /What is a deck\?/).waitFor();
    await look(s, '01-question');
    await tapCard(s, 0.75);
    await shownCard(s, /A set of cards you want to learn/).waitFor();
    await look(s, '02-answer');
    await tapCard(s, 0.25);
    await shownCard(s, /What is a deck\?/).waitFor();
    await tapCard(s, 0.75);
    await shownCard(s, /A set of cards you want to learn/).waitFor();
    await tapCard(s, 0.75);
    await shownCard(s, /How do I see the answer\?/).waitFor();
    await rate(s, 'Hard', /How do I rate myself\?/);
    await tapCard(s, 0.75);
    await shownCard(s, /After the answer, tap easy/).waitFor();
    await rate(s, 'Easy', /How do I start a deck of my own\?/);
  });

  test('quitting on the multiple-choice start page, its hint moving, ends the program and keeps the ratings', async () => {
    await s.tapButton('Done');
    await s.gone(s.button('Easy'));
    await s.tapButton('Multiple Choice');
    await s.find('textbox', /\d+ questions?$/).waitFor();
    await look(s, '03-multiple-choice-start');
    await quitsPromptly(s);
    const cards = s.decks()['Tutorial.flashcards'].cards;
    const history = (top) => cards.find((card) => card.top.includes(top)).forward;
    assert.deepEqual(history('How do I see the answer?'), [2]);
    assert.deepEqual(history('How do I rate myself?'), [1]);
  });
});

describe(`a deck of one's own on the ${device}`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`walk-${device}-own-deck`);
  });
  after(() => s?.close());

  test('made, typed into and left while typing: the formatting bar goes with the deck, and the card is saved', async () => {
    await s.tapButton('Add');
    await s.tapButton('Create Deck');
    await s.find('textbox', 'Title').first().waitFor();
    await s.typeInto(s.find('textbox', 'Title'), 'Walk');
    await s.tapButton('Create');
    await s.gone(s.find('textbox', 'Title'));
    await s.editField('top-editor');
    await s.page.keyboard.type('uno');
    await s.editField('bottom-editor');
    await s.page.keyboard.type('one');
    await s.button('Insert Image').waitFor();
    await look(s, '01-typing');
    // Straight back to the library, the answer still being typed.
    if (await s.button('Back').count()) await s.tapButton('Back');
    await s.tapButton('Close Deck');
    await s.row(/^Walk/).waitFor();
    await look(s, '02-library');
    for (const name of ['Insert Image', 'Text Color', 'Bold'])
      assert.equal(await s.button(name).count(), 0, `no "${name}" of the editor's bar is left on the library`);
    await s.tapButton('Settings');
    await s.row(/^User Guide/).waitFor();
    assert.equal(await s.button('Insert Image').count(), 0);
    await s.tapButton('Back');
    await s.row(/^Walk/).waitFor();
    await s.quit();
    const cards = s.decks()['Walk.flashcards'].cards;
    assert.deepEqual(cards.map((card) => [card.top, card.bottom]), [['uno', 'one']]);
  });
});

describe(`a deck's screens and the settings on the ${device}`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`walk-${device}-screens`);
    await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
    await s.settle();
    if (await s.button('Back').count()) await s.tapButton('Back');
  });
  after(() => s?.close());

  test('a topic, the spaced-repetition groups, listening and the study options each open and lead back', async () => {
    await s.tap(s.row(/^Studying/));
    await s.row(/^Can I study the answers first\?/).waitFor();
    await look(s, '01-topic');
    await s.tapButton('Back');
    await s.row(/^Making your own decks/).waitFor();
    await s.tapButton('Spaced Repetition');
    await s.row(/^New Cards, 8/).waitFor();
    await look(s, '02-spaced-repetition');
    await s.tapButton('Back');
    await s.gone(s.row(/^New Cards/));
    await s.tapButton('Listen');
    await s.button('Language').waitFor();
    await look(s, '03-listen');
    await s.tapButton('Back');
    await s.gone(s.button('Language'));
    await s.tapButton('Memorize');
    await s.button('Easy').waitFor();
    await s.tapButton('Options');
    await s.tap(s.row('Both Ways'));
    await look(s, '04-study-options');
    await s.tapButton('Done');
    await s.gone(s.row('Both Ways'));
    await s.tapButton('Done');
    await s.gone(s.button('Easy'));
    await s.row(/^Making your own decks/).waitFor();
  });

  test("a deck's versions and the diagnostics open from the library and lead back", async () => {
    await s.tapButton('Close Deck');
    await s.drag(s.row(/^Tutorial/), -200);
    await s.tapButton('Versions');
    await s.text('Document Versions').waitFor();
    await s.row(/current version/).waitFor();
    await look(s, '05-versions');
    await s.tapButton('Back');
    await s.gone(s.text('Document Versions'));
    await s.tapButton('Settings');
    await s.tap(s.row(/^Diagnostics/));
    await s.row(/^Collect Debug Messages/).waitFor();
    await look(s, '06-diagnostics');
    await s.tapButton('Settings');
    await s.row(/^User Guide/).waitFor();
    await s.tapButton('Back');
    await s.row(/^Tutorial/).waitFor();
    await s.quit();
    assert.deepEqual(Object.keys(s.decks()), ['Tutorial.flashcards']);
  });
});

describe(`the remote control on the ${device}`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`walk-${device}-remote`);
  });
  after(() => s?.close());

  test('quitting while the remote control shows ends the program and saves the deck', async () => {
    // A change to save: the deck's title.
    await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
    await s.settle();
    if (await s.button('Back').count()) await s.tapButton('Back');
    await s.tap(s.find('textbox', 'Tutorial'));
    await s.page.locator('#typing:focus').waitFor();
    await s.page.keyboard.press('End');
    await s.page.keyboard.type(' Remote');
    await s.page.keyboard.press('Enter');
    await s.tapButton('Close Deck');
    await s.row(/^Tutorial Remote/).waitFor();
    await s.tapButton('Settings');
    await s.tap(s.row(/^Remote Control/));
    await s.page.locator('#elements').getByText(/^(Phone Remote|Error Setting Up Remote)$/).last().waitFor();
    await look(s, '01-remote-control');
    await quitsPromptly(s);
    assert.deepEqual(Object.keys(s.decks()), ['Tutorial Remote.flashcards']);
  });
});

describe(`sharing a deck on the ${device}`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`walk-${device}-share`);
  });
  after(() => s?.close());

  test('the upload wizard cancelled leaves the card list on screen, taking taps', async () => {
    await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
    await s.settle();
    if (await s.button('Back').count()) await s.tapButton('Back');
    await s.tapButton('Share');
    await s.tapButton('Upload & Copy Link');
    await s.text('Pick a username for sharing:').waitFor();
    // The name field is named by what it asks for (axe-core checks the saved screen).
    await s.find('textbox', 'Pick a username for sharing:').waitFor();
    await look(s, '01-upload-name');
    await s.tapButton('Cancel');
    await s.gone(s.text('Pick a username for sharing:'));
    await s.row(/What is a deck\?/).waitFor();
    await look(s, '02-card-list-after-cancel');
    await s.tapButton('Memorize');
    await s.button('Easy').waitFor();
    await s.tapButton('Done');
    await s.gone(s.button('Easy'));
    await s.quit();
  });
});

describe(`the conflicting versions on the ${device}`, () => {
  let s;
  before(async () => {
    s = new Session(`walk-${device}-conflict`);
    s.home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    const cloud = path.join(s.home, 'Mobile Documents', 'iCloud.com.memorant.mas', 'Documents');
    mkdirSync(cloud, { recursive: true });
    makeDeck(cloud, 'Words.flashcards', [['perro', 'the dog']]);
    // Another device saved the deck too: its version waits beside the file.
    addConflictingVersion(cloud, 'Words.flashcards', [['gato', 'the cat']]);
    await s.start();
    await s.tapButton('Use iCloud');
    await s.gone(s.button('Use iCloud'));
  });
  after(() => s?.close());

  test('the banner reads whole below the navigation bar', async () => {
    await s.tap(s.row(/^Words/));
    await s.text('Conflicting Versions').waitFor();
    const banner = s.text("Modifications aren't in sync. Choose which versions to keep.");
    await banner.waitFor();
    // The versions are listed in the background: on a busy machine the
    // spinner stands a while, with Choose not yet offered.
    await s.row(/Modified on Ana's iPad/).waitFor();
    await look(s, '01-conflicting-versions');
    const bar = await s.button('Choose').boundingBox();
    const screen = await s.page.locator('#screen').boundingBox();
    const box = await banner.boundingBox();
    assert.ok(box.y >= bar.y + bar.height, `the banner (${JSON.stringify(box)}) starts below the bar (${JSON.stringify(bar)})`);
    assert.ok(box.x >= screen.x && box.x + box.width <= screen.x + screen.width, 'the banner lies within the screen');
    const row = await s.row(/Modified on Ana's iPad/).boundingBox();
    assert.ok(box.y + box.height <= row.y, 'the banner ends above the rows');
  });
});
