// What a person types reaches the file exactly, on the phone or, with
// MEMORANT_E2E_DEVICE=tablet, on the tablet: answers typed into the card
// editor as fast as the browser takes keys, then Add Card or a quit at once;
// answers typed, then the tab reloaded, reopened, its page process killed or
// a second tab opened right after the last key, and more typed there;
// emoji in the program's own text fields; after quitting, the project's
// reader (deck_inspect) finds every character.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session, homeWithNumberedDeck, startInLibrary, startInTutorial } from './display-session.mjs';
import { boldTaps, keepLastFieldReport, linesOf, paragraphs, restartAnswers, restartWays, restartWords, shortcutKeys } from './typed-text.mjs';

const device = process.env.MEMORANT_E2E_DEVICE === 'tablet' ? 'tablet' : 'phone';

// Types the answer into the field as fast as the browser takes keys.
async function typeAnswer(s, n) {
  await s.editField('bottom-editor');
  const [first, second] = paragraphs(n);
  await s.page.keyboard.type(first);
  await s.page.keyboard.press('Enter');
  await s.page.keyboard.type(second);
}

// An answer typed with the editor's shortcuts (every second item a key
// pressed with Control).
async function typeWithShortcuts(s) {
  await s.editField('bottom-editor');
  for (const [i, keys] of shortcutKeys[0].entries()) {
    if (i % 2) await s.page.keyboard.press(`Control+${keys}`);
    else await s.page.keyboard.type(keys);
  }
}

// An answer with a word made bold by taps on the toolbar's Bold, typed at
// 120 ms a key before the first tap and 50 ms a key after it.
async function typeWithBoldTaps(s) {
  await s.editField('bottom-editor');
  for (const [i, words] of boldTaps[0].entries()) {
    if (i > 0) await s.tap(s.button('Bold'));
    await s.page.keyboard.type(words, { delay: i ? 50 : 120 });
  }
}

// The same while the program answers late, as on a loaded machine: it is
// stopped from the first tap until the last key, so that the second tap
// comes before the first is answered.
async function typeWithBoldTapsAnsweredLate(s) {
  await s.editField('bottom-editor');
  const box = await s.button('Bold').last().boundingBox();
  try {
    for (const [i, words] of boldTaps[0].entries()) {
      if (i === 1) s.child.kill('SIGSTOP');
      if (i > 0) await s.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await s.page.keyboard.type(words, { delay: i ? 50 : 120 });
    }
  } finally {
    s.child.kill('SIGCONT');
  }
}

// Pastes a short text, then one of 5,208,000 characters: the large one is
// not pasted, and an alert says so.
async function pasteShortThenLarge(s) {
  await s.editField('bottom-editor');
  const field = s.webPage().locator('#bottom-editor');
  for (const text of ['BIG5MB', 'x'.repeat(5208000)]) {
    await s.page.evaluate((t) => navigator.clipboard.writeText(t), text);
    await s.editField('bottom-editor');
    await s.page.keyboard.press('Control+V');
    if (text === 'BIG5MB') await s.webPage().locator('#bottom-editor', { hasText: 'BIG5MB' }).waitFor();
  }
  await s.text('Too Large to Paste').waitFor();
  await s.settle();
  await s.save('paste-too-large');
  await s.tapButton('OK');
  await s.gone(s.text('Too Large to Paste'));
  assert.equal(await field.evaluate((node) => node.innerHTML), 'BIG5MB');
}

