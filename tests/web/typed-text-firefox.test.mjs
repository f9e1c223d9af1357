// What a person types reaches the file exactly, in Firefox (Debian's
// firefox-esr, driven over WebDriver BiDi) as in Chromium
// (typed-text.test.mjs): a new deck's title with emoji, one typed in front
// of another of its block; answers typed into the card editor as fast as the
// browser takes keys, then Add Card or a quit at once; an answer formatted
// with Control+B, I and U, two with keys typed right after taps on the
// toolbar's Bold (the program answering at once, then late), and a paste too large to take (the field keeps what it
// had, and an alert says so); emoji in an alert's field and the search
// field; answers typed, then the tab reloaded, reopened, its page processes
// killed or a second tab opened right after the last key, and more typed
// there. After quitting, the project's reader (deck_inspect) finds every
// character.
// MEMORANT_E2E_DEVICE=tablet runs it on the tablet.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { homeWithNumberedDeck } from './display-session.mjs';
import { FirefoxSession } from './firefox.mjs';
import { boldTaps, keepLastFieldReport, linesOf, paragraphs, restartAnswers, restartWays, restartWords, shortcutKeys } from './typed-text.mjs';

const device = process.env.MEMORANT_E2E_DEVICE === 'tablet' ? 'tablet' : 'phone';
const [control, enter, home, end] = ['\uE009', '\uE007', '\uE011', '\uE010'];

describe(`typing reaches the file in Firefox (${device})`, () => {
  let s;
  const title = '🦁🦊 Wörter 日本 🦊';
  before(async () => {
    s = new FirefoxSession(`typed-firefox-${device}`);
    await s.start();
    await s.tapButton('Later');
    await s.gone('button', 'Later');
  });
  after(() => s?.close());

  test('a new deck\'s title typed with emoji is the one the field shows', async () => {
    await s.tapButton('Add');
    await s.tapButton('Create Deck');
    await s.tap('textbox', 'Title');
    await s.browser.until(() => document.activeElement?.id === 'typing', [], 'the text input');
    await s.browser.type(`🦊${home}🦁${end} Wörter 日本 🦊`);
    assert.equal(await s.browser.evaluate(() => document.getElementById('typing').value), title);
    await s.tapButton('Create');
    await s.gone('textbox', 'Title');
  });

  // Each card typed, then left as the user leaves it.
  const answer = (n) => async (context) => {
    await s.browser.type(paragraphs(n)[0], context);
    await s.browser.type(enter, context);
    await s.browser.type(paragraphs(n)[1], context);
  };
  const withShortcuts = async (context) => {
    for (const [i, keys] of shortcutKeys[0].entries()) {
      if (i % 2) await s.browser.chord([control, keys], context);
      else await s.browser.type(keys, context);
    }
  };
  // Keys typed right after each tap on the toolbar's Bold.
  const withBoldTaps = async (context) => {
    for (const [i, words] of boldTaps[0].entries()) {
      if (i > 0) await s.tapButton('Bold');
      await s.browser.type(words, context);
    }
  };
  // The same while the program answers late, as on a loaded machine: it is
  // stopped from the first tap until the last key, so that the second tap
  // comes before the first is answered.
  const withBoldTapsAnsweredLate = async (context) => {
    const bold = await s.waitFor('button', 'Bold', { enabled: true });
    try {
      for (const [i, words] of boldTaps[0].entries()) {
        if (i === 1) s.run.child.kill('SIGSTOP');
        if (i > 0) await s.browser.click(bold.x, bold.y);
        await s.browser.type(words, context);
      }
    } finally {
      s.run.child.kill('SIGCONT');
    }
  };
  // A short text pasted, then one of 5,208,000 characters: the large one is
  // not pasted, and an alert says so.
  const pasteShortThenLarge = async () => {
    for (const [text, length] of [['BIG5MB', 1], ['x', 5208000]]) {
      await s.browser.evaluate((text, length) => navigator.clipboard.writeText(text.repeat(length)), [text, length],
        s.browser.context, { userActivation: true });
      const frame = await s.editField('bottom-editor');
      await s.browser.chord([control, 'v'], frame.context);
      if (text === 'BIG5MB') {
        await s.browser.until(() => document.getElementById('bottom-editor').textContent === 'BIG5MB', [],
          'the short paste', 30000, frame.context);
      }
    }
    await s.waitFor('text', 'Too Large to Paste');
    await s.settle();
    await s.save('paste-too-large');
    await s.tapButton('OK');
    await s.gone('text', 'Too Large to Paste');
    const { context } = await s.frameWith('#bottom-editor');
    assert.equal(await s.browser.evaluate(() => document.getElementById('bottom-editor').innerHTML, [], context), 'BIG5MB');
  };
  const cards = [
    { type: answer(0), leave: 'Add Card', saved: paragraphs(0).join('\n') },
    { type: withShortcuts, leave: 'Add Card', saved: shortcutKeys[1], formatted: true },
    { type: withBoldTaps, leave: 'Add Card', saved: boldTaps[1], formatted: true },
    { type: withBoldTapsAnsweredLate, leave: 'Add Card', saved: boldTaps[1], formatted: true },
    { type: pasteShortThenLarge, leave: 'Add Card', saved: 'BIG5MB' },
    { type: answer(3), leave: 'quit', saved: paragraphs(3).join('\n') },
  ];

  test('answers typed at full speed, with Control+B, I and U, right after taps on Bold (answered at once or late) and a paste too large to take are kept as shown through Add Card and a quit right after the last key', async () => {
    for (const [n, card] of cards.entries()) {
      const frame = await s.editField('bottom-editor');
      await card.type(frame.context);
      if (card.leave === 'quit') break;
      // The phone's editor has Add Card in its add menu, the tablet's on its bar.
      if (device === 'phone') await s.tapButton('Add');
      await s.tapButton('Add Card');
      await s.waitFor('text', `Card ${n + 2} of ${n + 2}`);
    }
    await s.quit();
    const saved = s.decks()[`${title}.flashcards`]?.cards ?? [];
    assert.deepEqual(saved.map((card, n) => (cards[n]?.formatted ? card.bottom.replace(/&nbsp;/g, ' ') : linesOf(card.bottom).join('\n'))),
      cards.map((card) => card.saved));
  });
});

