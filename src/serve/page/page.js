// The student's page: the lesson's screen from the server, the keys back to it.
import { Screen, ScreenPainter, fitScreen, kindBeep, screenSize } from "./screen.js";
import { keyName } from "./keys.js";
import { lessonScreen, spokenOf } from "./lesson_screens.js";
import { TouchKeys, touchDevice } from "./touch_keys.js";
import { socketUrl } from "./socket_url.js";
import { capital, capitalLetter, capitalsNeeded, lowerCaseLetter } from "./letter_case.js";
import { classroomFacts } from "./classroom.js";
import { SideNote } from "./side_note.js";
import { PauseWatch } from "./pause_watch.js";
import { Countdown, classPauseText, goesOnText, paceText } from "./pause_words.js";
import { askWaiting, continueText, deviceToken, newInsteadText, offerText } from "./device_lesson.js";

const storageKey = "velmora-lesson";
// The lesson this page has seen a student register in: one without ends as soon as the page goes.
const registeredKey = "velmora-lesson-registered";
// The screens of a lesson before its student has registered (after a run again too).
const beforeRegistration = new Set(["capsLock", "title", "loginName", "classSection"]);
// As long as the server keeps a lesson whose page has gone.
const graceMs = 2 * 60 * 1000;
const retryMs = [250, 500, 1000, 2000];
const beepHertz = 800;
const beepSeconds = 0.25;
// The seat a classroom's address may name for each machine: /?seat=PC07.
const seatPattern = /^[A-Za-z0-9-]{1,16}$/;
const lessonPattern = /^[0-9a-f]{32}$/;
// The socket's protocols: its lesson taken at the upgrade, or said in its first message.
const namedProtocol = "velmora-named";
const helloProtocol = "velmora-hello";

const main = document.getElementById("lesson");
const stage = document.getElementById("stage");
const canvas = document.getElementById("screen");
const screenText = document.getElementById("screen-text");
const announcer = document.getElementById("announcer");
const notice = document.getElementById("notice");
const noticeText = document.getElementById("notice-text");
const noticeButton = document.getElementById("notice-button");
const noticeOther = document.getElementById("notice-other");
const controls = document.getElementById("controls");
const sideNote = document.getElementById("side-note");

const painter = new ScreenPainter();
const touchKeys = new TouchKeys(controls, typeKey);
const seat = new URLSearchParams(location.search).get("seat");
const note = new SideNote(sideNote, say, () => fit());
const pauseWatch = new PauseWatch(note);
// Until the classroom says otherwise, letters go as typed.
let facts = { name: "", pageCapitals: false };

let screen = new Screen();
let socket = null;
let lessonId = sessionStorage.getItem(storageKey);
const device = deviceToken();
// The page's answer to the offer of its device's lesson ("continue" or "replace"), until it has a lesson.
let choice = null;
let lostAt = null;
let retries = 0;
let over = false;
let audio = null;
// What the page says while it tries to reach the server again.
let lostText = null;
// Which notice shows: "lost", "held" (the teacher has the keyboard) or "over".
let noticeKind = null;
// The teacher has the keyboard: the student's keys are not sent.
let held = false;
let spokenKey = "";
let touched = false;
// Keys typed while the page is away from its lesson: as many as a lesson keeps typed ahead.
const keptMost = 15;
let kept = { lesson: null, keys: [] };
// The socket has the page's lesson: from then on keys go at once, after those kept for it.
let attached = false;
// The name of the lesson's screen shown now ("question", "classSection", ...).
let screenName = "";
// The teacher has paused the class: the student's keys are not sent.
let classPaused = false;
// The pace last said; a page starts at the normal one.
let paceSaid = 1;
// The pause is said as it begins, not at every second of its countdown.
const countdown = new Countdown((seconds) => note.update("classPause", classPauseText(seconds)));

