"""What students and their teacher meet on their own devices: keyboards without
Caps Lock, a pause, a lesson that outlives its tab, the classroom's name and the
teacher's class-wide buttons; the real velmora-serve in headless Chromium
(desktop, and a phone's or a tablet's emulation where it matters). One CTest
test per case.

    /usr/bin/python3 classroom_cases.py --list
    /usr/bin/python3 classroom_cases.py --serve build/velmora-serve --case CASE

Exit status 0 passed, 1 failed.
"""

import sys

sys.dont_write_bytecode = True  # keep the source tree clean
from browser import FREE_PORT, WHITE, Classroom, run_in_environment, wait_until  # noqa: E402
from browser_cases import (ENTER_PLEASE, MENU_PROMPT, NOTICE, fits, on_question, register, tap_on_to_the_speeds,  # noqa: E402
                           to_the_login_name)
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
    to_the_login_name(page)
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
            to_the_login_name(page, tapped=True)
            page.type_on_device("kavlom")
            tap_on_to_the_speeds(page, "opc")
            page.tap("1")
            on_question(page, 1)
            page.tap("P")
            wait_note(page, PAUSED)
            assert beside_the_screen(note(page)), note(page)
            page.tap("Q")
            wait_note(page, "")
            # Turned on its side the keys stand beside the screen, and the note above them; the
            # tap waits for the keys to have moved there.
            fits(page, 844, 390, touch=True, ratio=3)
            page.tap("P")
            wait_note(page, PAUSED)
            assert beside_the_screen(note(page)), note(page)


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


def cell_pixels(page, row, column):
    """The 8 x 8 picture of a cell, as rows of '#' (the text's white) and '.', read at each pixel's middle."""
    return page.driver.execute_script(
        "const [row, column, white] = arguments;"
        "const c = document.getElementById('screen'), fx = c.width / 320, fy = c.height / 200;"
        "const picture = c.getContext('2d').getImageData(0, 0, c.width, c.height);"
        "const lines = [];"
        "for (let y = 0; y < 8; y++) {"
        "  let line = '';"
        "  for (let x = 0; x < 8; x++) {"
        "    const px = Math.floor((8 * (column - 1) + x + 0.5) * fx), py = Math.floor((8 * (row - 1) + y + 0.5) * fy);"
        "    const i = 4 * (py * c.width + px);"
        "    line += [0, 1, 2].every((k) => picture.data[i + k] === white[k]) ? '#' : '.';"
        "  }"
        "  lines.push(line);"
        "}"
        "return lines;", row, column, list(WHITE))


@case
def a_capital_u_with_diaeresis_typed_into_the_field_stands_as_tall_as_the_other_capitals(env):
    with Classroom(env) as room, room.browser(phone=(390, 844)) as browser:
        page = browser.open(room.student_page)
        to_the_login_name(page, tapped=True)
        page.type_on_device("kuü")
        page.wait_row(13, "? KUÜ")
        capital_u, umlaut = cell_pixels(page, 13, 4), cell_pixels(page, 13, 5)
        # Its arms start on the capitals' first row, as U's do, under dots of its own.
        assert umlaut[1:6] == capital_u[1:6] and "#" in umlaut[0] and capital_u[0] == umlaut[1], \
            "\n".join(a + "  " + b for a, b in zip(capital_u, umlaut))


@case
def the_on_screen_enter_keeps_the_phones_keyboard_up_from_the_name_to_the_section(env):
    focused = "return document.activeElement && document.activeElement.id"
    with Classroom(env) as room, room.browser(phone=(390, 844)) as browser:
        page = browser.open(room.student_page)
        page.wait_row(10, NOTICE)
        page.tap("Enter")
        page.wait_row(19, " PRESS S TO START THE LESSON")
        page.tap("S")
        page.wait_shown("LOGIN NAME")
        wait_until(lambda: page.driver.execute_script(focused) == "typing-field", what="the field focused")
        page.type_on_device("kavlom")
        page.tap("Enter")
        page.wait_shown("CLASS SECTION")
        # The field never lost the focus, so the device's keyboard stays up for the section.
        assert page.driver.execute_script(focused) == "typing-field", page.driver.execute_script(focused)
        page.type_on_device("opc")
        page.tap("Enter")
        page.wait_shown("DIRECTIONS:")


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


