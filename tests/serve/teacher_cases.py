"""The teacher's page in headless Chromium, beside students' pages in the same
browser, against the real velmora-serve binary; one CTest test per case.

    /usr/bin/python3 teacher_cases.py --list
    /usr/bin/python3 teacher_cases.py --serve build/velmora-serve --case CASE

Exit status 0 passed, 1 failed.
"""

import base64
import os
import re
import socket
import subprocess
import sys
import time
import urllib.request

sys.dont_write_bytecode = True  # keep the source tree clean
from browser import BLUE, FREE_PORT, Classroom, assert_accessible, run_in_environment, wait_until  # noqa: E402
from browser_cases import CONTRAST, ENTER_PLEASE, MENU_PROMPT, NOTICE, on_question, register  # noqa: E402
from case_script import run_case_script  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

CASES = {}
# A counting step at which item 1's answers take 30 s to scroll out unanswered: a Stop meant for
# item 1 comes while it still runs, also on a loaded machine (at 2000 ns they take 3 s).
ITEM_1_LASTS_30_S = 20000


def case(function):
    CASES[function.__name__] = function
    return function


HOLD_ANSWERS = """
const [path, id, text] = arguments;
const fetched = window.fetch.bind(window);
window.fetch = async (...request) => {
  const answer = await fetched(...request);
  const shown = () => document.getElementById(id).textContent === text;
  for (let tries = 0; String(request[0]).endsWith(path) && tries < 1000 && !shown(); tries++)
    await new Promise((done) => setTimeout(done, 10));
  return answer;
};
"""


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
            # The ink of the miniature's last cell, which no screen of item 1 writes in: its background.
            "const ink = (c) => [...c.getContext('2d').getImageData(c.width - 2, c.height - 2, 1, 1).data].slice(0, 3);"
            "return [...document.querySelectorAll('#wall .tile')].map(t => ({"
            " who: t.querySelector('.who').textContent, stage: t.dataset.stage,"
            " facts: t.querySelector('.facts').textContent, calls: t.classList.contains('calls'),"
            " device: t.querySelector('.device').textContent, held: t.classList.contains('held'),"
            " call: t.querySelector('.call').textContent,"
            " ink: ink(t.querySelector('canvas'))}))")

    def tile(self, who):
        for tile in self.tiles():
            if tile["who"] == who:
                return tile
        return None

    def wait_tiles(self, probe, what):
        return wait_until(lambda: probe(self.tiles()), what=what, describe=lambda: repr(self.tiles()))

    def click(self, who, button, by=".who"):
        # The wall shows a lesson's new facts at its next tick: the tile is waited for, not assumed.
        wait_until(lambda: self.script(
            "return [...document.querySelectorAll('#wall .tile')]"
            ".some(t => t.querySelector(arguments[1]).textContent === arguments[0]);", who, by),
            what="the tile of " + who, describe=lambda: repr(self.tiles()))
        self.script(
            "const tile = [...document.querySelectorAll('#wall .tile')]"
            ".find(t => t.querySelector(arguments[2]).textContent === arguments[0]);"
            "tile.querySelector(arguments[1]).click();", who, button, by)

    def click_at(self, device, button):
        """A button of the tile of that device ("Seat PC07")."""
        self.click(device, button, ".device")

    def press(self, button_id):
        self.focus()
        self.driver.find_element("id", button_id).click()

    def hold_answers(self, path, element_id, text):
        """The page's answers from `path` reach its script only once the element reads `text` (for at
        most 10 s), as when the wall's news of a change overtakes the answer to it."""
        self.script(HOLD_ANSWERS, path, element_id, text)

    def decoded(self, canvas_id, env):
        """The text of the QR code the canvas shows, as zbarimg reads it from its picture."""
        picture = self.script("return document.getElementById(arguments[0]).toDataURL('image/png')", canvas_id)
        path = os.path.join(env.folder, canvas_id + ".png")
        with open(path, "wb") as out:
            out.write(base64.b64decode(picture.split(",", 1)[1]))
        read = subprocess.run([env.zbarimg, "--raw", "-q", path], capture_output=True, text=True, timeout=30)
        return read.stdout.strip()

    def stop(self, who):
        # The first click arms the button, the second stops.
        self.click(who, "button.stop")
        self.click(who, "button.stop")

    def take_over(self, who, by=".who"):
        self.click(who, "button.take", by)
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
    with Classroom(env, step_ns=ITEM_1_LASTS_30_S) as room, room.browser() as browser:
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

        # The class list, as a spreadsheet saved it: the gradebook names BERT by his account.
        class_list = os.path.join(env.folder, "class list.csv")
        with open(class_list, "w", encoding="utf-8-sig") as out:
            out.write("Login name;Section;E-mail\r\nBert;OPB;bert@school.example\r\nMehmet;OPA;m\r\nMehmet;OPA;n\r\n")
        teacher.driver.find_element(By.ID, "class-list-file").send_keys(class_list)
        wait_until(lambda: "Class list taken: 3 rows." in teacher.script(
            "return document.getElementById('class-list-status').textContent"), what="the class list taken")
        teacher.wait_report("The class list given on this page: 3 rows, 1 of 1 student matched")
        saved = teacher.save_table("gradebook.csv")
        assert "\r\nbert@school.example,OPB," in saved["text"], saved["text"]
        assert teacher.script("return !document.getElementById('class-list-remove').hidden"), "one to remove"
        teacher.script("document.getElementById('class-list-remove').click()")
        wait_until(lambda: "class list" not in teacher.report_text(), what="the report without the class list")
        wait_until(lambda: teacher.script("return document.getElementById('class-list-remove').hidden"),
                   what="nothing to remove")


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


