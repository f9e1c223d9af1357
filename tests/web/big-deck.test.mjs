// A deck of many cards, on the phone or the tablet (MEMORANT_E2E_DEVICE):
// it opens to its card list with its cards in their order, a search finds
// its last card, and a rating is kept. Runs the real program on a home
// holding a flat deck of 150,000 cards (enough for the reader to make its
// cards on several threads and to uncompress them in pieces on several);
// deck_inspect reads the file after it quits.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { homeWithNumberedDeck, startInLibrary } from './display-session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const deckInspect = process.env.MEMORANT_DECK_INSPECT ?? path.resolve(here, '../../build/deck_inspect');
const device = process.env.MEMORANT_E2E_DEVICE === 'tablet' ? 'tablet' : 'phone';
const cards = 150000;

describe(`a deck of ${cards} cards on the ${device}`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`big-deck-${device}`, { home: homeWithNumberedDeck('Big', cards), row: /^Big,/ });
  });
  after(() => s?.close());

  test('opens to its card list, its first cards in their order', async () => {
    await s.tap(s.row(/^Big,/));
    // On a phone the deck may open on the editor of its card: Back leads to the list.
    await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
    await s.settle();
    if (await s.button('Back').count()) await s.tapButton('Back');
    for (const n of [1, 2, 3]) await s.row(new RegExp(`^Question ${n}, Answer ${n}, ${n}$`)).waitFor();
    await s.save('01-card-list');
  });

  test('a search finds the last card alone', async () => {
    const search = s.page.getByRole('textbox', { name: 'Search', exact: true });
    // The search field lies above the rows: the list (on the tablet, the
    // left of the window) goes back to its top.
    const box = await s.row(/^Question 1, /).last().boundingBox();
    await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 5 && !(await search.count()); i++) {
      await s.page.mouse.wheel(0, -100000);
      await s.settle();
    }
    await s.typeInto(search.last(), `Question ${cards}`);
    await s.row(new RegExp(`^Question ${cards}, Answer ${cards}, ${cards}$`)).waitFor();
    await s.gone(s.row(/^Question 1, /));
    await s.save('02-search-found-last');
  });

  test('after a rating and quitting, the file holds every card in its order and the one rating', async () => {
    await s.tapButton('Memorize');
    await s.rate('Easy');
    await s.tapButton('Done');
    await s.gone(s.button('Easy'));
    await s.button('Memorize').waitFor();
    await s.quit();
    // The reader's account of so many cards is longer than Session.decks takes in.
    const decks = JSON.parse(execFileSync(deckInspect, [path.join(s.home, 'Documents')],
      { encoding: 'utf8', maxBuffer: 256 << 20 }));
    const deck = decks['Big.flashcards'];
    assert.equal(deck.cards.length, cards);
    for (const i of [0, 1, 8191, 8192, 16383, 16384, cards - 1]) {
      assert.equal(deck.cards[i].top, `Question ${i + 1}`);
      assert.equal(deck.cards[i].bottom, `Answer ${i + 1}`);
    }
    const rated = deck.cards.filter((card) => card.forward.length > 0 || card.reverse.length > 0);
    assert.equal(rated.length, 1);
    assert.deepEqual([rated[0].forward, rated[0].reverse], [[1], []]);
  });
});
