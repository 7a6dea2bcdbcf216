// The wall: every lesson's screen live as a tile, over the wall's socket.
import { Screen, ScreenPainter } from "./screen.js";
import { deviceOf, stageOf, whoOf } from "./lesson_details.js";
import { armed, button, element, say } from "./teacher_elements.js";
import { bearerToken, endKeys, fetchAuthorized, runAgainKeys, sessionEnded, setPace, stop, typeInto }
  from "./teacher_requests.js";
import { isWatched, leaveTakeover, showTakeoverDetails, showTakeoverScreen, takeOver, watchThrough, watchedId }
  from "./teacher_takeover.js";
import { onReport } from "./teacher_report.js";
import { onClassPause } from "./teacher_pause.js";
import { socketUrl } from "./socket_url.js";
import { kindWallScreens } from "./wire.js";

const retryMs = [250, 500, 1000, 2000, 5000];
// A lesson's pace: its waits that follow its speed last this many times as long.
const paces = [[1, "normal"], [2, "2 \u00d7 the time"], [4, "4 \u00d7 the time"], [10, "10 \u00d7 the time"]];
// The miniatures grow while the wall has room: at most this many tiles for each width.
const tileWidths = [[2, 480], [6, 360], [Infinity, 240]];

const wall = document.getElementById("wall");
const wallEmpty = document.getElementById("wall-empty");

const painter = new ScreenPainter();
// By serial: { details, screen, element, canvas }.
const tiles = new Map();
let socket = null;
let retries = 0;
let opened = false;
// Signed out (or not yet in): the wall is closed and stays closed.
let closed = true;

function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}
watchThrough(send);

function makeTile(serial) {
  const tile = { details: null, screen: new Screen() };
  tile.element = element("article", "tile");
  tile.element.dataset.serial = serial;
  tile.canvas = element("canvas");
  tile.canvas.width = 320;
  tile.canvas.height = 240;
  tile.canvas.setAttribute("role", "img");
  tile.canvas.addEventListener("click", () => takeOver(tiles.get(serial)));
  tile.who = element("div", "who");
  tile.device = element("div", "device");
  tile.call = element("div", "call", "STOP! CALL THE TEACHER.");
  tile.held = element("div", "held", "Taken over: the teacher has the keyboard");
  tile.resuming = element("div", "resuming", "Resuming: its screen comes back in a moment");
  tile.stage = element("div", "stage");
  tile.facts = element("div", "facts");
  tile.set = element("div", "set");
  tile.paceBox = element("label", "pace", "Pace ");
  tile.pace = element("select");
  for (const [times, words] of paces) tile.pace.append(new Option(words, String(times)));
  tile.pace.addEventListener("change", () => setPace(tile.details.id, Number(tile.pace.value)));
  tile.paceBox.append(tile.pace);
  const buttons = element("div", "buttons");
  const stopTile = element("button", "stop", "Stop");
  stopTile.type = "button";
  armed(stopTile, () => stop(tile.details.id));
  buttons.append(stopTile, button("Take over", "take", () => takeOver(tiles.get(serial))),
    button("Run again", "again", () => typeInto(tile.details.id, runAgainKeys)),
    button("End", "end", () => typeInto(tile.details.id, endKeys)));
  tile.element.append(tile.canvas, tile.resuming, tile.who, tile.device, tile.call, tile.held, tile.stage, tile.facts, tile.set, tile.paceBox, buttons);
  tiles.set(serial, tile);
  return tile;
}

function showDetails(tile) {
  const details = tile.details;
  tile.who.textContent = whoOf(details);
  tile.device.textContent = deviceOf(details);
  tile.stage.textContent = stageOf(details);
  tile.facts.textContent = "Item " + details.itemNumber + " \u00b7 Score " + details.score;
  tile.set.textContent = "Set: " + (details.itemSet || "the built-in items");
  tile.element.classList.toggle("calls", details.callsTeacher);
  tile.element.classList.toggle("ended", details.stage === "ended");
  tile.element.classList.toggle("held", details.takenOver);
  // No miniature until its first screen: the lesson replays, it is not blank.
  tile.element.classList.toggle("resuming", details.resuming);
  tile.element.dataset.stage = details.stage;
  tile.element.dataset.login = details.loginName;
  tile.element.dataset.pace = details.pace;
  tile.pace.value = String(details.pace);
  tile.canvas.setAttribute("aria-label", "The screen of " + whoOf(details) + (details.seat ? ", seat " + details.seat : ""));
  if (isWatched(tile)) showTakeoverDetails();
}

function drawTile(tile) {
  painter.draw(tile.screen, tile.canvas);
  if (isWatched(tile)) showTakeoverScreen();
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
    if (isWatched(tile)) leaveTakeover();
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
  if (news.classPause) onClassPause(news.classPause);
  if (news.waitingResults !== undefined) showWaiting(news.waitingResults);
}

// Results the scores folder could not take: the server keeps them and writes them once it is back.
function showWaiting(count) {
  const notice = document.getElementById("waiting-results");
  notice.hidden = count === 0;
  notice.textContent = (count === 1 ? "1 result waits" : count + " results wait") +
    " for the scores folder, which cannot be reached: the server keeps " + (count === 1 ? "it" : "them") +
    " and writes " + (count === 1 ? "it" : "them") + " there as soon as the folder is back.";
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
  if (bytes[0] === kindWallScreens) onScreens(bytes);
}

function forgetTiles() {
  for (const tile of tiles.values()) tile.element.remove();
  tiles.clear();
}

async function onClosed() {
  socket = null;
  if (closed) return;
  if (!opened) {
    // A socket refused at its opening says nothing of why: ask the list, which does.
    const answer = await fetchAuthorized("teacher/lessons");
    if (answer && answer.status === 401) {
      if (!bearerToken()) return sessionEnded("The session has ended: sign in again.");
      say("The server did not take the token: it makes a new one at each start. Open the address it printed.");
      return;
    }
  }
  say("The connection to the server was lost. Trying again...");
  opened = false;
  setTimeout(connect, retryMs[Math.min(retries++, retryMs.length - 1)]);
}

function connect() {
  const token = bearerToken();
  socket = new WebSocket(socketUrl("teacher/wall"), token ? ["velmora-wall", "bearer." + token] : ["velmora-wall"]);
  socket.binaryType = "arraybuffer";
  socket.onopen = () => {
    opened = true;
    retries = 0;
    forgetTiles();
    say("");
    if (watchedId() !== null) socket.send("watch " + watchedId());
  };
  socket.onmessage = onMessage;
  socket.onclose = onClosed;
}

export function openWall() {
  closed = false;
  connect();
}

export function closeWall() {
  closed = true;
  if (socket) socket.close();
  forgetTiles();
}
