// Take-over: one student's screen large, the teacher's keys to its lesson.
import { ScreenPainter, fitScreen } from "./screen.js";
import { keyName } from "./keys.js";
import { stageOf, whoOf } from "./lesson_details.js";
import { typeInto } from "./teacher_requests.js";

const keysPerRequest = 64;

const takeover = document.getElementById("takeover");
const takeoverCanvas = document.getElementById("takeover-screen");
const takeoverWho = document.getElementById("takeover-who");
const takeoverText = document.getElementById("takeover-text");
const takeoverBar = takeover.querySelector(".bar");
const takeoverHelp = takeover.querySelector(".hint");
// The bar's margin below it, the screen's outline, the help's margin above it, and a little to spare.
const takeoverGaps = 8 + 2 * 2 + 8 + 4;

const painter = new ScreenPainter();
// The tile taken over, or null.
let watched = null;
// Tells the wall's socket which lesson to send at full size ("watch ID", or "watch" for none).
let tellWatch = () => {};
const keyQueue = [];
let sendingKeys = false;

export function watchThrough(send) {
  tellWatch = send;
}

export function watchedId() {
  return watched ? watched.details.id : null;
}

export function isWatched(tile) {
  return watched === tile;
}

// The keys go in the order typed, a request at a time.
async function sendKeys() {
  if (sendingKeys || keyQueue.length === 0) return;
  sendingKeys = true;
  const { id, keys } = keyQueue.shift();
  await typeInto(id, keys);
  sendingKeys = false;
  sendKeys();
}

function typeKey(name) {
  const id = watched.details.id;
  const last = keyQueue[keyQueue.length - 1];
  if (last && last.id === id && last.keys.length < keysPerRequest) last.keys.push(name);
  else keyQueue.push({ id, keys: [name] });
  sendKeys();
}

// A key of the teacher's, for the lesson taken over while it runs.
export function takeoverKey(event) {
  if (!watched || watched.details.stage === "ended") return;
  const name = keyName(event);
  if (name === null) return;
  event.preventDefault();
  typeKey(name);
}

export function showTakeoverDetails() {
  const details = watched.details;
  takeoverWho.textContent = whoOf(details) + " \u00b7 " + stageOf(details) + " \u00b7 Item " +
    details.itemNumber + " \u00b7 Score " + details.score;
}

export function showTakeoverScreen() {
  painter.draw(watched.screen, takeoverCanvas);
  takeoverText.textContent = watched.screen.text();
}

// The screen as large as the window holds with the bar above it and the help below it in sight.
export function fitTakeover() {
  if (!watched) return;
  const top = takeover.getBoundingClientRect().top + window.scrollY;
  const room = window.innerHeight - top - takeoverBar.offsetHeight - takeoverHelp.offsetHeight - takeoverGaps;
  if (fitScreen(takeoverCanvas, window.innerWidth - 40, room, window.devicePixelRatio || 1)) showTakeoverScreen();
}

export function takeOver(tile) {
  if (!tile || !tile.details) return;
  watched = tile;
  takeover.hidden = false;
  fitTakeover();
  showTakeoverDetails();
  showTakeoverScreen();
  tellWatch("watch " + tile.details.id);
  // No button keeps the focus: Enter and the space bar belong to the lesson now.
  document.activeElement.blur();
  window.scrollTo(0, 0);
}

export function leaveTakeover() {
  watched = null;
  takeover.hidden = true;
  tellWatch("watch");
}