function show() {
  painter.draw(screen, canvas);
  const rows = [];
  for (let row = 1; row <= 25; row++) rows.push(screen.rowText(row));
  screenText.textContent = rows.join("\n");
  const shown = lessonScreen(rows);
  screenName = shown.name;
  touchKeys.follow(shown);
  pauseWatch.follow(screenName);
  noteRegistration(screenName);
  speak(rows);
}

function noteRegistration(name) {
  if (!lessonId || name === "") return;
  if (beforeRegistration.has(name)) sessionStorage.removeItem(registeredKey);
  else sessionStorage.setItem(registeredKey, lessonId);
}

function say(text) {
  announcer.replaceChildren(document.createTextNode(text));
}

// A polite word for a screen reader when the screen asks something new, not at every step of the lanes.
function speak(rows) {
  const spoken = spokenOf(rows);
  if (spoken.key === spokenKey) return;
  spokenKey = spoken.key;
  if (spoken.text) say(spoken.text);
}

// The largest screen the window has room for; on a touch device the keys go
// below it when the window stands upright, beside it when it lies.
function fit() {
  const touch = touched || touchDevice.matches;
  const landscape = window.innerWidth > window.innerHeight;
  main.classList.toggle("touch", touch);
  main.classList.toggle("landscape", landscape);
  // Beside the screen the note goes above the keys; else above the screen, in a room of its own.
  const noteBeside = touch && landscape;
  if (noteBeside && sideNote.parentElement !== controls) controls.prepend(sideNote);
  if (!noteBeside && sideNote.parentElement !== main) main.insertBefore(sideNote, stage);
  const padding = touch ? 4 : 8;
  const gap = 8;
  let roomWidth = window.innerWidth - 2 * padding;
  let roomHeight = window.innerHeight - 2 * padding;
  if (touch) {
    const keys = controls.getBoundingClientRect();
    if (landscape) roomWidth -= keys.width + gap;
    else roomHeight -= keys.height + gap;
  }
  // A note shown comes out of the screen's room only when the screen leaves too little beside it.
  const ratio = window.devicePixelRatio || 1;
  const noteRoom = noteBeside ? 0 : sideNote.getBoundingClientRect().height + gap;
  if (roomHeight - screenSize(roomWidth, roomHeight, ratio).height / ratio < noteRoom) roomHeight -= noteRoom;
  if (fitScreen(canvas, roomWidth, roomHeight, ratio)) show();
}

// `other`, when given, is a second button: { text, action }.
function tell(text, kind, buttonText, action, other = null) {
  noticeKind = kind;
  noticeText.textContent = text;
  notice.classList.toggle("banner", kind === "held");
  notice.hidden = false;
  noticeButton.hidden = !buttonText;
  noticeButton.textContent = buttonText || "";
  noticeButton.onclick = action || null;
  noticeOther.hidden = !other;
  noticeOther.textContent = other ? other.text : "";
  noticeOther.onclick = other ? other.action : null;
}

function quiet() {
  noticeKind = null;
  notice.hidden = true;
}

function forget() {
  lessonId = null;
  choice = null;
  sessionStorage.removeItem(storageKey);
}

function newLesson() {
  forget();
  screen = new Screen();
  show();
  open();
}

function finish(text, buttonText = "Start a new lesson", action = newLesson) {
  over = true;
  tell(text, "over", buttonText, action);
  if (buttonText) noticeButton.focus();
}

// Menu "1" ends the run as the terminal does: the screen is cleared.
function cleared() {
  screen = new Screen();
  show();
}

