"""What students and their teacher meet on their own devices: keyboards without
Caps Lock, a pause, a lesson that outlives its tab, the classroom's name and the
teacher's class-wide buttons; the real velmora-serve in headless Chromium
(desktop, and a phone's or a tablet's emulation where it matters). One CTest
test per case.

    /usr/bin/python3 classroom_cases.py --list
    /usr/bin/python3 classroom_cases.py --serve build/velmora-serve --case CASE

Exit status 0 passed, 1 failed.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from browser import Classroom, Environment, wait_until  # noqa: E402
from browser_cases import NOTICE, on_question, register  # noqa: E402
from case_script import run_case_script  # noqa: E402

CASES = {}
CAPS_LOCK = "Capital letters are needed: press Caps Lock to switch them on."
CHROMEBOOK = "Capital letters are needed: press Search + Alt (or Launcher + Alt) to switch them on."
PAUSED = "Paused: press any key"
CHROMEBOOK_AGENT = ("Mozilla/5.0 (X11; CrOS x86_64 15633.69.0) AppleWebKit/537.36 (KHTML, like Gecko) "
                    "Chrome/120.0.0.0 Safari/537.36")
# Where the page's note is and what it says, with the screen's place beside it.
NOTE = ("const n = document.getElementById('side-note').getBoundingClientRect();"
        "const s = document.getElementById('screen').getBoundingClientRect();"
        "return {text: document.getElementById('side-note').textContent,"
        " note: [n.left, n.top, n.right, n.bottom], screen: [s.left, s.top, s.right, s.bottom],"
        " viewport: [innerWidth, innerHeight]}")


def case(function):
    CASES[function.__name__] = function
    return function


def note(page):
    return page.driver.execute_script(NOTE)


def wait_note(page, text):
    return wait_until(lambda: note(page)["text"] == text, what=f"the note {text!r}",
                      describe=lambda: f"{note(page)}\n{page.dump()}")


def beside_the_screen(facts):
    """The note is in the window and never over the lesson's screen."""
    left, top, right, bottom = facts["note"]
    s_left, s_top, s_right, s_bottom = facts["screen"]
    width, height = facts["viewport"]
    inside = left >= 0 and top >= 0 and right <= width + 0.5 and bottom <= height + 0.5
    apart = bottom <= s_top + 0.5 or top >= s_bottom - 0.5 or right <= s_left + 0.5 or left >= s_right - 0.5
    return inside and apart


def to_the_section(page):
    page.wait_row(10, NOTICE)
    page.type("X")
    page.wait_row(19, " PRESS S TO START THE LESSON")
    page.type("S")
    page.wait_shown("LOGIN NAME")
    page.type("KAVLOM\r")
    page.wait_shown("CLASS SECTION")


@case
def lower_case_letters_are_told_how_to_get_capitals_or_the_classroom_sends_them(env):
    with Classroom(env) as room:
        with room.browser() as browser:
            page = browser.open(room.student_page)
            to_the_section(page)
            page.spoken()
            # The lesson refuses the section in lower case as it always has; the page says why, beside the screen.
            page.type("opc\r")
            wait_note(page, CAPS_LOCK)
            page.wait_spoken(CAPS_LOCK)
            assert beside_the_screen(note(page)), note(page)
            page.wait_row(10, "WRITE YOUR CLASS SECTION, PLEASE")
            assert page.row(12).rstrip() == "?", page.dump()
            page.type("OPC\r")
            wait_note(page, "")
            page.wait_shown("DIRECTIONS:")
        # A Chromebook has no Caps Lock key: its way to capitals.
        with room.browser(["--user-agent=" + CHROMEBOOK_AGENT]) as browser:
            page = browser.open(room.student_page)
            to_the_section(page)
            page.type("o")
            wait_note(page, CHROMEBOOK)
    # A classroom of such keyboards lets the page send capitals, as the touch field does.
    with Classroom(env, arguments=["--page-capitals"]) as room, room.browser() as browser:
        page = browser.open(room.student_page)
        page.wait_row(10, NOTICE)
        wait_until(lambda: page.driver.execute_script("return fetch('classroom.json').then(r => r.json())")
                   == {"name": "", "capitals": "page"}, what="the classroom's facts")
        page.type("x")
        page.wait_row(19, " PRESS S TO START THE LESSON")
        page.type("s")
        page.wait_shown("LOGIN NAME")
        page.type("kavlom\r")
        page.wait_shown("CLASS SECTION")
        page.type("opc\r")
        page.wait_shown("DIRECTIONS:")
        assert note(page)["text"] == "", note(page)
        listed = room.teacher_route("/teacher/lessons")
        assert [(entry["loginName"], entry["classSection"]) for entry in listed] == [("KAVLOM", "OPC")], listed


@case
def a_pause_says_so_beside_the_screen_on_a_desktop_and_a_phone(env):
    # Slow enough that item 1 is still on the screen after every key below.
    with Classroom(env, step_ns=20000) as room:
        with room.browser() as browser:
            page = browser.open(room.student_page)
            register(page)
            on_question(page, 1)
            page.spoken()
            page.type("P")
            wait_note(page, PAUSED)
            page.wait_spoken(PAUSED)
            assert beside_the_screen(note(page)), note(page)
            # Any key ends the pause, and is taken by it: the gun is not aimed by the S.
            page.type("S")
            wait_note(page, "")
        with room.browser(phone=(390, 844)) as browser:
            page = browser.open(room.student_page)
            page.wait_row(10, NOTICE)
            page.tap("Enter")
            page.wait_row(19, " PRESS S TO START THE LESSON")
            page.tap("S")
            page.wait_shown("LOGIN NAME")
            page.type_on_device("kavlom")
            page.tap("Enter")
            page.wait_shown("CLASS SECTION")
            page.type_on_device("opc")
            page.tap("Enter")
            page.wait_shown("DIRECTIONS:")
            page.tap("C")
            page.wait_row(3, "CHOOSE A SPEED, PLEASE.")
            page.tap("1")
            on_question(page, 1)
            page.tap("P")
            wait_note(page, PAUSED)
            assert beside_the_screen(note(page)), note(page)
            page.tap("Q")
            wait_note(page, "")


@case
def the_sign_in_page_and_the_wall_name_the_classroom(env):
    with Classroom(env, arguments=["--name", "Room 1 (M\u00fcller)"], password="pass word") as room, \
            room.browser() as browser:
        page = browser.open(f"http://127.0.0.1:{room.port}/teacher")
        heading = "return [document.querySelector('h1').textContent, document.title," \
                  " !document.getElementById('sign-in').hidden]"
        wait_until(lambda: page.driver.execute_script(heading) == ["Room 1 (M\u00fcller)", "Velmora: Room 1 (M\u00fcller)",
                                                                    True],
                   what="the classroom's name over the sign-in", describe=lambda: page.driver.execute_script(heading))
        page.driver.find_element("id", "password").send_keys("pass word")
        page.driver.find_element("id", "sign-in-button").click()
        wait_until(lambda: page.driver.execute_script(heading) == ["Room 1 (M\u00fcller)", "Velmora: Room 1 (M\u00fcller)",
                                                                    False],
                   what="the classroom's name over the wall", describe=lambda: page.driver.execute_script(heading))


OPTIONS = ("serve",)


def run_case(function, args):
    import shutil
    env = Environment(args.serve)
    try:
        function(env)
    finally:
        shutil.rmtree(env.folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_case_script(CASES, OPTIONS, run_case))
