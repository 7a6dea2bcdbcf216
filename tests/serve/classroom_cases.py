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


OFFER = "This device has a lesson that has not ended."
# The page's own socket, from the page's script: the answer to one first message.
ANSWER = ("const socket = new WebSocket(new URL('lesson', location.href).href.replace(/^http/, 'ws'));"
          "return new Promise((resolve) => {"
          "  socket.onopen = () => socket.send(arguments[0]);"
          "  socket.onmessage = (event) => { if (typeof event.data === 'string') { socket.close(); resolve(event.data); } };"
          "  socket.onclose = () => resolve('closed');"
          "});")


def buttons(page):
    return page.driver.execute_script(
        "return [...document.querySelectorAll('#notice button')].filter(b => !b.hidden).map(b => b.textContent)")


def close_tab(browser, page, room):
    """Closes the page's tab as a student does, and waits until its lesson waits for the device's next
    page, as the device's token asks from another tab of the classroom's site."""
    token = page.driver.execute_script("return localStorage.getItem('velmora-device')")
    browser.driver.switch_to.new_window("tab")
    browser.driver.get(room.student_page + "classroom.json")
    spare = browser.driver.current_window_handle
    page.focus()
    browser.driver.close()
    browser.driver.switch_to.window(spare)
    wait_until(lambda: '"waiting":{' in browser.driver.execute_script(ANSWER, "ask device=" + token),
               what="the lesson waiting for the device")


@case
def a_lesson_belongs_to_the_device_and_a_new_tab_offers_it_or_a_new_one(env):
    with Classroom(env, step_ns=20000) as room, room.browser() as browser:
        page = browser.open(room.student_page)
        register(page)
        on_question(page, 1)
        first = page.lesson_id()
        token = page.driver.execute_script("return localStorage.getItem('velmora-device')")
        assert token and len(token) == 32 and int(token, 16) >= 0, token
        close_tab(browser, page, room)

        # The QR code read again: the new tab offers the lesson the device has.
        page = browser.new_tab(room.student_page)
        page.wait_notice(OFFER)
        assert buttons(page) == ["Continue KAVLOM's lesson (item 1)", "Start a new lesson"], buttons(page)
        page.click_notice_button()
        on_question(page, 1)
        assert page.lesson_id() == first and page.notice() == "", page.dump()
        assert [lesson["id"] for lesson in room.teacher_route("/teacher/lessons")] == [first]
        close_tab(browser, page, room)

        # A new lesson instead: the old one stops as the teacher's Stop stops it, for the teacher to see.
        page = browser.new_tab(room.student_page)
        page.wait_notice(OFFER)
        page.driver.find_element("id", "notice-other").click()
        page.wait_row(10, NOTICE)
        assert page.lesson_id() not in (None, first)
        wait_until(lambda: {lesson["id"]: lesson["stage"] for lesson in room.teacher_route("/teacher/lessons")}.get(first)
                   == "stopScreen", what="the old lesson at its stop screen",
                   describe=lambda: repr(room.teacher_route("/teacher/lessons")))

        # Another device gets nothing of it: no offer, and neither a guessed token nor the lesson's id opens it.
        with room.browser() as other:
            stranger = other.open(room.student_page)
            stranger.wait_row(10, NOTICE)
            assert stranger.notice() == ""
            guess = "0" * 32
            assert stranger.driver.execute_script(ANSWER, "ask device=" + guess) == '{"waiting":null}'
            assert stranger.driver.execute_script(ANSWER, "continue device=" + guess) == '{"refused":"unknown lesson"}'
            for hello in ("attach " + first, f"attach {first} device={guess}"):
                answer = stranger.driver.execute_script(ANSWER, hello)
                assert answer == '{"refused":"unknown lesson"}', (hello, answer, room.log())
        # The device's own page still may, with its token.
        assert page.driver.execute_script(ANSWER, f"attach {first} device={token}") == f'{{"lesson":"{first}"}}'
        assert token not in room.log() and first not in room.log(), room.log()


@case
def a_phone_that_reads_the_qr_code_again_continues_its_lesson(env):
    with Classroom(env, step_ns=20000) as room, room.browser(phone=(390, 844)) as browser:
        page = browser.open(room.student_page)
        register(page)
        on_question(page, 1)
        first = page.lesson_id()
        close_tab(browser, page, room)
        page = browser.new_tab(room.student_page)
        page.wait_notice(OFFER)
        assert buttons(page) == ["Continue KAVLOM's lesson (item 1)", "Start a new lesson"], buttons(page)
        # The offer's buttons are a finger's size, over the screen.
        sizes = page.driver.execute_script(
            "return [...document.querySelectorAll('#notice button')].map(b => b.getBoundingClientRect().height)")
        assert min(sizes) >= 48, sizes
        page.click_notice_button()
        on_question(page, 1)
        assert page.lesson_id() == first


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
