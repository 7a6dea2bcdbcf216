"""The classroom server in headless Chromium; one CTest test per case.

    /usr/bin/python3 browser_cases.py --list
    /usr/bin/python3 browser_cases.py --serve build/velmora-serve --velmora build/velmora \\
        --tmux /usr/bin/tmux --case a_lesson_in_the_browser_writes_the_terminals_file

Exit status 0 passed, 1 failed.
"""

import datetime
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True  # keep the source tree clean
from browser import BLUE, BROWN, DEFAULT_TIMEOUT, WHITE, Classroom, free_port, run_in_environment, wait_until  # noqa: E402
from case_script import run_case_script  # noqa: E402

NOTICE = "CAPS LOCK ON, THEN PRESS ANY KEY."
ENTER_PLEASE = "PRESS <ENTER> PLEASE."
MENU_PROMPT = "YOUR CHOICE: ?"
# Item 1, "THIS IS ..... HOME.", is answered by the bottom lane.
RIGHT_LANE_OF_ITEM_1 = "S"
FIRE = "X"
# The keys of the lesson the browser and the terminal both play: registration at
# the slow speed, a hit on item 1, F10 while it waits for Enter, Enter on the stop screen.
RESULT_FILE = "CKAVLOM.GN1"
DATE_AND_TIME = re.compile(rb"(\d\d-\d\d-\d{4})( +)(\d\d:\d\d:\d\d)")

# What the live region says of item 1 hit at the slow speed, from its start to the next item's.
ITEM_1_SPOKEN = ["Question 1: THIS IS ..... HOME. Top, Q: THERE. Bottom, S: THEIR.",
                 "GOOD ANSWER. SCORE 2 POINTS.", "PRESS ENTER/RETURN", "THIS IS THEIR HOME.", "Your score is now 2.",
                 "PRESS ENTER/RETURN"]

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def to_the_login_name(page, tapped=False):
    """From the first screen to the login name's field, by the keyboard or (a phone) by the page's own keys."""
    press, any_key = (page.tap, "Enter") if tapped else (page.type, "X")
    page.wait_row(10, NOTICE)
    press(any_key)
    page.wait_row(19, " PRESS S TO START THE LESSON")
    press("S")
    page.wait_shown("LOGIN NAME")


def register(page, name="KAVLOM", section="OPC"):
    to_the_login_name(page)
    page.type(name + "\r")
    page.wait_shown("CLASS SECTION")
    page.type(section + "\r")
    page.wait_shown("DIRECTIONS:")
    page.type("C")
    page.wait_row(3, "CHOOSE A SPEED, PLEASE.")
    page.type("1")


def on_question(page, item):
    page.wait_row(20, "Q=UP", timeout=15)
    wait_until(lambda: f"#{item}" in page.row(1) or f"# {item}" in page.row(1), what=f"item {item}",
               describe=page.dump)


def tap_on_to_the_speeds(page, section):
    """From a login name typed to the choice of speed, the class section typed on the device's keyboard."""
    page.tap("Enter")
    page.wait_shown("CLASS SECTION")
    page.type_on_device(section)
    page.tap("Enter")
    page.wait_shown("DIRECTIONS:")
    page.tap("C")
    page.wait_row(3, "CHOOSE A SPEED, PLEASE.")


def to_the_menu(page):
    page.type("F10")
    page.wait_row(20, ENTER_PLEASE)
    page.type("\r")
    page.wait_row(17, MENU_PROMPT)


def masked(result):
    """The result file with its date and time, which the two programs take from the clock, held apart."""
    found = DATE_AND_TIME.search(result)
    assert found, result[:200]
    return DATE_AND_TIME.sub(rb"DATE\2TIME", result, count=1), found.group(1), found.group(3)


def terminal_result_file(env):
    """The same keys in the terminal program, in tmux."""
    import cases as terminal  # the terminal's end-to-end harness, tests/e2e
    from harness import Environment as TerminalEnvironment

    tenv = TerminalEnvironment(env.velmora_binary, env.tmux, step_ns=2000)
    try:
        with tenv.lesson() as lesson:
            terminal.register(lesson, terminal.SLOW)
            lesson.wait_row(20, "Q=UP", timeout=15)
            lesson.type(RIGHT_LANE_OF_ITEM_1 + FIRE)
            lesson.wait_row(19, "PRESS ENTER/RETURN", timeout=15)
            lesson.press("F10")
            lesson.wait_row(20, ENTER_PLEASE)
            lesson.type("\r")
            lesson.wait_shown(MENU_PROMPT)
            lesson.type("1\r")
            assert lesson.wait_status() == "exit 0"
            with open(os.path.join(lesson.drive, "USER_PRG", "SCORES", RESULT_FILE), "rb") as data:
                return data.read()
    finally:
        tenv.close()