function onNews(news) {
  if (news.lesson) {
    lessonId = news.lesson;
    choice = null;
    sessionStorage.setItem(storageKey, lessonId);
    lostAt = null;
    retries = 0;
    lostText = null;
    quiet();
    // A new socket hears of a take-over at once, if there is one.
    hold(false);
    attached = true;
    sendKept();
  } else if (news.serverStopped) {
    // The server keeps the lesson for its return; the page comes back to it then.
    lostText = "The server has stopped this lesson for now: the student's result so far was saved, " +
      "and the lesson goes on here when the server is back. Trying again...";
    tell(lostText, "lost");
  } else if (news.takenOver !== undefined) {
    hold(news.takenOver);
  } else if (news.paused !== undefined) {
    pauseClass(news.paused, news.secondsLeft ?? null);
  } else if (news.pace !== undefined) {
    if (news.pace !== paceSaid) say(paceText(news.pace));
    paceSaid = news.pace;
  } else if (news.refused === "full") {
    finish("The classroom is full: every place is taken. Try again in a moment.", "Try again", newLesson);
  } else if (news.refused === "too many new lessons") {
    finish("This computer has too many lessons that nobody has registered in yet. Register in one of them, " +
           "or try again in a moment.", "Try again", newLesson);
  } else if (news.refused === "unknown lesson") {
    // A lesson left before its student registered held nothing of the student's: a new one takes its place.
    if (sessionStorage.getItem(registeredKey) !== lessonId) return newLesson();
    forget();
    finish("This lesson is no longer running.");
  } else if (news.refused) {
    console.warn("velmora: the server refused a message:", news.refused);
  } else if (news.replaced) {
    finish("This lesson goes on in another window.", "Continue it here", () => open());
  } else if (news.ended === "finished") {
    forget();
    cleared();
    finish("The lesson has ended.");
  } else if (news.ended === "cut off") {
    forget();
    finish("The server has stopped this lesson. The student's result was saved.");
  } else if (news.ended === "failed") {
    forget();
    finish("The lesson stopped because of a failure: " + news.report + (news.explanation ? " (" + news.explanation + ")" : ""));
  }
}

function hold(now) {
  held = now;
  if (now) pauseWatch.end();
  touchKeys.hold(held || classPaused);
  if (now) tell("Your teacher has the keyboard.", "held");
  else if (noticeKind === "held") quiet();
}

// Beside the screen, which stands as it was, and in the live region.
function pauseClass(now, secondsLeft) {
  const changed = now !== classPaused;
  classPaused = now;
  touchKeys.hold(held || classPaused);
  if (!now) {
    countdown.stop();
    note.clear("classPause");
    if (changed) say(goesOnText);
    return;
  }
  pauseWatch.end();
  note.show("classPause", classPauseText(secondsLeft));
  countdown.start(secondsLeft);
}

function onMessage(event) {
  if (typeof event.data === "string") return onNews(JSON.parse(event.data));
  const bytes = new Uint8Array(event.data);
  if (bytes[0] === kindBeep) return beep();
  if (screen.apply(bytes)) show();
}

function onClosed() {
  socket = null;
  attached = false;
  if (over) return;
  const now = Date.now();
  if (lostAt === null) lostAt = now;
  if (now - lostAt > graceMs) {
    forget();
    return finish("The connection was lost for too long; the lesson has ended.");
  }
  tell(lostText || (lessonId ? "The connection was lost. Trying again..." : "Cannot reach the classroom server. Trying again..."),
    "lost");
  // A page that never reached the server asks for its device's lesson once it does.
  setTimeout(lessonId || choice ? open : begin, retryMs[Math.min(retries++, retryMs.length - 1)]);
}

// "new", "attach ID" or the answer to the offer, the seat the page's address names and the
// device's token, on every (re)opening.
function hello() {
  let greeting = lessonId ? "attach " + lessonId : choice || "new";
  if (seat && seatPattern.test(seat)) greeting += " seat=" + seat;
  return device ? greeting + " device=" + device : greeting;
}

// A page that has its lesson names it in the socket's upgrade, with its device and seat: the server
// gives it back at once, however many pages of one address come back together. Where the
// server does not hold it, the page says its hello as any other.
function protocols() {
  if (!lessonId || !lessonPattern.test(lessonId)) return [helloProtocol];
  const offered = [namedProtocol, helloProtocol, "lesson." + lessonId];
  if (device) offered.push("device." + device);
  if (seat && seatPattern.test(seat)) offered.push("seat." + seat);
  return offered;
}