describe(`typing in the card editor reaches the file (${device})`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`typed-${device}`);
    await s.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await s.newDeck('Typed');
  });
  after(() => s?.close());

  // The deck's cards, each typed and then left as the user leaves it.
  const cards = [
    { type: (s) => typeAnswer(s, 0), leave: 'Add Card', answer: paragraphs(0).join('\n') },
    { type: typeWithShortcuts, leave: 'Add Card', answer: shortcutKeys[1], formatted: true },
    { type: typeWithBoldTaps, leave: 'Add Card', answer: boldTaps[1], formatted: true },
    { type: typeWithBoldTapsAnsweredLate, leave: 'Add Card', answer: boldTaps[1], formatted: true },
    { type: pasteShortThenLarge, leave: 'Add Card', answer: 'BIG5MB' },
    { type: (s) => typeAnswer(s, 3), leave: 'quit', answer: paragraphs(3).join('\n') },
  ];

  test('answers typed at full speed, with Control+B, I and U, with taps on Bold (answered at once or late) and a paste too large to take are kept as shown through Add Card and a quit right after the last key', async () => {
    for (const [n, card] of cards.entries()) {
      await card.type(s);
      if (card.leave === 'quit') break;
      // The phone's editor has Add Card in its add menu, the tablet's on its bar.
      if (device === 'phone') await s.tapButton('Add');
      await s.tapButton('Add Card');
      await s.text(`Card ${n + 2} of ${n + 2}`).waitFor();
    }
    await s.quit();
    const saved = s.decks()['Typed.flashcards'].cards;
    assert.deepEqual(saved.map((card, n) => (cards[n]?.formatted ? card.bottom.replace(/&nbsp;/g, ' ') : linesOf(card.bottom).join('\n'))),
      cards.map((card) => card.answer));
  });
});

// Emoji typed into the program's own text fields: the new deck's title, and
// its title renamed in the card list, each with an emoji typed in front of
// another of its block.
describe(`emoji in the program's text fields (${device})`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`typed-emoji-${device}`);
  });
  after(() => s?.close());

  test('reach the file as the field shows them', async () => {
    await s.tapButton('Add');
    await s.tapButton('Create Deck');
    await s.typeInto(s.find('textbox', 'Title'), '🦊');
    await s.page.keyboard.press('Home');
    await s.page.keyboard.type('🦁');
    await s.page.keyboard.press('End');
    await s.page.keyboard.type(' Wörter 日本 🦊');
    const title = '🦁🦊 Wörter 日本 🦊';
    assert.equal(await s.page.locator('#typing').inputValue(), title);
    await s.tapButton('Create');
    await s.gone(s.find('textbox', 'Title'));
    // The new deck opens on its first card: on the phone its Back leads to
    // the card list, whose title is the field (waited for, since a loaded
    // machine may show the card late).
    if (device === 'phone') await s.tapButton('Back');
    await s.tap(s.find('textbox', title));
    await s.page.locator('#typing:focus').waitFor();
    await s.page.keyboard.press('End');
    await s.page.keyboard.type(' 🐙');
    await s.page.keyboard.press('Home');
    await s.page.keyboard.type('🐳');
    await s.page.keyboard.press('Enter');
    const renamed = `🐳${title} 🐙`;
    await s.tapButton('Close Deck');
    await s.row(new RegExp(`^${renamed}`)).waitFor();
    await s.quit();
    assert.deepEqual(Object.keys(s.decks()).sort(), [`${renamed}.flashcards`, 'Tutorial.flashcards'].sort());
  });
});

// The program's other text fields, each opened from the tutorial's card
// list: an alert's (the name asked for before a deck is shared), then the
// card list's search. An emoji typed in front of another of its block, and
// text after them, reach the field as the page's text input shows them.
const emojiFields = [
  { field: 'Pick a username for sharing:', open: async (s) => {
    await s.tapButton('Share');
    await s.tapButton('Upload & Copy Link');
  }, close: (s) => s.tapButton('Cancel') },
  // (The search field lies above the rows: the list goes back to its top.)
  { field: 'Search', open: async (s) => {
    const box = await s.row(/What is a deck\?/).last().boundingBox();
    await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 5 && !(await s.find('textbox', 'Search').count()); i++) {
      await s.page.mouse.wheel(0, -100000);
      await s.settle();
    }
  } },
];

