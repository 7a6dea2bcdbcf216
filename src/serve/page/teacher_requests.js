// The teacher's token or session, and the requests that carry it. The token
// comes in the address's fragment, which no request carries; from there on it
// goes only in headers, and stays in this tab's storage. With a session the
// browser keeps a cookie that no script reads.
import { say } from "./teacher_elements.js";

const tokenKey = "velmora-teacher-token";
// The teacher's menu: "3" and Enter, then Enter at "PRESS <ENTER>"; or "1" and Enter.
export const runAgainKeys = ["3", "Enter", "Enter"];
export const endKeys = ["1", "Enter"];

let token = null;
let sessionEnds = () => {};

export function takeToken() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  const given = fragment.get("token");
  if (given) {
    sessionStorage.setItem(tokenKey, given);
    // Out of the address bar, so that it is not copied with the address.
    history.replaceState(null, "", location.pathname + location.search);
  }
  token = sessionStorage.getItem(tokenKey);
  return token;
}

export function bearerToken() {
  return token;
}

// Who shows the sign-in again when the server no longer knows the session.
export function whenSessionEnds(handler) {
  sessionEnds = handler;
}

export function sessionEnded(message) {
  return sessionEnds(message);
}

// With the token its header; with a session the browser adds the cookie itself.
export function authorized(headers = {}) {
  return token ? { ...headers, Authorization: "Bearer " + token } : headers;
}

export function fetchAuthorized(path) {
  return fetch(path, { headers: authorized() }).catch(() => null);
}

// The server's answer, or null when it did not take the request (the page says so).
async function post(path, body) {
  const answer = await fetch(path, {
    method: "POST",
    headers: authorized({ "Content-Type": "application/json" }),
    body: body === undefined ? undefined : JSON.stringify(body),
  }).catch(() => null);
  if (answer && answer.status === 401 && !token) return sessionEnded("The session has ended: sign in again.");
  if (!answer || !answer.ok) {
    say("The server did not take that: " + (answer ? answer.status : "no connection") + ".");
    return null;
  }
  return answer.json().catch(() => ({}));
}

export function stop(id) {
  return post("teacher/lessons/" + encodeURIComponent(id) + "/stop");
}

export function typeInto(id, keys) {
  return post("teacher/lessons/" + encodeURIComponent(id) + "/keys", keys);
}

function lessons(count) {
  return count === 1 ? "1 lesson" : count + " lessons";
}

export async function stopAll() {
  const answer = await post("teacher/lessons/stop");
  if (answer) say("Stopped " + lessons(answer.stopped) + ".");
}

// The waits of the lesson that follow its speed last `times` (1, 2, 4 or 10) times as long.
export function setPace(id, times) {
  return post("teacher/lessons/" + encodeURIComponent(id) + "/pace", { times });
}

// Every lesson's clock stands, or goes on; `minutes` (or null) lifts it by itself.
export function pauseClass(paused, minutes) {
  return post("teacher/lessons/pause", paused && minutes ? { paused, minutes } : { paused });
}

export async function typeAtTheMenu(keys, done) {
  const answer = await post("teacher/lessons/keys", { keys, stage: "teacherMenu" });
  if (answer) say(done + " " + lessons(answer.typed) + " at the teacher's menu.");
}
