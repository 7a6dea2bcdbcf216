// The teacher page's small parts: the status line, elements, buttons and the
// buttons that ask twice.
const status = document.getElementById("status");
// A Stop, an End or a Run again for the class needs a second click within this time.
const confirmMs = 4000;

export function say(text) {
  status.textContent = text;
}

export function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// A button that acts on lessons past undoing (stops, ends, runs again): the first click arms it
// and asks `question`, the second within a few seconds acts.
export function armed(button, act, question = "Really stop?") {
  const label = button.textContent;
  let disarm = null;
  button.addEventListener("click", () => {
    if (!button.classList.contains("armed")) {
      button.classList.add("armed");
      button.textContent = question;
      disarm = setTimeout(() => {
        button.classList.remove("armed");
        button.textContent = label;
      }, confirmMs);
      return;
    }
    clearTimeout(disarm);
    button.classList.remove("armed");
    button.textContent = label;
    act();
  });
  return button;
}

export function button(label, className, act) {
  const made = element("button", className, label);
  made.type = "button";
  made.addEventListener("click", act);
  return made;
}
