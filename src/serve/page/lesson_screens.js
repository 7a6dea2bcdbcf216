// Which of the lesson's screens a page shows, read from its text, and what a
// student needs of it: the keys it waits for and the words a screen reader says.
// The lesson itself does not change by any of this; it only guides the page.

function trimmed(rows, row) {
  return rows[row - 1].trimEnd();
}

function joined(rows, ...numbers) {
  return numbers.map((row) => trimmed(rows, row).trim()).filter((text) => text !== "").join(" ");
}

function blank(rows, from, to) {
  for (let row = from; row <= to; row++) if (trimmed(rows, row) !== "") return false;
  return true;
}

// The question's sentence runs on from row 4 to row 6 after its 36th character.
function sentence(rows) {
  return (rows[3].slice(0, 36) + trimmed(rows, 6)).trim();
}

// The item as it starts: its sentence, then each answer with the key that aims at it.
function question(rows) {
  const number = /#\s*(\d+)/.exec(rows[0]);
  return "Question " + (number ? number[1] : "") + ": " + sentence(rows) + " Top, Q: " + trimmed(rows, 14).trim() +
    ". Bottom, S: " + trimmed(rows, 18).trim() + ".";
}

// After the completed sentence the player's score comes on row 10: then the score is said.
function completed(rows) {
  const score = /(-?\d+)$/.exec(trimmed(rows, 10));
  return score ? "Your score is now " + score[1] + "." : joined(rows, 4);
}

// In order: the first that matches names the screen. `say` gives the words for a
// screen reader, `key` (when the words could change while the screen stays) what
// has to change before they are said again, `keys` the keys the screen waits for.
const screens = [
  {
    name: "capsLock", keys: ["Enter"],
    matches: (rows) => trimmed(rows, 10) === "CAPS LOCK ON, THEN PRESS ANY KEY.",
    say: (rows) => joined(rows, 10),
  },
  {
    name: "title", keys: ["S"],
    matches: (rows) => trimmed(rows, 19).includes("PRESS S TO START THE LESSON"),
    say: (rows) => joined(rows, 6, 19),
  },
  {
    name: "loginName", keys: ["Enter"], typing: true,
    matches: (rows) => trimmed(rows, 10).includes("WRITE YOUR LOGIN NAME, PLEASE."),
    say: (rows) => joined(rows, 10, 12),
  },
  {
    name: "classSection", keys: ["Enter"], typing: true,
    matches: (rows) => trimmed(rows, 10).startsWith("WRITE YOUR CLASS SECTION, PLEASE"),
    say: (rows) => joined(rows, 10, 11),
  },
  {
    name: "directions", keys: ["C"],
    matches: (rows) => trimmed(rows, 1).includes("DIRECTIONS:"),
    say: (rows) => joined(rows, 1, 3, 5, 7, 9, 11, 13, 19),
  },
  {
    name: "speed", keys: ["1", "2", "3"],
    matches: (rows) => trimmed(rows, 3).startsWith("CHOOSE A SPEED, PLEASE."),
    say: (rows) => joined(rows, 3, 4, 6, 8, 10, 11),
  },
  {
    name: "pressEnter", keys: ["Enter"],
    matches: (rows) => trimmed(rows, 19).startsWith("PRESS ENTER/RETURN"),
    say: () => "PRESS ENTER/RETURN",
  },
  {
    name: "feedback", keys: ["Enter"],
    matches: (rows) => /GOOD ANSWER\.|WRONG ANSWER\.|NO ANSWER!/.test(rows[15]),
    say: (rows) => joined(rows, 16),
  },
  {
    name: "question", keys: ["Q", "S", "Enter", "P"], fire: true,
    matches: (rows) => trimmed(rows, 20).startsWith("Q=UP") && trimmed(rows, 14) !== "" && trimmed(rows, 18) !== "",
    key: (rows) => rows[0] + rows[3] + rows[5],
    say: question,
  },
  {
    name: "completedSentence", keys: [],
    matches: (rows) => trimmed(rows, 4) !== "" && blank(rows, 1, 3) && blank(rows, 5, 9) && blank(rows, 11, 25),
    key: (rows) => rows[3] + rows[9],
    say: completed,
  },
  {
    name: "bonusIntro", keys: ["A"],
    matches: (rows) => trimmed(rows, 2).includes("YOUR BASIC SHOOT AT THE TARGET GAME"),
    say: (rows) => joined(rows, 2, 15, 18),
  },
  {
    name: "goAgain", keys: ["Enter"],
    matches: (rows) => trimmed(rows, 5).startsWith("RETURN TO GO AGAIN"),
    say: () => "RETURN TO GO AGAIN",
  },
  {
    name: "bonusGame", keys: ["A"],
    matches: (rows) => trimmed(rows, 1).startsWith(" SCORE =") && rows[0].includes("HIGHSCORE"),
    say: () => "",
  },
  {
    name: "review", keys: [],
    matches: (rows) => trimmed(rows, 10).includes("REVIEW YOUR MISTAKES!"),
    say: (rows) => joined(rows, 10),
  },
  {
    name: "stopEnter", keys: ["Enter"],
    matches: (rows) => trimmed(rows, 20).startsWith("PRESS <ENTER> PLEASE."),
    say: () => "PRESS <ENTER> PLEASE.",
  },
  {
    name: "stop", keys: [],
    matches: (rows) => trimmed(rows, 9).startsWith("STOPPED AT QUESTION"),
    key: (rows) => rows.slice(8, 19).join(""),
    say: (rows) => joined(rows, 9, 11, 12, 13) + " STOP! CALL THE TEACHER.",
  },
  {
    name: "teacherMenu", keys: ["1", "3", "Enter"],
    matches: (rows) => trimmed(rows, 5) === "TEACHER'S MENU",
    key: (rows) => rows[4] + rows[11] + rows[13],
    say: (rows) => joined(rows, 5, 12, 14) + " YOUR CHOICE:",
  },
];

const unknown = { name: "", keys: [], say: () => "" };

// What the screen of these rows (25 texts of 40 characters) is.
export function lessonScreen(rows) {
  return screens.find((screen) => screen.matches(rows)) || unknown;
}

// The words to say of the rows, and what must change before they are said again.
export function spokenOf(rows) {
  const screen = lessonScreen(rows);
  const text = screen.say(rows).replace(/ +/g, " ");
  return { text, key: screen.name + ":" + (screen.key ? screen.key(rows) : text) };
}
