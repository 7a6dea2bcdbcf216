// Keys for fingers: a button for each key the lesson's screens wait for, and a
// text field for the login name and the class section that brings up the
// device's keyboard in capitals and sends what is typed as keys.
import { capital } from "./letter_case.js";

// Whether the device needs them: its main pointer is a finger. A device with a
// fine pointer that is touched all the same has no keyboard at hand either (the page
// watches for that); one with no pointer at all has nothing to tap with.
export const touchDevice = window.matchMedia("(pointer: coarse)");


export class TouchKeys {
  // `send(name)` types a key as the page sends it from the keyboard.
  constructor(controls, send) {
    this.controls = controls;
    this.send = send;
    this.form = controls.querySelector("form");
    this.field = controls.querySelector("input");
    this.enter = controls.querySelector('button[data-key="Enter"]');
    this.typed = "";
    this.typing = false;
    for (const button of controls.querySelectorAll("button[data-key]")) {
      button.addEventListener("click", () => this.tap(button.dataset.key));
      // While a name or a section is typed, a tap leaves the focus in the field, so that the
      // device's keyboard stays up from the name to the section.
      button.addEventListener("mousedown", (event) => {
        if (this.typing) event.preventDefault();
      });
    }
    this.field.addEventListener("input", () => this.fieldChanged());
    this.form.addEventListener("submit", (event) => {
      event.preventDefault();
      this.tap("Enter");
    });
  }

  tap(key) {
    if (key === "Enter") this.clearField();
    this.send(key);
    if (this.typing && document.activeElement !== this.field) this.field.focus();
  }

  clearField() {
    this.typed = "";
    this.field.value = "";
  }

  // What the field holds now against what it has sent: Backspace for each
  // character taken away, then the new ones.
  fieldChanged() {
    const now = [...this.field.value].map(capital);
    const sent = [...this.typed];
    let same = 0;
    while (same < sent.length && same < now.length && sent[same] === now[same]) same++;
    for (let i = same; i < sent.length; i++) this.send("Backspace");
    for (const character of now.slice(same)) this.send(character);
    this.typed = now.join("");
    if (this.field.value !== this.typed) this.field.value = this.typed;
  }

  // The keys of the screen shown stand out; Enter fires on the question screen;
  // the field is there while a name or a section is asked for.
  follow(screen) {
    for (const button of this.controls.querySelectorAll("button[data-key]")) {
      button.classList.toggle("wanted", screen.keys.includes(button.dataset.key));
    }
    this.enter.firstChild.textContent = screen.fire ? "Fire" : "Enter";
    const typing = Boolean(screen.typing);
    if (typing === this.typing) return;
    this.typing = typing;
    this.form.hidden = !typing;
    this.clearField();
    if (typing) this.field.focus();
    else if (document.activeElement === this.field) this.field.blur();
  }

  // While the teacher has the keyboard nothing here types: the field takes nothing
  // that it would later think was sent.
  hold(held) {
    this.field.readOnly = held;
    for (const button of this.controls.querySelectorAll("button[data-key]")) button.disabled = held;
  }

  owns(target) {
    return target === this.field;
  }
}