# The student page's keys for fingers that are held back, and whether its text field takes nothing.
HELD_KEYS = ("return [document.querySelectorAll('#pad button:disabled').length,"
             " document.getElementById('typing-field').readOnly]")


@case
def the_class_joins_from_the_qr_code_and_the_teacher_runs_it_as_a_class(env):
    with Classroom(env) as room, room.browser() as browser:
        teacher = TeacherPage(browser.open(room.teacher_page))
        # The empty wall shows the class where to go: in large type and as a QR code.
        wait_until(lambda: teacher.script("return document.getElementById('empty-address').textContent")
                   == room.student_page, what="the address on the empty wall")
        assert teacher.script("return parseFloat(getComputedStyle(document.getElementById('empty-address')).fontSize)") >= 28
        assert teacher.decoded("empty-code", env) == room.student_page
        teacher.press("show-join")
        shown = teacher.script(
            "const r = document.getElementById('join').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height, innerWidth, innerHeight,"
            " parseFloat(getComputedStyle(document.getElementById('join-address')).fontSize),"
            " document.getElementById('join-address').textContent]")
        assert shown[:4] == [0, 0, shown[4], shown[5]] and shown[6] >= 40 and shown[7] == room.student_page, shown
        assert teacher.decoded("join-code", env) == room.student_page
        teacher.press("join-close")

        students = {}
        for seat in ("PC01", "PC02", "PC03"):
            students[seat] = browser.new_tab(room.student_page + "?seat=" + seat)
            students[seat].wait_row(10, NOTICE)
        seats = ["Seat PC01", "Seat PC02", "Seat PC03"]
        teacher.focus().wait_tiles(lambda tiles: sorted(t["device"] for t in tiles) == seats, "a tile for each seat")

        # Stop all: the first click arms it, the second stops every lesson.
        teacher.press("stop-all")
        assert teacher.script("return document.getElementById('stop-all').classList.contains('armed')")
        teacher.press("stop-all")
        wait_until(lambda: teacher.status() == "Stopped 3 lessons.", what="the count of lessons stopped",
                   describe=teacher.status)
        for page in students.values():
            page.focus().wait_row(9, "STOPPED AT QUESTION  0 ")
            page.wait_row(20, ENTER_PLEASE)
            page.type("\r")
            page.wait_row(17, MENU_PROMPT)

        # At the teacher's menu: one lesson ends from its tile, the others run again at once.
        teacher.focus().wait_tiles(lambda tiles: all(t["stage"] == "teacherMenu" for t in tiles), "every menu")
        teacher.click_at("Seat PC01", "button.end")
        students["PC01"].focus().wait_notice("The lesson has ended.")
        # Twice too: the first click only arms it.
        teacher.press("again-all")
        teacher.press("again-all")
        wait_until(lambda: teacher.status() == "Ran again 2 lessons at the teacher's menu.", what="the count run again",
                   describe=teacher.status)
        for seat in ("PC02", "PC03"):
            students[seat].focus().wait_row(10, NOTICE)
        # The seat stays with its page: in a new lesson after the end, and across a reload.
        students["PC01"].focus().click_notice_button()
        students["PC01"].wait_row(10, NOTICE)
        teacher.focus().wait_tiles(lambda tiles: sorted(t["device"] for t in tiles if t["stage"] != "ended") == seats,
                                   "the same seats after the end and the run again")

        # A take-over that both sides see: the student's keys do nothing meanwhile.
        teacher.take_over("Seat PC02", ".device")
        pc02 = students["PC02"]
        pc02.focus().wait_notice("Your teacher has the keyboard.")
        assert pc02.driver.execute_script(HELD_KEYS) == [9, True], "the page's own keys are held too"
        teacher.focus().wait_tiles(lambda tiles: [t["device"] for t in tiles if t["held"]] == ["Seat PC02"],
                                   "the tile taken over")
        faint = teacher.script(CONTRAST)
        assert not faint, faint
        teacher.type("x")
        teacher.wait_takeover("PRESS S TO START")
        teacher.type("S")
        teacher.wait_takeover("LOGIN NAME")
        pc02.focus().wait_shown("LOGIN NAME")
        pc02.type("Z")
        teacher.type("K")
        teacher.wait_takeover("? K")
        pc02.focus().wait_shown("? K")
        assert pc02.row(13).rstrip() == "? K", pc02.dump()
        teacher.press("takeover-back")
        wait_until(lambda: pc02.focus().notice() == "", what="the notice gone", describe=pc02.dump)
        assert pc02.driver.execute_script(HELD_KEYS) == [0, False]
        pc02.type("AV")
        pc02.wait_shown("? KAV")
        # Registered, the lesson holds the student's work: a reload comes back to it.
        pc02.type("LOM\r")
        pc02.wait_shown("CLASS SECTION")
        pc02.type("OPB\r")
        pc02.wait_shown("DIRECTIONS:")

        lesson = pc02.lesson_id()
        pc02.driver.refresh()
        pc02.wait_shown("DIRECTIONS:")
        listed = {entry["id"]: entry for entry in room.teacher_route("/teacher/lessons")}
        assert listed[lesson]["seat"] == "PC02", listed[lesson]