@case
def a_lesson_in_the_browser_writes_the_terminals_file(env):
    with Classroom(env) as room, room.browser() as browser:
        page = browser.open(room.student_page)
        page.wait_row(10, NOTICE)
        # The PC's blue screen, white text, scaled by a whole factor at 4:3.
        width, height = page.canvas_size()
        assert width % 320 == 0 and height == width * 3 // 4, (width, height)
        assert page.pixel(0, 0) == BLUE and page.pixel(319, 199) == BLUE
        notice_ink = [page.pixel(x, y) for x in range(0, 8 * 33) for y in range(72, 80)]
        assert WHITE in notice_ink and BLUE in notice_ink
        assert page.row(10) == NOTICE.ljust(40) and page.row(9).strip() == ""

        register(page)
        on_question(page, 1)
        page.type(RIGHT_LANE_OF_ITEM_1 + FIRE)
        wait_until(lambda: page.pixel(0, 0) == BROWN, what="the brown screen of a hit", describe=page.dump)
        page.wait_row(19, "PRESS ENTER/RETURN", timeout=15)
        page.type("F10")
        page.wait_row(20, ENTER_PLEASE)
        assert page.row(9).startswith("STOPPED AT QUESTION  1 "), page.dump()
        assert page.row(11).startswith("KAVLOM     SCORE:  2 "), page.dump()
        page.type("\r")
        page.wait_row(17, MENU_PROMPT)
        served = room.score_file(RESULT_FILE)
        assert served, room.log()
        # Menu "1" ends the run; the page offers a new one.
        page.type("1\r")
        page.wait_notice("The lesson has ended.")
        page.click_notice_button()
        page.wait_row(10, NOTICE)

    typed = terminal_result_file(env)
    served_bytes, served_date, served_time = masked(served)
    typed_bytes, _, _ = masked(typed)
    assert served_bytes == typed_bytes, f"browser:\n{served!r}\nterminal:\n{typed!r}"
    today = datetime.date.today().strftime("%m-%d-%Y").encode()
    assert served_date == today, served_date


# Notes the protocol the server chose for each socket the page opens.
SOCKET_PROTOCOLS = """
window.socketProtocols = [];
window.WebSocket = class extends WebSocket {
  constructor(url, protocols) {
    super(url, protocols);
    this.addEventListener("open", () => window.socketProtocols.push(this.protocol));
  }
};
"""


@case
def a_reload_comes_back_to_the_same_lesson(env):
    with Classroom(env) as room, room.browser() as browser:
        page = browser.open(room.student_page)
        to_the_login_name(page)
        page.type("KAVLOM\r")
        page.wait_shown("CLASS SECTION")
        page.type("OPC\r")
        page.wait_shown("DIRECTIONS:")
        lesson = page.lesson_id()
        assert lesson and re.fullmatch(r"[0-9a-f]{32}", lesson), lesson
        browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SOCKET_PROTOCOLS})
        browser.driver.refresh()
        page.wait_shown("DIRECTIONS:")
        assert page.lesson_id() == lesson
        # It named its lesson as its socket connected, and had it at once.
        assert browser.driver.execute_script("return window.socketProtocols") == ["velmora-named"]
        page.type("C")
        page.wait_shown("CHOOSE A SPEED")
        assert lesson not in room.log(), "a lesson id is never written to the log"


@case
def a_reload_before_registration_starts_afresh_and_frees_the_place(env):
    with Classroom(env, max_lessons=1) as room, room.browser() as browser:
        page = browser.open(room.student_page)
        page.wait_row(10, NOTICE)
        first = page.lesson_id()
        page.type("X")
        page.wait_row(19, " PRESS S TO START THE LESSON")
        page.type("S")
        page.wait_shown("LOGIN NAME")
        page.type("KAV")
        page.wait_shown("? KAV")
        # Nobody's work is in a lesson before a student registered, whatever keys it had: it ends with its page,
        # and the reload gets the one place.
        browser.driver.refresh()
        page.wait_row(10, NOTICE)
        wait_until(lambda: page.lesson_id() not in (None, first), what="a new lesson", describe=page.dump)
        assert page.notice() == "", page.notice()
        page.type("X")
        page.wait_row(19, " PRESS S TO START THE LESSON")
        assert not os.listdir(os.path.join(room.drive, "USER_PRG", "SCORES"))


@case
def a_closed_page_writes_its_file_after_the_grace_period(env):
    with Classroom(env, grace_ms=1500) as room:
        with room.browser() as browser:
            page = browser.open(room.student_page)
            register(page)
            on_question(page, 1)
            browser.driver.get("about:blank")
            closed = time.monotonic()
        result = wait_until(lambda: room.score_file(RESULT_FILE), timeout=10, what="the result file",
                            describe=room.log)
        assert time.monotonic() - closed >= 1.0, "written before the grace period was over"
        assert b"\r\nSTOPPED AT # 1 \r\nSCORE=         0 \r\n" in result, result[:200]
        # The server says so once the file is in place, not before.
        wait_until(lambda: "was cut off; its result was written to " in room.log(), timeout=5, what="the log's line",
                   describe=room.log)
        assert room.stop() == 0


@case
def a_full_classroom_says_so_and_a_place_comes_free(env):
    with Classroom(env, max_lessons=1) as room, room.browser() as browser:
        first = browser.open(room.student_page)
        first.wait_row(10, NOTICE)
        second = browser.new_tab(room.student_page)
        second.wait_notice("The classroom is full")
        first.focus()
        to_the_menu(first)
        first.type("1\r")
        first.wait_notice("The lesson has ended.")
        second.focus()
        second.click_notice_button()
        second.wait_row(10, NOTICE)


@case
def a_kept_token_stays_out_of_the_servers_output(env):
    token_file = os.path.join(env.folder, "teacher-token")
    with Classroom(env, arguments=("--token-file", token_file)) as room:
        with open(token_file) as kept:
            token = kept.read().strip()
        assert token not in room.log(), room.log()
        assert room.teacher_page.endswith(f"#token=(the token kept in {token_file})"), room.teacher_page
        request = urllib.request.Request(f"http://127.0.0.1:{room.port}/teacher/lessons",
                                         headers={"Authorization": f"Bearer {token}"})
        with urllib.request.urlopen(request, timeout=DEFAULT_TIMEOUT) as answer:
            assert answer.status == 200


