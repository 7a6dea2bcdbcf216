// Whether the lesson's pause (P on the question screen) holds, as the page can
// tell from the keys it sends: the screen stands still while it pauses, and
// nothing on it says so. Any key ends the pause and is taken by it.
export const pausedText = "Paused: press any key";

export class PauseWatch {
  constructor(note) {
    this.note = note;
    this.paused = false;
  }

  // A key the page sends, on the screen of that name.
  sent(name, screenName) {
    if (this.paused) return this.end();
    if (name !== "P" || screenName !== "question") return;
    this.paused = true;
    this.note.show("paused", pausedText);
  }

  // The screen shown now: a pause holds only on the question screen.
  follow(screenName) {
    if (this.paused && screenName !== "question") this.end();
  }

  end() {
    this.paused = false;
    this.note.clear("paused");
  }
}