@case
def the_class_is_shown_the_public_address_or_this_machines_name(env):
    # Behind the school's proxy: the address the class opens is the one given, on both pages and in the QR code.
    public = "https://school.example/room1/"
    with Classroom(env, port=FREE_PORT, arguments=["--public-url", public.rstrip("/")]) as room:
        assert room.student_page == public, room.log()
        assert room.teacher_page.startswith(public + "teacher#token="), room.log()
        assert room.teacher_route("/teacher/join")["address"] == public
        local = f"http://127.0.0.1:{room.port}/"
        with room.browser() as browser:
            teacher = TeacherPage(browser.open(local + "teacher#token=" + room.teacher_page.split("#token=", 1)[1]))
            wait_until(lambda: teacher.script("return document.getElementById('empty-address').textContent") == public,
                       what="the public address on the empty wall", describe=teacher.status)
            assert teacher.decoded("empty-code", env) == public
    # Listening on every address: the machine's name, which the class's devices can reach it by.
    with Classroom(env, listen="0.0.0.0") as room:
        named = f"http://{socket.gethostname()}:{room.port}/"
        assert room.student_page == named, room.log()
        assert room.teacher_route("/teacher/join")["address"] == named


@case
def the_teacher_signs_in_with_the_password_for_the_day_and_signs_out(env):
    password = "Bl\u00e4ck board & chalk"
    with Classroom(env, password=password, step_ns=ITEM_1_LASTS_30_S) as room, room.browser() as browser:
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


