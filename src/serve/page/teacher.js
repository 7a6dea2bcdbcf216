// The teacher's page: every lesson's screen live, Stop and take-over, the
// actions for the whole class, how the class joins, the class report. The
// teacher signs in with the password, or comes with the token in the address;
// this module signs in and out and wires the page's parts together.
import { armed, say } from "./teacher_elements.js";
import { bearerToken, endKeys, runAgainKeys, stop, stopAll, takeToken, typeAtTheMenu, whenSessionEnds }
  from "./teacher_requests.js";
import { fitTakeover, leaveTakeover, takeoverKey, watchedId } from "./teacher_takeover.js";
import { closeWall, openWall } from "./teacher_wall.js";
import { fetchJoin, joinShown, leaveJoin, showJoinCodes } from "./teacher_join.js";
import { classroomFacts } from "./classroom.js";
import { openSets } from "./teacher_sets.js";

const classActions = document.getElementById("class-actions");
const signInSection = document.getElementById("sign-in");
const signInForm = document.getElementById("sign-in-form");
const signInStatus = document.getElementById("sign-in-status");
const passwordField = document.getElementById("password");
const signOutButton = document.getElementById("sign-out");
const classSection = document.getElementById("class");
const reportSection = document.getElementById("report-section");

document.getElementById("takeover-back").addEventListener("click", leaveTakeover);
armed(document.getElementById("takeover-stop"), () => stop(watchedId()));
armed(document.getElementById("stop-all"), stopAll);
armed(document.getElementById("again-all"), () => typeAtTheMenu(runAgainKeys, "Ran again"), "Really run again?");
armed(document.getElementById("end-all"), () => typeAtTheMenu(endKeys, "Ended"), "Really end?");

document.addEventListener("keydown", (event) => {
  if (event.key === "Escape" && joinShown()) return leaveJoin();
  takeoverKey(event);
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
  // Shown once the server has said which sets the classroom has.
  if (!shown) document.getElementById("sets").hidden = true;
}

function showSignIn(message) {
  closeWall();
  leaveTakeover();
  if (joinShown()) leaveJoin();
  showClass(false);
  signOutButton.hidden = true;
  say("");
  signInStatus.textContent = message;
  passwordField.focus();
}
whenSessionEnds(showSignIn);

function showSignedIn() {
  showClass(true);
  signOutButton.hidden = !!bearerToken();
  openWall();
  fetchJoin();
  openSets();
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

// With two classrooms on one server machine, the teacher tells their pages apart by the name.
async function nameTheClassroom() {
  const { name } = await classroomFacts();
  if (!name) return;
  document.getElementById("classroom-name").textContent = name;
  document.title = "Velmora: " + name;
}

async function start() {
  nameTheClassroom();
  if (takeToken()) return showSignedIn();
  const answer = await fetch("teacher/session").catch(() => null);
  const session = answer && answer.ok ? await answer.json().catch(() => ({})) : {};
  if (session.signedIn) return showSignedIn();
  showSignIn("");
}

signInForm.addEventListener("submit", signIn);
signOutButton.addEventListener("click", signOut);
start();
