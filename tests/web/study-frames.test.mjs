// Studying many cards in the browser window: the study screen reuses its
// card pages, and the window reuses their frames with them. After each
// rating the frame shown holds the card the batch is on, the page keeps a
// bounded number of frames, their documents come from a bounded set of
// hosts (one per frame: each host is a site, and so a renderer process, of
// the browser's), and the browser's renderer processes stay as many as
// studying started with. The frame of a page that never yields takes the
// next card all the same. Run on the phone and on the tablet.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { ProgramRun, browserArgs, button, cardText, descendants, isRenderer, openDeck, rateShownCard, until } from './program-run.mjs';

const deckTool = process.env.MEMORANT_DECK_TOOL;
const cards = 45;
const ratings = 30;

let browser;
const runs = [];

before(async () => {
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: browserArgs });
});

after(async () => {
  await browser?.close();
  for (const run of runs) run.close();
});

// The program on a home holding one deck of these cards ("top | bottom"
// lines), and a window on the device's size showing the deck's card list.
async function startWithDeck(name, lines) {
  const run = new ProgramRun();
  runs.push(run);
  const text = path.join(run.home, `${name}.txt`);
  writeFileSync(text, `${lines.join('\n')}\n`);
  mkdirSync(path.join(run.home, 'Documents'), { recursive: true });
  execFileSync(deckTool, [text, path.join(run.home, 'Documents', `${name}.flashcards`)]);
  await run.start();
  const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
  const context = await browser.newContext({ viewport: tablet ? { width: 1000, height: 1300 } : { width: 500, height: 900 } });
  const page = await context.newPage();
  await page.goto(run.address);
  await page.locator('#screen[data-frames]').waitFor();
  await openDeck(page, name, /Question number 1\./);
  return { run, page };
}

const question = (i) => `Question number ${i}<b>.</b> | Answer number ${i}`;
const enabledEasy = '#elements button[aria-label="Easy"]:not([aria-disabled="true"])';

// The browser's renderer processes now (below the browser this test
// started).
function renderers() {
  return descendants(process.pid).filter(isRenderer).length;
}

test('studying a batch and more reuses the card frames: each rating shows its card, frames and processes stay bounded', async () => {
  const { run, page } = await startWithDeck('Many', Array.from({ length: cards }, (_, i) => question(i)));
  await button(page, 'Memorize').click();
  const easy = page.locator(enabledEasy);
  const summary = page.locator('#elements button[aria-label="Study More"], #elements button[aria-label="Start Over"]');
  await easy.waitFor();
  await cardText(page, /^Question number 0\.$/, 20000);
  const hosts = new Set();
  const frameCounts = [];
  const processCounts = [];
  for (let rated = 0; rated < ratings; ) {
    await page.locator('#elements button[aria-label="Easy"]:not([aria-disabled="true"]), #elements button[aria-label="Study More"]').last().waitFor();
    if (await summary.count()) {
      // The batch ended: the next one starts with the cards not studied yet.
      await button(page, 'Study More').click();
      await summary.first().waitFor({ state: 'detached' });
      continue;
    }
    // The question the frame shows is the card the batch is on: easy
    // ratings take the cards in the deck's order.
    const frame = await cardText(page, new RegExp(`^Question number ${rated}\\.$`), 20000);
    // A site of its own: the page cannot reach into its document.
    assert.equal(await frame.evaluate((iframe) => iframe.contentDocument), null);
    for (const src of await page.locator('#frames iframe').evaluateAll((nodes) => nodes.map((node) => node.src)))
      if (src) hosts.add(new URL(src).host);
    frameCounts.push(await page.locator('#frames iframe').count());
    processCounts.push(renderers());
    await rateShownCard(page, () => easy.click());
    rated++;
  }
  // The pages on screen and their neighbours, two sides each; their
  // documents from as many hosts.
  assert.ok(Math.max(...frameCounts) <= 8, `card frames at once: ${frameCounts.join(' ')}`);
  assert.ok(hosts.size <= 8, `${hosts.size} hosts for ${ratings} cards: ${[...hosts].join(', ')}`);
  // From the second card on the pager holds the page before, the page shown
  // and the page after: the processes then are as many as on that card
  // (one that no frame uses any more may take a moment to go).
  const steady = processCounts[1];
  let last = renderers();
  await until(() => (last = renderers()) <= steady, 'the renderer processes back to one per page held', 5000).catch(() => {});
  assert.ok(last <= steady, `renderer processes per rating: ${processCounts.join(' ')}, then ${last}`);
  assert.ok(Math.max(...processCounts.slice(1)) <= steady + 1, `renderer processes per rating: ${processCounts.join(' ')}`);
  await button(page, 'Done').click();
  await button(page, 'Memorize').waitFor();
  await run.quit();
});

test('the next card in the frame of a page that never yields shows all the same', async () => {
  // It stops answering 300 ms after it has shown (two frames after its load,
  // as the side says it is ready), however long a loaded machine takes to
  // get there.
  const stuck = 'Stuck question<script>addEventListener("load", function () { requestAnimationFrame(function () { ' +
    'requestAnimationFrame(function () { setTimeout(function () { while (true) {} }, 300); }); }); });</script> | Stuck answer';
  const { run, page } = await startWithDeck('Stuck', [stuck, ...Array.from({ length: 7 }, (_, i) => question(i + 1))]);
  await button(page, 'Memorize').click();
  // Its text is not read: the page may have stopped answering already.
  await page.locator(enabledEasy).waitFor();
  // The pages of the cards after it come into the frames of the pages
  // before, the stuck one's among them.
  for (let i = 1; i < 8; i++) {
    await page.locator(enabledEasy).click();
    await cardText(page, new RegExp(`^Question number ${i}\\.$`), 20000);
    await page.locator(`${enabledEasy}, #elements button[aria-label="Study More"]`).last().waitFor();
  }
  await run.quit();
});
