#!/usr/bin/python3
"""The class report's page as Debian's headless Chromium lays it out for print.

Makes three weekly folders of a class of six sections of thirty students with
the lesson's own writer, has the real velmora-report write the page, and checks,
for A4 and for Letter, with the layout read back from the browser: every student
has a row, some with ten or more items to practise; no date wraps; no text is
smaller than 7.5 pt; everything is grey; nothing is wider than the paper; each
section fits on one page; and printing gives one page per section, the summary
after the last one on its page when it fits there (a class of one small
section prints on one sheet) and on a page of its own when it does not.
"""

import argparse
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

MARGIN_MM = 12  # the page's own @page margin
CSS_PX_PER_MM = 96 / 25.4
PAPERS = {"A4": (210, 297), "Letter": (215.9, 279.4)}

WEEKS = 3
STUDENTS_PER_SECTION = 30
SECTIONS = 6
SMALLEST_TEXT_PX = 7.5 * 96 / 72  # 7.5 pt
HEAVY_MISSES = 10  # items to practise of a student who needs help
TAIL_MARGIN_PX = 24  # the gap above the summary, give or take

# Read back after layout: every date's lines, text sizes and colours, the widest
# thing, each section's height and its students' items to practise.
LAYOUT_SCRIPT = """
const lineCount = (element) => {
  const range = document.createRange();
  range.selectNodeContents(element);
  return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
};
const dates = [...document.querySelectorAll('td, span.date')]
  .filter((e) => /^(\\d\\d\\d\\d-)?\\d\\d-\\d\\d$/.test(e.textContent.trim()));
const texts = [...document.body.querySelectorAll('*')].filter((e) =>
  [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== ''));
const colours = new Set();
for (const e of document.body.querySelectorAll('*')) {
  const style = getComputedStyle(e);
  for (const p of ['color', 'background-color', 'border-top-color', 'fill', 'stroke']) colours.add(style[p]);
}
const notGrey = [...colours].filter((c) => {
  const v = c.match(/[\\d.]+/g);
  return v && !(v.length === 4 && Number(v[3]) === 0) && !(v[0] === v[1] && v[1] === v[2]);
});
const sections = [...document.querySelectorAll('section.page')];
const top = document.body.getBoundingClientRect().top;
return {
  dates: dates.length,
  // Each date, and a student's dates together.
  wrappedDates: [...dates, ...document.querySelectorAll('td.dates')].filter((e) => lineCount(e) !== 1)
    .map((e) => e.textContent),
  smallText: texts.filter((e) => parseFloat(getComputedStyle(e).fontSize) < arguments[0] - 0.01)
    .map((e) => e.tagName + ' ' + getComputedStyle(e).fontSize).slice(0, 5),
  notGrey: notGrey,
  width: document.documentElement.scrollWidth,
  // The first section shares its page with the heading above it.
  heights: sections.map((s, i) => s.getBoundingClientRect().bottom - (i === 0 ? top : s.getBoundingClientRect().top)),
  ids: sections.map((s) => s.id),
  // The last section and the summary after it, as one sheet would hold them.
  tail: sections.length < 2 ? 0 : sections[sections.length - 1].getBoundingClientRect().bottom -
    sections[sections.length - 2].getBoundingClientRect().top,
  practise: sections.map((s) => [...s.querySelectorAll('table.students td.items')]
    .map((td) => (td.textContent.match(/\\d+/g) || []).length)),
  scripts: document.scripts.length,
};
"""