# The lines an element's text is laid out in, read from where each character stands, and whether it fits.
LINES = ("const element = document.getElementById(arguments[0]);"
         "const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);"
         "const lines = [];"
         "let top = null, line = '';"
         "for (let node = walker.nextNode(); node; node = walker.nextNode()) {"
         "  for (let i = 0; i < node.length; i++) {"
         "    const range = document.createRange();"
         "    range.setStart(node, i);"
         "    range.setEnd(node, i + 1);"
         "    const rect = range.getClientRects()[0];"
         "    if (top !== null && rect.top > top + 1) { lines.push(line); line = ''; }"
         "    top = rect.top;"
         "    line += node.data[i];"
         "  }"
         "}"
         "lines.push(line);"
         "return [lines, element.scrollWidth <= element.clientWidth + 1];")
PUBLIC = "https://velmora.school.example/room1/"


def broken_at_slashes_and_dots(teacher, element_id):
    lines, fits = teacher.script(LINES, element_id)
    return "".join(lines) == PUBLIC and fits and len(lines) > 1 and all(line[-1] in "/." for line in lines[:-1])


@case
def the_teachers_class_buttons_ask_twice_and_the_join_and_take_over_screens_fit(env):
    from teacher_cases import TeacherPage
    with Classroom(env, port=FREE_PORT, arguments=["--public-url", PUBLIC]) as room, room.browser() as browser:
        local = f"http://127.0.0.1:{room.port}/"
        teacher = TeacherPage(browser.open(local + "teacher#token=" + room.teacher_page.split("#token=", 1)[1]))
        # The address breaks only after a "/" or a ".", on the empty wall and on the projector's screen.
        teacher.page.viewport(600, 800, touch=False)
        wait_until(lambda: broken_at_slashes_and_dots(teacher, "empty-address"), what="the address in whole words",
                   describe=lambda: repr(teacher.script(LINES, "empty-address")))
        teacher.page.viewport(1366, 768, touch=False)
        teacher.press("show-join")
        wait_until(lambda: broken_at_slashes_and_dots(teacher, "join-address"), what="the projector's address",
                   describe=lambda: repr(teacher.script(LINES, "join-address")))
        teacher.press("join-close")

        student = browser.new_tab(local)
        register(student)
        on_question(student, 1)
        student.type("F10")
        student.wait_row(20, ENTER_PLEASE)
        student.type("\r")
        student.wait_row(17, MENU_PROMPT)
        teacher.focus().wait_tiles(lambda tiles: [t["stage"] for t in tiles] == ["teacherMenu"], "the lesson at its menu")
        # Each class-wide button asks in its own words, and acts on the second click only.
        for button, question in (("end-all", "Really end?"), ("again-all", "Really run again?")):
            teacher.press(button)
            assert teacher.script("return document.getElementById(arguments[0]).textContent", button) == question
            assert teacher.status() == "", teacher.status()
        assert student.focus().row(17).startswith(MENU_PROMPT), student.dump()
        teacher.press("again-all")
        wait_until(lambda: teacher.status() == "Ran again 1 lesson at the teacher's menu.", what="one lesson run again",
                   describe=teacher.status)
        student.focus().wait_row(10, NOTICE)

        # The take-over's screen leaves its help in sight on a laptop's screen, in and out of full screen.
        register(student)
        on_question(student, 1)
        for height in (768, 657):
            teacher.focus().page.viewport(1366, height, touch=False)
            teacher.take_over("KAVLOM OPC")
            placed = ("const help = document.querySelector('#takeover .hint').getBoundingClientRect();"
                      "const screen = document.getElementById('takeover-screen').getBoundingClientRect();"
                      "const bar = document.querySelector('#takeover .bar').getBoundingClientRect();"
                      "return [bar.bottom <= screen.top, screen.bottom <= help.top, help.bottom <= innerHeight,"
                      " screen.height >= 400]")
            wait_until(lambda: teacher.script(placed) == [True, True, True, True], what=f"the help in sight at {height}",
                       describe=lambda: repr(teacher.script(placed)))
            teacher.press("takeover-back")


OPTIONS = ("serve",)


if __name__ == "__main__":
    sys.exit(run_case_script(CASES, OPTIONS, run_in_environment))