@case
def the_servers_stop_writes_every_registered_lesson(env):
    with Classroom(env) as room, room.browser() as browser:
        first = browser.open(room.student_page)
        register(first, "ANNA", "OPA")
        second = browser.new_tab(room.student_page)
        register(second, "BERT", "OPB")
        on_question(second, 1)
        third = browser.new_tab(room.student_page)
        third.wait_row(10, NOTICE)
        # A hang-up (the terminal it was started from closed) stops it as SIGTERM does, which the crash case sends.
        assert room.stop(signal.SIGHUP) == 0, room.log()
        for name in ("AANNA.GN1", "BBERT.GN1"):
            assert room.score_file(name), (name, room.log())
        written = [line for line in room.log().splitlines() if "its result was written to" in line]
        assert len(written) == 2, room.log()
        second.focus()
        second.wait_notice("The server has stopped this lesson")


# The right lane of items 1 to 4, and what three students answer on them (True: the right lane).
RIGHT_LANES = {1: "S", 2: "Q", 3: "Q", 4: "S"}
ANSWERS = {("ANNA", "OPA"): (True, False, True, False),
           ("BERT", "OPB"): (False, True, True, True),
           ("CARL", "OPC"): (True, True, False, True)}
SURVIVORS = ["AANNA.GN1", "BBERT.GN1", "CCARL.GN1"]
# Six pages answer in turn from one browser: an item lasts 9 s at the slow speed, so that a loaded
# machine's browser still answers it before its answers have scrolled off.
SURVIVING_STEP_NS = 8000


class Step:
    """What a student does once `probe` holds: types `typed`. `held`: the item whose end this step
    holds the student at. `timed`: it answers a clock that the step before started."""

    def __init__(self, probe, typed, held=None, timed=False):
        self.probe, self.typed, self.held, self.timed = probe, typed, held, timed


class Student:
    """A page played a step at a time beside others: each step() looks at the screen once and
    types what the student types there. Items 1 to 4 answered as planned, then F10 on item 5.
    The student can be held at the end of an item, where the lesson waits for Enter.

    An item's answers scroll on their clock from the key that starts the item (the speed, the
    Enter of the item before): the answer to it is typed in the same tab as that key, as soon as
    the question shows, never after a round of the other tabs."""

    def __init__(self, page, name, section):
        self.page = page
        shows, row = page.shows, page.row
        self.steps = [Step(lambda: row(10).startswith(NOTICE), "X"),
                      Step(lambda: row(19).startswith(" PRESS S TO START"), "S"),
                      Step(lambda: shows("LOGIN NAME"), name + "\r"),
                      Step(lambda: shows("CLASS SECTION"), section + "\r"),
                      Step(lambda: shows("DIRECTIONS:"), "C"),
                      Step(lambda: row(3).startswith("CHOOSE A SPEED"), "1")]
        for item, right in enumerate(ANSWERS[(name, section)], 1):
            lane = RIGHT_LANES[item] if right else {"Q": "S", "S": "Q"}[RIGHT_LANES[item]]
            self.steps.append(Step(self.on_question(item), lane + FIRE, timed=True))
            if right:  # a hit waits for any key before the item's end
                self.steps.append(Step(lambda: row(19).startswith("PRESS ENTER/RETURN")
                                       and not row(20).startswith("? "), "\r"))
            self.steps.append(Step(lambda: row(20).startswith("? "), "\r", held=item))
        self.steps += [Step(self.on_question(5), "F10", timed=True),
                       Step(lambda: row(20).startswith(ENTER_PLEASE), "\r"),
                       Step(lambda: row(17).startswith(MENU_PROMPT), "1\r"),
                       Step(lambda: "The lesson has ended." in page.notice(), None)]

    def on_question(self, item):
        return lambda: self.page.row(20).startswith("Q=UP") and f"# {item} " in self.page.row(1)

    def step(self, held_after):
        """True once the student is held at the end of item held_after (None: at the lesson's end)."""
        self.page.focus()
        if not self.steps:
            return True
        first = self.steps[0]
        if not first.probe():
            return False
        if first.held is not None and first.held == held_after:
            return True
        self.take()
        while self.steps and self.steps[0].timed:
            wait_until(self.steps[0].probe, what="the question that key started", describe=self.page.dump)
            self.take()
        return False

    def take(self):
        typed = self.steps.pop(0).typed
        if typed:
            self.page.type(typed)


def play(students, held_after=None, timeout=90):
    """Steps the students in turn until each is held at the end of an item (or at its lesson's end)."""
    wait_until(lambda: all([student.step(held_after) for student in students]), timeout,
               f"every student at the end of item {held_after}",
               lambda: "\n".join(s.page.focus().dump() for s in students))


def lessons_listed(room):
    """The lessons as the teacher's list gives them: who, at which seat, where, with what score, at what pace."""
    return sorted((lesson["loginName"], lesson["classSection"], lesson["seat"], lesson["itemNumber"], lesson["score"],
                   lesson["stage"], tuple(lesson["rows"]), lesson["pace"]) for lesson in room.teacher_route("/teacher/lessons"))


# Twice as long for the answers of each item (4.6 s at the slow speed): the time a loaded machine
# takes to see a question in one tab and answer it is a small part of it. The pace changes no result file.
CRASH_CASE_PACE = 2