def side_note(page):
    return page.driver.execute_script(
        "const n = document.getElementById('side-note'); return n.classList.contains('shown') ? n.textContent : ''")


@case
def the_teacher_pauses_the_class_and_gives_one_student_more_time(env):
    # At the caps-lock notice a lesson waits for a key however long it takes: a key taken shows at once.
    with Classroom(env) as room, room.browser() as browser:
        students = {}
        for seat in ("PC01", "PC02"):
            url = room.student_page + "?seat=" + seat
            page = browser.new_tab(url) if students else browser.open(url)
            page.wait_row(10, NOTICE)
            page.spoken()
            students[seat] = page
        teacher = TeacherPage(browser.new_tab(room.teacher_page))
        teacher.wait_tiles(lambda tiles: len(tiles) == 2, "both tiles")

        # A pace for one seat, from its tile: the page says so, the tile shows it.
        teacher.script("const select = [...document.querySelectorAll('#wall .tile')]"
                       ".find(t => t.querySelector('.device').textContent === 'Seat PC02').querySelector('.pace select');"
                       "select.value = '4'; select.dispatchEvent(new Event('change'));")
        wait_until(lambda: {e["seat"]: e["pace"] for e in room.teacher_route("/teacher/lessons")} == {"PC01": 1, "PC02": 4},
                   what="the pace of PC02 only")
        paces = ("return [...document.querySelectorAll('#wall .tile')].map(t => "
                 "t.querySelector('.device').textContent + ' ' + t.dataset.pace + ' ' + t.querySelector('.pace select').value)")
        teacher.wait_tiles(lambda _: sorted(teacher.script(paces)) == ["Seat PC01 1 1", "Seat PC02 4 4"], "the tiles' paces")
        students["PC02"].focus().wait_spoken("Your teacher has given you more time: the answers move 4 times as slowly.")
        assert not any("more time" in said for said in students["PC01"].focus().spoken())

        # Pause all, for two minutes: both pages say it beside the screen and in the live region, with the countdown.
        teacher.focus().script("document.getElementById('pause-minutes').value = '2'")
        # The wall's news of the pause first, then the answer: the teacher is told what the button did.
        teacher.hold_answers("teacher/lessons/pause", "pause-all", "Go on")
        teacher.press("pause-all")
        wait_until(lambda: teacher.status() == "Paused 2 lessons.", what="the count paused", describe=teacher.status)
        wait_until(lambda: re.fullmatch(r"Goes on by itself in (2:00|1:[45]\d)\.", teacher.script(
            "return document.getElementById('pause-state').textContent")), what="the wall's countdown")
        # Said once, as the pause begins, with the time left then.
        said = re.compile(r"Your teacher has paused the class: it goes on by itself in (2:00|1:[45]\d)")
        for page in students.values():
            page.focus()
            wait_until(lambda: said.fullmatch(side_note(page)), what="the pause beside the screen", describe=page.dump)
            wait_until(lambda: sum(bool(said.fullmatch(text)) for text in page.spoken()) == 1, what="the pause said",
                       describe=lambda: "\n".join(page.spoken()))
        # A key typed meanwhile is not taken, now or later.
        anna = students["PC01"].focus()
        anna.type("x")
        assert room.teacher_route("/teacher/lessons/pause", {"paused": False}, "POST") == {"paused": 0}
        for page in students.values():
            page.focus().wait_spoken("Your teacher has let the class go on.")
            wait_until(lambda: side_note(page) == "", what="the note gone", describe=page.dump)
        teacher.focus()
        wait_until(lambda: teacher.script("return document.getElementById('pause-all').textContent") == "Pause all",
                   what="the wall's button back")
        assert anna.focus().row(10).startswith(NOTICE), anna.dump()
        anna.type("x")
        anna.wait_row(19, " PRESS S TO START THE LESSON")

        # The seat keeps its pace for the next lesson on it.
        pc02 = students["PC02"].focus()
        pc02.type("F10")
        pc02.wait_row(20, ENTER_PLEASE)
        pc02.type("\r")
        pc02.wait_row(17, MENU_PROMPT)
        pc02.type("1\r")
        pc02.wait_notice("The lesson has ended.")
        ended = pc02.lesson_id()
        pc02.click_notice_button()
        pc02.wait_row(10, NOTICE)
        wait_until(lambda: pc02.lesson_id() not in (None, ended), what="a new lesson on PC02")
        fresh = pc02.lesson_id()
        wait_until(lambda: {e["id"]: e["pace"] for e in room.teacher_route("/teacher/lessons")}.get(fresh) == 4,
                   what="the new lesson on PC02 at its seat's pace")


