// What the pages say of the class's pause and of a lesson's pace, and the
// countdown of a pause that goes on by itself.
export const classPausedText = "Your teacher has paused the class";
export const goesOnText = "Your teacher has let the class go on.";

// "4:05" for 245 seconds.
export function clockText(seconds) {
  const whole = Math.max(0, Math.ceil(seconds));
  return Math.floor(whole / 60) + ":" + String(whole % 60).padStart(2, "0");
}

// The pause, with the time it has left when it goes on by itself (null when it does not).
export function classPauseText(seconds) {
  return seconds === null ? classPausedText : classPausedText + ": it goes on by itself in " + clockText(seconds);
}

export function paceText(times) {
  if (times === 1) return "Your teacher has set the normal pace.";
  return "Your teacher has given you more time: the answers move " + times + " times as slowly.";
}

// Calls `tick` with the seconds left at once and then every second, with null when there is no end.
export class Countdown {
  constructor(tick) {
    this.tick = tick;
    this.timer = null;
  }

  start(seconds) {
    this.stop();
    if (seconds === null || seconds === undefined) return this.tick(null);
    const endsAt = Date.now() + seconds * 1000;
    const show = () => this.tick(Math.max(0, (endsAt - Date.now()) / 1000));
    show();
    this.timer = setInterval(show, 1000);
  }

  stop() {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }
}
