// The classroom's sets of items: which one the next lessons play, a set added
// from a file or pasted text (each fault of it shown by line), and a preview
// of any item's question screen as the student will see it.
import { Screen, ScreenPainter, columns, rows } from "./screen.js";
import { element, say } from "./teacher_elements.js";
import { authorized, bearerToken, fetchAuthorized, sessionEnded } from "./teacher_requests.js";

const section = document.getElementById("sets");
const choice = document.getElementById("set-choice");
const nameField = document.getElementById("set-name");
const fileField = document.getElementById("set-file");
const textField = document.getElementById("set-text");
const faults = document.getElementById("set-faults");
const setStatus = document.getElementById("set-status");
const previewSet = document.getElementById("preview-set");
const previewItem = document.getElementById("preview-item");
const previewCanvas = document.getElementById("preview-screen");
const previewText = document.getElementById("preview-text");

const painter = new ScreenPainter();
let known = [];

function describe(set) {
  return set.title + (set.name ? " (" + set.name + ", " : " (") + set.items + " items)";
}

function fill(select, sets, chosen) {
  select.replaceChildren(...sets.map((set) => {
    const option = element("option", "", describe(set));
    option.value = set.name;
    option.selected = set.name === chosen;
    return option;
  }));
}

function show(shelf) {
  known = shelf.sets;
  fill(choice, shelf.sets, shelf.choice);
  const previewed = previewSet.value;
  fill(previewSet, shelf.sets, known.some((set) => set.name === previewed) ? previewed : shelf.choice);
  const chosen = shelf.sets.find((set) => set.name === shelf.choice);
  setStatus.textContent = chosen ? "The next lessons play " + chosen.title + "." : "";
}

// The server's answer as JSON, or null when there is none to read (the page says why).
async function answered(request) {
  const answer = await request.catch(() => null);
  // A wrong token the wall's socket reports; a session that ended shows the sign-in again.
  if (answer && answer.status === 401) {
    if (!bearerToken()) sessionEnded("The session has ended: sign in again.");
    return null;
  }
  if (!answer) {
    say("The server cannot be reached.");
    return null;
  }
  const json = await answer.json().catch(() => ({}));
  return { ok: answer.ok, status: answer.status, json };
}

export async function openSets() {
  const answer = await answered(fetchAuthorized("teacher/sets"));
  section.hidden = !answer || !answer.ok;
  if (answer && answer.ok) show(answer.json);
}

async function choose() {
  const answer = await answered(fetch("teacher/sets/choice", {
    method: "POST",
    headers: authorized({ "Content-Type": "application/json" }),
    body: JSON.stringify({ name: choice.value }),
  }));
  if (answer && answer.ok) show(answer.json);
  else if (answer) say("The server did not take that: " + answer.status + ".");
}

async function takeFile() {
  const file = fileField.files[0];
  if (!file) return;
  textField.value = await file.text();
  if (!nameField.value) nameField.value = file.name;
}

async function add() {
  faults.replaceChildren();
  const name = nameField.value.trim();
  const answer = await answered(fetch("teacher/sets?name=" + encodeURIComponent(name), {
    method: "POST",
    headers: authorized({ "Content-Type": "text/plain; charset=utf-8" }),
    body: textField.value,
  }));
  if (!answer) return;
  if (!answer.ok) {
    const said = answer.json.faults || [answer.json.refused || "The server did not take it: " + answer.status + "."];
    faults.replaceChildren(...said.map((fault) => element("li", "", fault)));
    setStatus.textContent = "The set was not added.";
    return;
  }
  setStatus.textContent = "Added " + describe(answer.json) + ".";
  await openSets();
  previewSet.value = answer.json.name;
}

async function preview() {
  const query = "name=" + encodeURIComponent(previewSet.value) + "&item=" + encodeURIComponent(previewItem.value);
  const answer = await answered(fetchAuthorized("teacher/sets/preview?" + query));
  if (!answer) return;
  if (!answer.ok) {
    previewText.textContent = answer.json.refused || "No such item.";
    return;
  }
  const screen = new Screen();
  for (let i = 0; i < rows * columns; i++) screen.cells[i] = parseInt(answer.json.cells.substr(2 * i, 2), 16);
  screen.background = answer.json.background;
  painter.draw(screen, previewCanvas);
  previewCanvas.hidden = false;
  previewText.textContent = answer.json.rows.join("\n");
}

choice.addEventListener("change", choose);
fileField.addEventListener("change", takeFile);
document.getElementById("set-add-button").addEventListener("click", add);
document.getElementById("preview-show").addEventListener("click", preview);
previewSet.addEventListener("change", () => { previewItem.value = 1; });
