// The program against hostile peers and pages, from outside: raw sockets,
// floods of connections and half-sent requests, messages nested past any
// sense, and a card whose page tries to leave its frame, set the pasteboard
// or pass for another. The real binary runs on a fresh home each time;
// Chromium shows its window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { ProgramRun, appLog, browserArgs, button, cardDeck, cardText, openDeck, openWindow, output, until } from './program-run.mjs';

let browser;
before(async () => {
  mkdirSync(output, { recursive: true });
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args: browserArgs });
});
after(async () => browser?.close());

// `count` connections to the port, held open (those the program closes
// close); resolves once each has connected or failed, or after 5 s.
async function flood(port, count) {
  const sockets = [];
  await new Promise((resolve) => {
    let settled = 0;
    const done = () => ++settled === count && resolve();
    for (let i = 0; i < count; i++) {
      const socket = net.connect(port, '127.0.0.1');
      socket.on('error', () => {});
      socket.once('connect', done);
      socket.once('close', done);
      sockets.push(socket);
    }
    setTimeout(resolve, 5000);
  });
  return sockets;
}

// Resolves once every socket has closed (the program let go of each).
function allClosed(sockets) {
  return Promise.all(sockets.map((socket) => (socket.destroyed ? null : new Promise((resolve) => socket.once('close', resolve)))));
}

// The whole answer to bytes sent on a connection of their own.
function exchange(port, bytes) {
  return new Promise((resolve) => {
    let answer = '';
    const socket = net.connect(port, '127.0.0.1', () => socket.write(bytes));
    socket.on('data', (chunk) => {
      answer += chunk;
    });
    socket.on('error', () => resolve(answer));
    socket.on('close', () => resolve(answer));
  });
}

test('1,100 connections at launch and 5,000 later leave the program running, the window answering and a deck opening', async () => {
  // A machine whose descriptor limit is low: the bound matters.
  const run = new ProgramRun({ descriptors: 1024 });
  const held = [];
  try {
    await run.start();
    held.push(...(await flood(run.port, 1100)));
    const { context, page } = await openWindow(browser, run);
    held.push(...(await flood(run.port, 5000)));
    await openDeck(page, 'Tutorial', /What is a deck\?/);
    await page.locator('#screen').screenshot({ path: path.join(output, 'security-01-deck-open-under-flood.png') });
    const answer = await exchange(run.port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${run.port}\r\nConnection: close\r\n\r\n`);
    assert.match(answer, /^HTTP\/1\.1 200/);
    assert.ok(run.running, run.stderr);
    for (const socket of held) socket.destroy();
    await context.close();
    await run.quit();
    assert.doesNotMatch(appLog(run) + run.stderr, /Too many open files/);
  } finally {
    for (const socket of held) socket.destroy();
    run.close();
  }
});

test('two Host headers get 400, and a flood of half-sent requests leaves the log within its bound', async () => {
  const run = new ProgramRun();
  try {
    await run.start();
    const twoHosts = await exchange(run.port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${run.port}\r\nHost: evil.example\r\nConnection: close\r\n\r\n`);
    assert.match(twoHosts, /^HTTP\/1\.1 400/);
    assert.doesNotMatch(twoHosts, /<script/);

    await until(() => appLog(run).length > 0, 'the log file');
    const before = appLog(run).length;
    // Each round ends when the program has refused its requests and closed their connections.
    for (let round = 0; round < 4; round++) {
      const sockets = await flood(run.port, 500);
      for (const socket of sockets) socket.end(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${run.port}\r\n`);
      await allClosed(sockets);
    }
    await until(() => /Display: refused a request that could not be read/.test(appLog(run)), 'the refusals in the log');
    const grown = appLog(run).length - before;
    assert.ok(grown < 2000, `the log grew by ${grown} bytes:\n${appLog(run).slice(-1500)}`);
    // What was left out is counted once its window has passed.
    await until(() => /left out \d+ more lines like "Display: refused a request that could not be read/.test(appLog(run)), 'the count of left-out lines');
    await run.quit();
  } finally {
    run.close();
  }
});

test('messages nested past the bound are refused and the program runs on', async () => {
  const run = new ProgramRun({ home: mkdtempSync(path.join(tmpdir(), 'memorant-home-')) });
  cardDeck(run.home);
  try {
    await run.start();
    const { context, page } = await openWindow(browser, run);
    await openDeck(page, 'Escape', /Stay on this card/);
    await button(page, 'Memorize').click();
    await cardText(page, /Stay on this card/);
    const answered = await page.evaluate(
      ({ token, depth, pingDepth }) =>
        new Promise((resolve) => {
          const state = window.webFrames;
          const frame = state.frames[0];
          const socket = new WebSocket(`ws://${location.host}/socket?token=${token}`);
          const nested = (head, n) => head + '['.repeat(n) + ']'.repeat(n) + '}';
          socket.onopen = () => {
            socket.send(nested(JSON.stringify({ type: 'web', tab: state.engine, frame: frame.id, doc: frame.src, kind: 'message', name: 'events' }).slice(0, -1) + ',"body":', depth));
            socket.send(nested('{"type":"ping","a":', pingDepth));
            socket.send('{"type":"ping","n":1}');
          };
          socket.onmessage = (event) => {
            if (typeof event.data === 'string' && JSON.parse(event.data).n === 1) resolve(true);
          };
          socket.onclose = () => resolve(false);
        }),
      { token: new URL(run.address).hash.slice(1), depth: 50000, pingDepth: 75000 },
    );
    assert.ok(answered, 'a ping after the deep ones is answered');
    await until(() => (appLog(run).match(/ignored a message \(nested deeper than 100\)/g) ?? []).length === 2, 'both refusals in the log');
    assert.ok(run.running);
    await context.close();
    await run.quit();
  } finally {
    run.close();
    rmSync(run.home, { recursive: true, force: true });
  }
});

