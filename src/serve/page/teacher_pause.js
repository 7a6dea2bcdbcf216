// The class's pause: "Pause all" stands every lesson's clock, "Go on" lets them
// go on; with minutes chosen it goes on by itself, counted down here. The wall's
// socket tells every teacher's page where the pause stands.
import { say } from "./teacher_elements.js";
import { pauseClass } from "./teacher_requests.js";
import { Countdown, clockText } from "./pause_words.js";

const box = document.getElementById("class-pause");
const button = document.getElementById("pause-all");
const minutes = document.getElementById("pause-minutes");
const state = document.getElementById("pause-state");

let paused = false;
const countdown = new Countdown((seconds) => {
  state.textContent = seconds === null ? "The class is paused." : "Goes on by itself in " + clockText(seconds) + ".";
});

function show(now, secondsLeft) {
  paused = now;
  box.classList.toggle("paused", paused);
  button.textContent = paused ? "Go on" : "Pause all";
  minutes.disabled = paused;
  if (paused) return countdown.start(secondsLeft);
  countdown.stop();
  state.textContent = "";
}

// The wall's news of the pause may come before the answer: what was asked is said, not what shows by then.
button.addEventListener("click", async () => {
  const pausing = !paused;
  const chosen = minutes.value ? Number(minutes.value) : null;
  const answer = await pauseClass(pausing, chosen);
  if (!answer) return;
  if (!pausing) return say("The class goes on.");
  say("Paused " + (answer.paused === 1 ? "1 lesson" : answer.paused + " lessons") + ".");
});

// The wall's news: {"paused":true,"secondsLeft":N}, the seconds only when it goes on by itself.
export function onClassPause(news) {
  show(news.paused, news.secondsLeft ?? null);
}