def paced(room, lessons):
    """Once the room's pages have their lessons, each at the crash case's pace from its first item on."""
    wait_until(lambda: len(room.teacher_route("/teacher/lessons")) == lessons, what=f"{lessons} lessons listed")
    for lesson in room.teacher_route("/teacher/lessons"):
        room.teacher_route(f"/teacher/lessons/{lesson['id']}/pace", {"times": CRASH_CASE_PACE}, "POST")


def back_within_five_seconds(students, screens):
    """Each page has its lesson again, showing the screen it showed, within 5 s of the server's start."""
    started = time.monotonic()
    for student, screen in zip(students, screens):
        page = student.page.focus()
        wait_until(lambda: page.notice() == "" and page.rows() == screen, max(0.1, started + 5 - time.monotonic()),
                   "the page to have its lesson again", page.dump)


@case
def lessons_survive_a_crash_and_a_restart_of_the_server(env):
    state = env.state_folder()
    drive = env.drive()
    scores = os.path.join(drive, "USER_PRG", "SCORES")
    with Classroom(env, step_ns=SURVIVING_STEP_NS) as reference, \
            Classroom(env, drive=drive, state=state, step_ns=SURVIVING_STEP_NS) as first, first.browser() as browser:
        port = first.port
        # Each page's hello names its seat beside its lesson, after every restart too.
        students = [Student(browser.new_tab(room.student_page + f"?seat=PC0{seat}"), name, section)
                    for room in (first, reference) for seat, (name, section) in enumerate(ANSWERS, 1)]
        served = students[:3]
        for room in (first, reference):
            paced(room, len(ANSWERS))
        play(students, held_after=2)
        ids = [student.page.focus().lesson_id() for student in served]
        screens = [student.page.focus().rows() for student in served]
        listed = lessons_listed(first)
        assert [lesson[2] for lesson in listed] == ["PC01", "PC02", "PC03"], listed

        # Killed, as by a crash or the OOM killer: nothing is written then, and nothing is lost.
        first.process.kill()
        first.process.wait(DEFAULT_TIMEOUT)
        for student in served:
            student.page.focus().wait_notice("The connection was lost")
        with Classroom(env, drive=drive, state=state, port=port, step_ns=SURVIVING_STEP_NS) as second:
            back_within_five_seconds(served, screens)
            assert "resumed 3 lessons from " in second.log(), second.log()
            assert lessons_listed(second) == listed, (lessons_listed(second), listed)
            assert os.listdir(scores) == [], "nothing was written"
            play(students, held_after=3)
            screens = [student.page.focus().rows() for student in served]

            # Stopped, as by systemctl restart: each lesson writes its file as it stands, and goes on afterwards.
            assert second.stop(signal.SIGTERM) == 0, second.log()
            for student in served:
                student.page.focus().wait_notice("The server has stopped this lesson for now")
            assert sorted(os.listdir(scores)) == SURVIVORS, os.listdir(scores)
            logs = first.log() + second.log()
        with Classroom(env, drive=drive, state=state, port=port, step_ns=SURVIVING_STEP_NS) as third:
            back_within_five_seconds(served, screens)
            play(students)
            for name in SURVIVORS:
                resumed, straight = third.score_file(name), reference.score_file(name)
                assert b"\r\nSTOPPED AT # 5 \r\n" in resumed, resumed
                assert masked(resumed)[0] == masked(straight)[0], f"resumed:\n{resumed!r}\nstraight:\n{straight!r}"
            left = [name for name in os.listdir(os.path.join(state, "journals")) if name.endswith(".journal")]
            assert left == [], "a finished lesson's journal goes"
            logs += third.log()
        assert not [lesson for lesson in ids if lesson in logs], "a lesson id is never written to the log"


# An item's answers take 4.5 s to scroll at the slow speed: time enough to see them move before the kill.
AWAY_STEP_NS = 4000
LOST = "The connection was lost"


def killed(room, page):
    """The server killed, as by a crash: the page keeps its last screen and says it tries again."""
    room.process.kill()
    room.process.wait(DEFAULT_TIMEOUT)
    page.wait_notice(LOST)


def back_as_it_was(page, screen):
    """The page has its lesson again, on the screen it showed last."""
    wait_until(lambda: page.notice() == "" and page.rows() == screen, what="the page to have its lesson again, as it was",
               describe=lambda: page.dump() + "\nbefore the kill:\n" + "\n".join(screen))


# The page's sockets, each with its news that it has its lesson held back while the test says so: the
# moment between a socket open again and the page's knowing that it has its lesson, made to last.
# Every message the page sends is noted, in order.
WATCHED_SOCKETS = """
const Real = window.WebSocket;
window.heldNews = [];
window.holdingNews = false;
window.sentMessages = [];
window.WebSocket = class extends Real {
  send(data) {
    window.sentMessages.push(data);
    super.send(data);
  }
  set onmessage(handler) {
    super.onmessage = handler && ((event) => {
      if (window.holdingNews && typeof event.data === 'string' && event.data.startsWith('{"lesson"'))
        window.heldNews.push(() => handler(event));
      else handler(event);
    });
  }
  get onmessage() { return super.onmessage; }
};
window.releaseNews = () => {
  window.holdingNews = false;
  window.heldNews.splice(0).forEach((deliver) => deliver());
};
"""