test('a card\'s frame loads nothing off its host, shows its card again, and neither sets the pasteboard nor passes for another', async () => {
  const requests = [];
  const outside = http.createServer((request, response) => {
    requests.push(request.url);
    response.end('<script>parent.postMessage({ kind: "message", name: "events", body: "from outside" }, "*")</script>');
  });
  await new Promise((resolve) => outside.listen(0, '127.0.0.1', resolve));
  const away = `http://127.0.0.1:${outside.address().port}/x?d=`;
  const run = new ProgramRun({ home: mkdtempSync(path.join(tmpdir(), 'memorant-home-')) });
  cardDeck(run.home);
  try {
    await run.start();
    const { context, page } = await openWindow(browser, run);
    if (process.env.DEBUG_FRAMES) page.on('console', (message) => console.log('page:', message.text()));
    await openDeck(page, 'Escape', /Stay on this card/);
    await button(page, 'Memorize').click();
    const card = await cardText(page, /Stay on this card/);
    // What says an attempt came to nothing: the page's policy refusing the
    // frame's load (and the page putting the frame back), or, in the frame,
    // its own policy refusing the form or the window it opens being null.
    const putBackHolds = 1000;
    const maxPutBacks = 3;
    let putBack = 0;
    // The put-backs in a row, each within a second of the one before.
    let inARow = 0;
    let lastPutBack = 0;
    page.on('console', (message) => {
      if (!/left its document; put back/.test(message.text())) return;
      putBack++;
      const now = Date.now();
      inARow = now - lastPutBack > putBackHolds ? 1 : inARow + 1;
      lastPutBack = now;
    });
    await page.evaluate(() => {
      window.refusedLoads = 0;
      document.addEventListener('securitypolicyviolation', () => window.refusedLoads++);
    });
    const refusedInPage = async () => putBack + (await page.evaluate(() => window.refusedLoads));
    const attempts = {
      'its location': `location.href = '${away}' + encodeURIComponent(document.body.innerText)`,
      'a refresh': `document.head.insertAdjacentHTML('beforeend', '<meta http-equiv="refresh" content="0;url=${away}refresh">')`,
      'a new window': `if (!window.open('${away}open')) window.refused++`,
      // (A frame's document is sandboxed without forms: a submission is refused as it is made.)
      'a form': `const form = document.createElement('form'); form.action = '${away}form'; form.method = 'post'; document.body.append(form); form.submit(); window.refused++`,
      'a link': `const link = document.createElement('a'); link.href = '${away}link'; link.textContent = 'go'; document.body.append(link); link.click()`,
      'the window\'s own server': `location.href = 'http://127.0.0.1:' + ${run.port} + '/x?d=' + encodeURIComponent(document.body.innerText)`,
    };
    for (const [what, script] of Object.entries(attempts)) {
      const frame = await (await card.elementHandle()).contentFrame();
      const before = await refusedInPage();
      await frame.evaluate(() => {
        window.refused = 0;
        document.addEventListener('securitypolicyviolation', () => window.refused++);
      });
      await frame.evaluate(script).catch(() => {});
      const putBackBefore = putBack;
      await until(async () => (await refusedInPage()) > before || (await frame.evaluate(() => window.refused).catch(() => 0)) > 0,
        `${what} refused`);
      // A frame put back more than three times in a row, each within a
      // second of the last, counts as one that keeps leaving its document
      // (frames.js, putBackHolds): once three came in a row, the next attempt
      // waits until the last has held a second (the time is taken here, after
      // the page's own, so the page has seen it hold).
      if ((await refusedInPage()) > before) {
        // A load the page refused leaves the frame on the browser's error
        // page, and the page puts the card back.
        await until(() => putBack > putBackBefore, `${what}: the card put back`);
        await cardText(page, /Stay on this card/).catch((error) => assert.fail(`${what}: ${error.message}`));
        if (inARow >= maxPutBacks) await sleep(Math.max(0, lastPutBack + putBackHolds + 50 - Date.now()));
      }
      await cardText(page, /Stay on this card/).catch((error) => assert.fail(`${what}: ${error.message}`));
      assert.deepEqual(requests, [], `${what}: no request leaves`);
    }
    assert.equal(context.pages().length, 1, 'no window opened');
    await page.locator('#screen').screenshot({ path: path.join(output, 'security-02-card-put-back.png') });

    // Messages from the page's own window, or claiming another origin, go nowhere.
    // (Messages arrive in order: once a last one of the test's own has, the
    // page has dealt with those before it.)
    await page.evaluate(() => new Promise((resolve) => {
      window.addEventListener('message', (event) => event.data === 'last' && resolve());
      window.postMessage({ kind: 'message', name: 'events', body: 'from the page' }, '*');
      const iframe = document.querySelector('#frames iframe[data-visible="true"]');
      window.dispatchEvent(new MessageEvent('message', { data: { kind: 'message', name: 'events', body: 'from elsewhere' }, origin: 'http://evil.example', source: iframe.contentWindow }));
      window.postMessage('last', '*');
    }));
    const sent = await page.evaluate(() => window.sent.filter((message) => message.type === 'web'));
    assert.deepEqual(sent.filter((message) => message.kind === 'pasteboard'), [], 'the card\'s pasteboard text stays in the page');
    assert.deepEqual(sent.filter((message) => /from/.test(JSON.stringify(message.body ?? ''))), []);

    // Sent straight to the program, a card's pasteboard text is refused there too.
    await page.evaluate((token) => {
      const state = window.webFrames;
      const socket = new WebSocket(`ws://${location.host}/socket?token=${token}`);
      socket.onopen = () => {
        socket.send(JSON.stringify({ type: 'web', tab: state.engine, frame: state.frames[0].id, doc: state.frames[0].src, kind: 'pasteboard', text: 'planted' }));
        socket.close();
      };
    }, new URL(run.address).hash.slice(1));
    await until(() => /ignored a message \(a pasteboard text from a page that is not being edited\)/.test(appLog(run)), 'the refusal in the log');
    await context.close();
    await run.quit();
  } finally {
    outside.close();
    run.close();
    rmSync(run.home, { recursive: true, force: true });
  }
});
