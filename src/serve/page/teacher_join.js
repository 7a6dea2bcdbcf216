// How the class joins: the student page's address and its QR code, on the
// empty wall and on the whole screen for a projector.
import { fetchAuthorized } from "./teacher_requests.js";

// Modules of light around a QR code, as its readers need.
const quietModules = 4;
// An address too wide for its line shrinks by this factor a step, at most this many steps.
const shrinkFactor = 0.9;
const shrinkSteps = 12;

const join = document.getElementById("join");
// The student page's address and its QR code, from the server.
let joinCode = null;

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

// The address may break after a "/" or a "." only, never inside a word: "…example/" and "room1/".
function showAddress(element, address) {
  const parts = address.split(/(?<=[/.])/);
  element.replaceChildren(...parts.flatMap((part, i) => (i ? [document.createElement("wbr"), part] : [part])));
}

// A part between two breaks wider than the room shrinks the type until it fits, a step at a time.
function fitAddress(element) {
  element.style.fontSize = "";
  for (let step = 0; step < shrinkSteps && element.scrollWidth > element.clientWidth; step++) {
    element.style.fontSize = parseFloat(getComputedStyle(element).fontSize) * shrinkFactor + "px";
  }
}

export function showJoinCodes() {
  if (!joinCode) return;
  for (const id of ["join-address", "empty-address"]) fitAddress(document.getElementById(id));
  if (joinCode.qr.size > 0) {
    drawCode(document.getElementById("empty-code"), joinCode.qr, 240);
    const room = Math.min(window.innerWidth, window.innerHeight - 160);
    if (!join.hidden) drawCode(document.getElementById("join-code"), joinCode.qr, 0.8 * room);
  }
}

export async function fetchJoin() {
  const answer = await fetchAuthorized("teacher/join");
  if (!answer || !answer.ok) return;
  joinCode = await answer.json();
  for (const id of ["join-address", "empty-address"]) showAddress(document.getElementById(id), joinCode.address);
  showJoinCodes();
}

export function joinShown() {
  return !join.hidden;
}

// The whole screen, for a projector: the address in large type and its QR code.
export function showJoin() {
  join.hidden = false;
  showJoinCodes();
  if (join.requestFullscreen) join.requestFullscreen().catch(() => {});
  document.getElementById("join-close").focus();
}

export function leaveJoin() {
  join.hidden = true;
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
}

document.getElementById("show-join").addEventListener("click", showJoin);
document.getElementById("join-close").addEventListener("click", leaveJoin);
document.addEventListener("fullscreenchange", () => {
  if (!document.fullscreenElement) join.hidden = true;
});
