// The window in several tabs and over long hours, from the browser: every
// tab shows every card page and the one left after another closes takes
// over; a tap counts however long the page's clock has run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { ProgramRun, browserArgs, button, cardDeck, cardText, openDeck, openWindow, output, until } from './program-run.mjs';

let browser;
before(async () => {
  mkdirSync(output, { recursive: true });
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args: browserArgs });
});
after(async () => browser?.close());

// Whether the page speaks for the frames now: the tab it last introduced
// is the one the newest frame names.
function speaksForFrames(page) {
  return page.evaluate(() => window.sent.filter((message) => message.kind === 'hello').pop()?.tab === window.webFrames?.engine);
}

test('a card page shows in both of two tabs, and in the one left after the other closes', async () => {
  const run = new ProgramRun({ home: mkdtempSync(path.join(tmpdir(), 'memorant-home-')) });
  cardDeck(run.home);
  try {
    await run.start();
    const { context, page: first } = await openWindow(browser, run);
    const second = await context.newPage();
    await second.goto(run.address);
    await second.locator('#screen[data-frames]').waitFor();
    await openDeck(first, 'Escape', /Stay on this card/);
    await button(first, 'Memorize').click();
    for (const page of [first, second]) await cardText(page, /Stay on this card/);
    await first.locator('#screen').screenshot({ path: path.join(output, 'tabs-01-first-tab.png') });
    await second.locator('#screen').screenshot({ path: path.join(output, 'tabs-02-second-tab.png') });

    // The user turns to the second tab; then it closes.
    await second.keyboard.press('Shift');
    await until(() => speaksForFrames(second), 'the second tab to speak for the frames');
    await second.close();
    await until(() => speaksForFrames(first), 'the first tab to take over');
    // The card turns over in the tab left, which runs its page for the app.
    const card = await cardText(first, /Stay on this card/);
    await card.click({ position: { x: 300, y: 300 } });
    await cardText(first, /The answer/);
    await first.locator('#screen').screenshot({ path: path.join(output, 'tabs-03-tab-left-turned-card.png') });
    await context.close();
    await run.quit();
  } finally {
    run.close();
    rmSync(run.home, { recursive: true, force: true });
  }
});

test('a tap made with the page\'s clock past 1,000,000 ms and past a day is taken', async () => {
  const run = new ProgramRun();
  try {
    await run.start();
    const context = await browser.newContext({ viewport: { width: 500, height: 900 } });
    // The page's clock as after 16 min 40 s open, then after a day.
    await context.addInitScript(() => {
      window.clockOffset = 1000500;
      const now = performance.now.bind(performance);
      performance.now = () => now() + window.clockOffset;
      const stamp = Object.getOwnPropertyDescriptor(Event.prototype, 'timeStamp').get;
      Object.defineProperty(Event.prototype, 'timeStamp', { configurable: true, get() { return stamp.call(this) + window.clockOffset; } });
    });
    const page = await context.newPage();
    await page.goto(run.address);
    await page.locator('#screen[data-frames]').waitFor();
    const later = button(page, 'Later');
    await later.click();
    await later.waitFor({ state: 'detached' });
    await page.evaluate(() => {
      window.clockOffset = 90000000;
    });
    await page.getByRole('row', { name: /^Tutorial/ }).click();
    await page.getByRole('row', { name: /What is a deck\?/ }).waitFor();
    await page.locator('#screen').screenshot({ path: path.join(output, 'tabs-04-tap-after-a-day.png') });
    assert.doesNotMatch(run.stderr, /a pointer message needs/);
    await context.close();
    await run.quit();
  } finally {
    run.close();
  }
});
