// What the walks of the ways back in Chromium (ways-back.test.mjs) and in
// Firefox (ways-back-firefox.test.mjs) share: the rows and buttons they go
// by, and what they check of the screen and of the files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const deckInspect = process.env.MEMORANT_DECK_INSPECT ?? path.resolve(here, '../../build/deck_inspect');

// The tutorial's first two cards, by their rows.
export const firstCard = /What is a deck\?/;
export const secondCard = /How do I see the answer\?/;

// The formatting bar's buttons, and the study screen's rating buttons.
export const formattingBar = ['Text Color', 'Bold', 'Italic', 'List', 'Superscript and Subscript', 'Insert Image'];
export const ratings = ['Easy', 'Unsure', 'Hard'];

// The rating buttons lie above or below the formatting bar's buttons
// (boxes {name, x, y, width, height}), not under them.
export function assertClearOfBar(rated, items) {
  for (const item of [...rated, ...items]) assert.ok(!item.missing, `"${item.name}" on screen`);
  const top = Math.min(...items.map((item) => item.y));
  const bottom = Math.max(...items.map((item) => item.y + item.height));
  for (const rating of rated)
    assert.ok(rating.y >= bottom || rating.y + rating.height <= top,
      `"${rating.name}" (${rating.y}…${rating.y + rating.height}) clear of the bar (${top}…${bottom})`);
}

// A topic just added, by its row; and the words its first card gets.
export const newTopic = /^New Topic|^Untitled|Topic/;
export const topicCardWords = 'primera';
export function assertTopicCardKept(decks) {
  const cards = decks['Tutorial.flashcards'].cards;
  assert.ok(cards.some((card) => card.top.includes(topicCardWords)), JSON.stringify(cards.map((card) => card.top)));
}

// The multiple-choice start page's count of questions, in words; the field
// below it (the swipe hint is drawn under that); the wheel a tap on the
// count opens.
export const questionCount = /^\d+ questions?$/;
export const questionCountBelow = /Shuffling|Answer Choices/;
export const countWheel = 'Picker';
export function assertCountInWords(name) {
  assert.match(name, questionCount);
  assert.doesNotMatch(name, /\(s\)/);
}

// Run in the page: whether the picture shows the swipe hint's tint in the
// band of 200 points from `top` (page pixels from the screen's top).
export function hintDrawnBelow(top) {
  const picture = document.getElementById('picture');
  const scale = picture.width / document.getElementById('screen').getBoundingClientRect().width;
  const pixels = picture.getContext('2d').getImageData(0, Math.round(top * scale), picture.width, Math.round(200 * scale)).data;
  for (let i = 0; i < pixels.length; i += 4)
    if (pixels[i] > 150 && pixels[i] - pixels[i + 1] > 60 && pixels[i] - pixels[i + 2] > 60) return true;
  return false;
}

// The companion app whose link no desktop opens, the address it shows, and
// the button that takes it.
export const companionRow = /Memorant for Windows/;
export const companionAddress = /windows\//;
export const copyAddress = 'Copy Address';

// A fresh home whose iCloud folder is there to be chosen; the words typed
// into the first card before each close of the deck; the check that each
// save that replaced the deck kept the one before beside it.
const cloudOf = (home) => path.join(home, 'Mobile Documents', 'iCloud.com.memorant.mas', 'Documents');
export function homeWithCloud() {
  const home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
  mkdirSync(cloudOf(home), { recursive: true });
  return home;
}
export const versionWords = [' uno', ' dos'];
export function assertVersionsKept(home) {
  const cloud = cloudOf(home);
  const folder = path.join(cloud, '.Tutorial.flashcards.versions');
  assert.ok(existsSync(path.join(folder, 'Info.plist')), 'the versions are listed beside the deck');
  const kept = readdirSync(folder).filter((name) => name !== 'Info.plist');
  assert.ok(kept.length >= versionWords.length, `earlier versions kept: ${kept.join(', ')}`);
  for (const id of kept) assert.ok(existsSync(path.join(folder, id, 'Tutorial.flashcards')), id);
  const cards = JSON.parse(execFileSync(deckInspect, [cloud], { encoding: 'utf8' }))['Tutorial.flashcards'].cards;
  assert.match(cards[0].top, new RegExp(versionWords.map((word) => word.trim()).join(' ')));
}
