// Names and keys on the browser screen, on the phone or, with
// MEMORANT_E2E_DEVICE=tablet, on the tablet: axe-core finds no violation on
// the screens of the walk (the storage question, the library and its add
// menu, New Deck, settings, the card list in and out of edit mode with its
// delete sheet, grouped by boxes with the interval setup and the groups
// screen, the study screen and its options sheet); every control is named by
// what it does, no name is read three times on a screen, each screen and
// sheet is headed by its own title, an empty interval field reads the
// interval it shows, and the field being edited stands in the Tab order
// where its row is; and the walk is done by keyboard alone, from the storage
// question on a fresh home to a card rated in study: Tab reaches each
// control (an editing row's reorder grip among them, inside its row), Enter
// or Space activates it, Escape closes what lies on top.
// After quitting, the project's reader (deck_inspect) finds the rating.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from './display-session.mjs';
import { focused, press, tabTo } from './keys.mjs';

const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
const device = tablet ? 'tablet' : 'phone';

// Names a person would not understand: a rating read by its mark ("✓, ..."),
// two drawn lines read as one ("4\nCorrect"), a place read as "1/4", a bare
// number or sign ("20", "+1").
const unclear = [/^[✓✗•‒]/, /\n/, /^\d+\/\d+$/, /^[+-]?\d+$/];

// What each screen of the walk names, as a person would say it (the phone
// and the tablet alike unless the device is given).
const expectedNames = {
  'library editing': [['button', 'Change Cover of Tutorial']],
  'new deck': [['h1', 'New Deck'], ['row', 'Title']],
  editor: [['h1', /^Card \d+ of \d+$/]],
  'study options': [['h1', 'Options'], ['textbox', 'Cards per Session']],
  'card list by boxes': [['radio', 'Spaced Repetition'], ['button', 'Schedule Next Card']],
  'review intervals': [['h1', 'Review Intervals'], ['textbox', 'Box 1']],
  'spaced repetition groups': [['h1', 'Spaced Repetition'], ['row', /^New Cards, \d+$/], ['switch', 'Use Spaced Repetition']],
  // An action sheet without a title: headed by the bar item it hangs from
  // on the tablet, by the screen it rises over on the phone.
  'delete sheet': [['h1', /^(Delete|\d+ selected)$/]],
  'card list after study': [['row', /^Easy, /]],
};

// Every control and row on screen has a name, none is a symbol's name
// ("info.circle") or one of the unclear ones, and a row's name does not
// repeat its texts; the screen has a level-one heading and the names the
// table above expects of it.
async function assertNamed(s, step) {
  const elements = await s.page.locator('#elements [data-index]').evaluateAll((nodes) => nodes.map((node) => ({
    role: node.getAttribute('role') ?? node.tagName.toLowerCase(),
    name: node.getAttribute('aria-label') ?? node.textContent,
  })));
  for (const { role, name } of elements) {
    if (role === 'span') continue;
    assert.ok(name.trim() !== '', `${step}: a ${role} without a name`);
    assert.doesNotMatch(name, /^[a-z]+(\.[a-z0-9]+)+$/, `${step}: a ${role} read by its symbol`);
    for (const pattern of unclear) assert.doesNotMatch(name.trim(), pattern, `${step}: a ${role} named "${name}"`);
  }
  // (A row and the switch it names read one name twice, no more.)
  const times = new Map();
  for (const { role, name } of elements) if (role !== 'span') times.set(name, (times.get(name) ?? 0) + 1);
  for (const [name, count] of times) assert.ok(count <= 2, `${step}: "${name}" is read ${count} times`);
  for (const [role, name] of expectedNames[step] ?? []) {
    const matches = (found) => found.role === role && (typeof name === 'string' ? found.name === name : name.test(found.name));
    assert.ok(elements.some(matches), `${step}: no ${role} "${name}" among ${JSON.stringify(elements.map((e) => e.name))}`);
  }
  for (const { name } of elements.filter((element) => element.role === 'row')) {
    const texts = name.split(', ');
    assert.equal(new Set(texts).size, texts.length, `${step}: the row "${name}" reads a text twice`);
  }
  assert.ok(await s.page.locator('#screen h1:not([hidden])').count() > 0, `${step}: the screen has a level-one heading`);
}

