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
import { Session, startInLibrary, startInTutorial } from './display-session.mjs';
import {
  assertClearOfBar, assertCountInWords, assertTopicCardKept, assertVersionsKept, companionAddress, companionRow,
  copyAddress, countWheel, firstCard, formattingBar, hintDrawnBelow, homeWithCloud, newTopic, questionCount,
  questionCountBelow, ratings, secondCard, topicCardWords, versionWords,
} from './ways-back.mjs';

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
    const row = s.row(secondCard).last();
    await row.waitFor();
    await s.settle();
    await row.dblclick();
    await s.text('Card 2 of 5').waitFor();
    await s.settle();
    await s.save('01-solo-editor');
    // Its own Done, over the list's.
    await s.tap(s.button('Done'));
    await s.gone(s.text('Card 2 of 5'));
    await s.row(secondCard).waitFor();
    await s.settle();
    await s.save('02-back-in-the-list');
    // The list is still in its edit mode, and leaves it.
    await s.tapButton('Done');
    await s.button('Edit').waitFor();
  });

  test('the list\'s edit mode shows its own toolbar, not the formatting bar of the card typed in', { skip: !tablet }, async () => {
    await s.tap(s.row(firstCard));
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
    const topic = s.row(newTopic).last();
    await topic.waitFor();
    await s.settle();
    await s.save('04-topic-added');
    await s.tap(topic);
    await s.button('Add Card').waitFor();
    await s.settle();
    await s.save('05-empty-topic');
    await s.tapButton('Add Card');
    await s.editField('top-editor');
    await s.page.keyboard.type(topicCardWords);
    await s.settle();
    await s.save('06-first-card-of-the-topic');
    await s.quit();
    assertTopicCardKept(s.decks());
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
    await s.tap(s.row(firstCard));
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
      await s.row(firstCard).waitFor();
    }
  });

  // On the tablet a sheet of the selection hangs from the bar button that
  // opened it: above it, across its middle.
  const sheets = [['Move', 'Move Selected Cards'], ['Delete', 'Delete Selected Cards']];
  test('a sheet of the selected cards hangs from its button', { skip: !tablet }, async () => {
    await s.tapButton('Edit');
    await s.tap(s.row(secondCard));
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
    const items = await boxes(formattingBar);
    for (const item of items)
      assert.ok(sheet.x <= item.x && item.x + item.width <= sheet.x + sheet.width &&
        item.y + item.height <= sheet.y + sheet.height + 1,
      `"${item.name}" (${JSON.stringify(item)}) within the editor (${JSON.stringify(sheet)})`);
    assertClearOfBar(rated, items);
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
    const count = s.find('textbox', questionCount);
    await count.waitFor();
    await s.settle();
    await s.save('07-multiple-choice-start');
    assertCountInWords(await count.getAttribute('aria-label') ?? '');
  });

  // The hint fades in from 4 s, in the middle below the choices: the
  // picture there gains pixels of the tint.
  test('draws its swipe hint below the choices', async () => {
    const below = await s.find('textbox', questionCountBelow).boundingBox();
    const screen = await s.page.locator('#screen').boundingBox();
    await s.page.waitForFunction(hintDrawnBelow, below.y + below.height - screen.y + 20, { polling: 200, timeout: 30000 });
    await s.save('12-swipe-hint');
  });

  test('a tap on the count opens its wheel', async () => {
    await s.tap(s.find('textbox', questionCount));
    await s.find('spinbutton', countWheel).waitFor();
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
    await s.tap(s.row(companionRow));
    await s.text(companionAddress).waitFor();
    await s.settle();
    await s.save('08-link-address');
    await s.tapButton(copyAddress);
    await s.gone(s.button(copyAddress));
    await s.row(companionRow).waitFor();
  });
});

describe(`earlier versions of a deck in iCloud (${device})`, () => {
  let s;
  before(async () => {
    s = new Session(`ways-back-versions-${device}`);
    s.home = homeWithCloud();
    await s.start();
    await s.tapButton('Use iCloud');
    await s.gone(s.button('Use iCloud'));
    await s.row(/^Tutorial/).waitFor();
  });
  after(() => s?.close());

  test('each save that replaces the deck keeps the one before, named for this computer', async () => {
    for (const word of versionWords) {
      await s.tap(s.row(/^Tutorial/));
      await s.tap(s.row(firstCard));
      await s.editField('top-editor');
      await s.page.keyboard.type(word);
      if (!tablet) await s.tapButton('Back');
      await s.tapButton('Close Deck');
      await s.row(/^Tutorial/).waitFor();
    }
    await s.quit();
    assertVersionsKept(s.home);
  });
});
