"""The teacher's page in headless Chromium, beside students' pages in the same
browser, against the real velmora-serve binary; one CTest test per case.

    /usr/bin/python3 teacher_cases.py --list
    /usr/bin/python3 teacher_cases.py --serve build/velmora-serve --case CASE

Exit status 0 passed, 1 failed.
"""

import os
import re
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from browser import BLUE, Classroom, Environment, wait_until  # noqa: E402
from browser_cases import ENTER_PLEASE, MENU_PROMPT, on_question, register  # noqa: E402

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


class TeacherPage:
    """The teacher's page in its own tab."""

    def __init__(self, page):
        self.page = page
        self.driver = page.driver

    def focus(self):
        self.page.focus()
        return self

    def script(self, text, *arguments):
        return self.driver.execute_script(text, *arguments)

    def tiles(self):
        return self.script(
            "return [...document.querySelectorAll('#wall .tile')].map(t => ({"
            " who: t.querySelector('.who').textContent, stage: t.dataset.stage,"
            " facts: t.querySelector('.facts').textContent, calls: t.classList.contains('calls'),"
            " call: t.querySelector('.call').textContent,"
            " ink: [...t.querySelector('canvas').getContext('2d').getImageData(1, 1, 1, 1).data].slice(0, 3)}))")

    def tile(self, who):
        for tile in self.tiles():
            if tile["who"] == who:
                return tile
        return None

    def wait_tiles(self, probe, what):
        return wait_until(lambda: probe(self.tiles()), what=what, describe=lambda: repr(self.tiles()))

    def click(self, who, button):
        self.script(
            "const tile = [...document.querySelectorAll('#wall .tile')]"
            ".find(t => t.querySelector('.who').textContent === arguments[0]);"
            "tile.querySelector(arguments[1]).click();", who, button)

    def stop(self, who):
        # The first click arms the button, the second stops.
        self.click(who, "button.stop")
        self.click(who, "button.stop")

    def take_over(self, who):
        self.click(who, "button.take")
        wait_until(lambda: self.script("return !document.getElementById('takeover').hidden"), what="the take-over")

    def takeover_rows(self):
        return self.script("return document.getElementById('takeover-text').textContent").split("\n")

    def wait_takeover(self, text):
        return wait_until(lambda: any(text in row for row in self.takeover_rows()), what=f"{text!r} taken over",
                          describe=lambda: "\n".join(self.takeover_rows()))

    def type(self, *keys):
        self.focus()
        self.page.type(*keys)

    def in_report(self, text):
        """A script run in the frame that shows the class report."""
        self.focus()
        self.driver.switch_to.frame(self.driver.find_element("id", "report"))
        try:
            return self.script(text)
        finally:
            self.driver.switch_to.default_content()

    def report_text(self):
        return self.in_report("return document.body ? document.body.innerText : ''")

    def report_style(self):
        """The report page's width limit, set by its own style sheet."""
        return self.in_report("return getComputedStyle(document.body).maxWidth")

    def wait_report(self, text):
        return wait_until(lambda: text in self.report_text(), timeout=15, what=f"{text!r} in the report",
                          describe=lambda: self.report_text()[:2000])

    def save_table(self, table):
        """Clicks a table's link and gives the name and the text the page saves it as."""
        self.focus()
        self.script(
            "window.savedTable = null;"
            "let blob = null;"
            "const objectUrl = URL.createObjectURL;"
            "URL.createObjectURL = (made) => { blob = made; return objectUrl(made); };"
            "const click = HTMLAnchorElement.prototype.click;"
            "HTMLAnchorElement.prototype.click = function () {"
            "  if (!this.download) return click.call(this);"
            "  const name = this.download;"
            "  blob.text().then(text => { window.savedTable = { name, text }; });"
            "};"
            "[...document.querySelectorAll('#report-downloads a')].find(a => a.textContent === arguments[0]).click();",
            table)
        return wait_until(lambda: self.script("return window.savedTable"), what=f"{table} saved",
                          describe=lambda: f"status {self.status()!r}")

    def status(self):
        return self.script("return document.getElementById('status').textContent")

    def wait_sign_in(self, message=""):
        """The sign-in form, shown alone, with this message (or any)."""
        self.focus()
        def shown():
            return self.script("return !document.getElementById('sign-in').hidden"
                               " && document.getElementById('class').hidden"
                               " && document.getElementById('sign-in-status').textContent.includes(arguments[0])",
                               message)
        return wait_until(shown, timeout=15, what=f"the sign-in form saying {message!r}",
                          describe=lambda: self.script("return document.getElementById('sign-in-status').textContent"))

    def sign_in(self, password):
        self.focus()
        field = self.driver.find_element("id", "password")
        field.clear()
        field.send_keys(password)
        self.driver.find_element("id", "sign-in-button").click()

    def wait_report_status(self, text):
        return wait_until(lambda: text in self.script("return document.getElementById('report-status').textContent"),
                          timeout=15, what=f"{text!r} over the report")


