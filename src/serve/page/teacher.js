// The teacher's page: every lesson's screen live, Stop and take-over, the
// actions for the whole class, how the class joins, the class report. The
// teacher signs in with the password, and the browser then keeps a session
// cookie that no script reads. Or the token comes in the address's fragment,
// which no request carries; from there on it goes only in headers, and stays in
// this tab's storage.
import { Screen, ScreenPainter, fitScreen } from "./screen.js";
import { keyName } from "./keys.js";

const tokenKey = "velmora-teacher-token";
const wallScreensKind = 3;
const retryMs = [250, 500, 1000, 2000, 5000];
// A Stop needs a second click within this time.
const confirmMs = 4000;
const keysPerRequest = 64;
// The teacher's menu: "3" and Enter, then Enter at "PRESS <ENTER>"; or "1" and Enter.
const runAgainKeys = ["3", "Enter", "Enter"];
const endKeys = ["1", "Enter"];
// Modules of light around a QR code, as its readers need.
const quietModules = 4;
// The miniatures grow while the wall has room: at most this many tiles for each width.
const tileWidths = [[2, 480], [6, 360], [Infinity, 240]];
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
const classActions = document.getElementById("class-actions");
const join = document.getElementById("join");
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
// The student page's address and its QR code, from the server.
let joinCode = null;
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
  const now = details.loginName ? details.loginName + " (registering)" : "Not registered yet";
  // After "Run again" the tile still says whose lesson it was.
  return details.lastLoginName ? now + " \u00b7 before: " + details.lastLoginName + " " + details.lastClassSection : now;
}

// The device: the seat its page's address names, else where it connects from.
function deviceOf(details) {
  if (details.seat) return "Seat " + details.seat;
  return details.address ? "From " + details.address : "";
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// A button that stops or ends: the first click arms it, the second within a few seconds acts.
function armed(button, act) {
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
    act();
  });
  return button;
}

function button(label, className, act) {
  const made = element("button", className, label);
  made.type = "button";
  made.addEventListener("click", act);
  return made;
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
  tile.device = element("div", "device");
  tile.call = element("div", "call", "STOP! CALL THE TEACHER.");
  tile.held = element("div", "held", "Taken over: the teacher has the keyboard");
  tile.stage = element("div", "stage");
  tile.facts = element("div", "facts");
  const buttons = element("div", "buttons");
  const stopTile = element("button", "stop", "Stop");
  stopTile.type = "button";
  armed(stopTile, () => stop(tile.details.id));
  buttons.append(stopTile, button("Take over", "take", () => takeOver(serial)),
    button("Run again", "again", () => typeInto(tile.details.id, runAgainKeys)),
    button("End", "end", () => typeInto(tile.details.id, endKeys)));
  tile.element.append(tile.canvas, tile.who, tile.device, tile.call, tile.held, tile.stage, tile.facts, buttons);
  tiles.set(serial, tile);
  return tile;
}