@case
def every_page_meets_the_wcag_rules_that_axe_core_checks(env):
    """The student's page and the teacher's, at each of their screens, against WCAG 2.0, 2.1 and 2.2 A and AA."""
    password = "chalk and board"
    with Classroom(env, password=password, step_ns=ITEM_1_LASTS_30_S) as room, room.browser() as browser:
        student = browser.open(room.student_page + "?seat=PC07")
        student.wait_row(10, NOTICE)
        student.accessible("the student's page at the caps-lock notice")
        student.type("X")
        student.wait_row(19, " PRESS S TO START THE LESSON")
        student.type("S")
        student.wait_shown("LOGIN NAME")
        student.accessible("the student's page at the login prompt")
        student.type("KAVLOM\r")
        student.wait_shown("CLASS SECTION")
        student.type("OPC\r")
        student.wait_shown("DIRECTIONS:")
        student.type("C")
        student.wait_row(3, "CHOOSE A SPEED, PLEASE.")
        student.type("1")
        on_question(student, 1)
        student.accessible("the student's page at the question screen")

        bare = room.teacher_page.split("#", 1)[0]
        teacher = TeacherPage(browser.new_tab(bare))
        teacher.wait_sign_in()
        assert_accessible(teacher.driver, "the teacher's sign-in page")
        teacher.sign_in(password)
        teacher.wait_tiles(lambda tiles: [t["who"] for t in tiles] == ["KAVLOM OPC"], "the student's tile")
        teacher.wait_report_status("Made at")
        # The report's frame is checked as a page of its own below.
        assert_accessible(teacher.driver, "the wall with a lesson", frames=False)
        teacher.press("pause-all")
        wait_until(lambda: teacher.script("return document.getElementById('pause-all').textContent") == "Go on",
                   what="the class paused")
        assert_accessible(teacher.driver, "the wall with the class paused", frames=False)
        student.focus().wait_spoken("Your teacher has paused the class")
        student.accessible("the student's page in the class's pause")
        teacher.press("pause-all")
        teacher.press("show-join")
        assert_accessible(teacher.driver, "the join screen", frames=False)
        teacher.press("join-close")
        teacher.take_over("KAVLOM OPC")
        assert_accessible(teacher.driver, "the take-over", frames=False)
        student.focus().wait_notice("Your teacher has the keyboard.")
        student.accessible("the student's page taken over")
        teacher.focus().type("F10")
        teacher.wait_takeover(ENTER_PLEASE)
        teacher.type("\r")
        teacher.wait_takeover(MENU_PROMPT)
        teacher.type("1\r")
        student.focus().wait_notice("The lesson has ended.")
        student.accessible("the student's page at the end")

        # The report's page as the teacher's route gives it: its frame runs no script, so on a tab of its own.
        teacher.focus().press("takeover-back")
        teacher.wait_report("KAVLOM")
        token = room.teacher_page.split("#token=", 1)[1]
        request = urllib.request.Request(f"http://127.0.0.1:{room.port}/teacher/report",
                                         headers={"Authorization": f"Bearer {token}"})
        report = os.path.join(env.folder, "report.html")
        with urllib.request.urlopen(request, timeout=10) as answer, open(report, "wb") as out:
            out.write(answer.read())
        browser.new_tab("file://" + report).accessible("the class report's page")