# Every screen the page shows from now on, as its text copy has it.
RECORD_SCREENS = """
window.shownScreens = [];
const text = document.getElementById('screen-text');
new MutationObserver(() => shownScreens.push(text.textContent))
  .observe(text, {childList: true, characterData: true, subtree: true});
"""


def within_a_lane_step(last, resumed):
    """The resumed screen is the last one, but for the answers, which may stand a column on."""
    for number, (was, now) in enumerate(zip(last, resumed), 1):
        if was == now:
            continue
        if number not in (14, 18) or now != " " + was[:-1] or was[-1] != " ":
            return False
    return True


# Keys that with the gun unaimed only move the answers on: more of them than a lesson keeps typed ahead.
TYPE_AHEAD = 15
BEYOND_TYPE_AHEAD = "0123456789ABCDEFGHIJ"


def answers_at(page, column):
    return len(page.row(14)) - len(page.row(14).lstrip()) + 1 >= column and page.row(14).strip() != ""


@case
def keys_typed_while_the_server_is_away_go_to_its_lesson_in_order_and_to_no_other(env):
    state = env.state_folder()
    drive = env.drive()
    with Classroom(env, drive=drive, state=state, step_ns=AWAY_STEP_NS) as first, first.browser() as browser:
        port = first.port
        browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCHED_SOCKETS})
        page = browser.open(first.student_page)
        register(page)
        on_question(page, 1)
        # Killed on a missed shot's status, PRESS ENTER/RETURN drawn: it comes back on that screen.
        page.type("Q" + FIRE)
        wait_until(lambda: page.row(19).startswith("PRESS ENTER/RETURN") and "KAVLOM" in page.row(10),
                   what="the missed shot's status", describe=page.dump)
        screen = page.rows()
        killed(first, page)
        assert page.rows() == screen, page.dump()
        with Classroom(env, drive=drive, state=state, port=port, step_ns=AWAY_STEP_NS) as second:
            back_as_it_was(page, screen)
            page.type("\r")
            on_question(page, 2)
            # Killed while item 2's answers scroll; the aim and the shot typed meanwhile wait on the page.
            wait_until(lambda: answers_at(page, 4), what="the answers to scroll", describe=page.dump)
            killed(second, page)
            screen = page.rows()
            page.type("S", "Q", FIRE)
            assert page.rows() == screen, "nothing of the keys is shown before the lesson has them"
        with Classroom(env, drive=drive, state=state, port=port, step_ns=AWAY_STEP_NS) as third:
            # Down, then up, then fire, in that order: item 2's answer is the top lane.
            page.wait_row(16, "         GOOD ANSWER. SCORE 2 POINTS.", timeout=15)
            page.type("\r")
            wait_until(lambda: page.row(19).startswith("PRESS ENTER/RETURN") and "KAVLOM" in page.row(10),
                       what="item 2's status", describe=page.dump)
            assert page.row(10).split() == ["KAVLOM", "0"], page.dump()
            page.type("\r")
            on_question(page, 3)
            killed(third, page)
            page.type("S")
            page.driver.execute_script("window.holdingNews = true")
        with Classroom(env, drive=drive, state=state, port=port, step_ns=AWAY_STEP_NS) as fourth:
            # Its socket is open again, and the page not yet told that it has its lesson: a key typed
            # now goes behind the one typed while it was away. Item 3's answer is the top lane.
            wait_until(lambda: page.driver.execute_script("return window.heldNews.length") == 1,
                       what="the socket open again", describe=page.dump)
            page.type("Q")
            page.driver.execute_script("window.releaseNews()")
            page.type(FIRE)
            page.wait_row(16, "         GOOD ANSWER. SCORE 2 POINTS.", timeout=15)
            page.type("\r")
            wait_until(lambda: page.row(19).startswith("PRESS ENTER/RETURN") and "KAVLOM" in page.row(10),
                       what="item 3's status", describe=page.dump)
            page.type("\r")
            on_question(page, 4)
            # Killed while item 4's answers scroll: the first screen the page has when it is back is the
            # last it had, the answers a column on at most.
            wait_until(lambda: answers_at(page, 4), what="the answers to scroll", describe=page.dump)
            killed(fourth, page)
            screen = page.rows()
            page.driver.execute_script(RECORD_SCREENS)
            # More keys than the lesson keeps typed ahead: the first of them wait, the rest are lost.
            sent_before = page.driver.execute_script("return sentMessages.length")
            page.type(BEYOND_TYPE_AHEAD)
        with Classroom(env, drive=drive, state=state, port=port, step_ns=AWAY_STEP_NS) as fifth:
            wait_until(lambda: page.notice() == "" and page.driver.execute_script("return shownScreens.length") > 0,
                       what="the page to have its lesson again", describe=page.dump)
            shown = page.driver.execute_script("return shownScreens")
            resumed = [row.ljust(40) for row in shown[0].split("\n")]
            assert within_a_lane_step(screen, resumed), "\n".join(screen) + "\nresumed:\n" + "\n".join(resumed)
            # The kept keys went together as the page heard it had its lesson, before its first screen.
            sent = page.driver.execute_script("return sentMessages")[sent_before:]
            assert sent == list(BEYOND_TYPE_AHEAD[:TYPE_AHEAD]), sent
            killed(fifth, page)
            page.type(FIRE, "S")
        # A server that has not kept the lesson: a new lesson is no place for the keys of the old one.
        with Classroom(env, drive=drive, port=port, step_ns=AWAY_STEP_NS):
            page.wait_notice("This lesson is no longer running.", timeout=15)
            page.click_notice_button()
            page.wait_row(10, NOTICE)
            page.type("x")
            page.wait_row(19, " PRESS S TO START THE LESSON")
            page.type("S")
            page.wait_shown("LOGIN NAME")
            assert page.row(13).rstrip() == "?", "nothing typed into the new lesson's login name\n" + page.dump()


