// What a tile says of a lesson: whose it is, the device, the stage.
const stageNames = {
  openingScreens: "Opening screens",
  firstPass: "First pass",
  bonusGame: "Bonus game",
  review: "Review",
  stopScreen: "Stop screen",
  teacherMenu: "Teacher's menu",
  ended: "Ended",
};

// A lesson resumed after a restart replays its journal before it shows anything of itself.
const resumingWords = "Resuming where it stood";

export function stageOf(details) {
  if (details.resuming) return resumingWords;
  return stageNames[details.stage] || details.stage;
}

export function whoOf(details) {
  if (details.resuming) return "A lesson from before the restart";
  if (details.loginName && details.classSection) return details.loginName + " " + details.classSection;
  const now = details.loginName ? details.loginName + " (registering)" : "Not registered yet";
  // After "Run again" the tile still says whose lesson it was.
  return details.lastLoginName ? now + " \u00b7 before: " + details.lastLoginName + " " + details.lastClassSection : now;
}

// The device: the seat its page's address names, else where it connects from.
export function deviceOf(details) {
  if (details.seat) return "Seat " + details.seat;
  return details.address ? "From " + details.address : "";
}