def chromium_options(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return options


def make_page(work, report, make_class, students=SECTIONS * STUDENTS_PER_SECTION, name="class"):
    folders = subprocess.run([make_class, os.path.join(work, name), str(WEEKS), str(students)], check=True,
                             capture_output=True, text=True).stdout.split()
    scores = os.path.join(folders[-1], "USER_PRG", "SCORES")
    with open(os.path.join(scores, "NOTES.GN1"), "w") as junk:
        junk.write("not a result file\n")
    page = os.path.join(work, name + ".html")
    done = subprocess.run([report, "--sort", "need", "--html", page] + folders, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("velmora-report failed: " + done.stderr)
    return page


def pdf_pages(driver, paper):
    width_mm, height_mm = PAPERS[paper]
    inch = 25.4
    pdf = driver.execute_cdp_cmd("Page.printToPDF", {
        "paperWidth": width_mm / inch, "paperHeight": height_mm / inch,
        "marginTop": 0, "marginBottom": 0, "marginLeft": 0, "marginRight": 0,
        "preferCSSPageSize": False, "printBackground": False})
    data = base64.b64decode(pdf["data"])
    return len(re.findall(rb"/Type\s*/Page(?![a-zA-Z])", data))


def platform_font(driver):
    """The font Chromium drew a student's name with."""
    driver.execute_cdp_cmd("DOM.enable", {})
    driver.execute_cdp_cmd("CSS.enable", {})
    root = driver.execute_cdp_cmd("DOM.getDocument", {})["root"]["nodeId"]
    node = driver.execute_cdp_cmd("DOM.querySelector", {"nodeId": root, "selector": "table.students td"})["nodeId"]
    fonts = driver.execute_cdp_cmd("CSS.getPlatformFontsForNode", {"nodeId": node})["fonts"]
    return ", ".join(f["familyName"] for f in fonts)


def check_paper(driver, paper, failures):
    width_mm, height_mm = PAPERS[paper]
    width = int((width_mm - 2 * MARGIN_MM) * CSS_PX_PER_MM)
    height = int((height_mm - 2 * MARGIN_MM) * CSS_PX_PER_MM)
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    layout = driver.execute_script(LAYOUT_SCRIPT, SMALLEST_TEXT_PX)
    if layout["dates"] < WEEKS * SECTIONS * STUDENTS_PER_SECTION:
        failures.append(f"{paper}: only {layout['dates']} dates on the page")
    if layout["wrappedDates"]:
        failures.append(f"{paper}: dates wrap: {layout['wrappedDates'][:5]}")
    if layout["smallText"]:
        failures.append(f"{paper}: text smaller than 7.5 pt: {layout['smallText']}")
    if layout["notGrey"]:
        failures.append(f"{paper}: colours that are not grey: {layout['notGrey']}")
    if layout["width"] > width:
        failures.append(f"{paper}: the page is {layout['width']} px wide, the paper {width} px")
    for section, used, practise in zip(layout["ids"], layout["heights"], layout["practise"]):
        if used > height:
            failures.append(f"{paper}: {section} takes {used:.0f} px of a {height} px page")
        if section.startswith("section-") and (len(practise) != STUDENTS_PER_SECTION or
                                               max(practise) < HEAVY_MISSES):
            failures.append(f"{paper}: {section} has {len(practise)} students, the most items to practise "
                            f"{max(practise, default=0)}; the class is not the one this test is about")
    if len(layout["ids"]) != SECTIONS + 1:
        failures.append(f"{paper}: {len(layout['ids'])} sections and summary, not {SECTIONS + 1}")
    if layout["scripts"]:
        failures.append(f"{paper}: the page has scripts")
    pages = pdf_pages(driver, paper)
    # Whether the summary fits below the last section is the browser's to tell near the edge.
    expected = {SECTIONS} if layout["tail"] < height - TAIL_MARGIN_PX else \
        {SECTIONS + 1} if layout["tail"] > height + TAIL_MARGIN_PX else {SECTIONS, SECTIONS + 1}
    if pages not in expected:
        failures.append(f"{paper}: printed on {pages} pages; one per section, the summary after the last "
                        f"({layout['tail']:.0f} px of {height} px) would be {sorted(expected)}")
    return layout


def check_small_class(driver, page, failures):
    """One section of one student: the section and the summary on one sheet."""
    driver.get("file://" + page)
    for paper in PAPERS:
        pages = pdf_pages(driver, paper)
        if pages != 1:
            failures.append(f"{paper}: a class of one small section printed on {pages} pages, not 1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", required=True)
    parser.add_argument("--class", dest="make_class", required=True)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="velmora-page-") as work:
        page = make_page(work, arguments.report, arguments.make_class)
        small = make_page(work, arguments.report, arguments.make_class, students=1, name="small")
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                                  options=chromium_options(os.path.join(work, "profile")))
        failures = []
        try:
            driver.set_page_load_timeout(30)
            driver.get("file://" + page)
            font = platform_font(driver)
            for paper in PAPERS:
                layout = check_paper(driver, paper, failures)
                print(f"{paper}: {len(layout['ids'])} sections and summary, {layout['dates']} dates, "
                      f"{layout['width']} px wide, tallest section {max(layout['heights']):.0f} px, in {font}")
            check_small_class(driver, small, failures)
        finally:
            driver.quit()
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