LAYOUT = """
const canvas = document.getElementById('screen');
const box = (element) => { const r = element.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
const notice = document.getElementById('notice');
return {
  viewport: [innerWidth, innerHeight], ratio: devicePixelRatio,
  scrolled: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
  screen: box(canvas), picture: [canvas.width, canvas.height], rendering: getComputedStyle(canvas).imageRendering,
  text: box(document.getElementById('screen-text')),
  keys: getComputedStyle(document.getElementById('controls')).display !== 'none',
  controls: box(document.getElementById('controls')),
  buttons: [...document.querySelectorAll('#controls button')].map(b => [b.tagName, b.dataset.key, ...box(b)]),
  notice: notice.hidden ? null : box(notice),
};
"""


def layout_faults(facts, touch):
    """What is wrong with how the page lays its screen out in the window; empty when nothing."""
    faults = []
    width, height = facts["viewport"]
    left, top, shown_width, shown_height = facts["screen"]
    if facts["scrolled"][0] > width or facts["scrolled"][1] > height:
        faults.append("the page scrolls")
    if left < 0 or top < 0 or left + shown_width > width + 0.5 or top + shown_height > height + 0.5:
        faults.append("the screen is not all in the window")
    # The room the screen may take: the window, less the keys below or beside it.
    room_width, room_height = width, height
    if touch:
        if width > height:
            room_width -= facts["controls"][2]
        else:
            room_height -= facts["controls"][3]
    if max(shown_width / room_width, shown_height / room_height) < 0.85:
        faults.append("the screen fills too little of the window")
    if abs(shown_width * 3 - shown_height * 4) > 4:
        faults.append("the screen is not 4:3")
    # One pixel of the picture for each device pixel: the browser scales nothing, so nothing blurs.
    picture_width, picture_height = facts["picture"]
    if abs(picture_width - shown_width * facts["ratio"]) > 1 or abs(picture_height - shown_height * facts["ratio"]) > 1:
        faults.append("the browser scales the picture")
    if facts["rendering"] != "pixelated":
        faults.append("the picture may be smoothed")
    if facts["text"][2] > 1 or facts["text"][3] > 1:
        faults.append("the screen's text copy is in sight")
    if facts["keys"] != touch:
        faults.append("the on-screen keys are shown" if facts["keys"] else "the on-screen keys are missing")
    for tag, key, b_left, b_top, b_width, b_height in facts["buttons"] if touch else []:
        if tag != "BUTTON" or b_width < 48 or b_height < 48:
            faults.append(f"the key {key} is smaller than a finger")
        if b_left < 0 or b_top < 0 or b_left + b_width > width + 0.5 or b_top + b_height > height + 0.5:
            faults.append(f"the key {key} is out of the window")
        beside = b_left >= left + shown_width or b_top >= top + shown_height
        if not beside:
            faults.append(f"the key {key} covers the screen")
    if facts["notice"]:
        n_left, n_top, n_width, n_height = facts["notice"]
        if n_top < top or n_top + n_height > top + shown_height or n_left < left or n_left + n_width > left + shown_width:
            faults.append("the notice is not over the screen")
    return faults


def fits(page, width, height, touch, ratio):
    """Gives the window that size and waits until the screen fills it as it should."""
    page.viewport(width, height, touch, ratio)
    facts = {}

    def laid_out():
        facts.update(page.driver.execute_script(LAYOUT))
        return facts["viewport"] == [width, height] and not layout_faults(facts, touch)
    wait_until(laid_out, what=f"the screen laid out in {width} x {height}",
               describe=lambda: f"{layout_faults(facts, touch)}\n{facts}")


def at_pace(room, times):
    """The room's one lesson at that pace from its next wait on: the answers of the item it starts
    scroll `times` as long, for a case that does more than answer while they scroll."""
    (lesson,) = room.teacher_route("/teacher/lessons")
    assert room.teacher_route(f"/teacher/lessons/{lesson['id']}/pace", {"times": times}, "POST") == {"times": times}


def tap_through_the_item_end(page):
    """The end of an item: Enter at its line input."""
    wait_until(lambda: page.row(19).startswith("PRESS ENTER/RETURN") and page.row(20).startswith("?"), timeout=15,
               what="the item's Enter", describe=page.dump)
    page.tap("Enter")


