// The teacher's page: every lesson's screen live, Stop and take-over, the class
// report. The teacher signs in with the password, and the browser then keeps a
// session cookie that no script reads. Or the token comes in the address's
// fragment, which no request carries; from there on it goes only in headers,
// and stays in this tab's storage.
import { Screen, ScreenPainter, fitWhole } from "./screen.js";
import { keyName } from "./keys.js";

const tokenKey = "velmora-teacher-token";
const wallScreensKind = 3;
const retryMs = [250, 500, 1000, 2000, 5000];
// A Stop needs a second click within this time.
const confirmMs = 4000;
const keysPerRequest = 64;
const stageNames = {
  openingScreens: "Opening screens",
  firstPass: "First pass",
  bonusGame: "Bonus game",
  review: "Review",
  stopScreen: "Stop screen",
  teacherMenu: "Teacher's menu",
  ended: "Ended",
};

const status = document.getElementById("status");
const wall = document.getElementById("wall");
const wallEmpty = document.getElementById("wall-empty");
const takeover = document.getElementById("takeover");
const takeoverCanvas = document.getElementById("takeover-screen");
const takeoverWho = document.getElementById("takeover-who");
const takeoverText = document.getElementById("takeover-text");
const reportFrame = document.getElementById("report");
const reportStatus = document.getElementById("report-status");
const reportDownloads = document.getElementById("report-downloads");
const signInSection = document.getElementById("sign-in");
const signInForm = document.getElementById("sign-in-form");
const signInStatus = document.getElementById("sign-in-status");
const passwordField = document.getElementById("password");
const signOutButton = document.getElementById("sign-out");
const classSection = document.getElementById("class");
const reportSection = document.getElementById("report-section");

const painter = new ScreenPainter();
// By serial: { details, screen, element, canvas }.
const tiles = new Map();
let token = null;
let socket = null;
let retries = 0;
let opened = false;
let watched = null;
let reportShown = 0;
const keyQueue = [];
let sendingKeys = false;
// Signed out (or not yet in): the wall is closed and stays closed.
let signedOut = false;

function takeToken() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  const given = fragment.get("token");
  if (given) {
    sessionStorage.setItem(tokenKey, given);
    // Out of the address bar, so that it is not copied with the address.
    history.replaceState(null, "", location.pathname + location.search);
  }
  return sessionStorage.getItem(tokenKey);
}

// With the token its header; with a session the browser adds the cookie itself.
function authorized(headers = {}) {
  return token ? { ...headers, Authorization: "Bearer " + token } : headers;
}

function say(text) {
  status.textContent = text;
}

function whoOf(details) {
  if (details.loginName && details.classSection) return details.loginName + " " + details.classSection;
  if (details.loginName) return details.loginName + " (registering)";
  return "Not registered yet";
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// A Stop button: the first click arms it, the second within a few seconds stops.
function armAsStop(button, lessonId) {
  const label = button.textContent;
  let disarm = null;
  button.addEventListener("click", () => {
    if (!button.classList.contains("armed")) {
      button.classList.add("armed");
      button.textContent = "Really stop?";
      disarm = setTimeout(() => {
        button.classList.remove("armed");
        button.textContent = label;
      }, confirmMs);
      return;
    }
    clearTimeout(disarm);
    button.classList.remove("armed");
    button.textContent = label;
    stop(lessonId());
  });
  return button;
}

function stopButton(label, lessonId) {
  const button = element("button", "stop", label);
  button.type = "button";
  return armAsStop(button, lessonId);
}

function makeTile(serial) {
  const tile = { details: null, screen: new Screen() };
  tile.element = element("article", "tile");
  tile.element.dataset.serial = serial;
  tile.canvas = element("canvas");
  tile.canvas.width = 320;
  tile.canvas.height = 240;
  tile.canvas.setAttribute("role", "img");
  tile.canvas.addEventListener("click", () => takeOver(serial));
  tile.who = element("div", "who");
  tile.call = element("div", "call", "STOP! CALL THE TEACHER.");
  tile.stage = element("div", "stage");
  tile.facts = element("div", "facts");
  const buttons = element("div", "buttons");
  const take = element("button", "take", "Take over");
  take.type = "button";
  take.addEventListener("click", () => takeOver(serial));
  buttons.append(stopButton("Stop", () => tile.details.id), take);
  tile.element.append(tile.canvas, tile.who, tile.call, tile.stage, tile.facts, buttons);
  tiles.set(serial, tile);
  return tile;
}

function showDetails(tile) {
  const details = tile.details;
  tile.who.textContent = whoOf(details);
  tile.stage.textContent = stageNames[details.stage] || details.stage;
  tile.facts.textContent = "Item " + details.itemNumber + " \u00b7 Score " + details.score;
  tile.element.classList.toggle("calls", details.callsTeacher);
  tile.element.classList.toggle("ended", details.stage === "ended");
  tile.element.dataset.stage = details.stage;
  tile.element.dataset.login = details.loginName;
  tile.canvas.setAttribute("aria-label", "The screen of " + whoOf(details));
  if (watched === tile) showTakeoverDetails();
}

function drawTile(tile) {
  painter.draw(tile.screen, tile.canvas);
  if (watched === tile) showTakeoverScreen();
}

function onNews(news) {
  for (const details of news.tiles || []) {
    const tile = tiles.get(details.serial) || makeTile(details.serial);
    tile.details = details;
    showDetails(tile);
  }
  for (const serial of news.gone || []) {
    const tile = tiles.get(serial);
    if (!tile) continue;
    tile.element.remove();
    tiles.delete(serial);
    if (watched === tile) leaveTakeover();
  }
  if (news.order) {
    for (const serial of news.order) {
      const tile = tiles.get(serial);
      if (tile) wall.append(tile.element);
    }
  }
  wallEmpty.hidden = tiles.size > 0;
  if (news.report) onReport(news.report);
}

// Each changed tile: its serial (4 bytes), its message's length (2), the screen message.
function onScreens(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 1; at + 6 <= bytes.length;) {
    const serial = view.getUint32(at);
    const length = view.getUint16(at + 4);
    const tile = tiles.get(serial) || makeTile(serial);
    if (tile.screen.apply(bytes.subarray(at + 6, at + 6 + length))) drawTile(tile);
    at += 6 + length;
  }
}

