// Every path a person starts on the browser screen reaches its end, on the
// phone or, with MEMORANT_E2E_DEVICE=tablet, on the tablet: a card opened
// by two taps in the list's edit mode has Done back to the list (phone); an
// empty topic offers Add Card, and the card added is in the topic after
// quitting (tablet); the list's edit mode shows the list's toolbar, not the
// formatting bar left from typing (tablet); the multiple-choice start page
// counts its questions in words and a tap on the count opens its wheel; a
// link to a companion app that no desktop can open shows its address to be
// copied; a deck in iCloud edited and closed twice has its earlier versions
// beside it after quitting.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session, startInLibrary, startInTutorial } from './display-session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const deckInspect = process.env.MEMORANT_DECK_INSPECT ?? path.resolve(here, '../../build/deck_inspect');

const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
const device = tablet ? 'tablet' : 'phone';

describe(`the card list's ways back (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`ways-back-${device}`);
  });
  after(() => s?.close());

  test('a row opened by two taps in edit mode has Done, back to the list', { skip: tablet }, async () => {
    await s.tapButton('Edit');
    await s.button('Done').waitFor();
    const row = s.row(/How do I see the answer\?/).last();
    await row.waitFor();
    await s.settle();
    await row.dblclick();
    await s.text('2/5').waitFor();
    await s.settle();
    await s.save('01-solo-editor');
    // Its own Done, over the list's.
    await s.tap(s.button('Done'));
    await s.gone(s.text('2/5'));
    await s.row(/How do I see the answer\?/).waitFor();
    await s.settle();
    await s.save('02-back-in-the-list');
    // The list is still in its edit mode, and leaves it.
    await s.tapButton('Done');
    await s.button('Edit').waitFor();
  });

  test('the list\'s edit mode shows its own toolbar, not the formatting bar of the card typed in', { skip: !tablet }, async () => {
    await s.tap(s.row(/What is a deck\?/));
    await s.editField('top-editor');
    await s.page.keyboard.type(' typed');
    await s.button('Insert Image').waitFor();
    await s.tapButton('Edit');
    await s.gone(s.button('Insert Image'));
    await s.button('Move').waitFor();
    await s.settle();
    await s.save('03-list-editing-after-typing');
    assert.equal(await s.button('Bold').count(), 0, 'no formatting button under the list');
    await s.tapButton('Done');
    await s.button('Edit').waitFor();
  });

  test('an empty topic offers Add Card, and its first card is in it after quitting', { skip: !tablet }, async () => {
    await s.tapButton('Add Topic');
    const topic = s.row(/^New Topic|^Untitled|Topic/).last();
    await topic.waitFor();
    await s.settle();
    await s.save('04-topic-added');
    await s.tap(topic);
    await s.button('Add Card').waitFor();
    await s.settle();
    await s.save('05-empty-topic');
    await s.tapButton('Add Card');
    await s.editField('top-editor');
    await s.page.keyboard.type('primera');
    await s.settle();
    await s.save('06-first-card-of-the-topic');
    await s.quit();
    const cards = s.decks()['Tutorial.flashcards'].cards;
    assert.ok(cards.some((card) => /primera/.test(card.top)), JSON.stringify(cards.map((card) => card.top)));
  });
});

describe(`the multiple-choice start page (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`ways-back-choice-${device}`);
  });
  after(() => s?.close());

  test('counts its questions in words', async () => {
    await s.tapButton('Multiple Choice');
    const count = s.find('textbox', /^\d+ questions?$/);
    await count.waitFor();
    await s.settle();
    await s.save('07-multiple-choice-start');
    assert.doesNotMatch(await count.getAttribute('aria-label') ?? '', /\(s\)/);
  });

  test('a tap on the count opens its wheel', async () => {
    await s.tap(s.find('textbox', /^\d+ questions?$/));
    await s.find('spinbutton', 'Picker').waitFor();
    await s.settle();
    await s.save('09-count-wheel');
  });
});

describe(`a companion app's link with no desktop to open it (${device})`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`ways-back-link-${device}`);
  });
  after(() => s?.close());

  test('shows its address, and Copy Address takes it', async () => {
    await s.tapButton('Settings');
    await s.tap(s.row(/Memorant for Windows/));
    await s.text(/windows\//).waitFor();
    await s.settle();
    await s.save('08-link-address');
    await s.tapButton('Copy Address');
    await s.gone(s.button('Copy Address'));
    await s.row(/Memorant for Windows/).waitFor();
  });
});

describe(`earlier versions of a deck in iCloud (${device})`, () => {
  let s;
  before(async () => {
    const home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    mkdirSync(path.join(home, 'Mobile Documents', 'iCloud.com.memorant.mas', 'Documents'), { recursive: true });
    s = new Session(`ways-back-versions-${device}`);
    s.home = home;
    await s.start();
    await s.tapButton('Use iCloud');
    await s.gone(s.button('Use iCloud'));
    await s.row(/^Tutorial/).waitFor();
  });
  after(() => s?.close());

  test('each save that replaces the deck keeps the one before, named for this computer', async () => {
    for (const word of [' uno', ' dos']) {
      await s.tap(s.row(/^Tutorial/));
      await s.tap(s.row(/What is a deck\?/));
      await s.editField('top-editor');
      await s.page.keyboard.type(word);
      if (!tablet) await s.tapButton('Back');
      await s.tapButton('Close Deck');
      await s.row(/^Tutorial/).waitFor();
    }
    await s.quit();
    const cloud = path.join(s.home, 'Mobile Documents', 'iCloud.com.memorant.mas', 'Documents');
    const folder = path.join(cloud, '.Tutorial.flashcards.versions');
    assert.ok(existsSync(path.join(folder, 'Info.plist')), 'the versions are listed beside the deck');
    const kept = readdirSync(folder).filter((name) => name !== 'Info.plist');
    assert.ok(kept.length >= 2, `earlier versions kept: ${kept.join(', ')}`);
    for (const id of kept) assert.ok(existsSync(path.join(folder, id, 'Tutorial.flashcards')), id);
    const cards = JSON.parse(execFileSync(deckInspect, [cloud], { encoding: 'utf8' }))['Tutorial.flashcards'].cards;
    assert.match(cards[0].top, /uno dos/);
  });
});