// The text input that stands for the field being edited comes in the Tab
// order where the field's row is: Tab from it reaches the element after the
// field (`after`), Shift+Tab brings it back and then reaches the one before.
async function assertInputInPlace(s, step, before, after) {
  await s.page.locator('#typing:focus').waitFor();
  await s.settle();
  const check = async (wanted, key) => {
    await s.page.keyboard.press(key);
    await s.settle();
    const now = await focused(s);
    const [role, name] = wanted;
    assert.ok(now?.role === role && (typeof name === 'string' ? now.name === name : name.test(now.name)),
      `${step}: ${key} from the field being edited reached ${JSON.stringify(now)}, not the ${role} "${name}"`);
  };
  await check(after, 'Tab');
  await s.page.keyboard.press('Shift+Tab');
  await s.page.locator('#typing:focus').waitFor();
  await check(before, 'Shift+Tab');
}

describe(`names and keys (${device})`, () => {
  let s;
  before(async () => {
    s = await new Session(`names-keys-${device}`).start();
  });
  after(() => s?.close());

  test('the storage question is answered and the add menu closed by keys', async () => {
    await s.button('Later').waitFor();
    await s.assertAccessible('storage-question');
    await assertNamed(s, 'storage question');
    await tabTo(s, 'button', 'Later');
    await s.save('01-storage-question-focused');
    await s.page.keyboard.press('Enter');
    await s.gone(s.button('Later'));
    await s.row(/^Tutorial/).waitFor();
    await s.assertAccessible('library');
    await assertNamed(s, 'library');
    for (const name of ['Settings', 'Add', 'Edit']) assert.equal(await s.button(name).count(), 1, name);

    // Space opens the add menu; Escape closes it as a tap outside does.
    await press(s, 'button', 'Add', ' ');
    await s.button('Create Deck').waitFor();
    await s.assertAccessible('add-menu');
    await s.save('02-add-menu');
    await s.page.keyboard.press('Escape');
    await s.gone(s.button('Create Deck'));
    await s.row(/^Tutorial/).waitFor();

    // New Deck opens editing its title, in a row named by the field.
    await press(s, 'button', 'Add', ' ');
    await press(s, 'button', 'Create Deck');
    await s.page.locator('#elements h1', { hasText: 'New Deck' }).waitFor();
    await s.assertAccessible('new-deck');
    await assertNamed(s, 'new deck');
    await assertInputInPlace(s, 'new deck', ['row', 'Title'], ['row', /^Cover/]);
    await s.save('02-new-deck');
    await press(s, 'button', 'Cancel');
    await s.gone(s.page.locator('#elements h1', { hasText: 'New Deck' }));
    await s.row(/^Tutorial/).waitFor();

    // Edit mode: the red minus is a control named by the deck it deletes;
    // the cover is a button that opens the cover style's two wheels.
    await press(s, 'button', 'Edit');
    await s.button(/^Delete Tutorial/).waitFor();
    await s.assertAccessible('library-editing');
    await assertNamed(s, 'library editing');
    await press(s, 'button', 'Change Cover of Tutorial');
    await s.find('spinbutton', 'Cover Style, 2 of 2').waitFor();
    await s.assertAccessible('cover-style-picker');
    await s.save('02-cover-style-picker');
    await press(s, 'button', 'Done');
    await s.gone(s.find('spinbutton', /^Cover Style/));
    await s.gone(s.button(/^Delete Tutorial/));
  });

  test('settings are named, their switches by their rows', async () => {
    await press(s, 'button', 'Settings');
    await s.row(/^User Guide/).waitFor();
    await s.assertAccessible('settings');
    await assertNamed(s, 'settings');
    const switches = await s.page.locator('#elements [role="switch"]').evaluateAll((nodes) =>
      nodes.map((node) => node.getAttribute('aria-label') ?? ''));
    for (const name of switches) assert.notEqual(name, '', 'a switch is named by its row');
    await tabTo(s, 'row', /^User Guide/);
    await s.save('03-settings-focused-row');
    await press(s, 'button', 'Back');
    await s.gone(s.row(/^User Guide/));
    await s.row(/^Tutorial/).waitFor();
  });

  test('the card list opens by Enter on its row and its edit mode names what it deletes', async () => {
    await press(s, 'row', /^Tutorial/);
    // On the phone a deck may open in the editor of its card: its Back leads to the list.
    await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
    await s.settle();
    if (await s.button('Back').count()) {
      await s.assertAccessible('editor');
      await assertNamed(s, 'editor');
      await press(s, 'button', 'Back');
    }
    await s.row(/What is a deck\?/).waitFor();
    await s.assertAccessible('card-list');
    await assertNamed(s, 'card list');
    await s.page.locator('#elements h1', { hasText: 'Tutorial' }).waitFor();
    // A topic's row reads its title and count, not the folded "+1" beside them.
    await s.row(/^Studying/).waitFor();
    assert.equal(await s.row(/\+1/).count(), 0);
    await tabTo(s, 'row', /What is a deck\?/);
    // Down moves from row to row.
    await s.page.keyboard.press('ArrowDown');
    const next = await focused(s);
    assert.equal(next?.role, 'row');
    assert.doesNotMatch(next.name, /What is a deck\?/);
    await s.save('04-card-list-focused-row');

    // The deck's title is edited in its field; Escape cancels as its Cancel does.
    await press(s, 'textbox', 'Tutorial');
    await s.page.locator('#typing:focus').waitFor();
    await s.button('Cancel').waitFor();
    await s.page.keyboard.type(' renamed');
    await s.find('textbox', 'Tutorial renamed').last().waitFor();
    await s.page.keyboard.press('Escape');
    await s.gone(s.button('Cancel'));
    await s.find('textbox', 'Tutorial').last().waitFor();

    // Edit mode: each row holds its reorder grip, named by the row it moves;
    // Space on a row selects it, Delete asks on a sheet that Escape closes
    // as its Cancel does, keeping the card.
    await press(s, 'button', 'Edit');
    await s.button('Done').waitFor();
    const row = s.row(/What is a deck\?/).last();
    const rowName = await row.getAttribute('aria-label');
    await row.getByRole('button', { name: `Reorder ${rowName}`, exact: true }).waitFor();
    await assertNamed(s, 'card list editing');
    await press(s, 'row', /What is a deck\?/, ' ');
    await s.text('1 selected').waitFor();
    await s.assertAccessible('card-list-editing');
    await press(s, 'button', 'Delete');
    await s.button('Delete Selected Cards').waitFor();
    await s.assertAccessible('delete-sheet');
    await assertNamed(s, 'delete sheet');
    await s.save('05-delete-sheet');
    await s.page.keyboard.press('Escape');
    await s.gone(s.button('Delete Selected Cards'));
    await press(s, 'button', 'Done');
    await s.button('Memorize').waitFor();
    await s.row(/What is a deck\?/).waitFor();
  });

  test('the list grouped by boxes, its interval setup and its groups screen are named and worked by keys', async () => {
    // The grouping control heads the list, above its rows.
    await tabTo(s, 'radio', 'Spaced Repetition', { back: true, settle: true });
    await s.page.keyboard.press('Enter');
    await s.row(/^New Cards/).waitFor();
    await s.assertAccessible('card-list-by-boxes');
    await assertNamed(s, 'card list by boxes');
    await s.save('05-card-list-by-boxes');

    // The setup shows each box's interval, the default one while its field
    // is empty; a field being edited stays in its row's place for Tab.
    await press(s, 'row', /^Set Up Spaced Repetition/);
    await s.find('textbox', 'Box 1').waitFor();
    await s.assertAccessible('review-intervals');
    await assertNamed(s, 'review intervals');
    const shown = await s.page.locator('#elements [role="textbox"]').evaluateAll((nodes) =>
      nodes.map((node) => `${node.getAttribute('aria-label')}: ${node.textContent || node.getAttribute('aria-placeholder')}`));
    assert.deepEqual(shown.slice(0, 2), ['Box 1: 2', 'Box 2: 4'], 'the intervals shown are read');
    await press(s, 'row', /^Box 1/);
    await assertInputInPlace(s, 'review intervals', ['row', /^Box 1/], ['row', /^Box 2/]);
    await s.save('05-review-intervals-editing');
    await press(s, 'button', 'Done');
    await s.gone(s.find('textbox', 'Box 1'));
    await s.row(/^New Cards/).waitFor();

    // The groups screen, from the list's bar.
    await press(s, 'button', 'Spaced Repetition');
    await s.page.locator('#elements h1', { hasText: 'Spaced Repetition' }).waitFor();
    await s.assertAccessible('spaced-repetition-groups');
    await assertNamed(s, 'spaced repetition groups');
    await s.save('05-spaced-repetition-groups');
    await press(s, 'button', 'Back');
    await s.gone(s.page.locator('#elements h1', { hasText: 'Spaced Repetition' }));
    await s.settle();
    await s.row(/^New Cards/).last().waitFor();

    await tabTo(s, 'radio', 'None', { back: true, settle: true });
    await s.page.keyboard.press('Enter');
    await s.row(/What is a deck\?/).waitFor();
  });

  test('a card is studied and rated by keys; the options sheet turns its picker by arrows', async () => {
    await press(s, 'button', 'Memorize');
    await s.page.locator('button[aria-label="Easy"]:not([aria-disabled="true"])').waitFor();
    await s.assertAccessible('study');
    await assertNamed(s, 'study');
    for (const name of ['Done', 'Options']) assert.equal(await s.button(name).count(), 1, name);

    await press(s, 'button', 'Options');
    await s.row(/^Cards per Session/).waitFor();
    await s.assertAccessible('study-options');
    await assertNamed(s, 'study options');
    // The check mark of the study direction is read as the chosen row among its three.
    const chosen = await s.page.locator('#elements [role="row"][aria-selected]').evaluateAll((nodes) =>
      nodes.map((node) => node.getAttribute('aria-selected')));
    assert.deepEqual(chosen.toSorted(), ['false', 'false', 'true'], 'one direction of three is chosen');
    // Enter on the row opens the picker of its field: a spin button with
    // its choice, which Down turns to the next one (and the choice closes it).
    // Its field is named by its row, and holds the number.
    const field = await s.find('textbox', 'Cards per Session').textContent();
    assert.match(field, /^(\d+|∞)$/);
    await press(s, 'row', /^Cards per Session/);
    const wheel = s.find('spinbutton', 'Cards per Session');
    await wheel.waitFor();
    await s.assertAccessible('study-options-picker');
    assert.match(await wheel.getAttribute('aria-valuetext'), new RegExp(`^${field}\\b`));
    await tabTo(s, 'spinbutton', 'Cards per Session');
    await s.save('06-picker-focused');
    await s.page.keyboard.press('ArrowDown');
    await s.gone(wheel);
    await s.gone(s.find('textbox', 'Cards per Session').filter({ hasText: new RegExp(`^${field}$`) }));
    await s.page.keyboard.press('Escape');
    await s.gone(s.row(/^Cards per Session/));

    // The neighbours kept loaded under the shown card take no focus.
    // (Looked at until the frames stand: the study may still be placing them.)
    let hidden = [];
    for (let tries = 0; tries < 20; ++tries) {
      hidden = await s.page.locator('#frames iframe[data-visible="false"]').evaluateAll((frames) =>
        frames.map((frame) => ({ inert: frame.closest('[inert]') !== null, box: frame.parentElement?.outerHTML.slice(0, 200) })));
      if (hidden.length > 0 && hidden.every((frame) => frame.inert)) break;
      await s.settle();
    }
    assert.ok(hidden.length > 0 && hidden.every((frame) => frame.inert),
      `hidden card pages out of reach: ${JSON.stringify(hidden)}`);
    await tabTo(s, 'button', 'Easy');
    await s.save('07-study-focused-easy');
    await s.rate('Easy', () => s.page.keyboard.press('Enter'));
    await s.page.locator('button[aria-label="Easy"]:not([aria-disabled="true"])').waitFor();
    await press(s, 'button', 'Done');
    await s.button('Memorize').waitFor();
    await s.row(/^Easy, /).waitFor();
    await assertNamed(s, 'card list after study');
  });

  test('after quitting, the deck holds the one rating given by keys', async () => {
    await s.quit();
    const cards = s.decks()['Tutorial.flashcards'].cards;
    const rated = cards.filter((card) => card.forward.length > 0);
    assert.equal(rated.length, 1, 'one card was rated');
    assert.deepEqual(rated[0].forward, [1], 'easy');
    assert.equal(cards.length, 8, 'no card was deleted');
  });
});