function onMessage(event) {
  if (typeof event.data === "string") return onNews(JSON.parse(event.data));
  const bytes = new Uint8Array(event.data);
  if (bytes[0] === wallScreensKind) onScreens(bytes);
}

function wallUrl() {
  const url = new URL("teacher/wall", location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  url.search = "";
  url.hash = "";
  return url.href;
}

function forgetTiles() {
  for (const tile of tiles.values()) tile.element.remove();
  tiles.clear();
}

async function onClosed() {
  socket = null;
  if (signedOut) return;
  if (!opened) {
    // A socket refused at its opening says nothing of why: ask the list, which does.
    const answer = await fetch("teacher/lessons", { headers: authorized() }).catch(() => null);
    if (answer && answer.status === 401) {
      if (!token) return showSignIn("The session has ended: sign in again.");
      say("The server did not take the token: it makes a new one at each start. Open the address it printed.");
      return;
    }
  }
  say("The connection to the server was lost. Trying again...");
  opened = false;
  setTimeout(openWall, retryMs[Math.min(retries++, retryMs.length - 1)]);
}

function openWall() {
  socket = new WebSocket(wallUrl(), token ? ["velmora-wall", "bearer." + token] : ["velmora-wall"]);
  socket.binaryType = "arraybuffer";
  socket.onopen = () => {
    opened = true;
    retries = 0;
    forgetTiles();
    say("");
    if (watched) socket.send("watch " + watched.details.id);
  };
  socket.onmessage = onMessage;
  socket.onclose = onClosed;
}

async function post(path, body) {
  const answer = await fetch(path, {
    method: "POST",
    headers: authorized({ "Content-Type": "application/json" }),
    body: body === undefined ? undefined : JSON.stringify(body),
  }).catch(() => null);
  if (answer && answer.status === 401 && !token) return showSignIn("The session has ended: sign in again.");
  if (!answer || !answer.ok) say("The server did not take that: " + (answer ? answer.status : "no connection") + ".");
}

function stop(id) {
  return post("teacher/lessons/" + encodeURIComponent(id) + "/stop");
}

// The keys go in the order typed, a request at a time.
async function sendKeys() {
  if (sendingKeys || keyQueue.length === 0) return;
  sendingKeys = true;
  const { id, keys } = keyQueue.shift();
  await post("teacher/lessons/" + encodeURIComponent(id) + "/keys", keys);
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

function showTakeoverDetails() {
  const details = watched.details;
  takeoverWho.textContent = whoOf(details) + " \u00b7 " + (stageNames[details.stage] || details.stage) + " \u00b7 Item " +
    details.itemNumber + " \u00b7 Score " + details.score;
}

function showTakeoverScreen() {
  painter.draw(watched.screen, takeoverCanvas);
  takeoverText.textContent = watched.screen.text();
}

function fitTakeover() {
  if (watched && fitWhole(takeoverCanvas, window.innerWidth - 40, window.innerHeight - 160)) showTakeoverScreen();
}

function takeOver(serial) {
  const tile = tiles.get(serial);
  if (!tile || !tile.details) return;
  watched = tile;
  takeover.hidden = false;
  fitTakeover();
  showTakeoverDetails();
  showTakeoverScreen();
  if (socket && socket.readyState === WebSocket.OPEN) socket.send("watch " + tile.details.id);
  // No button keeps the focus: Enter and the space bar belong to the lesson now.
  document.activeElement.blur();
  window.scrollTo(0, 0);
}

function leaveTakeover() {
  watched = null;
  takeover.hidden = true;
  if (socket && socket.readyState === WebSocket.OPEN) socket.send("watch");
}

async function onReport(report) {
  if (report.version <= reportShown) return;
  const answer = await fetch("teacher/report", { headers: authorized() }).catch(() => null);
  if (!answer || !answer.ok) return;
  const html = await answer.text();
  if (report.version <= reportShown) return;
  reportShown = report.version;
  reportFrame.srcdoc = html;
  reportStatus.textContent = "Made at " + report.madeAt + " from " + report.resultFiles +
    (report.resultFiles === 1 ? " result file" : " result files") + " of the scores folder. Tables:";
  reportDownloads.replaceChildren(...report.csv.map(csvLink));
}

// The name the server gives the table, with the section and the day.
function downloadName(answer, name) {
  const given = /filename="([^"]+)"/.exec(answer.headers.get("Content-Disposition") || "");
  return given ? given[1] : name;
}