# The classroom's own set of three items, one answer outside ASCII.
THREE_ITEMS = ("# Three for the browser\n"
               "THEY LIVE IN ..... NOW. | MÜNCHEN | PARIS | 1\n"
               "SHE ..... A CAT. | HAVE | HAS | 2\n"
               "THE BOOKS ARE ..... . | HER | HERS | 2\n")
# A set pasted on the wall with one faulty line, and then mended.
WEEK_4 = "# Week 4\nA ..... B. | C | D | 1\nNO GAP HERE | C | D | 1\n"
WEEK_4_MENDED = "# Week 4\nA ..... B. | C | D | 1\nA GAP ..... HERE | C | D | 1\n"


def set_facts(teacher):
    return teacher.script(
        "return { choice: document.getElementById('set-choice').value,"
        " names: [...document.getElementById('set-choice').options].map(o => o.value),"
        " faults: [...document.querySelectorAll('#set-faults li')].map(li => li.textContent),"
        " status: document.getElementById('set-status').textContent,"
        " preview: document.getElementById('preview-text').textContent,"
        " tiles: [...document.querySelectorAll('#wall .tile .set')].map(s => s.textContent) }")


def wait_sets(teacher, probe, what):
    return wait_until(lambda: probe(set_facts(teacher)), what=what, describe=lambda: repr(set_facts(teacher)))


def paste_set(teacher, name, text):
    teacher.focus()
    teacher.script("document.getElementById('set-add').open = true")
    for field, value in (("set-name", name), ("set-text", text)):
        element = teacher.driver.find_element("id", field)
        element.clear()
        element.send_keys(value)
    teacher.driver.find_element("id", "set-add-button").click()


def hit(page, lane, completed):
    page.type(lane + "X")
    page.wait_row(16, "         GOOD ANSWER. SCORE 2 POINTS.", timeout=15)
    page.type("\r")
    page.wait_row(4, completed, timeout=15)
    page.wait_row(20, "?")
    page.type("\r")


