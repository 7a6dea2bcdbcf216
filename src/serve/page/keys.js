// Keys as the page sends them: the browser's own name of each key the lesson
// reads, which the server turns into the terminal's keystroke. Every function
// key a browser lets a page take goes: it keeps F11 and F12 for itself.
const namedKeys = new Set([
  "Enter", "Backspace", "Escape", "Tab",
  "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
  "Home", "End", "PageUp", "PageDown", "Insert", "Delete",
]);

// The key's name to send, or null for a key the browser keeps (its shortcuts,
// F11 and F12) and for keys that are no keystroke (Shift alone).
export function keyName(event) {
  if (event.isComposing) return null;
  const altGraph = event.getModifierState && event.getModifierState("AltGraph");
  if ((event.ctrlKey || event.metaKey || event.altKey) && !altGraph) return null;
  if (namedKeys.has(event.key)) return event.key;
  if ([...event.key].length === 1) return event.key;
  return null;
}
