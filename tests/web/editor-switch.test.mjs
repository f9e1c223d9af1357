// Leaving a card while one of its fields is edited, on the phone or, with
// MEMORANT_E2E_DEVICE=tablet, on the tablet: another card chosen (a row of
// the list beside the editor on the tablet, the editor's previous and next
// chevrons on the phone) keeps what was typed, ends the editing (the
// formatting toolbar over the keyboard goes) and shows the other card's
// page; a tap on the page outside its fields ends the editing too. After
// quitting, the project's reader (deck_inspect) finds the words in the first
// card and the other cards as they were.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session } from './display-session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const deckTool = process.env.MEMORANT_DECK_TOOL ?? path.resolve(here, '../../build/make_tutorial_deck');
const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
const device = tablet ? 'tablet' : 'phone';

const cards = [
  { top: 'alpha', bottom: 'the first answer' },
  { top: 'beta', bottom: 'the second answer' },
  { top: 'gamma', bottom: 'the third answer' },
];

// The formatting toolbar over the keyboard: its bold button.
const bold = (s) => s.button('Bold');

// Waits until the editor's page shows the card: both fields hold its texts.
async function showsCard(s, card) {
  const page = s.webPage();
  await page.locator('#top-editor', { hasText: card.top }).waitFor();
  await page.locator('#bottom-editor', { hasText: card.bottom }).waitFor();
}

// Taps into the field, types at its end and waits until the field took it
// and the toolbar shows.
async function typeInto(s, id, typed) {
  await s.editField(id);
  await bold(s).waitFor();
  await s.page.keyboard.type(typed);
  await s.webPage().locator(`#${id}`, { hasText: typed }).waitFor();
}

// Goes to another card the way the device offers while the editor shows:
// its row in the list beside the editor, or the editor's chevron.
async function goToCard(s, index, from) {
  if (tablet) {
    await s.tap(s.row(new RegExp(`^${cards[index].top}`)));
  } else {
    await s.tapButton(index > from ? 'Next Card' : 'Previous Card');
  }
}

describe(`leaving a card being edited (${device})`, () => {
  let s;
  let folder;
  before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), 'memorant-switch-'));
    const text = path.join(folder, 'Switch.txt');
    writeFileSync(text, cards.map(({ top, bottom }) => `${top} | ${bottom}\n`).join(''));
    s = new Session(`editor-switch-${device}`);
    s.home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    mkdirSync(path.join(s.home, 'Documents'));
    execFileSync(deckTool, [text, path.join(s.home, 'Documents', 'Switch.flashcards')]);
    await s.start();
    await s.tapButton('Later');
    await s.gone(s.button('Later'));
    await s.tap(s.row(/^Switch/));
    await s.tap(s.row(/^alpha/));
    await showsCard(s, cards[0]);
  });
  after(async () => {
    await s?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('another card chosen while a field is edited keeps the typing, ends the editing and shows that card', async () => {
    await typeInto(s, 'top-editor', ' edited');
    await s.save('01-editing');
    await goToCard(s, 1, 0);
    await showsCard(s, cards[1]);
    await s.gone(bold(s));
    await s.settle();
    await s.save('02-next-card');
    assert.equal(await s.webPage().locator(':focus').count(), 0, 'no field of the new page has the focus');
    await s.text('Card 2 of 3').waitFor();

    // Back on the first card, its page holds what was typed.
    await goToCard(s, 0, 1);
    await showsCard(s, { top: 'alpha edited', bottom: cards[0].bottom });
    assert.equal(await bold(s).count(), 0);
  });

  test('a tap on the page outside its fields ends the editing', async () => {
    await s.editField('bottom-editor');
    await bold(s).waitFor();
    // Below the question's text, in the question's half of the page.
    const question = await s.webPage().locator('.side.question').boundingBox();
    const field = await s.webPage().locator('#top-editor').boundingBox();
    await s.settle();
    await s.page.mouse.click(question.x + question.width / 2, (field.y + field.height + question.y + question.height) / 2);
    await s.gone(bold(s));
    assert.equal(await s.webPage().locator(':focus').count(), 0, 'no field has the focus');
    await s.save('03-tapped-outside');
  });

  test('after quitting, the deck holds the words in the first card and the others untouched', async () => {
    await s.quit();
    const deck = s.decks()['Switch.flashcards'];
    assert.ok(deck, 'the deck is saved');
    assert.deepEqual(deck.cards.map(({ top, bottom }) => ({ top, bottom })),
      [{ top: 'alpha edited', bottom: cards[0].bottom }, cards[1], cards[2]]);
  });
});