@case
def the_wall_chooses_adds_and_previews_sets_and_a_lesson_plays_its_set(env):
    items = os.path.join(env.folder, "three.items")
    with open(items, "w", encoding="utf-8") as out:
        out.write(THREE_ITEMS)
    with Classroom(env, arguments=("--items", items)) as room, room.browser() as browser:
        teacher = TeacherPage(browser.open(room.teacher_page))
        wait_sets(teacher, lambda f: f["choice"] == "three.items" and f["names"] == ["", "three.items"],
                  "the classroom's own set chosen for the next lessons")

        # A pasted set with a faulty line is refused whole, its fault named by line; mended, it is added.
        paste_set(teacher, "week4", WEEK_4)
        wait_sets(teacher, lambda f: f["faults"] == ['line 3: the sentence has no gap "....."'], "the fault by line")
        assert set_facts(teacher)["names"] == ["", "three.items"], "nothing added"
        paste_set(teacher, "week4", WEEK_4_MENDED)
        wait_sets(teacher, lambda f: f["names"] == ["", "three.items", "week4.items"] and not f["faults"],
                  "the mended set added")
        assert os.path.exists(os.path.join(room.state, "items", "week4.items"))

        # The preview draws item 1 of the classroom's set as the student will see it.
        teacher.script("document.getElementById('set-preview').open = true;"
                       "document.getElementById('preview-set').value = 'three.items';"
                       "document.getElementById('preview-item').value = '1';"
                       "document.getElementById('preview-show').click()")
        # Until the preview is drawn its text has no fourth line.
        wait_sets(teacher, lambda f: f["preview"].split("\n")[3:4] and f["preview"].split("\n")[3].startswith("THEY LIVE IN ..... NOW."),
                  "the preview")
        preview = set_facts(teacher)["preview"].split("\n")
        assert preview[1] == "*" * 40 and preview[13].startswith(" MÜNCHEN") and preview[17].startswith(" PARIS"), preview
        assert preview[19].startswith("Q=UP   S=DOWN"), preview
        blue = teacher.script("const c = document.getElementById('preview-screen');"
                              "return [...c.getContext('2d').getImageData(c.width - 2, c.height - 2, 1, 1).data]"
                              ".slice(0, 3)")
        assert tuple(blue) == BLUE, blue

        # A student's lesson plays the set: two right, one missed and right in the review.
        student = browser.new_tab(room.student_page)
        register(student)
        on_question(student, 1)
        assert student.row(4).startswith("THEY LIVE IN ..... NOW."), student.dump()
        teacher.focus().wait_tiles(lambda tiles: tiles and tiles[0]["who"] == "KAVLOM OPC", "the student's tile")
        wait_sets(teacher, lambda f: f["tiles"] == ["Set: Three for the browser"], "the tile's set")
        student.focus()
        hit(student, "Q", "THEY LIVE IN MÜNCHEN  NOW.")
        on_question(student, 2)
        student.type("QX")
        student.wait_row(4, "SHE HAS  A CAT.", timeout=15)
        student.type("\r")
        on_question(student, 3)
        hit(student, "S", "THE BOOKS ARE HERS  .")
        on_question(student, 2)
        student.type("SX")
        student.wait_row(20, ENTER_PLEASE, timeout=30)
        assert student.row(9).startswith("STOPPED AT QUESTION  4 "), student.dump()
        student.type("\r")
        student.wait_row(17, MENU_PROMPT)
        result = room.score_file("CKAVLOM.GN1")
        found = re.match(rb"M:\\USER_PRG\\SCORES\\CKAVLOM\.GN1 {12}(\d\d-\d\d-\d{4}) {4}(\d\d:\d\d:\d\d) {6}"
                         rb"KAVLOMOPC {5}OVERALL SCORES FOR KAVLOM:  3\r\n", result)
        assert found, result
        assert result == found.group(0) + (b"STOPPED AT # 4 \r\nSCORE=" + b" " * 9 + b"3 \r\n"
                                           b" 1. -\r\n 2. WRONG\r\n 3. -\r\n" + b"\r\n" * 97), result
        index = room.score_file("ITEMSETS.IDX").decode()
        fields = index.split("\t")
        assert fields[:4] == ["CKAVLOM.GN1", found.group(1).decode(), found.group(2).decode(), "3"] and \
            fields[5] == "Three for the browser\n", index

        # The wall's choice goes to the next run; "Run again" takes it, the running lesson kept its own.
        teacher.focus().script("const choice = document.getElementById('set-choice');"
                               "choice.value = 'week4.items'; choice.dispatchEvent(new Event('change'))")
        wait_sets(teacher, lambda f: f["status"] == "The next lessons play Week 4.", "week 4 chosen")
        assert set_facts(teacher)["tiles"] == ["Set: Three for the browser"], "a running lesson keeps its set"
        teacher.click("KAVLOM OPC", "button.again")
        student.focus()
        register(student)
        on_question(student, 1)
        assert student.row(4).startswith("A ..... B."), student.dump()
        teacher.focus()
        wait_sets(teacher, lambda f: f["tiles"] == ["Set: Week 4"], "the tile's new set")
        teacher.wait_report("Three for the browser")


if __name__ == "__main__":
    sys.exit(run_case_script(CASES, ("serve", "zbarimg"), run_in_environment))