@case
def a_phone_plays_by_taps_alone_and_every_window_fits_the_screen(env):
    with Classroom(env) as room, room.browser(phone=(390, 844)) as browser:
        page = browser.open(room.student_page)
        page.wait_row(10, NOTICE)
        page.spoken()
        fits(page, 390, 844, touch=True, ratio=3)
        screen = page.driver.find_element("id", "screen")
        assert (screen.get_attribute("role"), screen.get_attribute("aria-label")) == ("img", "The lesson's screen")
        page.wait_spoken(NOTICE)

        # Registration: the device's keyboard in the page's field, in capitals whatever it types.
        to_the_login_name(page, tapped=True)
        page.type_on_device("kavlox")
        page.wait_shown("? KAVLOX")
        page.type_on_device("\ue003M")  # Backspace, as the device's keyboard sends it
        page.wait_shown("? KAVLOM")
        tap_on_to_the_speeds(page, "OPC")
        # Item 1 is listened to before it is answered: its answers scroll four times as long.
        at_pace(room, 4)
        page.tap("1")

        # A hit on item 1, told to a screen reader once, with both answers and their keys.
        on_question(page, 1)
        page.wait_spoken(ITEM_1_SPOKEN[0])
        assert page.driver.find_element("css selector", '#pad button[data-key="Enter"]').text == "Fire"
        page.tap("S")
        page.tap("Enter")
        page.wait_row(16, "         GOOD ANSWER. SCORE 2 POINTS.", timeout=15)
        page.wait_spoken("GOOD ANSWER. SCORE 2 POINTS.")
        page.wait_row(19, "PRESS ENTER/RETURN", timeout=15)
        page.tap("Enter")
        tap_through_the_item_end(page)
        on_question(page, 2)
        wait_until(lambda: any(said.startswith("Question 2:") for said in page.spoken()), what="item 2 said",
                   describe=lambda: "\n".join(page.spoken()))
        said = page.spoken()
        first = said.index(ITEM_1_SPOKEN[0])
        item = said[first:next(i for i, text in enumerate(said) if text.startswith("Question 2:"))]
        assert item == ITEM_1_SPOKEN, f"item 1 as a screen reader hears it, never a step of its lanes: {item}"
        at_pace(room, 1)
        # Items 2 to 5 missed (the wrong lane, then Fire); the bonus game follows item 5.
        for item, wrong_lane in ((2, "S"), (3, "S"), (4, "Q"), (5, "S")):
            on_question(page, item)
            page.tap(wrong_lane)
            page.tap("Enter")
            if item < 5:
                tap_through_the_item_end(page)
        page.wait_shown("YOUR BASIC SHOOT AT THE TARGET GAME", timeout=20)
        # One tap starts the game, eleven fire its ten shots and end it.
        for _ in range(12):
            page.tap("A")
        ended = wait_until(lambda: ("high score" if page.row(5).startswith("RETURN TO GO AGAIN?") else
                                    "end" if page.row(19).startswith("PRESS ENTER/RETURN") else None),
                           timeout=20, what="the bonus game's end", describe=page.dump)
        if ended == "high score":
            page.tap("Enter")
        # Item 6 stands for the windows' sizes: its answers scroll ten times as long.
        at_pace(room, 10)
        tap_through_the_item_end(page)
        on_question(page, 6)

        # Lying on its side, the keys go beside the screen, on a phone and on a tablet.
        fits(page, 1024, 768, touch=True, ratio=2)
        shown_width = page.driver.execute_script("return document.getElementById('screen').getBoundingClientRect().width")
        assert shown_width >= 0.75 * 1024, f"the keys beside take no more than fingers need: {shown_width}"
        fits(page, 844, 390, touch=True, ratio=3)
        assert room.teacher_route("/teacher/lessons/stop", method="POST") == {"stopped": 1}
        page.wait_row(9, "STOPPED AT QUESTION  6 ")
        page.wait_spoken("STOPPED AT QUESTION 6 KAVLOM SCORE: -6 STOP! CALL THE TEACHER.")
        assert not any("THE TEACHER." in said and said.startswith("STOP!") for said in page.spoken()), "no blink is read"
        page.wait_row(20, ENTER_PLEASE)
        page.tap("Enter")
        page.wait_row(17, MENU_PROMPT)
        page.tap("1")
        page.tap("Enter")
        page.wait_notice("The lesson has ended.")
        fits(page, 844, 390, touch=True, ratio=3)
        # Upright again: the landscape screen, wider than the window now, must not make the page zoom out.
        fits(page, 390, 844, touch=True, ratio=3)
        assert room.score_file(RESULT_FILE), room.log()

    # A laptop's window: no keys on the screen, F1 fires as in the terminal, menu 1 clears the screen.
    with Classroom(env) as room, room.browser() as browser:
        page = browser.open(room.student_page)
        for width, height in ((1024, 768), (1366, 768)):
            fits(page, width, height, touch=False, ratio=1)
        register(page)
        on_question(page, 1)
        page.type(RIGHT_LANE_OF_ITEM_1, "F1")
        page.wait_row(16, "         GOOD ANSWER. SCORE 2 POINTS.", timeout=15)
        to_the_menu(page)
        page.type("1\r")
        page.wait_notice("The lesson has ended.")
        fits(page, 1366, 768, touch=False, ratio=1)
        assert page.driver.execute_script("return document.getElementById('notice').getAttribute('role')") == "status"
        assert all(row.strip() == "" for row in page.rows()), page.dump()
        assert page.pixel(0, 0) == (0, 0, 0), "the end of the run leaves the screen black, as the terminal does"
        faint = page.driver.execute_script(CONTRAST)
        assert not faint, faint


# The text of the page whose contrast with what lies behind it is below 4.5:1.
CONTRAST = """
const luminance = (colour) => {
  const [r, g, b] = colour.match(/[\\d.]+/g).map(Number).map(v => v / 255)
    .map(v => v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const behind = (element) => {
  for (let e = element; e; e = e.parentElement) {
    const colour = getComputedStyle(e).backgroundColor;
    if (!colour.endsWith(', 0)') && colour !== 'transparent') return colour;
  }
  return 'rgb(0, 0, 0)';
};
return [...document.querySelectorAll('body *')].filter(e => e.offsetParent !== null || e === document.body)
  .filter(e => [...e.childNodes].some(n => n.nodeType === 3 && n.textContent.trim()))
  .map(e => {
    const [a, b] = [luminance(getComputedStyle(e).color), luminance(behind(e))];
    return [e.id || e.tagName, (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)];
  }).filter(([, ratio]) => ratio < 4.5);
"""