function showDetails(tile) {
  const details = tile.details;
  tile.who.textContent = whoOf(details);
  tile.device.textContent = deviceOf(details);
  tile.stage.textContent = stageNames[details.stage] || details.stage;
  tile.facts.textContent = "Item " + details.itemNumber + " \u00b7 Score " + details.score;
  tile.element.classList.toggle("calls", details.callsTeacher);
  tile.element.classList.toggle("ended", details.stage === "ended");
  tile.element.classList.toggle("held", details.takenOver);
  tile.element.dataset.stage = details.stage;
  tile.element.dataset.login = details.loginName;
  tile.canvas.setAttribute("aria-label", "The screen of " + whoOf(details) + (details.seat ? ", seat " + details.seat : ""));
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
  const width = tileWidths.find(([most]) => tiles.size <= most)[1];
  wall.style.gridTemplateColumns = "repeat(auto-fill, minmax(" + width + "px, 1fr))";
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

// The server's answer, or null when it did not take the request (the page says so).
async function post(path, body) {
  const answer = await fetch(path, {
    method: "POST",
    headers: authorized({ "Content-Type": "application/json" }),
    body: body === undefined ? undefined : JSON.stringify(body),
  }).catch(() => null);
  if (answer && answer.status === 401 && !token) return showSignIn("The session has ended: sign in again.");
  if (!answer || !answer.ok) {
    say("The server did not take that: " + (answer ? answer.status : "no connection") + ".");
    return null;
  }
  return answer.json().catch(() => ({}));
}

function stop(id) {
  return post("teacher/lessons/" + encodeURIComponent(id) + "/stop");
}

function typeInto(id, keys) {
  return post("teacher/lessons/" + encodeURIComponent(id) + "/keys", keys);
}

function lessons(count) {
  return count === 1 ? "1 lesson" : count + " lessons";
}

async function stopAll() {
  const answer = await post("teacher/lessons/stop");
  if (answer) say("Stopped " + lessons(answer.stopped) + ".");
}

async function typeAtTheMenu(keys, done) {
  const answer = await post("teacher/lessons/keys", { keys, stage: "teacherMenu" });
  if (answer) say(done + " " + lessons(answer.typed) + " at the teacher's menu.");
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
  if (watched && fitScreen(takeoverCanvas, window.innerWidth - 40, window.innerHeight - 160, window.devicePixelRatio || 1))
    showTakeoverScreen();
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

// A QR code, a dark square for each dark module on light, in whole device pixels
// so that no module blurs into the next; about `size` CSS pixels wide.
function drawCode(canvas, code, size) {
  const ratio = window.devicePixelRatio || 1;
  const modules = code.size + 2 * quietModules;
  const scale = Math.max(2, Math.floor((size * ratio) / modules));
  canvas.width = canvas.height = modules * scale;
  canvas.style.width = canvas.style.height = (modules * scale) / ratio + "px";
  const context = canvas.getContext("2d");
  context.fillStyle = "#fff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.fillStyle = "#000";
  code.rows.forEach((row, y) => {
    for (let x = 0; x < row.length; x++) {
      if (row[x] === "1") context.fillRect((x + quietModules) * scale, (y + quietModules) * scale, scale, scale);
    }
  });
}

function showJoinCodes() {
  if (!joinCode) return;
  if (joinCode.qr.size > 0) {
    drawCode(document.getElementById("empty-code"), joinCode.qr, 240);
    const room = Math.min(window.innerWidth, window.innerHeight - 160);
    if (!join.hidden) drawCode(document.getElementById("join-code"), joinCode.qr, 0.8 * room);
  }
}

async function fetchJoin() {
  const answer = await fetch("teacher/join", { headers: authorized() }).catch(() => null);
  if (!answer || !answer.ok) return;
  joinCode = await answer.json();
  for (const id of ["join-address", "empty-address"]) document.getElementById(id).textContent = joinCode.address;
  showJoinCodes();
}

// The whole screen, for a projector: the address in large type and its QR code.
function showJoin() {
  join.hidden = false;
  showJoinCodes();
  if (join.requestFullscreen) join.requestFullscreen().catch(() => {});
  document.getElementById("join-close").focus();
}

function leaveJoin() {
  join.hidden = true;
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
}

document.getElementById("takeover-back").addEventListener("click", leaveTakeover);
armed(document.getElementById("takeover-stop"), () => stop(watched.details.id));
armed(document.getElementById("stop-all"), stopAll);
document.getElementById("again-all").addEventListener("click", () => typeAtTheMenu(runAgainKeys, "Ran again"));
armed(document.getElementById("end-all"), () => typeAtTheMenu(endKeys, "Ended"));
document.getElementById("show-join").addEventListener("click", showJoin);
document.getElementById("join-close").addEventListener("click", leaveJoin);
document.addEventListener("fullscreenchange", () => {
  if (!document.fullscreenElement) join.hidden = true;
});

document.addEventListener("keydown", (event) => {
  if (event.key === "Escape" && !join.hidden) return leaveJoin();
  if (!watched || watched.details.stage === "ended") return;
  const name = keyName(event);
  if (name === null) return;
  event.preventDefault();
  typeKey(name);
});
window.addEventListener("resize", () => {
  fitTakeover();
  showJoinCodes();
});

function showClass(shown) {
  classSection.hidden = !shown;
  classActions.hidden = !shown;
  reportSection.hidden = !shown;
  signInSection.hidden = shown;
}

function showSignIn(message) {
  signedOut = true;
  if (socket) socket.close();
  forgetTiles();
  leaveTakeover();
  if (!join.hidden) leaveJoin();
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
  fetchJoin();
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
