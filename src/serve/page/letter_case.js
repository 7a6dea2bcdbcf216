// Letters and their case. The lesson takes capitals only and refuses the rest
// without a word; the page says what is needed, or (when the classroom says so)
// sends capitals itself, as the touch field does.

// A Chromebook has no Caps Lock key: its capitals come with Search + Alt.
const chromebook = /\bCrOS\b/.test(navigator.userAgent);

export const capitalsNeeded = chromebook
  ? "Capital letters are needed: press Search + Alt (or Launcher + Alt) to switch them on."
  : "Capital letters are needed: press Caps Lock to switch them on.";

// One character in capitals, where its capital is one character too.
export function capital(character) {
  const upper = character.toUpperCase();
  return [...upper].length === 1 ? upper : character;
}

// A key name that is one letter in lower case ("q", "ü"), which has a capital.
export function lowerCaseLetter(name) {
  return [...name].length === 1 && name !== name.toUpperCase() && name === name.toLowerCase();
}

// A key name that is one letter in capitals.
export function capitalLetter(name) {
  return [...name].length === 1 && name !== name.toLowerCase() && name === name.toUpperCase();
}
