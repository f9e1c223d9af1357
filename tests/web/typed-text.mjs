// What the typing tests in Chromium and in Firefox type, and how they read it back.

// An answer of two paragraphs, typed with Enter between them.
export const paragraphs = (n) => [`First paragraph of answer ${n}, Übung.`, `Second paragraph ends with END-MARK-${n}.`];

// The text of a field's HTML, a line a paragraph.
export const linesOf = (html) => html.replace(/&nbsp;/g, ' ').replace(/<[^>]*>/g, '\n').split('\n').filter(Boolean);

// Formatting shortcuts typed between words, and the HTML they make.
export const shortcutKeys = [['a ', 'b', 'BOLD', 'b', ' c ', 'i', 'IT', 'i', ' ', 'u', 'UN', 'u', ' d'],
  'a <b>BOLD</b> c <i>IT</i> <u>UN</u> d'];

// An answer typed at a person's pace with a word made bold by taps on the
// toolbar's Bold between the keys, and the HTML it makes.
export const boldTaps = [['plain ', 'BOLDWORD', ' after'], 'plain <b>BOLDWORD</b> after'];

// Ways a page showing the window starts anew while a card is edited (each
// browser's test says how it does each), the words typed into card n's
// answer right before, and the answers the deck then keeps, each with
// " AFTER" typed once the page showed the editor again.
export const restartWays = ['the tab reloaded', 'the tab closed and the address opened again', 'the page\'s process killed', 'a second tab opened'];
export const restartWords = (n) => ` typed before the page started anew, words for card ${n} of the deck`;
export const restartAnswers = restartWays.map((_, n) => `Answer ${n + 1}${restartWords(n + 1)} AFTER`);

// Run in the page: it keeps the last report of a field's text it sent the
// program, so that a test restarts the page only once the words have left
// it (a person does not close the tab within the same millisecond as the
// last key).
export function keepLastFieldReport() {
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (String(data).includes('handleEditorInputChanged')) window.lastFieldSent = String(data);
    return send.call(this, data);
  };
}
