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
