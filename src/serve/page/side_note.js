// A line beside the lesson's screen, never on it, for what the page itself has
// to say while a lesson runs (capitals needed, a pause); the screen reader hears
// it through the polite live region too. One note at a time, the newest.

export class SideNote {
  // `say(text)` puts words into the live region; `changed()` is told when the note's size may have changed.
  constructor(element, say, changed) {
    this.element = element;
    this.say = say;
    this.changed = changed;
    this.kind = null;
  }

  show(kind, text) {
    if (this.kind === kind && this.element.textContent === text) return;
    this.kind = kind;
    this.element.textContent = text;
    this.element.classList.add("shown");
    this.say(text);
    this.changed();
  }

  // New words for the note of this kind, not said again: a countdown that ticks.
  update(kind, text) {
    if (this.kind !== kind || this.element.textContent === text) return;
    this.element.textContent = text;
    this.changed();
  }

  // Takes the note away when it is of this kind (any kind without one).
  clear(kind) {
    if (this.kind === null || (kind && this.kind !== kind)) return;
    this.kind = null;
    this.element.textContent = "";
    this.element.classList.remove("shown");
    this.changed();
  }
}