@case
def a_teacher_sees_three_students_stops_one_and_ends_it_from_the_wall(env):
    with Classroom(env) as room, room.browser() as browser:
        students = {}
        for name, section in (("CARL", "OPC"), ("ANNA", "OPA"), ("BERT", "OPB")):
            page = browser.new_tab(room.student_page) if students else browser.open(room.student_page)
            register(page, name, section)
            on_question(page, 1)
            students[name] = page

        teacher = TeacherPage(browser.new_tab(room.teacher_page))
        assert "#" not in teacher.driver.current_url, "the token leaves the address bar"
        teacher.wait_tiles(lambda tiles: [t["who"] for t in tiles] == ["ANNA OPA", "BERT OPB", "CARL OPC"],
                           "the three students' tiles in the order of section and name")
        teacher.wait_tiles(lambda tiles: all(t["facts"].startswith("Item 1 ") and t["stage"] == "firstPass"
                                             and tuple(t["ink"]) == BLUE for t in tiles),
                           "item 1 of the first pass on each blue miniature")

        teacher.stop("BERT OPB")
        students["BERT"].focus().wait_row(9, "STOPPED AT QUESTION  1 ")
        for other in ("ANNA", "CARL"):
            assert not students[other].focus().shows("STOPPED AT"), students[other].dump()
        teacher.focus().wait_tiles(lambda tiles: [t["calls"] for t in tiles] == [False, True, False],
                                   "only the stopped lesson calls the teacher")
        assert teacher.tile("BERT OPB")["call"] == "STOP! CALL THE TEACHER."

        # Take-over: the teacher's Enter on the stop screen, then "1" in the menu, as at the student's keyboard.
        teacher.take_over("BERT OPB")
        teacher.wait_takeover(ENTER_PLEASE)
        teacher.type("\r")
        teacher.wait_takeover(MENU_PROMPT)
        students["BERT"].focus().wait_row(17, MENU_PROMPT)
        teacher.focus().wait_report("BERT")
        teacher.type("1\r")
        students["BERT"].focus().wait_notice("The lesson has ended.")
        teacher.focus().wait_tiles(lambda tiles: teacher.tile("BERT OPB")["stage"] == "ended", "BERT's tile ended")
        assert room.score_file("BBERT.GN1"), room.log()
        report = teacher.report_text()
        assert "ANNA" not in report and "CARL" not in report, "only those with a result file are in the report"
        for name in ("ANNA", "CARL"):
            assert not students[name].focus().shows("STOPPED AT"), students[name].dump()
        token = room.teacher_page.split("#token=", 1)[1]
        assert token not in "\n".join(room.log().splitlines()[2:]), "the token is printed once, at the start"
        assert teacher.report_style() != "none", "the report's own style applies in the page's frame"
        saved = teacher.save_table("gradebook.csv")
        assert re.fullmatch(r"velmora-OPB-\d{4}-\d\d-\d\d-gradebook\.csv", saved["name"]), saved["name"]
        assert saved["text"].startswith("Username,Section,Score,") and "\r\nBERT,OPB," in saved["text"], saved["text"]


@case
def the_teacher_page_without_the_right_token_says_how_to_open_it(env):
    with Classroom(env) as room, room.browser() as browser:
        bare = room.teacher_page.split("#", 1)[0]
        page = TeacherPage(browser.open(bare))
        page.wait_sign_in()
        assert "--set-teacher-password" in page.script("return document.getElementById('sign-in').textContent")
        page.sign_in("no-password-is-set")
        page.wait_sign_in("no teacher's password is set for this classroom")
        page = TeacherPage(browser.new_tab(bare + "#token=" + "0" * 64))
        wait_until(lambda: "did not take the token" in page.status(), what="the refusal", describe=page.status)
        assert page.tiles() == []


@case
def the_teacher_signs_in_with_the_password_for_the_day_and_signs_out(env):
    password = "Bl\u00e4ck board & chalk"
    with Classroom(env, password=password) as room, room.browser() as browser:
        student = browser.open(room.student_page)
        register(student, "KAVLOM", "OPC")
        bare = room.teacher_page.split("#", 1)[0]
        teacher = TeacherPage(browser.new_tab(bare))
        teacher.wait_sign_in()
        assert teacher.tiles() == [] and teacher.script("return document.getElementById('class').hidden")
        teacher.sign_in(password.upper())
        teacher.wait_sign_in("That is not the teacher's password.")
        teacher.sign_in(password)
        teacher.wait_tiles(lambda tiles: [t["who"] for t in tiles] == ["KAVLOM OPC"], "the student's tile")
        cookie = teacher.driver.get_cookie("velmora-teacher")
        assert cookie and cookie["httpOnly"] and cookie["sameSite"] == "Strict" and cookie["path"] == "/teacher", cookie
        assert 9 * 3600 < cookie["expiry"] - time.time() <= 10 * 3600, "good for the school day"
        assert teacher.script("return document.cookie") == "", "no script of the page reads the session"

        # The session, not the tab: another tab of the same browser is signed in, and Stop works from it.
        other = TeacherPage(browser.new_tab(bare))
        other.wait_tiles(lambda tiles: [t["who"] for t in tiles] == ["KAVLOM OPC"], "the tile in a second tab")
        other.stop("KAVLOM OPC")
        student.focus().wait_row(9, "STOPPED AT QUESTION")
        other.focus().wait_report_status("Made at")

        other.script("document.getElementById('sign-out').click()")
        other.wait_sign_in("Signed out.")
        # The first tab's session was the same: after a reload it signs in again.
        teacher.focus().driver.refresh()
        teacher.wait_sign_in()
        assert teacher.driver.get_cookie("velmora-teacher") is None
        token = room.teacher_page.split("#token=", 1)[1]
        assert token not in teacher.script("return document.documentElement.outerHTML")


if __name__ == "__main__":
    import browser_cases

    # The same runner as the student page's cases, over this file's table.
    browser_cases.CASES = CASES
    sys.exit(browser_cases.main())
