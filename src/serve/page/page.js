// The student's page: the lesson's screen from the server, the keys back to it.
import { Screen, ScreenPainter, fitWhole, kindBeep } from "./screen.js";
import { keyName } from "./keys.js";

const storageKey = "velmora-lesson";
// As long as the server keeps a lesson whose page has gone.
const graceMs = 2 * 60 * 1000;
const retryMs = [250, 500, 1000, 2000];
const beepHertz = 800;
const beepSeconds = 0.25;

const canvas = document.getElementById("screen");
const screenText = document.getElementById("screen-text");
const notice = document.getElementById("notice");
const noticeText = document.getElementById("notice-text");
const noticeButton = document.getElementById("notice-button");

const painter = new ScreenPainter();

let screen = new Screen();
let socket = null;
let lessonId = sessionStorage.getItem(storageKey);
let lostAt = null;
let retries = 0;
let over = false;
let audio = null;
// What the page says while it tries to reach the server again.
let lostText = null;

function show() {
  painter.draw(screen, canvas);
  screenText.textContent = screen.text();
}

function fit() {
  if (fitWhole(canvas, window.innerWidth, window.innerHeight - 40)) show();
}

function tell(text, buttonText, action) {
  noticeText.textContent = text;
  notice.hidden = false;
  noticeButton.hidden = !buttonText;
  noticeButton.textContent = buttonText || "";
  noticeButton.onclick = action || null;
}

function quiet() {
  notice.hidden = true;
}

function forget() {
  lessonId = null;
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
  tell(text, buttonText, action);
}

function onNews(news) {
  if (news.lesson) {
    lessonId = news.lesson;
    sessionStorage.setItem(storageKey, lessonId);
    lostAt = null;
    retries = 0;
    lostText = null;
    quiet();
  } else if (news.serverStopped) {
    // The server keeps the lesson for its return; the page comes back to it then.
    lostText = "The server has stopped this lesson for now: the student's result so far was saved, " +
      "and the lesson goes on here when the server is back. Trying again...";
    tell(lostText);
  } else if (news.refused === "full") {
    finish("The classroom is full: every place is taken. Try again in a moment.", "Try again", newLesson);
  } else if (news.refused === "unknown lesson") {
    forget();
    finish("This lesson is no longer running.");
  } else if (news.refused) {
    console.warn("velmora: the server refused a message:", news.refused);
  } else if (news.replaced) {
    finish("This lesson goes on in another window.", "Continue it here", () => open());
  } else if (news.ended === "finished") {
    forget();
    finish("The lesson has ended.");
  } else if (news.ended === "cut off") {
    forget();
    finish("The server has stopped this lesson. The student's result was saved.");
  } else if (news.ended === "failed") {
    forget();
    finish("The lesson stopped because of a failure: " + news.report + (news.explanation ? " (" + news.explanation + ")" : ""));
  }
}

function onMessage(event) {
  if (typeof event.data === "string") return onNews(JSON.parse(event.data));
  const bytes = new Uint8Array(event.data);
  if (bytes[0] === kindBeep) return beep();
  if (screen.apply(bytes)) show();
}

function onClosed() {
  socket = null;
  if (over) return;
  const now = Date.now();
  if (lostAt === null) lostAt = now;
  if (now - lostAt > graceMs) {
    forget();
    return finish("The connection was lost for too long; the lesson has ended.");
  }
  tell(lostText || (lessonId ? "The connection was lost. Trying again..." : "Cannot reach the classroom server. Trying again..."));
  setTimeout(open, retryMs[Math.min(retries++, retryMs.length - 1)]);
}

function lessonUrl() {
  const url = new URL("lesson", location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  url.search = "";
  url.hash = "";
  return url.href;
}

function open() {
  over = false;
  if (socket) socket.close();
  socket = new WebSocket(lessonUrl());
  socket.binaryType = "arraybuffer";
  socket.onopen = () => socket.send(lessonId ? "attach " + lessonId : "new");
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

document.addEventListener("keydown", (event) => {
  const name = keyName(event);
  if (name === null) return;
  event.preventDefault();
  if (!audio && window.AudioContext) audio = new AudioContext();
  if (socket && socket.readyState === WebSocket.OPEN && lessonId) socket.send(name);
});

window.addEventListener("resize", fit);
fit();
show();
open();
