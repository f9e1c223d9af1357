// The browser side of the program's screen: draws the frames the program
// sends over the live connection on a canvas (a whole picture, or the
// rectangles that changed since the frame before), lays its accessible
// elements over the picture, and sends pointer, wheel and keyboard input back.
// The run's token comes from the address's fragment, so it never reaches a
// server log or a Referer.
'use strict';

(() => {
  const token = decodeURIComponent(location.hash.slice(1));
  const screen = document.getElementById('screen');
  const picture = document.getElementById('picture');
  // Frames copy pixels within the picture (content that moved): kept in
  // memory, where reading them back costs no round trip to a graphics card.
  const drawing = picture.getContext('2d', { willReadFrequently: true });
  const elementsLayer = document.getElementById('elements');
  const heading = document.getElementById('heading');
  const typing = document.getElementById('typing');
  const status = document.getElementById('status');
  // What changed on the screen without the focus moving (a text that came,
  // a count, a title), read out politely by a screen reader.
  const announcer = document.createElement('div');
  announcer.id = 'announcer';
  announcer.setAttribute('role', 'status');
  announcer.setAttribute('aria-live', 'polite');
  screen.appendChild(announcer);

  let socket = null;
  let size = { width: 390, height: 844 };
  let frames = 0;
  let changes = 0;
  // The frames are drawn one after the other, in the order they came.
  let drawn = Promise.resolve();
  let pointerDown = false;
  let typedValue = '';
  let composing = false;
  // The field the text input lies over (its name and place).
  let typingFor = null;
  // Texts of the input sent as edits that no frame has shown yet, oldest
  // first: a frame drawn before the app took them must not undo them.
  let unshownValues = [];

  function sendNow(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }
  // The user's input waits while frames.js holds it ("display-hold-input",
  // then "display-release-input" with the same gate): a tap on the screen
  // while a card's page is edited reaches the program after that page's
  // last edits. What the frames say goes at once; the rest waits in order,
  // each gate holding back what came after it.
  const waitingInput = [];
  const openedGates = new Set();
  function send(message) {
    if (waitingInput.length > 0 && message.type !== 'web') waitingInput.push({ message });
    else sendNow(message);
  }
  document.addEventListener('display-hold-input', (event) => waitingInput.push({ gate: event.detail }));
  document.addEventListener('display-release-input', (event) => {
    openedGates.add(event.detail);
    while (waitingInput.length > 0) {
      const { gate, message } = waitingInput[0];
      if (gate === undefined) sendNow(message);
      else if (!openedGates.delete(gate)) break;
      waitingInput.shift();
    }
  });
  // Other parts of the page (frames.js) send through the same connection,
  // pointer input from a card's frame as the screen's own.
  document.addEventListener('display-send', (event) => {
    if (event.detail?.type === 'pointer') sendPointerMessage(event.detail);
    else send(event.detail);
  });

  // A point of the page in the screen's points.
  function screenPoint(clientX, clientY) {
    const rect = screen.getBoundingClientRect();
    return {
      x: ((clientX - rect.left) * size.width) / rect.width,
      y: ((clientY - rect.top) * size.height) / rect.height,
    };
  }

  // Where an element lies: on the screen, or within the row that holds it.
  function placeAt(node, element, within = null) {
    node.style.left = `${element.x - (within?.x ?? 0)}px`;
    node.style.top = `${element.y - (within?.y ?? 0)}px`;
    node.style.width = `${element.width}px`;
    node.style.height = `${element.height}px`;
  }

  // The node of an element: a real button, a heading or a text for those
  // roles, else a focusable node with the element's role and state. A row
  // holds one cell, which holds the controls that lie in the row.
  function nodeForElement(element, row) {
    let node;
    if (element.role === 'button') {
      node = document.createElement('button');
      node.type = 'button';
      if (element.checked !== undefined) node.setAttribute('aria-pressed', String(element.checked));
    } else if (element.role === 'text') {
      node = document.createElement('span');
    } else if (element.role === 'heading') {
      node = document.createElement(`h${element.level ?? 1}`);
    } else {
      node = document.createElement('div');
      node.setAttribute('role', element.role);
      node.tabIndex = 0;
      if (element.checked !== undefined) node.setAttribute('aria-checked', String(element.checked));
      if (element.selected !== undefined) node.setAttribute('aria-selected', String(element.selected));
      if (element.role === 'spinbutton') {
        node.setAttribute('aria-valuemin', '0');
        node.setAttribute('aria-valuemax', String(element.valueMax ?? 0));
        node.setAttribute('aria-valuenow', String(element.valueNow ?? 0));
        node.setAttribute('aria-valuetext', element.value ?? '');
      } else if (element.role === 'textbox') {
        // What the field holds is its content; its name says what it is for,
        // and what it shows while empty (a default) is read as its placeholder.
        node.textContent = element.value ?? '';
        if (element.placeholder) node.setAttribute('aria-placeholder', element.placeholder);
      } else if (element.role === 'row') {
        node.cell = document.createElement('div');
        node.cell.setAttribute('role', 'gridcell');
        node.appendChild(node.cell);
      }
    }
    if (element.role === 'text' || element.role === 'heading') node.textContent = element.name;
    else if (element.name) node.setAttribute('aria-label', element.name);
    if (element.disabled) node.setAttribute('aria-disabled', 'true');
    // A reorder grip moves its row by the arrow keys.
    if (element.reorder) node.setAttribute('aria-keyshortcuts', 'ArrowUp ArrowDown');
    // A heading takes the focus when its screen comes.
    if (element.role === 'heading') node.tabIndex = -1;
    node.dataset.key = `${element.role}\u0000${element.name}`;
    placeAt(node, element, row);
    return node;
  }

  // Makes the container's children the nodes wanted, in order, moving only
  // those out of place (a moved node loses the focus): those no longer
  // wanted go first, so that what stays keeps its place among the new.
  function arrange(container, wanted) {
    const keep = new Set(wanted);
    for (const child of Array.from(container.children)) if (!keep.has(child)) child.remove();
    wanted.forEach((node, index) => {
      const there = container.children[index];
      if (there !== node) container.insertBefore(node, there ?? null);
    });
    while (container.children.length > wanted.length) container.lastElementChild.remove();
  }

  // What each node of the layer shows, by its element's JSON (and its row's
  // place): a node whose element did not change between frames stays as it
  // is, so that a pointer on it, a screen reader's place and a click under
  // way keep their target.
  let shownNodes = new Map();

  // The element nodes of the layer, in reading order.
  function elementNodes() {
    return Array.from(elementsLayer.querySelectorAll('[data-index]'));
  }

  function showElements(elements) {
    const active = document.activeElement;
    // (The text input keeps its focus by itself, below.)
    const focused = active !== typing && active?.dataset?.index !== undefined && elementsLayer.contains(active) ? active : null;
    const previous = shownNodes;
    shownNodes = new Map();
    const nodes = elements.map((element, index) => {
      const row = element.row !== undefined ? elements[element.row] : null;
      const text = JSON.stringify(element) + (row ? `@${row.x},${row.y}` : '');
      let node = previous.get(text)?.shift();
      if (!node) node = nodeForElement(element, row);
      if (!shownNodes.has(text)) shownNodes.set(text, []);
      shownNodes.get(text).push(node);
      node.dataset.index = String(index);
      node.element = element;
      return node;
    });
    // Rows of one table stand in a grid of their own; what lies in a row,
    // in its cell.
    const grids = Array.from(elementsLayer.children).filter((node) => node.getAttribute('role') === 'grid');
    // What an alert's box holds stands in a dialog of its own, named by the
    // alert's title.
    const dialogs = Array.from(elementsLayer.children).filter((node) => node.getAttribute('role') === 'alertdialog');
    const top = [];
    const inside = new Map();
    let grid = null;
    let table = null;
    let dialog = null;
    let alert = 0;
    elements.forEach((element, index) => {
      if (element.alert !== undefined && element.row === undefined) {
        grid = null;
        if (!dialog || alert !== element.alert) {
          dialog = dialogs.shift();
          if (!dialog) {
            dialog = document.createElement('div');
            dialog.setAttribute('role', 'alertdialog');
            dialog.setAttribute('aria-modal', 'true');
            dialog.className = 'dialog';
          }
          alert = element.alert;
          const title = elements.find((other) => other.alert === alert && other.role === 'heading');
          dialog.setAttribute('aria-label', title?.name || 'Alert');
          top.push(dialog);
          inside.set(dialog, []);
        }
        inside.get(dialog).push(nodes[index]);
        return;
      }
      dialog = null;
      if (element.row !== undefined) {
        const cell = nodes[element.row].cell;
        if (!cell) return;
        if (!inside.has(cell)) inside.set(cell, []);
        inside.get(cell).push(nodes[index]);
      } else if (element.role === 'row') {
        if (!grid || table !== element.table) {
          grid = grids.shift();
          if (!grid) {
            grid = document.createElement('div');
            grid.setAttribute('role', 'grid');
          }
          table = element.table;
          top.push(grid);
          inside.set(grid, []);
        }
        inside.get(grid).push(nodes[index]);
      } else {
        grid = null;
        top.push(nodes[index]);
      }
    });
    for (const node of nodes) if (node.cell && !inside.has(node.cell)) inside.set(node.cell, []);
    // The text input stands for the field being edited, where the field
    // stands in the screen's order (Tab comes to it there, and a screen
    // reader reads one field), as the field's element node; without one it
    // waits outside the layer.
    const edited = elements.findIndex((element) => element.role === 'textbox' && element.focused);
    let inputPlaced = false;
    if (edited >= 0) {
      for (const wanted of [top, ...inside.values()]) {
        const at = wanted.indexOf(nodes[edited]);
        if (at < 0) continue;
        wanted[at] = typing;
        inputPlaced = true;
      }
    }
    if (inputPlaced) {
      typing.dataset.index = String(edited);
      typing.element = elements[edited];
      typing.setAttribute('role', 'textbox');
    } else {
      delete typing.dataset.index;
      typing.element = undefined;
      typing.removeAttribute('role');
      if (typing.parentElement !== screen) screen.appendChild(typing);
    }
    const typingFocused = document.activeElement === typing;
    arrange(elementsLayer, top);
    for (const [container, wanted] of inside) arrange(container, wanted);
    // (Moved to another place, the input keeps the focus it had.)
    if (typingFocused && inputPlaced && document.activeElement !== typing) typing.focus({ preventScroll: true });
    // A screen without a title of its own is headed by the program's name.
    heading.hidden = elements.some((element) => element.role === 'heading');
    const headings = nodes.filter((node) => node.element.role === 'heading' && node.element.alert === undefined);
    const title = headings.map((node) => node.element.name).join('\n');
    const focusHere = !document.activeElement || document.activeElement === document.body ||
      document.activeElement === elementsLayer || focused !== null;
    // An alert that comes takes the focus (its first button); while it is
    // shown, nothing under it does.
    const newDialog = Array.from(elementsLayer.children).find((node) =>
      node.getAttribute('role') === 'alertdialog' && !shownDialogs.has(node));
    shownDialogs = new Set(Array.from(elementsLayer.children).filter((node) => node.getAttribute('role') === 'alertdialog'));
    let moved = false;
    if (newDialog && focusHere && !newDialog.contains(document.activeElement)) {
      const first = newDialog.querySelector('button:not([aria-disabled="true"]), [tabindex="0"]');
      (first ?? newDialog.querySelector('h1') ?? elementsLayer).focus({ preventScroll: true });
      moved = true;
    } else if (focused && document.activeElement !== focused) {
      // The focus stays on its element while it is shown, or goes to the
      // one of its role that takes its place (the side of a card that
      // turned); when the screen changes under it, to the new screen's
      // heading.
      const same = focused.isConnected ? focused : nodes.find((node) => node.dataset.key === focused.dataset.key) ??
        nodes.find((node) => {
          const a = node.element, b = focused.element ?? {};
          return a.role === b.role && a.role !== 'heading' && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
        });
      // What a popover or a sheet that closes was opened from takes the
      // focus back (the control activated last on the screen that shows
      // again); one that comes, its first control.
      const wasOnTop = focused.element?.presented === true || focused.element?.alert !== undefined;
      const opener = same || !wasOnTop ? null : openerShownAgain(nodes, title);
      const fresh = nodes.find((node) => node.tabIndex >= 0 && node.element.presented === true &&
        !shownKeys.has(node.dataset.key));
      if (same) same.focus({ preventScroll: true });
      else if (opener) opener.focus({ preventScroll: true });
      else if (title !== shownTitle && headings[0]) {
        headings[0].focus({ preventScroll: true });
        openers = [];
        moved = true;
      } else if (fresh) fresh.focus({ preventScroll: true });
      else {
        (headings[0] ?? elementsLayer).focus({ preventScroll: true });
        openers = [];
        moved = true;
      }
    } else if (focusHere && title !== shownTitle && headings[0] && shownTitle !== null && !focused) {
      headings[0].focus({ preventScroll: true });
      openers = [];
      moved = true;
    }
    shownKeys = new Set(nodes.map((node) => node.dataset.key));
    // What came on the screen that stays (texts and titles), read out unless
    // the focus moved to where it is read anyway.
    const texts = nodes
      .filter((node) => (node.element.role === 'text' || node.element.role === 'heading') && node.element.alert === undefined)
      .map((node) => node.element.name);
    const came = texts.filter((text) => !shownTexts.has(text));
    if (!moved && shownTitle !== null && came.length > 0 && came.length <= 4) announce(came.join('. '));
    shownTexts = new Set(texts);
    shownTitle = title;
  }
  let shownDialogs = new Set();
  let shownKeys = new Set();
  // The controls activated from the keyboard on the screen shown then (by
  // its title), newest last: where the focus goes back to when what one of
  // them opened goes.
  let openers = [];
  function noteOpener(node) {
    openers = openers.filter((opener) => opener.key !== node.dataset.key || opener.title !== shownTitle);
    openers.push({ key: node.dataset.key, title: shownTitle });
    if (openers.length > 8) openers.shift();
  }
  function openerShownAgain(nodes, title) {
    for (let i = openers.length - 1; i >= 0; i--) {
      if (openers[i].title !== title) continue;
      const node = nodes.find((other) => other.dataset.key === openers[i].key && other.tabIndex >= 0);
      if (!node) continue;
      openers = openers.slice(0, i + 1);
      return node;
    }
    return null;
  }
  let shownTexts = new Set();
  let shownTitle = null;

  // A text read out through the live region (the same text twice in a row
  // is read twice).
  function announce(text) {
    announcer.textContent = announcer.textContent === text ? `${text}\u00a0` : text;
  }

  // The text input lies over the field being edited, if any, and holds what
  // it holds (every frame: the focus goes back to it when nothing has it).
  function followField(elements) {
    const field = elements.find((element) => element.role === 'textbox' && element.focused);
    if (!field) {
      typing.hidden = true;
      typingFor = null;
      unshownValues = [];
      return;
    }
    // The input takes the focus when a field starts editing (or nothing
    // has it); the keyboard may take it on from there (Tab to the picker
    // that serves the field) without the next frame taking it back.
    const fieldKey = `${field.name}@${field.x},${field.y}`;
    const takeFocus = typing.hidden || typingFor !== fieldKey || document.activeElement === document.body;
    typingFor = fieldKey;
    typing.hidden = false;
    placeAt(typing, field, field.row !== undefined ? elements[field.row] : null);
    typing.setAttribute('aria-label', field.name);
    if (field.placeholder) typing.setAttribute('placeholder', field.placeholder);
    else typing.removeAttribute('placeholder');
    const shown = unshownValues.indexOf(field.value);
    if (shown >= 0) unshownValues = unshownValues.slice(shown + 1);
    else if (!composing && unshownValues.length === 0 && typing.value !== field.value) typing.value = field.value;
    typedValue = typing.value;
    if (takeFocus && document.activeElement !== typing) typing.focus();
  }

  // An update's copies, in order: each rectangle takes the pixels of the one
  // of its size at (fromX, fromY) as the picture stands (content that moved),
  // alpha included. Each goes through a canvas of its own, cleared, and then
  // onto the rectangle cleared (drawn over nothing, the pixels stay as they
  // were): reading them out and putting them back would leave a buffer of
  // the rectangle to the collector for every copy, hundreds of megabytes
  // over a scroll before it runs; drawing the picture onto itself in place
  // ("copy") costs a pass over the whole picture for each.
  let copyCanvas = null;
  let copyDrawing = null;
  function drawCopies(copies) {
    for (const copy of copies) {
      if (copy.width <= 0 || copy.height <= 0) continue;
      // (As large as the largest copy yet: the picture's size at most.)
      if (!copyCanvas || copyCanvas.width < copy.width || copyCanvas.height < copy.height) {
        copyCanvas = document.createElement('canvas');
        copyCanvas.width = Math.max(copy.width, copyCanvas?.width ?? 0);
        copyCanvas.height = Math.max(copy.height, copyCanvas?.height ?? 0);
        copyDrawing = copyCanvas.getContext('2d', { willReadFrequently: true });
      }
      copyDrawing.clearRect(0, 0, copy.width, copy.height);
      copyDrawing.drawImage(picture, copy.fromX, copy.fromY, copy.width, copy.height, 0, 0, copy.width, copy.height);
      drawing.clearRect(copy.x, copy.y, copy.width, copy.height);
      drawing.drawImage(copyCanvas, 0, 0, copy.width, copy.height, copy.x, copy.y, copy.width, copy.height);
    }
  }

  // A picture from PNG bytes: decoded straight from them where the browser
  // can (a blob for each costs more than the picture), else through a blob.
  // The decoded frame becomes a bitmap before it is drawn: a decoded frame
  // drawn on the picture is copied into the canvas's cache of decoded images,
  // which keeps every one of them (a new image each time) long after the
  // picture has moved on, hundreds of megabytes over a long scroll.
  async function decodePNG(bytes) {
    if (typeof ImageDecoder === 'function') {
      const decoder = new ImageDecoder({ data: bytes, type: 'image/png' });
      try {
        const { image } = await decoder.decode();
        try {
          return await createImageBitmap(image);
        } finally {
          image.close();
        }
      } finally {
        decoder.close();
      }
    }
    return createImageBitmap(new Blob([bytes], { type: 'image/png' }));
  }

  // A frame's parts, each a PNG that replaces the pixels of its rectangle; a
  // full frame's parts tile the whole picture and give its size.
  async function drawParts(header, buffer, offset) {
    let start = offset;
    const images = await Promise.all(
      header.parts.map((part) => {
        const bytes = new Uint8Array(buffer, start, part.bytes);
        start += part.bytes;
        return decodePNG(bytes);
      }),
    );
    if (header.full) {
      const width = Math.max(...header.parts.map((part) => part.x + part.width));
      const height = Math.max(...header.parts.map((part) => part.y + part.height));
      if (picture.width !== width || picture.height !== height) {
        picture.width = width;
        picture.height = height;
      }
    }
    if (!header.full && header.copies) drawCopies(header.copies);
    header.parts.forEach((part, index) => {
      drawing.clearRect(part.x, part.y, part.width, part.height);
      drawing.drawImage(images[index], part.x, part.y);
      images[index].close();
    });
  }

  // The elements and the web frames' state come with a frame only when they
  // changed (always with a frame that stands alone): the last ones stand
  // until then.
  let elements = [];
  let webFrames;

  function showFrame(buffer) {
    const view = new DataView(buffer);
    const headerLength = view.getUint32(0);
    const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, headerLength)));
    drawn = drawn
      .then(() => drawParts(header, buffer, 4 + headerLength))
      .then(() => {
        size = { width: header.width, height: header.height };
        screen.style.width = `${size.width}px`;
        screen.style.height = `${size.height}px`;
        if (header.elements) {
          elements = header.elements;
          showElements(elements);
          if (listMove) continueListMove();
          if (reorderFollow) followReorder();
        } else if (listMove && !header.decorating) {
          // The program drew without the list moving: it has had the wheel,
          // and the list may not move for it. (However long a busy program
          // takes to answer, the focus waits for its answer.)
          clearTimeout(listMove.timer);
          listMove.timer = setTimeout(() => finishListMove(true), 1500);
        }
        followField(elements);
        if ('webFrames' in header) webFrames = header.webFrames;
        // Those who listen get the whole state the frame leaves.
        header.elements = elements;
        if (webFrames !== undefined) header.webFrames = webFrames;
        document.dispatchEvent(new CustomEvent('display-frame', { detail: header }));
        screen.dataset.frames = String(++frames);
        // The frames that change more than a decoration moving for ever.
        if (!header.decorating) screen.dataset.changes = String(++changes);
      })
      .catch((error) => {
        // A picture that cannot be drawn: a new connection starts with a whole one.
        console.error('A frame could not be drawn', error);
        socket?.close();
      });
  }

  // The display's density goes to the program, which draws the picture with
  // as many pixels a point (a finer picture would be scaled down here, at
  // four times the pixels to draw, send and decode); again when it changes
  // (the window moved to another display, the page zoomed).
  let densityWatch = null;
  function sendDensity() {
    const density = window.devicePixelRatio || 1;
    send({ type: 'density', scale: density });
    densityWatch?.removeEventListener('change', sendDensity);
    densityWatch = window.matchMedia(`(resolution: ${density}dppx)`);
    densityWatch.addEventListener('change', sendDensity);
  }

  function connect() {
    if (!token) {
      status.textContent = 'This address lacks the token the program printed with it.';
      return;
    }
    socket = new WebSocket(`ws://${location.host}/socket?token=${encodeURIComponent(token)}`);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => {
      status.textContent = '';
      sendDensity();
    };
    socket.onmessage = (event) => {
      if (event.data instanceof ArrayBuffer) showFrame(event.data);
    };
    socket.onclose = () => {
      status.textContent = 'The program is not reachable; trying again…';
      socket = null;
      setTimeout(connect, 1000);
    };
  }

  // A finger's moves go once per animation frame, the newest of them: a
  // browser that reports every movement of the mouse does not flood a busy
  // program, and the program draws where the finger is.
  let pendingMove = null;
  function sendPendingMove() {
    if (!pendingMove) return;
    const move = pendingMove;
    pendingMove = null;
    send(move);
  }
  const pageName = crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2);
  let lifts = 0;
  function sendPointerMessage(message) {
    if (message.phase === 'move') {
      if (!pendingMove) requestAnimationFrame(sendPendingMove);
      pendingMove = message;
      return;
    }
    // What the finger did before it lifted comes first.
    if (message.phase === 'down') pendingMove = null;
    else sendPendingMove();
    // A lift is named, and the program names the last one it has answered
    // (the web frames' "tap"): the page can tell once a tap was answered.
    if (message.phase === 'up') {
      message.tap = `${pageName}:${++lifts}`;
      document.dispatchEvent(new CustomEvent('display-tap', { detail: message.tap }));
    }
    send(message);
  }
  function sendPointer(phase, event) {
    sendPointerMessage({ type: 'pointer', phase, ...screenPoint(event.clientX, event.clientY), t: event.timeStamp });
  }

  screen.addEventListener('pointerdown', (event) => {
    if (event.target === typing || event.button !== 0) return;
    event.preventDefault();
    screen.setPointerCapture(event.pointerId);
    pointerDown = true;
    sendPointer('down', event);
  });
  screen.addEventListener('pointermove', (event) => {
    if (pointerDown) sendPointer('move', event);
  });
  screen.addEventListener('pointerup', (event) => {
    if (!pointerDown) return;
    pointerDown = false;
    sendPointer('up', event);
  });
  screen.addEventListener('pointercancel', (event) => {
    if (!pointerDown) return;
    pointerDown = false;
    sendPointer('cancel', event);
  });

  // A tap at a point of the page, as a finger's down and up; one from a key
  // (`alone`) is a tap of its own: two key presses never make a double tap.
  function tapAt(clientX, clientY, timeStamp, alone = false) {
    const at = { clientX, clientY, timeStamp };
    sendPointer('down', at);
    sendPointerMessage({ type: 'pointer', phase: 'up', ...screenPoint(clientX, clientY), t: timeStamp, ...(alone ? { key: true } : {}) });
  }

  // The element node an event is for (null: none of the layer's).
  function elementNodeOf(target) {
    const node = target?.closest?.('[data-index]');
    return node && elementsLayer.contains(node) ? node : null;
  }

  // An element activated from the keyboard (or a screen reader) taps its middle.
  function activate(node, timeStamp) {
    noteOpener(node);
    const rect = node.getBoundingClientRect();
    tapAt(rect.left + rect.width / 2, rect.top + rect.height / 2, timeStamp, true);
  }
  elementsLayer.addEventListener('click', (event) => {
    if (event.target === typing) return;
    const node = elementNodeOf(event.target);
    if (event.detail !== 0 || !node) return;
    activate(node, event.timeStamp);
  });

  // A finger's stroke from a point of the screen (in points) by (dx, dy),
  // as a quick swipe or, `slow`, a drag that rests where it ends, moving
  // as a finger does over the frames of the page.
  async function stroke(x, y, dx, dy, slow = false) {
    const steps = 8;
    const wait = () => new Promise((resolve) => setTimeout(resolve, slow ? 40 : 16));
    send({ type: 'pointer', phase: 'down', x, y, t: performance.now() });
    for (let i = 1; i <= steps; i++) {
      await wait();
      send({ type: 'pointer', phase: 'move', x: x + (dx * i) / steps, y: y + (dy * i) / steps, t: performance.now() });
    }
    if (slow) for (let i = 0; i < 8; i++) await wait();
    send({ type: 'pointer', phase: 'up', x: x + dx, y: y + dy, t: performance.now() });
  }

  // The middle of an element's node, in screen points.
  function middleOf(node) {
    const rect = node.getBoundingClientRect();
    return screenPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
  }

  // The nodes Tab reaches, in order.
  function focusables() {
    return elementNodes().filter((node) => node.tabIndex >= 0 && node.closest('[inert]') === null);
  }

  // The row a node is or lies in.
  function rowOf(node) {
    return node.getAttribute('role') === 'row' ? node : node.parentElement?.closest('[role="row"]') ?? null;
  }

  // Moving the focus past the first or last row a list shows scrolls the
  // list by a row, so that what it holds beyond comes into view and takes
  // the focus: the next node Tab reaches (`rows`: the next row) once it is
  // one that was not shown before, or, when the list does not move any
  // more, the one beyond the list.
  let listMove = null;
  let reorderFollow = null;
  function followReorder() {
    const follow = reorderFollow;
    if (performance.now() > follow.until) {
      reorderFollow = null;
      return;
    }
    const grip = elementNodes().find((node) => node.element?.reorder && Math.abs(node.element.x - follow.x) < 2 &&
      Math.abs(node.element.y - follow.y) < 2);
    if (grip && document.activeElement !== grip) {
      reorderFollow = null;
      grip.focus();
    }
  }
  function scrollList(node, direction, rowsOnly) {
    const row = rowOf(node);
    if (!row || !row.element[direction < 0 ? 'moreAbove' : 'moreBelow']) return false;
    // A key pressed again before the list answered moves on from where the
    // focus is.
    finishListMove(true);
    const { x, y } = middleOf(row);
    listMove = {
      key: node.dataset.key, direction, rowsOnly, tries: 0, rowY: row.element.y,
      before: new Set(focusables().map((other) => other.dataset.key)),
      beyond: () => {
        if (rowsOnly) return null;
        const list = focusables();
        const current = list.find((other) => other.dataset.key === node.dataset.key);
        return current ? list[list.indexOf(current) + direction] ?? null : null;
      },
    };
    listMove.wheel = () => {
      clearTimeout(listMove.timer);
      listMove.timer = null;
      // (By the whole row, the part a bar hides too.)
      const whole = row.element.height + (row.element.hiddenTop ?? 0) + (row.element.hiddenBottom ?? 0);
      send({ type: 'wheel', x, y, dx: 0, dy: direction * Math.max(whole, 20) });
    };
    listMove.wheel();
    return true;
  }
  // Whether the next row a key moves to lies in part under a bar on the
  // side the focus moves to: the list scrolls it into view first.
  function hiddenOnTheWay(node, next, direction) {
    const row = rowOf(next);
    return row !== null && row !== rowOf(node) && (row.element?.[direction < 0 ? 'hiddenTop' : 'hiddenBottom'] ?? 0) > 0;
  }
  function finishListMove(moved) {
    const move = listMove;
    if (!move) return;
    clearTimeout(move.timer);
    listMove = null;
    if (moved) return;
    // The list did not move: the focus leaves it.
    const beyond = move.beyond();
    if (beyond?.isConnected) beyond.focus();
  }
  // After a frame with new elements: where the focus goes now.
  function continueListMove() {
    const move = listMove;
    if (!move) return;
    clearTimeout(move.timer);
    const current = elementNodes().find((node) => node.dataset.key === move.key);
    const row = current && rowOf(current);
    if (!current || !row) {
      listMove = null;
      return;
    }
    const list = move.rowsOnly ? elementNodes().filter((node) => node.getAttribute('role') === 'row') : focusables();
    const next = list[list.indexOf(current) + move.direction];
    const grid = row.closest('[role="grid"]');
    const more = row.element[move.direction < 0 ? 'moreAbove' : 'moreBelow'];
    // What heads the list above its rows (a search field, a grouping
    // control) comes into view whole before it takes the focus: the focus
    // goes on from the last of it, and the first must be on the screen too.
    const headerInView = move.direction > 0 || !more || grid.contains(next);
    if (next && ((move.rowsOnly && next.closest('[role="grid"]') === grid) || grid.contains(next) ||
        (!move.before.has(next.dataset.key) && headerInView))) {
      listMove = null;
      next.focus();
    } else if (more && ++move.tries < 6) {
      move.wheel();
    } else {
      listMove = null;
      if (next && !row.element[move.direction < 0 ? 'moreAbove' : 'moreBelow']) next.focus();
    }
  }

  // Keys on an element: Enter or Space taps it (a button does so by its own
  // click); Up and Down turn a picker's wheel by a row, move from row to row
  // of a table and move a row by its reorder grip; Left and Right swipe
  // the screen from the element (to the next page or the one before);
  // Page Down and Page Up scroll what lies under it. Tab past the rows a
  // list shows scrolls it.
  elementsLayer.addEventListener('keydown', (event) => {
    // (Keys typed into the text input are the field's, in a row or not.)
    if (event.target === typing) return;
    const node = elementNodeOf(event.target);
    if (!node || event.ctrlKey || event.metaKey || event.altKey) return;
    const role = node.getAttribute('role');
    const inRow = rowOf(node) !== null;
    if (event.key === 'Tab' && inRow) {
      const list = focusables();
      const next = list[list.indexOf(node) + (event.shiftKey ? -1 : 1)];
      const grid = node.closest('[role="grid"]');
      if ((!next || !grid.contains(next) || hiddenOnTheWay(node, next, event.shiftKey ? -1 : 1)) &&
          scrollList(node, event.shiftKey ? -1 : 1, false)) event.preventDefault();
    } else if ((event.key === 'Enter' || event.key === ' ') && node.tagName !== 'BUTTON') {
      event.preventDefault();
      // (A key held down activates once.)
      if (!event.repeat && role !== 'spinbutton' && node.getAttribute('aria-disabled') !== 'true') activate(node, event.timeStamp);
    } else if ((event.key === 'ArrowUp' || event.key === 'ArrowDown') && node.element?.reorder) {
      event.preventDefault();
      const row = rowOf(node);
      const height = row?.element?.height ?? 44;
      const { x, y } = middleOf(node);
      const dy = event.key === 'ArrowUp' ? -height : height;
      stroke(x, y, 0, dy, true);
      // The grip keeps the focus where its row went.
      reorderFollow = { x: node.element.x, y: node.element.y + dy, until: performance.now() + 3000 };
    } else if ((event.key === 'PageDown' || event.key === 'PageUp') && role !== 'spinbutton') {
      event.preventDefault();
      const { x, y } = middleOf(node);
      send({ type: 'wheel', x, y, dx: 0, dy: (event.key === 'PageUp' ? -1 : 1) * size.height * 0.8 });
    } else if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && !inRow && role !== 'spinbutton' && role !== 'radio') {
      // (Across the middle of the screen, from near its edge: a swipe that
      // begins on a control may be the control's.)
      event.preventDefault();
      const width = size.width * 0.7;
      const right = event.key === 'ArrowRight';
      stroke(size.width * (right ? 0.85 : 0.15), size.height / 2, right ? -width : width, 0, true);
    } else if ((event.key === 'ArrowUp' || event.key === 'ArrowDown') && role === 'spinbutton') {
      event.preventDefault();
      const element = node.element ?? {};
      const rect = node.getBoundingClientRect();
      const step = ((element.step ?? 32) * rect.height) / (element.height || rect.height);
      tapAt(rect.left + rect.width / 2, rect.top + rect.height / 2 + (event.key === 'ArrowUp' ? -step : step), event.timeStamp, true);
    } else if ((event.key === 'ArrowUp' || event.key === 'ArrowDown') && role === 'row') {
      event.preventDefault();
      const rows = elementNodes().filter((other) => other.getAttribute('role') === 'row');
      const next = rows[rows.indexOf(node) + (event.key === 'ArrowUp' ? -1 : 1)];
      const direction = event.key === 'ArrowUp' ? -1 : 1;
      if (next && next.closest('[role="grid"]') === node.closest('[role="grid"]') && !hiddenOnTheWay(node, next, direction)) next.focus();
      else if (!scrollList(node, direction, true)) next?.focus();
    }
  });

  // One notch of a mouse wheel scrolls the same in every browser: Chromium
  // reports it as 120 pixels, Firefox as 6 lines (3, doubled on Linux), so a
  // line counts 20 points; a page is the screen's height.
  const wheelLine = 20;
  screen.addEventListener(
    'wheel',
    (event) => {
      event.preventDefault();
      const unit = event.deltaMode === 1 ? wheelLine : event.deltaMode === 2 ? size.height : 1;
      send({ type: 'wheel', ...screenPoint(event.clientX, event.clientY), dx: event.deltaX * unit, dy: event.deltaY * unit });
    },
    { passive: false },
  );

  // Keys for a responder that takes key input without a text field; Escape
  // closes the alert, menu or sheet on top (also while typing).
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === 'Escape' && !composing) {
      event.preventDefault();
      send({ type: 'key', key: 'Escape' });
      return;
    }
    if (event.target === typing) return;
    if (elementNodeOf(event.target) && (event.key === 'Enter' || event.key === ' ' || event.key.startsWith('Arrow'))) return;
    if (event.key === 'Enter' || event.key === 'Backspace' || event.key.length === 1) {
      event.preventDefault();
      send({ type: 'key', key: event.key });
    }
  });

  // Half of a character of two UTF-16 units, without its other half.
  const halfCharacter = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
  const isFirstHalf = (code) => code >= 0xd800 && code <= 0xdbff;
  const isSecondHalf = (code) => code >= 0xdc00 && code <= 0xdfff;

  // What the text input changed, as one replacement of a range (UTF-16
  // units) of whole characters: an emoji typed before another of its block
  // shares its first unit, and a range that began between the two would
  // carry half of each, which no JSON reader takes. A value that holds half
  // a character (a browser may put one in in two steps) waits for the other.
  function sendEdit() {
    const before = typedValue;
    const after = typing.value;
    if (halfCharacter.test(after)) return;
    let start = 0;
    while (start < before.length && start < after.length && before[start] === after[start]) start++;
    if (start > 0 && isFirstHalf(after.charCodeAt(start - 1))) start--;
    let end = 0;
    while (
      end < before.length - start &&
      end < after.length - start &&
      before[before.length - 1 - end] === after[after.length - 1 - end]
    )
      end++;
    if (end > 0 && isSecondHalf(after.charCodeAt(after.length - end))) end--;
    typedValue = after;
    if (before === after) return;
    unshownValues.push(after);
    send({ type: 'edit', location: start, length: before.length - start - end, text: after.slice(start, after.length - end) });
  }
  typing.addEventListener('compositionstart', () => {
    composing = true;
  });
  typing.addEventListener('compositionend', () => {
    composing = false;
    sendEdit();
  });
  typing.addEventListener('input', () => {
    if (!composing) sendEdit();
  });
  typing.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !composing) {
      event.preventDefault();
      send({ type: 'key', key: 'Enter' });
    }
  });

  connect();
})();
