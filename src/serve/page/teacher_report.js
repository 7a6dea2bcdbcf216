// The class report's panel: the report in a frame and its tables to download.
import { element, say } from "./teacher_elements.js";
import { authorized, fetchAuthorized } from "./teacher_requests.js";

const reportFrame = document.getElementById("report");
const reportStatus = document.getElementById("report-status");
const reportDownloads = document.getElementById("report-downloads");
const classListFile = document.getElementById("class-list-file");
const classListRemove = document.getElementById("class-list-remove");
const classListStatus = document.getElementById("class-list-status");
const classListPath = "teacher/report/class-list";
// The server takes a request body of 16 KB at most: a class or two.
const classListTooLarge = "The class list is too large: 16 KB at most, about 250 rows.";

let reportShown = 0;

export async function onReport(report) {
  if (report.version <= reportShown) return;
  const answer = await fetchAuthorized("teacher/report");
  if (!answer || !answer.ok) return;
  const html = await answer.text();
  if (report.version <= reportShown) return;
  reportShown = report.version;
  reportFrame.srcdoc = html;
  reportStatus.textContent = "Made at " + report.madeAt + " from " + report.resultFiles +
    (report.resultFiles === 1 ? " result file" : " result files") + " of the scores folder. Tables:";
  reportDownloads.replaceChildren(...report.csv.map(csvLink));
  classListRemove.hidden = !report.classList;
}

// The name the server gives the table, with the section and the day.
function downloadName(answer, name) {
  const given = /filename="([^"]+)"/.exec(answer.headers.get("Content-Disposition") || "");
  return given ? given[1] : name;
}

function csvLink(name) {
  const link = element("a", null, name);
  link.href = "#";
  link.addEventListener("click", async (event) => {
    event.preventDefault();
    const answer = await fetchAuthorized("teacher/report/" + name);
    if (!answer || !answer.ok) return say("The table " + name + " could not be fetched.");
    const file = URL.createObjectURL(await answer.blob());
    const save = element("a");
    save.href = file;
    save.download = downloadName(answer, name);
    save.click();
    setTimeout(() => URL.revokeObjectURL(file), 1000);
  });
  return link;
}

// The class list goes to the server as the spreadsheet saved it; the report made
// with it then lists the students it could not match.
async function sendClassList(method, body) {
  const answer = await fetch(classListPath, {
    method,
    headers: authorized(body ? { "Content-Type": "text/csv" } : {}),
    body,
  }).catch(() => null);
  if (!answer) return { refused: "The server could not be reached." };
  if (answer.status === 413) return { refused: classListTooLarge };
  const reply = await answer.json().catch(() => ({}));
  return answer.ok ? reply : { refused: "The server did not take it: " + (reply.refused || answer.status) + "." };
}

function classListTaken(reply) {
  if (reply.refused) return reply.refused;
  const left = reply.problems.length ? "; " + reply.problems.length + " left out (" + reply.problems[0] + ")" : "";
  return "Class list taken: " + reply.rows + (reply.rows === 1 ? " row" : " rows") + left +
    ". The report below lists the students it does not match.";
}

classListFile.addEventListener("change", async () => {
  const file = classListFile.files[0];
  if (!file) return;
  classListStatus.textContent = "Sending the class list...";
  const reply = await sendClassList("POST", await file.arrayBuffer());
  classListStatus.textContent = classListTaken(reply);
  classListFile.value = "";
});

classListRemove.addEventListener("click", async () => {
  const reply = await sendClassList("DELETE");
  classListStatus.textContent = reply.refused || "No class list: the gradebook names the students by their login names.";
});

// The report's height, so that the page scrolls and not the frame.
reportFrame.addEventListener("load", () => {
  const page = reportFrame.contentDocument;
  if (page) reportFrame.style.height = page.documentElement.scrollHeight + 20 + "px";
});