// The program's other text fields, opened from the tutorial's card list (as
// in typed-text.test.mjs): an alert's, then the card list's search.
describe(`emoji in an alert's field and the search field in Firefox (${device})`, () => {
  let s;
  before(async () => {
    s = new FirefoxSession(`typed-firefox-fields-${device}`);
    await s.start();
    await s.tapButton('Later');
    await s.gone('button', 'Later');
    await s.tap('row', /^Tutorial/);
    await s.waitFor('row', /What is a deck\?/);
    await s.settle();
    if (await s.count('button', 'Back')) await s.tapButton('Back');
  });
  after(() => s?.close());

  const fields = [
    { field: 'Pick a username for sharing:', open: async () => {
      await s.tapButton('Share');
      await s.tapButton('Upload & Copy Link');
    }, close: () => s.tapButton('Cancel') },
    // (The search field lies above the rows: the list goes back to its top.)
    { field: 'Search', open: async () => {
      const { x, y } = await s.waitFor('row', /What is a deck\?/);
      for (let i = 0; i < 5 && !(await s.count('textbox', 'Search')); i++) {
        await s.browser.wheel(x, y, 0, -100000);
        await s.settle();
      }
    } },
  ];

  test('hold what the field shows', async () => {
    const typed = '🦁🦊 Wörter 🦊';
    for (const { field, open, close } of fields) {
      await open();
      await s.tap('textbox', field);
      await s.browser.until(() => document.activeElement?.id === 'typing', [], 'the text input');
      await s.browser.type(`🦊${home}🦁${end} Wörter 🦊`);
      assert.equal(await s.browser.evaluate(() => document.getElementById('typing').value), typed, field);
      // The field's element has the text the program holds.
      await s.browser.until((name, text) => [...document.querySelectorAll('#elements [role="textbox"]')]
        .some((node) => node.getAttribute('aria-label') === name && node.element?.value === text), [field, typed], `${field} to hold ${typed}`);
      await close?.();
    }
  });
});

// How each way of restarting the page is done in Firefox, as in
// typed-text.test.mjs.
const restartIn = {
  'the tab reloaded': (s) => s.browser.reload(),
  'the tab closed and the address opened again': async (s) => {
    await s.browser.openTab({ closing: true });
    await s.browser.goto(s.address);
  },
  'the page\'s process killed': async (s) => {
    await s.browser.killPageProcesses();
    await s.browser.openTab({ closing: true });
    await s.browser.goto(s.address);
  },
  // (The first tab stays open.)
  'a second tab opened': async (s) => {
    await s.browser.openTab();
    await s.browser.goto(s.address);
  },
};

describe(`a page that starts anew while a card is edited, in Firefox (${device})`, () => {
  let s;
  before(async () => {
    s = new FirefoxSession(`typed-firefox-restart-${device}`, { home: homeWithNumberedDeck('Restart', restartWays.length) });
    await s.start();
    await s.tapButton('Later');
    await s.gone('button', 'Later');
    await s.tap('row', /^Restart/);
    await s.tap('row', /^Question 1,/);
  });
  after(() => s?.close());

  // Waits until the editor's answer holds the text (its page may be replaced meanwhile).
  const answerHolds = async (text, what) => {
    const shown = async () => {
      const { context } = await s.frameWith('#bottom-editor');
      return s.browser.evaluate(() => document.getElementById('bottom-editor')?.textContent ?? '', [], context).catch(() => '');
    };
    for (let i = 0, shows; !(shows = await shown()).includes(text); i++) {
      assert.ok(i < 300, `${what}: the editor shows "${shows}"`);
      await sleep(100);
    }
  };

  test('shows what was typed, and typing after it keeps both, for every way', async () => {
    for (const [n, way] of restartWays.entries()) {
      if (n > 0) {
        if (device === 'tablet') await s.tap('row', new RegExp(`^Question ${n + 1}`));
        else await s.tapButton('Next Card');
      }
      await answerHolds(`Answer ${n + 1}`, way);
      let frame = await s.editField('bottom-editor');
      await s.browser.evaluate(keepLastFieldReport);
      await s.browser.type(restartWords(n + 1), frame.context);
      await s.browser.until((n) => window.lastFieldSent?.includes(`card ${n} of the deck`), [n + 1], 'the words to leave the page');
      await restartIn[way](s);
      await s.browser.until(() => document.getElementById('screen')?.dataset.frames, [], 'a first frame');
      await answerHolds(restartWords(n + 1), way);
      frame = await s.editField('bottom-editor');
      await s.browser.type(' AFTER', frame.context);
      await answerHolds('AFTER', way);
    }
    await s.quit();
    const cards = s.decks()['Restart.flashcards'].cards;
    assert.deepEqual(cards.map((card) => linesOf(card.bottom).join('\n')), restartAnswers);
  });
});