def self_signed(folder):
    """A certificate for 127.0.0.1 and its key, made with openssl."""
    certificate, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True)
    return certificate, key


def nginx_in_front(env, rooms):
    """Debian's nginx on a loopback port with the site file the package ships, a
    self-signed certificate and the given classrooms ({path: port}); on another
    port should something else have taken the free one meanwhile."""
    folder = tempfile.mkdtemp(prefix="nginx-", dir=env.folder)
    os.chmod(folder, 0o755)
    certificate, key = self_signed(folder)
    for _ in range(5):
        port = free_port()
        process = start_nginx(env, folder, port, rooms, certificate, key)
        if process:
            return process, port, folder
    raise AssertionError("nginx found no free port:\n" + open(os.path.join(folder, "error.log")).read())


def start_nginx(env, folder, port, rooms, certificate, key):
    """nginx listening on `port`, or nothing when the port was taken."""
    open(os.path.join(folder, "error.log"), "w").close()
    with open(env.nginx_site) as text:
        site = text.read()
    site = site.replace("listen 443 ssl;", f"listen 127.0.0.1:{port} ssl;").replace("listen [::]:443 ssl;", "")
    # The redirect from plain HTTP on a port of its own (the school test has it on port 80).
    site = site.replace("listen 80;", f"listen 127.0.0.1:{free_port()};").replace("listen [::]:80;", "")
    site = site.replace("/etc/ssl/certs/ssl-cert-snakeoil.pem", certificate)
    site = site.replace("/etc/ssl/private/ssl-cert-snakeoil.key", key)
    site = re.sub(r"\n    room\d+ 127\.0\.0\.1:\d+;", "", site)
    table = "".join(f"\n    {room} 127.0.0.1:{room_port};" for room, room_port in rooms.items())
    site = site.replace('default "";', 'default "";' + table)
    with open(os.path.join(folder, "site.conf"), "w") as out:
        out.write(site)
    with open(os.path.join(folder, "nginx.conf"), "w") as out:
        out.write(f"""daemon off;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log {folder}/access.log;
    client_body_temp_path {folder}/body;
    proxy_temp_path {folder}/proxy;
    fastcgi_temp_path {folder}/fastcgi;
    uwsgi_temp_path {folder}/uwsgi;
    scgi_temp_path {folder}/scgi;
    include {folder}/site.conf;
}}
""")
    command = [env.nginx, "-p", folder, "-e", f"{folder}/error.log", "-c", f"{folder}/nginx.conf"]
    checked = subprocess.run(command + ["-t"], capture_output=True, text=True)
    assert checked.returncode == 0, checked.stderr
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # A port that answers might be another program's: the listener must be this nginx.
    def listening_or_ended():
        if process.poll() is not None:
            return "ended"
        listeners = subprocess.run(["ss", "-Hltnp", f"sport = :{port}"], capture_output=True, text=True).stdout
        return f"pid={process.pid}," in listeners
    if wait_until(listening_or_ended, what="nginx to listen") == "ended":
        with open(os.path.join(folder, "error.log")) as log:
            assert "Address already in use" in log.read(), "nginx ended at start"
        return None
    return process


@case
def two_classrooms_behind_nginx_write_into_one_folder(env):
    shared = env.drive("shared")
    with Classroom(env, drive=shared) as room1, Classroom(env, drive=shared) as room2:
        nginx, port, folder = nginx_in_front(env, {"room1": room1.port, "room2": room2.port})
        try:
            with room1.browser(["--ignore-certificate-errors"]) as browser:
                for path, name, section in (("room1", "ANNA", "OPA"), ("room2", "BERT", "OPB")):
                    page = browser.new_tab(f"https://127.0.0.1:{port}/{path}")
                    register(page, name, section)
                    on_question(page, 1)
                    to_the_menu(page)
                    page.type("1\r")
                    page.wait_notice("The lesson has ended.")
            scores = sorted(os.listdir(os.path.join(shared, "USER_PRG", "SCORES")))
            assert scores == ["AANNA.GN1", "BBERT.GN1"], scores
            with open(os.path.join(folder, "access.log")) as log:
                requests = log.read()
            assert "/room1/lesson" in requests and "/room2/lesson" in requests, requests
            assert " 101 " in requests, "the WebSocket went through the proxy"
        finally:
            nginx.terminate()
            nginx.wait(10)


@case
def the_server_speaks_https_with_a_certificate(env):
    certificate, key = self_signed(env.folder)
    with Classroom(env, arguments=["--tls-cert", certificate, "--tls-key", key]) as room:
        assert room.student_page.startswith("https://127.0.0.1:"), room.student_page
        assert room.teacher_page.startswith(room.student_page + "teacher#token="), room.teacher_page
        with room.browser(["--ignore-certificate-errors"]) as browser:
            page = browser.open(room.student_page)
            page.wait_row(10, NOTICE)
            page.type("X")
            page.wait_row(19, " PRESS S TO START THE LESSON")


OPTIONS = ("serve", "velmora", "tmux", "nginx", "zbarimg", "nginx-site")


if __name__ == "__main__":
    sys.exit(run_case_script(CASES, OPTIONS, run_in_environment))
