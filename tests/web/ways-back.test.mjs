// Every path a person starts on the browser screen reaches its end, on the
// phone or, with MEMORANT_E2E_DEVICE=tablet, on the tablet: a card opened
// by two taps in the list's edit mode has Done back to the list (phone); an
// empty topic offers Add Card, and the card added is in the topic after
// quitting (tablet); the list's edit mode shows the list's toolbar, not the
// formatting bar left from typing (tablet); the formatting bar's popovers
// show whole, and the selection's sheets hang from their buttons (tablet);
// a card edited from the study screen has its formatting bar in its sheet,
// clear of the rating buttons (tablet);
// the multiple-choice start page counts its questions in words, draws its
// swipe hint, and a tap on the count opens its wheel; a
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
    await s.text('Card 2 of 5').waitFor();
    await s.settle();
    await s.save('01-solo-editor');
    // Its own Done, over the list's.
    await s.tap(s.button('Done'));
    await s.gone(s.text('Card 2 of 5'));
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

describe(`popovers and sheets drawn whole, where they belong (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`ways-back-popovers-${device}`);
  });
  after(() => s?.close());

  // Each opens by its button and closes by a tap outside; the settled screen's layout check
  // fails on a label without room (the colour wheels' "abc").
  const formatting = [['Text Color', 'colours'], ['List', 'list'], ['Superscript and Subscript', 'baseline']];
  test('the formatting bar\'s popovers show whole', async () => {
    await s.tap(s.row(/What is a deck\?/));
    if (!tablet) await s.button('Back').waitFor();
    await s.editField('top-editor');
    for (const [name, step] of formatting) {
      await s.tapAndWait(name);
      await s.settle();
      await s.save(`10-${step}-popover`);
      // A tap outside closes it.
      const screen = await s.page.locator('#screen').boundingBox();
      await s.page.mouse.click(screen.x + screen.width * 0.75, screen.y + screen.height * 0.3);
      await s.button(name).and(s.page.locator(':not([aria-disabled="true"])')).waitFor();
      await s.settle();
    }
    if (!tablet) {
      await s.tapButton('Back');
      await s.row(/What is a deck\?/).waitFor();
    }
  });

  // On the tablet a sheet of the selection hangs from the bar button that
  // opened it: above it, across its middle.
  const sheets = [['Move', 'Move Selected Cards'], ['Delete', 'Delete Selected Cards']];
  test('a sheet of the selected cards hangs from its button', { skip: !tablet }, async () => {
    await s.tapButton('Edit');
    await s.tap(s.row(/How do I see the answer\?/));
    // (An element the newest frame is replacing has no box for a moment.)
    const boxOf = async (name) => {
      let box = null;
      for (let tries = 0; !box && tries < 50; tries++) {
        await s.button(name).last().waitFor();
        box = await s.button(name).last().boundingBox();
      }
      assert.ok(box, `"${name}" on screen`);
      return box;
    };
    for (const [button, action] of sheets) {
      await s.settle();
      const opener = await boxOf(button);
      await s.tapButton(button);
      await s.button(action).waitFor();
      await s.settle();
      await s.save(`11-${button.toLowerCase()}-sheet`);
      const box = await boxOf(action);
      assert.ok(box.y + box.height <= opener.y, `"${action}" above "${button}"`);
      assert.ok(box.x <= opener.x + opener.width / 2 && opener.x + opener.width / 2 <= box.x + box.width,
        `"${action}" (${box.x}…${box.x + box.width}) across "${button}" (${opener.x}…${opener.x + opener.width})`);
      await s.tapButton('Cancel');
      await s.gone(s.button(action));
    }
    await s.tapButton('Done');
    await s.button('Edit').waitFor();
  });
});

// On the tablet a card edited from the study screen comes in a sheet over
// it; the formatting bar sits at the sheet's bottom, with the editor it
// formats, and leaves the rating buttons beneath free.
describe(`a card edited from the study screen (${device})`, { skip: !tablet }, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`ways-back-study-edit-${device}`);
  });
  after(() => s?.close());

  const bar = ['Text Color', 'Bold', 'Italic', 'List', 'Superscript and Subscript', 'Insert Image'];
  const ratings = ['Easy', 'Unsure', 'Hard'];
  const boxes = async (names) => Promise.all(names.map(async (name) => {
    const box = await s.button(name).last().boundingBox();
    assert.ok(box, `"${name}" on screen`);
    return { name, ...box };
  }));
  test('the formatting bar lies over the editor\'s sheet, not over the rating buttons', async () => {
    await s.tapButton('Memorize');
    await s.button('Easy').waitFor();
    await s.settle();
    // (Under the sheet they have no elements: the sheet is modal.)
    const rated = await boxes(ratings);
    await s.tapButton('Edit Card');
    // The editor's page fills the sheet below its bar until the formatting bar takes the sheet's bottom.
    const editor = s.page.locator('#frames iframe[data-visible="true"]').last();
    await editor.waitFor();
    await s.settle();
    const sheet = await editor.boundingBox();
    await s.editField('top-editor');
    await s.button('Bold').waitFor();
    await s.settle();
    await s.save('13-card-edited-from-study');
    const items = await boxes(bar);
    for (const item of items)
      assert.ok(sheet.x <= item.x && item.x + item.width <= sheet.x + sheet.width &&
        item.y + item.height <= sheet.y + sheet.height + 1,
      `"${item.name}" (${JSON.stringify(item)}) within the editor (${JSON.stringify(sheet)})`);
    const top = Math.min(...items.map((item) => item.y));
    const bottom = Math.max(...items.map((item) => item.y + item.height));
    for (const rating of rated)
      assert.ok(rating.y >= bottom || rating.y + rating.height <= top,
        `"${rating.name}" (${rating.y}…${rating.y + rating.height}) clear of the bar (${top}…${bottom})`);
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

  // The hint fades in from 4 s, in the middle below the choices: the
  // picture there gains pixels of the tint.
  test('draws its swipe hint below the choices', async () => {
    const below = await s.find('textbox', /Shuffling|Answer Choices/).boundingBox();
    const screen = await s.page.locator('#screen').boundingBox();
    await s.page.waitForFunction(({ top, left, width }) => {
      const picture = document.getElementById('picture');
      const scale = picture.width / document.getElementById('screen').getBoundingClientRect().width;
      const pixels = picture.getContext('2d').getImageData(Math.round(left * scale), Math.round(top * scale),
        Math.round(width * scale), Math.round(200 * scale)).data;
      for (let i = 0; i < pixels.length; i += 4)
        if (pixels[i] > 150 && pixels[i] - pixels[i + 1] > 60 && pixels[i] - pixels[i + 2] > 60) return true;
      return false;
    }, { top: below.y + below.height - screen.y + 20, left: 0, width: screen.width }, { polling: 200, timeout: 30000 });
    await s.save('12-swipe-hint');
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