function csvLink(name) {
  const link = element("a", null, name);
  link.href = "#";
  link.addEventListener("click", async (event) => {
    event.preventDefault();
    const answer = await fetch("teacher/report/" + name, { headers: authorized() }).catch(() => null);
    if (!answer || !answer.ok) return say("The table " + name + " could not be fetched.");
    const file = URL.createObjectURL(await answer.blob());
    const save = element("a");
    save.href = file;
    save.download = downloadName(answer, name);
    save.click();
    setTimeout(() => URL.revokeObjectURL(file), 1000);
  });
  return link;
}

// The report's height, so that the page scrolls and not the frame.
reportFrame.addEventListener("load", () => {
  const page = reportFrame.contentDocument;
  if (page) reportFrame.style.height = page.documentElement.scrollHeight + 20 + "px";
});

document.getElementById("takeover-back").addEventListener("click", leaveTakeover);
armAsStop(document.getElementById("takeover-stop"), () => watched.details.id);

document.addEventListener("keydown", (event) => {
  if (!watched || watched.details.stage === "ended") return;
  const name = keyName(event);
  if (name === null) return;
  event.preventDefault();
  typeKey(name);
});
window.addEventListener("resize", fitTakeover);

function showClass(shown) {
  classSection.hidden = !shown;
  reportSection.hidden = !shown;
  signInSection.hidden = shown;
}

function showSignIn(message) {
  signedOut = true;
  if (socket) socket.close();
  forgetTiles();
  leaveTakeover();
  showClass(false);
  signOutButton.hidden = true;
  say("");
  signInStatus.textContent = message;
  passwordField.focus();
}

function showSignedIn() {
  signedOut = false;
  showClass(true);
  signOutButton.hidden = !!token;
  openWall();
}

// The answer of a wrong password may wait: the server slows down whoever keeps guessing.
async function signIn(event) {
  event.preventDefault();
  const button = document.getElementById("sign-in-button");
  button.disabled = true;
  signInStatus.textContent = "Signing in...";
  const answer = await fetch("teacher/sign-in", {
    method: "POST",
    body: new URLSearchParams({ password: passwordField.value }),
  }).catch(() => null);
  button.disabled = false;
  passwordField.value = "";
  if (answer && answer.ok) return showSignedIn();
  if (!answer) return showSignIn("The server cannot be reached.");
  if (answer.status === 401) return showSignIn("That is not the teacher's password.");
  const refused = await answer.json().catch(() => ({}));
  showSignIn(refused.refused ? "The server says: " + refused.refused + "." : "The server did not sign you in.");
}

async function signOut() {
  await fetch("teacher/sign-out", { method: "POST" }).catch(() => null);
  showSignIn("Signed out.");
}

async function start() {
  token = takeToken();
  if (token) return showSignedIn();
  const answer = await fetch("teacher/session").catch(() => null);
  const session = answer && answer.ok ? await answer.json().catch(() => ({})) : {};
  if (session.signedIn) return showSignedIn();
  showSignIn("");
}

signInForm.addEventListener("submit", signIn);
signOutButton.addEventListener("click", signOut);
start();
