// Paths behind the first screens, end to end on the browser screen: a deck
// in the cloud folder with another device's conflicting version is resolved
// through the conflicting-versions screen; Contact Support and the
// diagnostics report keep their mail in the outbox, where the test reads it
// back after quitting; after Generate Backtrace the next start offers the
// crash report; a second start on the same data hands its deck to the
// program that runs, and a deck left in the Inbox is imported at start;
// listening without a sound output says once that nothing is heard.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { program, Session, startInLibrary, startInTutorial } from './display-session.mjs';
import { addConflictingVersion, makeDeck } from './program-run.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const deckInspect = process.env.MEMORANT_DECK_INSPECT ?? path.resolve(here, '../../build/deck_inspect');

function inspect(folder) {
  return JSON.parse(execFileSync(deckInspect, [folder], { encoding: 'utf8' }));
}

describe('a conflict from another device', () => {
  let s;
  before(async () => {
    s = new Session('shell-conflict');
    // The decks go to iCloud: here the cloud folder under the home, whose
    // Documents folder is there as for a user who kept decks in iCloud before.
    s.home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    mkdirSync(path.join(s.home, 'Mobile Documents', 'iCloud.com.memorant.mas', 'Documents'), { recursive: true });
    await s.start();
    await s.tapButton('Use iCloud');
    await s.gone(s.button('Use iCloud'));
    await s.row(/^Tutorial/).waitFor();
    await s.quit();
    s.stdout = '';  // the next start prints its own address
  });
  after(async () => {
    await s?.close();
  });

  test('opens the conflicting-versions screen, and the version kept is the deck after quitting', async () => {
    const cloud = path.join(s.home, 'Mobile Documents', 'iCloud.com.memorant.mas', 'Documents');
    assert.ok(existsSync(path.join(cloud, 'Tutorial.flashcards')), 'the tutorial moved to the cloud folder');
    makeDeck(s.home, 'Words.flashcards', [['perro', 'the dog']]);
    execFileSync('mv', [path.join(s.home, 'Words.flashcards'), cloud]);
    // Another device saved the deck too: its version waits beside the file.
    const versions = addConflictingVersion(cloud, 'Words.flashcards', [['gato', 'the cat']]);

    await s.start();
    await s.tap(s.row(/^Words/));
    await s.text('Conflicting Versions').waitFor();
    await s.row(/Modified on Ana's iPad/).waitFor();
    await s.row(/Modified on an unknown device/).waitFor();
    await s.settle();
    await s.save('01-conflicting-versions');

    await s.tapButton('Choose');
    await s.tap(s.row(/Modified on Ana's iPad/));
    await s.tapButton('Keep One');
    // Resolved: back in the library, and the deck opens as a plain card list.
    await s.row(/^Words/).waitFor();
    await s.gone(s.text('Conflicting Versions'));
    await s.settle();
    await s.save('02-resolved');
    await s.tap(s.row(/^Words/));
    await s.row(/^gato/).waitFor();
    await s.quit();

    const decks = inspect(cloud);
    assert.deepEqual(decks['Words.flashcards'].cards.map((card) => card.top), ['gato']);
    assert.equal(decks['Words 2.flashcards'], undefined, 'no copy was made of a version not kept');
    assert.ok(!existsSync(path.join(versions, 'THEIRS')), 'the version taken is gone from the versions');
  });
});

describe('support mail', () => {
  let s;
  before(async () => {
    s = await startInLibrary('shell-mail');
  });
  after(async () => {
    await s?.close();
  });

  test('Contact Support keeps the mail in the outbox and says where', async () => {
    await s.tapButton('Settings');
    await s.tap(s.row(/^Contact Support/));
    await s.text('Mail Saved').waitFor();
    await s.settle();
    await s.save('01-mail-saved');
    const outbox = path.join(s.home, 'Library', 'Mail');
    assert.ok(await s.text(/saved in the folder Library\/Mail of Memorant's data/).count(), 'the alert names the folder');
    await s.tapButton('OK');
    await s.gone(s.text('Mail Saved'));
    await s.quit();

    const mails = readdirSync(outbox);
    assert.equal(mails.length, 1);
    const message = readFileSync(path.join(outbox, mails[0], 'message.txt'), 'utf8');
    assert.match(message, /^To: \S+@\S+\nSubject: Memorant Feedback \[v[^\]]+ iOS\]\n/);
    assert.match(message, /\n\n\n\n\n---\n/);
  });
});

describe('a crash report', () => {
  let s;
  before(async () => {
    s = await startInLibrary('shell-crash');
  });
  after(async () => {
    await s?.close();
  });

  test('Generate Backtrace ends the program, and the next start offers the report, sent with the log', async () => {
    await s.tapButton('Settings');
    await s.tap(s.row(/^Diagnostics/));
    await s.tap(s.row(/^Send Diagnostics Report/));
    await s.text('Mail Saved').waitFor();
    await s.tapButton('OK');
    await s.gone(s.text('Mail Saved'));
    await s.tap(s.row(/^Generate Backtrace/));
    await s.text('Careful: Unsaved Data Will Be Lost').waitFor();
    await s.tapButton('Generate');
    const { signal } = await s.exited;
    assert.equal(signal, 'SIGABRT');

    s.stdout = '';  // the next start prints its own address
    await s.start();
    await s.text('Send Crash Report?').waitFor();
    await s.settle();
    await s.save('01-crash-report-offered');
    await s.tapButton('Send');
    await s.gone(s.text('Send Crash Report?'));
    await s.row(/^Tutorial/).waitFor();
    await s.quit();

    const sent = path.join(s.home, 'Library', 'Caches', 'SentCrashReports');
    const reports = readdirSync(sent);
    assert.equal(reports.length, 1);
    assert.match(readFileSync(path.join(sent, reports[0], 'report.txt'), 'utf8'),
      /^Reason: Uncaught exception Generated_Backtrace on: .*: DIAGNOSTICSREPORT\n/);
    assert.match(readFileSync(path.join(sent, reports[0], 'backlog.txt'), 'utf8'), /Preparing log messages/);
    // The diagnostics report's mail, with its attachments.
    const outbox = path.join(s.home, 'Library', 'Mail');
    const [mail] = readdirSync(outbox);
    assert.deepEqual(readdirSync(path.join(outbox, mail)).sort(),
      ['applicationlog.txt', 'deck-stats.txt', 'message.txt', 'messagebacklog.txt']);
    assert.match(readFileSync(path.join(outbox, mail, 'message.txt'), 'utf8'), /^To: \S+@\S+\nSubject: .*Diagnostics Report/);
  });
});

describe('one program per home', () => {
  let s;
  before(async () => {
    s = await startInLibrary('shell-launch');
  });
  after(async () => {
    await s?.close();
  });

  test('a second start with a deck opens it in the running window and ends; the Inbox is emptied at start', async () => {
    makeDeck(s.home, 'Spanish.flashcards', [['perro', 'the dog']]);
    const second = execFileSync(program, ['--no-browser', path.join(s.home, 'Spanish.flashcards')], {
      env: { ...process.env, MEMORANT_HOME: s.home, DISPLAY: '', WAYLAND_DISPLAY: '' }, encoding: 'utf8', timeout: 30000,
    });
    assert.match(second, /^Memorant already runs on this data: Spanish\.flashcards opens in its window at http:\/\/127\.0\.0\.1:\d+\//);
    assert.ok(second.includes(new URL(s.address).host), 'the address is the running window\'s');
    await s.row(/^perro/).waitFor();
    await s.settle();
    await s.save('01-handed-over');
    assert.equal(s.child.exitCode, null, 'the first program still runs');
    await s.quit();
    assert.deepEqual(s.decks()['Spanish.flashcards'].cards.map((card) => card.top), ['perro']);

    // A deck put into the Inbox by hand waits there until the next start.
    makeDeck(path.join(s.home, 'Documents', 'Inbox'), 'Left.flashcards', [['gato', 'the cat']]);
    s.stdout = '';
    await s.start();
    await s.row(/^gato/).waitFor();
    await s.settle();
    await s.save('02-inbox-at-start');
    await s.quit();
    assert.deepEqual(s.decks()['Left.flashcards'].cards.map((card) => card.top), ['gato']);
    assert.deepEqual(readdirSync(path.join(s.home, 'Documents', 'Inbox')), []);
  });
});

describe('the spaced-repetition screens', () => {
  let s;
  before(async () => {
    s = await startInTutorial('shell-repetition');
  });
  after(async () => {
    await s?.close();
  });

  test('the groups screen shows its whole description and a named switch', async () => {
    await s.tapButton('Spaced Repetition');
    await s.row(/^New Cards/).waitFor();
    await s.settle();
    await s.save('01-groups');
    await s.find('switch', 'Use Spaced Repetition').waitFor();
  });
});

// Without a sound output (no sound card, no sound server) speech ends in
// silence: the first card read says so once, and reading goes on behind it.
const soundOutput = existsSync('/dev/snd') || Boolean(process.env.PULSE_SERVER);

describe('listening without a sound output', { skip: soundOutput && 'this machine has a sound output' }, () => {
  let s;
  before(async () => {
    s = await startInTutorial('shell-listen');
  });
  after(async () => {
    await s?.close();
  });

  test('says once that the cards cannot be heard and reads on in silence', async () => {
    await s.tapButton('Listen');
    await s.button('Play').waitFor();
    await s.tapButton('Play');
    await s.text('Cards Cannot Be Heard').waitFor();
    await s.settle();
    await s.save('01-cannot-be-heard');
    await s.tapButton('OK');
    await s.gone(s.text('Cards Cannot Be Heard'));
    // Reading never stopped: the question, two seconds, the answer, two
    // seconds: the next card, with no second tap on Play.
    await s.button('Pause').waitFor();
    await s.text(/^Card 2 of \d+$/).waitFor();
    assert.equal(await s.text('Cards Cannot Be Heard').count(), 0);
    await s.quit();
  });
});