describe(`emoji in an alert's field and the search field (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`typed-emoji-fields-${device}`);
    await s.settle();
    if (await s.button('Back').count()) await s.tapButton('Back');
  });
  after(() => s?.close());

  test('hold what the field shows', async () => {
    const typed = '🦁🦊 Wörter 🦊';
    for (const { field, open, close } of emojiFields) {
      await open(s);
      await s.typeInto(s.find('textbox', field), '🦊');
      await s.page.keyboard.press('Home');
      await s.page.keyboard.type('🦁');
      await s.page.keyboard.press('End');
      await s.page.keyboard.type(' Wörter 🦊');
      assert.equal(await s.page.locator('#typing').inputValue(), typed, field);
      // The field's element (the text input, while it is edited) has the
      // text the program holds.
      await s.page.waitForFunction(([name, text]) => [...document.querySelectorAll('#elements [role="textbox"]')]
        .some((node) => node.getAttribute('aria-label') === name && node.element?.value === text), [field, typed])
        .catch(async () => assert.fail(`${field} holds ${await s.find('textbox', field).last().evaluate((node) => node.element?.value)}`));
      await close?.(s);
    }
  });
});

// How each way of restarting the page is done in Chromium.
const restartIn = {
  'the tab reloaded': (s) => s.page.reload(),
  'the tab closed and the address opened again': async (s) => {
    await s.page.close();
    s.page = await s.context.newPage();
    await s.page.goto(s.address);
  },
  'the page\'s process killed': async (s) => {
    const cdp = await s.context.newCDPSession(s.page);
    const crashed = new Promise((resolve) => s.page.once('crash', resolve));
    // (The crash answers nothing.)
    cdp.send('Page.crash').catch(() => {});
    await crashed;
    // The driver does not reload a crashed tab: the address opens anew.
    await s.page.close();
    s.page = await s.context.newPage();
    await s.page.goto(s.address);
  },
  // (The first tab stays open.)
  'a second tab opened': async (s) => {
    s.page = await s.context.newPage();
    await s.page.goto(s.address);
  },
};

describe(`a page that starts anew while a card is edited (${device})`, () => {
  let s;
  before(async () => {
    s = new Session(`typed-restart-${device}`);
    s.home = homeWithNumberedDeck('Restart', restartWays.length);
    await s.start();
    await s.tapButton('Later');
    await s.gone(s.button('Later'));
    await s.tap(s.row(/^Restart/));
    await s.tap(s.row(/^Question 1,/));
    await s.webPage().locator('#bottom-editor', { hasText: 'Answer 1' }).waitFor();
  });
  after(() => s?.close());

  test('shows what was typed, and typing after it keeps both, for every way', async () => {
    for (const [n, way] of restartWays.entries()) {
      if (n > 0) {
        if (device === 'tablet') await s.tap(s.row(new RegExp(`^Question ${n + 1}`)));
        else await s.tapButton('Next Card');
        await s.webPage().locator('#bottom-editor', { hasText: `Answer ${n + 1}` }).waitFor();
      }
      await s.editField('bottom-editor');
      await s.page.evaluate(keepLastFieldReport);
      await s.page.keyboard.type(restartWords(n + 1), { delay: 40 });
      await s.page.waitForFunction((n) => window.lastFieldSent?.includes(`card ${n} of the deck`), n + 1);
      await restartIn[way](s);
      await s.page.locator('#screen[data-frames]').waitFor();
      const field = s.webPage().locator('#bottom-editor', { hasText: restartWords(n + 1) });
      await field.waitFor().catch(async () => assert.fail(`${way}: the editor shows ${
        await s.webPage().locator('#bottom-editor').innerHTML({ timeout: 1000 }).catch(() => 'no page')}`));
      await s.editField('bottom-editor');
      await s.page.keyboard.type(' AFTER');
      await s.webPage().locator('#bottom-editor', { hasText: 'AFTER' }).waitFor();
    }
    await s.quit();
    const cards = s.decks()['Restart.flashcards'].cards;
    assert.deepEqual(cards.map((card) => linesOf(card.bottom).join('\n')), restartAnswers);
  });
});