// A page opened afresh on a device whose lesson waits for its page offers that lesson first.
async function begin() {
  const waiting = !lessonId && device ? await askWaiting(socketUrl("lesson"), device) : null;
  if (!waiting) return open();
  tell(offerText, "offer", continueText(waiting), () => choose("continue"),
    { text: newInsteadText, action: () => choose("replace") });
  noticeButton.focus();
}

function choose(word) {
  choice = word;
  quiet();
  open();
}

function open() {
  over = false;
  if (socket) {
    // The old socket's end is no news for this page any more.
    socket.onclose = null;
    socket.onmessage = null;
    socket.close();
  }
  attached = false;
  socket = new WebSocket(socketUrl("lesson"), protocols());
  socket.binaryType = "arraybuffer";
  socket.onopen = () => {
    if (socket.protocol !== namedProtocol) socket.send(hello());
  };
  socket.onmessage = onMessage;
  socket.onclose = onClosed;
}

// The speaker's beep; a browser lets a page sound only once it has had a key.
function beep() {
  if (!audio) return;
  const tone = audio.createOscillator();
  const volume = audio.createGain();
  tone.type = "square";
  tone.frequency.value = beepHertz;
  volume.gain.value = 0.1;
  tone.connect(volume).connect(audio.destination);
  tone.start();
  tone.stop(audio.currentTime + beepSeconds);
}

// While the teacher has the keyboard, or has paused the class, the student's keys are not sent.
function typeKey(typed) {
  if (!audio && window.AudioContext) audio = new AudioContext();
  if (held || classPaused) return;
  const name = facts.pageCapitals && [...typed].length === 1 ? capital(typed) : typed;
  if (socket && socket.readyState === WebSocket.OPEN && attached && lessonId) return send(name);
  // Away from its lesson (the server restarts, the network drops), or back but not yet told it has
  // it: the keys wait for it, behind those typed before them.
  if (lessonId && !over) {
    if (kept.lesson !== lessonId) kept = { lesson: lessonId, keys: [] };
    if (kept.keys.length < keptMost) kept.keys.push(name);
  }
}

function send(name) {
  socket.send(name);
  followCase(name);
  pauseWatch.sent(name, screenName);
}

// Back with its lesson: what was typed meanwhile goes, in order; another lesson does not get it.
function sendKept() {
  const keys = kept.lesson === lessonId ? kept.keys : [];
  kept = { lesson: null, keys: [] };
  for (const name of keys) send(name);
}

// The lesson refuses letters in lower case without a word: the page says how to type capitals.
function followCase(name) {
  if (lowerCaseLetter(name)) note.show("capitals", capitalsNeeded);
  else if (capitalLetter(name)) note.clear("capitals");
}

document.addEventListener("keydown", (event) => {
  const name = keyName(event);
  if (name === null) return;
  // What is typed in the text field goes as the field has it; a button keeps its Enter and space.
  if (touchKeys.owns(event.target) && (name === "Enter" || name === "Backspace" || [...name].length === 1)) return;
  if ((event.target === noticeButton || event.target === noticeOther) && (name === "Enter" || name === " ")) return;
  event.preventDefault();
  typeKey(name);
});

// A touch on a device that said it has a fine pointer: it has no keyboard at hand either.
window.addEventListener("touchstart", () => {
  if (touched) return;
  touched = true;
  fit();
}, { passive: true });
// A laptop that folds into a tablet, or back.
touchDevice.addEventListener("change", fit);

window.addEventListener("resize", fit);
stage.addEventListener("click", () => {
  if (touchKeys.typing) touchKeys.field.focus();
});
fit();
show();
begin();
classroomFacts().then((known) => {
  facts = known;
  if (facts.name) document.title = "Velmora: " + facts.name;
});
