// The class report's panel: the report in a frame and its tables to download.
import { element, say } from "./teacher_elements.js";
import { fetchAuthorized } from "./teacher_requests.js";

const reportFrame = document.getElementById("report");
const reportStatus = document.getElementById("report-status");
const reportDownloads = document.getElementById("report-downloads");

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

// The report's height, so that the page scrolls and not the frame.
reportFrame.addEventListener("load", () => {
  const page = reportFrame.contentDocument;
  if (page) reportFrame.style.height = page.documentElement.scrollHeight + 20 + "px";
});
