"""End-to-end tests of the velmora binary in tmux; one CTest test per case.

    python3 cases.py --list
    python3 cases.py --binary build/velmora --case f10_leads_to_the_stop_screen

Exit status 0 passed, 1 failed.
A new case is a function decorated with @case; CMake picks it up at the next
configure.
"""

import fcntl
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True  # keep the source tree clean
from case_script import run_case_script  # noqa: E402
from harness import DEFAULT_TIMEOUT, SHELL_PROMPT, Environment, wait_until  # noqa: E402

NOTICE = "CAPS LOCK ON, THEN PRESS ANY KEY."
STOPPED_AT = "STOPPED AT QUESTION "
ENTER_PLEASE = "PRESS <ENTER> PLEASE."
MENU_PROMPT = "YOUR CHOICE: ?"
RUNNER_STARTED = "velmora-e2e: starting"
LOGIN = "KAVLOM"
# A slow lesson on steps of 2 us: one delay unit is 60 ms, long enough to see a
# message that stands for one unit, and an unanswered item takes about 2.3 s.
SLOW = "1"
WALK_STEP_NS = 2000
# A step of the answers in their lanes there: one delay unit of the slow speed, in seconds.
LANE_STEP_S = 2 * 15000 * WALK_STEP_NS / 1e9
# The bonus game's fixed waits are long, so shorter steps there: an item still
# stands about 1.1 s before it times out, time enough to answer it.
BONUS_STEP_NS = 1000
# The colours tmux is sent with 256 colours: the PC's blue and brown.
BLUE = "48;5;19"
BROWN = "48;5;130"

# Screens as they read from column 1, by row; the rows not listed are blank.
MENU_ROWS = {5: "TEACHER'S MENU", 12: "1. RETURN TO DOS", 14: "3. RUN THIS PROGRAM AGAIN", 17: MENU_PROMPT}
TITLE_ROWS = {
    1: re.compile(r"\S.*"),  # a credit line of the program's own wording
    4: "      .........................",
    5: "     [                          ]",
    6: "       VELMORA",
    8: re.compile(r" {8}\S.{0,23} {8,}"),  # the second credit line, inside the frame
    9: "     [..........................]",
    19: " PRESS S TO START THE LESSON",
}
LOGIN_ROWS = {10: " WRITE YOUR LOGIN NAME, PLEASE.", 12: "FOR EXAMPLE: KAVLOM.03", 13: "?"}
SECTION_ROWS = {10: "WRITE YOUR CLASS SECTION, PLEASE", 11: "(OPA, OPB ...)", 12: "?"}
DIRECTIONS_ROWS = {
    1: "        DIRECTIONS:",
    3: "LOOK AT THE SENTENCE AT THE TOP.",
    5: "LOOK AT THE TWO ANSWERS BELOW.",
    7: "USE [Q] TO CHOOSE THE TOP ANSWER, AND",
    9: "USE [S] TO CHOOSE THE BOTTOM ANSWER.",
    11: "USE [P] TO PAUSE THE EXERCISE.",
    13: "PRESS [ENTER] TO MAKE YOUR CHOICE FINAL.",
    19: " PRESS C TO CONTINUE.",
}
SPEED_ROWS = {3: "CHOOSE A SPEED, PLEASE. PRESS 1, 2, OR 3", 4: ".", 6: "1. SLOW", 8: "2. MEDIUM", 10: "3. FAST"}
HELP_LINE = "Q=UP   S=DOWN   P=PAUSE   ENTER= CHOOSE"
# After a hit: what the burst leaves above and below the cleared feedback rows 13-19.
HIT_ROWS = {
    2: "         .        .",
    3: "          .       .",
    4: "           .      .",
    5: "            .     .",
    6: "             .    .",
    7: "              .   .",
    8: "               .  .",
    9: "                . .",
    10: "         ...................",
    12: "                  ..",
    16: "         GOOD ANSWER. SCORE 2 POINTS.",
    19: "PRESS ENTER/RETURN",
    20: "                  .        .",
}
WRONG_ANSWER = "         WRONG ANSWER. SCORE -2 POINTS"
BONUS_INTRO_ROWS = {2: "    YOUR BASIC SHOOT AT THE TARGET GAME", 15: "           FIRE = A", 18: "PRESS ANY KEY TO START"}
# The first items: sentence, top and bottom answer, the sentence completed.
ITEMS = {
    1: ("THIS IS ..... HOME.", "THERE", "THEIR", "THIS IS THEIR  HOME."),
    2: ("THERE IS A RESTAURANT ..... .", "THERE", "THEIR", "THERE IS A RESTAURANT THERE  ."),
    3: ("I KNOW WHERE ..... NEW HOUSE IS.", "THEIR", "THEY'RE", "I KNOW WHERE THEIR  NEW HOUSE IS."),
    4: ("..... NOT IN THIS TAXI.", "THERE", "THEY'RE", "THEY'RE  NOT IN THIS TAXI."),
    5: ("I THINK ..... RUNNING AWAY.", "IT'S", "ITS", "I THINK IT'S  RUNNING AWAY."),
    6: ("IS ..... HOME FAR AWAY?", "ITS", "IT'S", "IS ITS  HOME FAR AWAY?"),
}
# The gun as Q and S turn it: rows 15-17 (the "O" stays in column 15).
AIMED = {"Q": {15: "             \\", 16: "              O", 17: ""},
         "S": {15: "", 16: "              O", 17: "             /"}}
RIGHT_KEY = {1: "S", 2: "Q", 3: "Q", 4: "S", 5: "Q"}

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def number_text(value):
    """A number as the lesson prints it: sign place, digits, one blank."""
    return f"{'-' if value < 0 else ' '}{abs(value)} "


def header(score, item):
    return f"{LOGIN}       SCORE: {number_text(score)}  #{number_text(item)}"


def question_rows(item, score):
    """The question screen of a first-pass item, its answers somewhere in their lanes."""
    sentence, top, bottom, _ = ITEMS[item]
    return {1: header(score, item), 2: "*" * 40, 4: sentence, 13: ">" * 40,
            14: re.compile(rf" *{re.escape(top)} *"), 16: "            --O",
            18: re.compile(rf" *{re.escape(bottom)} *"), 19: ">" * 40, 20: HELP_LINE}


def status_row(score):
    return f"    {LOGIN}".ljust(19) + " " * 7 + number_text(score)


def completed_rows(item, score):
    """The completed sentence and the status, waiting for Enter."""
    return {4: ITEMS[item][3], 10: status_row(score), 19: "PRESS ENTER/RETURN", 20: "?"}


def stop_screen_rows(item, score=None):
    rows = {9: STOPPED_AT + number_text(item), 20: ENTER_PLEASE, 21: "?"}
    if score is not None:
        rows[11] = f"{LOGIN}     SCORE: {number_text(score)}"
    return rows


def first_screen(lesson):
    """Waits for the first screen of a run, the caps-lock notice alone on the screen."""
    lesson.wait_screen({10: NOTICE})


def to_the_menu(lesson):
    """F10, then Enter on the stop screen: the teacher's menu waits for a choice."""
    lesson.press("F10")
    lesson.wait_row(20, ENTER_PLEASE)
    lesson.type("\r")
    lesson.wait_screen(MENU_ROWS)


def leave_through_menu_from_the_stop_screen(lesson):
    lesson.wait_row(20, ENTER_PLEASE)
    lesson.type("\r")
    lesson.wait_screen(MENU_ROWS)
    lesson.type("1\r")
    return lesson.wait_status()


def leave_through_menu(lesson):
    """To the teacher's menu and "1" there; the program's status."""
    to_the_menu(lesson)
    lesson.type("1\r")
    return lesson.wait_status()


def typed_line(lesson, row, text):
    """Types a line input's text, sees it echoed after its "? ", then ends it with Enter."""
    lesson.type(text)
    lesson.wait_row(row, f"? {text}")
    lesson.type("\r")


def register(lesson, speed, refused_sections=()):
    """From the caps-lock notice through registration (section OPC), directions and speed."""
    first_screen(lesson)
    lesson.type("X")
    lesson.wait_screen(TITLE_ROWS)
    lesson.type("S")
    lesson.wait_screen(LOGIN_ROWS)
    typed_line(lesson, 13, LOGIN)
    # A refused section clears the screen and asks for the section again, not for the login name.
    for section in (*refused_sections, "OPC"):
        lesson.wait_screen(SECTION_ROWS)
        typed_line(lesson, 12, section)
    lesson.wait_screen(DIRECTIONS_ROWS)
    lesson.type("C")
    lesson.wait_screen(SPEED_ROWS)
    lesson.type(speed)


def aim(lesson, key):
    """Aims with Q or S on the question screen and sees the barrel turn."""
    lesson.type(key)
    lesson.wait_screen(AIMED[key], others_blank=False)


def play_hit(lesson, item, score):
    """Answers an item right with S or Q and Enter; the hit's any-key wait then ends."""
    lesson.wait_screen(question_rows(item, score))
    aim(lesson, RIGHT_KEY[item])
    lesson.type("\r")
    lesson.wait_screen(HIT_ROWS)
    lesson.type("\r")
    return score + 2


def confirm_item(lesson, item, score):
    lesson.wait_screen(completed_rows(item, score))
    lesson.type("\r")


def result_file_lines(lesson, name):
    """The lines of a result file in the scores folder, each checked to end in CR LF."""
    path = os.path.join(lesson.drive, "USER_PRG", "SCORES", name)
    written = [name for _, _, names in os.walk(lesson.drive) for name in names]
    assert os.path.exists(path), f"no {name} on drive M:, only {written}"
    with open(path, "rb") as result:
        data = result.read()
    assert data.endswith(b"\r\n"), data[-20:]
    lines = data[:-2].split(b"\r\n")
    assert len(lines) == 103 and all(b"\r" not in line and b"\n" not in line for line in lines), data
    return lines


def result_file_header(score):
    """Line 1 of KAVLOM's result file in section OPC: fields that start at multiples of 14."""
    date = rb"(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])-\d{4}"
    clock = rb"([01]\d|2[0-3]):[0-5]\d:[0-5]\d"
    return re.compile(rb"M:\\USER_PRG\\SCORES\\CKAVLOM\.GN1 {12}" + date + rb" {4}" + clock +
                      rb" {6}KAVLOMOPC {5}OVERALL SCORES FOR KAVLOM: " + number_text(score)[:-1].encode())


def assert_background(lesson, row, code, what=""):
    codes = ";".join(lesson.background_codes(row))
    assert re.search(rf"(^|;){code}(;|$)", codes), f"{what}: row {row} not on {code}: {codes!r}"


def lesson_texts_shown(lines):
    screen = "\n".join(lines)
    return [text for text in (NOTICE, STOPPED_AT.strip(), MENU_PROMPT, "40 x 25") if text in screen]


def without_size(modes):
    return re.sub(r"rows \d+; columns \d+;", "", modes or "")


def assert_terminal_given_back(lesson, resized=False):
    before, after = map(without_size, lesson.modes_before_and_after())
    assert before and before == after, f"terminal modes changed:\nbefore:\n{before}\nafter:\n{after}"
    lines = lesson.session.capture(history=True)
    # tmux rewraps the lines of the shell's screen on a resize, so only look for them unresized.
    if not resized:
        assert RUNNER_STARTED in "\n".join(lines), "the screen from before is not back\n" + lesson.session.dump()
    assert not lesson_texts_shown(lines), "lesson output left on the screen\n" + lesson.session.dump()


def assert_shell_given_back(lesson, earlier_output):
    """After a run typed into the shell: the same terminal modes, and the shell's screen back."""
    before, after = lesson.modes_before_and_after()
    assert before and before == after, f"stty -a differs:\n{before}\n---\n{after}"

    def prompt_back():
        lines = [line for line in lesson.session.capture() if line.strip()]
        return lines if lines and lines[-1] == SHELL_PROMPT.strip() else None
    lines = wait_until(prompt_back, 5, "the prompt after the run", lesson.session.dump)
    assert earlier_output in "\n".join(lines), lesson.session.dump()
    assert not lesson_texts_shown(lines), lesson.session.dump()


@case
def launch_shows_the_notice_on_blue(env):
    # tmux renders the cell colours it was sent: the palette's blue, or ANSI blue.
    for term, blue in (("tmux-256color", "48;5;19"), ("screen", "44")):
        with env.lesson(term=term) as lesson:
            first_screen(lesson)
            assert_background(lesson, 10, blue, term)


@case
def f10_leads_to_the_stop_screen(env):
    with env.lesson() as lesson:
        first_screen(lesson)
        lesson.press("F10")
        # Nobody has registered yet: no score row, and a result file named without a student.
        lesson.wait_screen(stop_screen_rows(0))
        assert leave_through_menu(lesson) == "exit 0"
        lines = result_file_lines(lesson, ".GN1")
        assert lines[1:3] == [b"STOPPED AT # 0 ", b"SCORE=         0 "], lines[:3]


@case
def only_a_plain_f10_stops_the_lesson(env):
    """F10 held with Shift, Ctrl or Alt is a key of its own, as on the PC."""
    with env.lesson() as lesson:
        first_screen(lesson)
        # The notice takes any key: a shifted F10 is one.
        lesson.press("S-F10")
        lesson.wait_screen(TITLE_ROWS)
        for key in ("C-F10", "M-F10", "C-S-F10", "S-F10"):
            lesson.press(key)
        # Read after them: the title still stood, so none of them stopped the lesson.
        lesson.type("S")
        lesson.wait_screen(LOGIN_ROWS)
        # A line input takes F10 at its Enter.
        lesson.press("F10")
        lesson.type("\r")
        lesson.wait_row(9, STOPPED_AT + number_text(0))
        assert leave_through_menu_from_the_stop_screen(lesson) == "exit 0"


@case
def menu_choice_1_gives_the_shell_back(env):
    with env.shell_lesson() as lesson:
        lesson.start_in_shell("echo before-the-lesson")
        first_screen(lesson)
        to_the_menu(lesson)
        start = lesson.cpu_seconds()
        time.sleep(1.0)
        busy = (lesson.cpu_seconds() - start) * 100
        print(f"figure: CPU while waiting for a typed line: {busy:.1f} % of one core")
        assert busy < 10, f"the program spins while it waits ({busy:.1f} % CPU)"
        lesson.type("1\r")
        assert lesson.wait_status() == "exit 0"
        assert_shell_given_back(lesson, "before-the-lesson")


@case
def lesson_from_registration_to_the_restart(env):
    with env.shell_lesson(step_ns=WALK_STEP_NS) as lesson:
        lesson.start_in_shell("echo before-the-lesson")
        register(lesson, SLOW, refused_sections=("OPG", "opc"))
        lesson.wait_screen({**SPEED_ROWS, 11: "SPEED=SLOW"}, fleeting=True)

        # Item 1: aimed up, then down (the upward barrel goes), fired at the right answer.
        lesson.wait_screen(question_rows(1, 0))
        assert_background(lesson, 1, BLUE, "item 1")
        aim(lesson, "Q")
        aim(lesson, "S")
        lesson.type("\r")
        lesson.wait_screen(HIT_ROWS)
        # The colour sweep ends on brown, which stays up to the next item.
        assert_background(lesson, 16, BROWN, "after the hit")
        lesson.type("\r")
        lesson.wait_screen(completed_rows(1, 2))
        assert_background(lesson, 4, BROWN, "the completed sentence after a hit")
        lesson.type("\r")

        # Item 2: fired at the wrong answer; the feedback rows are cleared but for columns 39-40.
        lesson.wait_screen(question_rows(2, 2))
        assert_background(lesson, 1, BLUE, "the item after a hit")
        aim(lesson, "S")
        lesson.type("\r")
        cleared = {row: "" for row in range(14, 19)}
        lesson.wait_screen({**question_rows(2, 2), **cleared, 13: " " * 38 + ">>", 16: WRONG_ANSWER,
                            19: " " * 38 + ">>"}, fleeting=True)
        confirm_item(lesson, 2, 0)

        # Item 3, no key: the answers reach the right edge, wrap below their lanes, and the
        # time-out message and then the miss message stand over the question screen.
        question = question_rows(3, 0)
        lesson.wait_screen(question)
        timed_out = {**question, 14: " " * 38 + "IR", 15: "THEIR", 16: "         NO ANSWER!",
                     18: " " * 38 + "RE", 19: "THEY'RE" + ">" * 33}
        lesson.wait_screen(timed_out, timeout=10, fleeting=True)
        lesson.wait_screen({**timed_out, 16: WRONG_ANSWER}, fleeting=True)
        confirm_item(lesson, 3, -2)

        # Item 4: the teacher stops the lesson.
        lesson.wait_screen(question_rows(4, -2))
        lesson.press("F10")
        lesson.wait_screen(stop_screen_rows(4, -2))
        lesson.type("\r")
        lesson.wait_screen(MENU_ROWS)
        lines = result_file_lines(lesson, "CKAVLOM.GN1")
        assert result_file_header(-2).fullmatch(lines[0]), lines[0]
        assert lines[1:6] == [b"STOPPED AT # 4 ", b"SCORE=        -2 ", b" 1. -", b" 2. WRONG", b" 3. WRONG"], lines[:6]
        assert not any(lines[6:]), lines[6:]

        # "3" runs the lesson again, with nothing kept and F10 armed again.
        lesson.type("3\r")
        lesson.wait_screen({**MENU_ROWS, 17: MENU_PROMPT + " 3", 18: "PRESS <ENTER>?"})
        lesson.type("\r")
        first_screen(lesson)
        assert_background(lesson, 10, BLUE, "the notice after the restart")
        lesson.press("F10")
        lesson.wait_screen(stop_screen_rows(0))
        lesson.type("\r")
        lesson.wait_screen(MENU_ROWS)
        fresh = result_file_lines(lesson, ".GN1")
        assert fresh[1:3] == [b"STOPPED AT # 0 ", b"SCORE=         0 "] and not any(fresh[3:]), fresh
        assert result_file_lines(lesson, "CKAVLOM.GN1") == lines
        lesson.type("1\r")
        assert lesson.wait_status() == "exit 0"
        assert_shell_given_back(lesson, "before-the-lesson")


def to_the_bonus_game(lesson, target_cells):
    """Registers, hits items 1 to 5 and starts the bonus game, with the starting key and eleven
    shots typed ahead: the first sweep takes one key per gun position from column 37, so the ten
    shots all miss the target at column 17. The target shows as target_cells; the score is returned."""
    register(lesson, SLOW)
    score = 0
    for item in range(1, 5):
        score = play_hit(lesson, item, score)
        confirm_item(lesson, item, score)
    score = play_hit(lesson, 5, score)
    lesson.wait_screen(BONUS_INTRO_ROWS)
    lesson.type("X" + "A" * 11)
    lesson.wait_screen({1: " SCORE = 0     HIGHSCORE = 0", 2: "        SHOTS LEFT = 10", 19: " " * 18 + target_cells},
                       others_blank=False)
    return score


@case
def bonus_game_after_item_5(env):
    with env.lesson(step_ns=BONUS_STEP_NS) as lesson:
        score = to_the_bonus_game(lesson, "\u253c\u253c\u253c")

        def dot_rising():
            return any(row[17] == "." for row in lesson.grid()[2:18])
        wait_until(dot_rising, 5, "a shot rising above the target", lesson.session.dump, interval=0)
        # The eleventh press ends the game at the end of the sweep; without a hit there is no
        # new high score to confirm, and item 5's Enter request stands alone.
        lesson.wait_screen({19: "PRESS ENTER/RETURN", 20: "?"}, timeout=10)
        lesson.type("\r")
        # The game leaves the lesson's score alone.
        lesson.wait_screen(question_rows(6, score))
        lesson.press("F10")
        lesson.wait_screen(stop_screen_rows(6, score))
        lesson.type("\r")
        lesson.wait_screen(MENU_ROWS)
        lines = result_file_lines(lesson, "CKAVLOM.GN1")
        assert result_file_header(score).fullmatch(lines[0]), lines[0]
        assert lines[1:3] == [b"STOPPED AT # 6 ", b"SCORE=         10 "], lines[:3]
        assert lines[3:8] == [f" {item}. -".encode() for item in range(1, 6)] and not any(lines[8:]), lines
        lesson.type("1\r")
        assert lesson.wait_status() == "exit 0"


@case
def the_target_in_the_terminals_line_drawing(env):
    """In the C locale the target's crosses cannot be sent as characters: they are drawn with
    the terminal's line-drawing set (tmux shows its letter n between SO and SI)."""
    with env.lesson(step_ns=BONUS_STEP_NS, env={"LANG": "C", "LC_ALL": "C"}) as lesson:
        to_the_bonus_game(lesson, "nnn")
        line = lesson.session.capture(colours=True)[lesson.origin()[0] + 19 - 1]
        assert "\x0ennn\x0f" in line, repr(line)
        lesson.press("F10")
        lesson.wait_row(9, STOPPED_AT)
        assert leave_through_menu_from_the_stop_screen(lesson) == "exit 0"


@case
def runs_inside_gnu_screen(env):
    """GNU screen between the terminal and the program: its own terminal type and key codes."""
    assert shutil.which("screen"), "GNU screen is not installed (tools/install-deps installs it)"
    line = "mkdir -m 700 {state}/screens && SCREENDIR={state}/screens screen -q -T screen {program}"
    with env.lesson(shell_line=line) as lesson:
        first_screen(lesson)
        lesson.type("x")
        lesson.wait_row(19, " PRESS S TO START THE LESSON")
        assert leave_through_menu(lesson) == "exit 0"
        assert result_file_lines(lesson, ".GN1")[1] == b"STOPPED AT # 0 "


@case
def line_input_keys_from_the_terminal(env):
    with env.lesson() as lesson:
        first_screen(lesson)
        to_the_menu(lesson)
        # A UTF-8 letter is echoed as its code page 437 glyph; a lone Esc erases the line.
        lesson.type("X\u00e9")
        lesson.wait_shown(MENU_PROMPT + " X\u00e9")
        lesson.press("Escape")
        wait_until(lambda: not lesson.shows("X\u00e9"), 2, "Esc to erase the line", lesson.session.dump)
        # Left erases a character, as Backspace does.
        lesson.type("12")
        lesson.wait_shown(MENU_PROMPT + " 12")
        lesson.press("Left")
        wait_until(lambda: not lesson.shows(MENU_PROMPT + " 12"), 2, "Left to erase", lesson.session.dump)
        # Esc with letters right behind it, in one go: the Esc erases, the letters are typed.
        lesson.press("Escape", "X", "Y")
        lesson.wait_shown(MENU_PROMPT + " XY")
        lesson.press("Escape", "O", "Escape", "[")
        lesson.wait_shown(MENU_PROMPT + " [")
        # A lone Esc last: the line is erased once the Esc stands alone, before the next key comes.
        lesson.press("Escape")
        wait_until(lambda: lesson.shows(MENU_PROMPT + "    "), 2, "Esc O, Esc [ to be keys", lesson.session.dump)
        lesson.type("1")
        lesson.wait_shown(MENU_PROMPT + " 1")
        lesson.type("\r")
        assert lesson.wait_status() == "exit 0", "the choice was not 1"


def cp437_name(dos_name):
    """A DOS file name of code page 437 bytes as the drive's host folder names it."""
    return dos_name.decode("cp437")


@case
def typed_letters_in_the_locales_character_set(env):
    """Typed text is read in the locale's character set; a letter the PC lacks becomes its closest
    letter there, and one without any rings the bell. The screen, the file and its name agree."""
    assert shutil.which("screen"), "GNU screen is not installed (tools/install-deps installs it)"
    latin1 = ("mkdir -m 700 {state}/screens && printf 'defencoding ISO8859-1\\n' > {state}/screenrc && "
              "SCREENDIR={state}/screens screen -U -q -T screen -c {state}/screenrc "
              f"env LOCPATH={env.latin1_locale()} LANG=en_US.ISO-8859-1 LC_ALL=en_US.ISO-8859-1 {{program}}")
    ways = (
        # What is typed, what the echo shows, the login in code page 437, and whether the bell rings.
        ("UTF-8", {}, None, "\u015eEYMA\u20ac", "SEYMA", b"SEYMA", True),
        # A UTF-8 locale whose data is not installed still means UTF-8 (the pane runner's Python
        # would put LC_CTYPE=C.UTF-8 in the environment for it).
        ("UTF-8 not installed", {"LANG": "xx_XX.UTF-8", "LC_ALL": ""}, "env -u LC_CTYPE {program}",
         "\u00c7ET\u0130N", "\u00c7ETIN", b"\x80ETIN", False),
        # GNU screen turns the pane's UTF-8 into Latin-1 for the program, and back.
        ("Latin-1", {}, latin1, "\u00c7\u00d8Z\u00dcM", "\u00c7OZ\u00dcM", b"\x80OZ\x9aM", None),
        ("C", {"LANG": "C", "LC_ALL": "C"}, None, "\u00c7A\u011eLA", "ALA", b"ALA", True),
    )
    for name, pane_env, shell_line, typed, shown, login, bell in ways:
        with env.lesson(env=pane_env, shell_line=shell_line) as lesson:
            first_screen(lesson)
            lesson.type("X")
            lesson.wait_screen(TITLE_ROWS)
            lesson.type("S")
            lesson.wait_screen(LOGIN_ROWS)
            if bell is not None:
                assert not lesson.session.bell_rung(), name
            lesson.type(typed)
            lesson.wait_row(13, f"? {shown}")
            if bell is not None:
                wait_until(lambda: lesson.session.bell_rung() == bell, 2, f"{name}: the bell", lesson.session.dump)
            lesson.type("\r")
            lesson.wait_screen(SECTION_ROWS)
            typed_line(lesson, 12, "OPA")
            lesson.wait_screen(DIRECTIONS_ROWS)
            lesson.press("F10")
            lesson.wait_row(11, f"{shown}     SCORE: {number_text(0)}")
            lesson.type("\r")
            lesson.wait_screen(MENU_ROWS)
            lesson.type("1\r")
            assert lesson.wait_status() == "exit 0", name
            lines = result_file_lines(lesson, cp437_name(b"A" + login + b".GN1"))
            assert b"OVERALL SCORES FOR " + login + b":" in lines[0], f"{name}: {lines[0]!r}"


def by_kill(number):
    return lambda lesson: os.kill(lesson.pid(), number)


def by_key(key):
    return lambda lesson: lesson.press(key)


# Every signal whose default action ends the process, and how a user or the system sends it.
ENDING_SIGNALS = (
    ("SIGHUP", signal.SIGHUP, by_kill(signal.SIGHUP)),
    ("SIGTERM", signal.SIGTERM, by_kill(signal.SIGTERM)),
    ("SIGINT from Ctrl-C", signal.SIGINT, by_key("C-c")),
    ("SIGQUIT from Ctrl-\\", signal.SIGQUIT, by_key("C-\\")),
    *((name, number, by_kill(number)) for name, number in (
        ("SIGUSR1", signal.SIGUSR1), ("SIGUSR2", signal.SIGUSR2), ("SIGALRM", signal.SIGALRM),
        ("SIGXCPU", signal.SIGXCPU), ("SIGVTALRM", signal.SIGVTALRM), ("SIGPROF", signal.SIGPROF),
        ("SIGIO", signal.SIGIO), ("SIGPWR", signal.SIGPWR), ("SIGSTKFLT", signal.SIGSTKFLT),
        ("SIGRTMIN", signal.SIGRTMIN), ("SIGRTMAX", signal.SIGRTMAX))),
)
# The program's own faults, here sent by another process: a request to stop like the others.
FAULT_SIGNALS = tuple((f"{name} sent by kill", number, by_kill(number)) for name, number in (
    ("SIGSEGV", signal.SIGSEGV), ("SIGABRT", signal.SIGABRT), ("SIGBUS", signal.SIGBUS),
    ("SIGFPE", signal.SIGFPE), ("SIGILL", signal.SIGILL), ("SIGTRAP", signal.SIGTRAP), ("SIGSYS", signal.SIGSYS)))


def assert_ended_by(name, number, status, fault):
    # Under AddressSanitizer a fault signal ends the run with the sanitizer's report instead.
    if fault:
        assert status in (f"signal {int(number)}", "exit 1"), f"{name}: ended with {status}"
    else:
        assert status == f"signal {int(number)}", f"{name}: ended with {status}"


def scores_folder(lesson):
    return os.path.join(lesson.drive, "USER_PRG", "SCORES")


@case
def signals_give_the_terminal_back(env):
    for name, number, send in ENDING_SIGNALS + FAULT_SIGNALS:
        with env.lesson() as lesson:
            first_screen(lesson)
            send(lesson)
            assert_ended_by(name, number, lesson.wait_status(), (name, number, send) in FAULT_SIGNALS)
            assert_terminal_given_back(lesson)
            # Nobody had registered: there is no result to keep.
            assert os.listdir(scores_folder(lesson)) == [], f"{name}: {os.listdir(scores_folder(lesson))}"


@case
def a_file_size_limit_or_a_closed_pipe_does_not_end_the_lesson(env):
    with env.lesson() as lesson:
        first_screen(lesson)
        for number in (signal.SIGXFSZ, signal.SIGPIPE):
            os.kill(lesson.pid(), number)
        lesson.type("X")
        lesson.wait_screen(TITLE_ROWS)
        assert leave_through_menu(lesson) == "exit 0"
        assert_terminal_given_back(lesson)


def cut_off_at_item_1(env, ways):
    """Each way of ending the process, sent during item 1 after registration, keeps the result."""
    for name, number, send in ways:
        with env.lesson() as lesson:
            register(lesson, SLOW)
            lesson.wait_screen(question_rows(1, 0))
            send(lesson)
            assert_ended_by(name, number, lesson.wait_status(), (name, number, send) in FAULT_SIGNALS)
            assert_terminal_given_back(lesson)
            lines = result_file_lines(lesson, "CKAVLOM.GN1")
            assert result_file_header(0).fullmatch(lines[0]), f"{name}: {lines[0]}"
            assert lines[1:3] == [b"STOPPED AT # 1 ", b"SCORE=         0 "] and not any(lines[3:]), f"{name}: {lines}"
            assert os.listdir(scores_folder(lesson)) == ["CKAVLOM.GN1"], os.listdir(scores_folder(lesson))


@case
def a_lesson_stopped_by_a_signal_keeps_its_result(env):
    cut_off_at_item_1(env, ENDING_SIGNALS)


@case
def a_lesson_stopped_by_a_fault_signal_from_outside_keeps_its_result(env):
    cut_off_at_item_1(env, FAULT_SIGNALS)


@case
def closing_the_terminal_keeps_the_result(env):
    with env.lesson() as lesson:
        register(lesson, SLOW)
        lesson.wait_screen(question_rows(1, 0))
        program = lesson.pid()
        lesson.session.close()
        wait_until(lambda: not os.path.exists(f"/proc/{program}"), DEFAULT_TIMEOUT, "the program to end")
        lines = result_file_lines(lesson, "CKAVLOM.GN1")
        assert lines[1:3] == [b"STOPPED AT # 1 ", b"SCORE=         0 "], lines[:3]


@case
def a_file_size_limit_at_the_stop_screen_keeps_the_earlier_file(env):
    with env.lesson(shell_line="{program} 2> {state}/err") as lesson:
        earlier = os.path.join(scores_folder(lesson), "CKAVLOM.GN1")
        # KAVLOM's own file of an earlier lesson: its first line names him.
        earlier_bytes = (b"M:\\USER_PRG\\SCORES\\CKAVLOM.GN1" + b" " * 12 + b"03-08-1996" + b" " * 4 + b"09:15:00" +
                         b" " * 6 + b"KAVLOMOPC" + b" " * 5 + b"OVERALL SCORES FOR KAVLOM:  24\r\n" +
                         b"an earlier lesson's result\r\n" * 102)
        with open(earlier, "wb") as out:
            out.write(earlier_bytes)
        register(lesson, SLOW)
        lesson.wait_screen(question_rows(1, 0))
        lesson.press("F10")
        lesson.wait_row(20, ENTER_PLEASE)
        subprocess.run(["prlimit", f"--pid={lesson.program_pid()}", "--fsize=200"], check=True)
        lesson.type("\r")
        assert lesson.wait_status() == "exit 1"
        error = lesson.read_state("err")
        # The header is 151 bytes; the 200th falls in the 25th empty note, line 28.
        assert "Error 61  at pgm-ctr: 28" in error and "the disk is full" in error, error
        assert_terminal_given_back(lesson)
        with open(earlier, "rb") as kept:
            assert kept.read() == earlier_bytes
        assert os.listdir(scores_folder(lesson)) == ["CKAVLOM.GN1"], os.listdir(scores_folder(lesson))


@case
def a_fifo_or_a_link_at_the_result_name_is_left_alone_and_the_next_name_taken(env):
    # Before registration the file's name is ".GN1"; nothing ever reads the FIFO.
    with env.lesson(shell_line="{program} 2> {state}/err") as lesson:
        fifo = os.path.join(scores_folder(lesson), ".GN1")
        os.mkfifo(fifo)
        first_screen(lesson)
        lesson.press("F10")
        lesson.wait_row(20, ENTER_PLEASE)
        lesson.type("\r")
        lesson.wait_row(17, MENU_PROMPT)
        assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
        assert sorted(os.listdir(scores_folder(lesson))) == [".GN1", "~1.GN1"], os.listdir(scores_folder(lesson))
    # A link a classmate planted at the student's name, cut off after registration: the file goes to the
    # next name, with the signal's own status, and the link and what it leads to stay as they were.
    with env.lesson(shell_line="{program} 2> {state}/err") as lesson:
        victim = os.path.join(lesson.state, "victim")
        with open(victim, "w") as planted:
            planted.write("a classmate's trap")
        link = os.path.join(scores_folder(lesson), "CKAVLOM.GN1")
        os.symlink(victim, link)
        register(lesson, SLOW)
        lesson.wait_screen(question_rows(1, 0))
        os.kill(lesson.program_pid(), signal.SIGTERM)
        # The shell that runs it tells a program ended by a signal as 128 + its number.
        assert lesson.wait_status(timeout=2) == f"exit {128 + int(signal.SIGTERM)}"
        written = os.path.join(scores_folder(lesson), "CKAVL~1.GN1")
        error = lesson.read_state("err")
        assert f"velmora: the lesson was cut off; its result was written to {written}" in error, error
        assert_terminal_given_back(lesson)
        assert os.readlink(link) == victim
        with open(victim) as kept:
            assert kept.read() == "a classmate's trap"
        with open(written, "rb") as result:
            assert result.read().startswith(b"M:\\USER_PRG\\SCORES\\CKAVL~1.GN1 ")


def typed_ahead(session):
    """How many bytes wait in the pane's terminal for the program to read them."""
    terminal = os.open(session.run("display-message", "-p", "-t", "e2e", "#{pane_tty}").strip(),
                       os.O_RDWR | os.O_NOCTTY)
    try:
        return struct.unpack("i", fcntl.ioctl(terminal, termios.FIONREAD, b"\0\0\0\0"))[0]
    finally:
        os.close(terminal)


def read_late(lesson, typing, count, enlarged):
    """Keys typed at an unseen screen that the program reads only after the terminal is enlarged, as
    on a loaded machine: it is held still from before the keys until after the resize."""
    program = lesson.program_pid()
    os.kill(program, signal.SIGSTOP)
    typing()
    wait_until(lambda: typed_ahead(lesson.session) >= count, DEFAULT_TIMEOUT, "the keys to reach the terminal")
    lesson.session.resize(*enlarged)
    os.kill(program, signal.SIGCONT)


@case
def too_small_terminal_asks_to_be_enlarged(env):
    with env.lesson(width=36, height=20) as lesson:
        lesson.wait_shown("Enlarge the terminal to 40 x 25")
        shown = [line for line in lesson.session.capture() if line.strip()]
        assert len(shown) == 1, lesson.session.dump()
        # Keys typed while the screen cannot be seen are dropped, also when read late: the run goes on.
        read_late(lesson, lambda: lesson.type("1\r"), 2, (80, 30))
        first_screen(lesson)
        assert lesson.running()
        lesson.session.resize(80, 20)
        lesson.wait_shown("Please enlarge the terminal to at least 40 x 25 (it is 80 x 20).")
        lesson.session.resize(40, 25)
        first_screen(lesson)
        # F10 still stops the lesson while it cannot be seen, also when read late.
        lesson.session.resize(30, 20)
        lesson.wait_shown("Enlarge to 40 x 25")
        read_late(lesson, lambda: lesson.press("F10"), 1, (40, 25))
        lesson.wait_row(9, STOPPED_AT + number_text(0))
        assert leave_through_menu(lesson) == "exit 0"
        assert_terminal_given_back(lesson, resized=True)


@case
def a_resize_during_an_item_holds_the_lesson(env):
    """While the terminal is too small the answers stand still; back at full size they go on."""
    with env.lesson(step_ns=WALK_STEP_NS) as lesson:
        register(lesson, SLOW)
        lesson.wait_screen(question_rows(1, 0))

        def lane_column():
            row = lesson.row(14)
            return len(row) - len(row.lstrip()) if row.strip() else None

        lesson.session.resize(30, 20)
        lesson.wait_shown("Enlarge to 40 x 25")
        lesson.session.resize(80, 30)
        lesson.wait_screen(question_rows(1, 0))
        started = time.monotonic()
        before = lane_column()
        lesson.session.resize(30, 20)
        lesson.wait_shown("Enlarge to 40 x 25")
        # Slow speed: a lane step lasts 60 ms here, so 1.2 s would be twenty steps.
        held_from = time.monotonic()
        time.sleep(1.2)
        held = time.monotonic() - held_from
        lesson.session.resize(80, 30)
        lesson.wait_screen(question_rows(1, 0))
        after = lane_column()
        # The lanes may step while the resizes and the captures take their time, however long a
        # loaded machine makes that: one step for each 60 ms of it, and one more at either end.
        allowed = (time.monotonic() - started - held) / LANE_STEP_S + 2
        assert before is not None and after is not None and 0 <= after - before <= allowed, (before, after, allowed)
        assert leave_through_menu(lesson) == "exit 0"
        assert result_file_lines(lesson, "C" + LOGIN + ".GN1")[1] == b"STOPPED AT # 1 "


@case
def fatal_failure_gives_the_terminal_back(env):
    with env.lesson(shell_line="{program} 2> {state}/err") as lesson:
        first_screen(lesson)
        # The share vanishes after the start-up check, during the lesson.
        os.rmdir(os.path.join(lesson.drive, "USER_PRG", "SCORES"))
        lesson.press("F10")
        lesson.wait_row(20, ENTER_PLEASE)
        lesson.type("\r")
        assert lesson.wait_status() == "exit 1"
        error = lesson.read_state("err")
        assert "Error 76  at pgm-ctr:" in error, error
        assert_terminal_given_back(lesson)
        # The result waits for the share in the account's state folder, and the report says where.
        waiting = os.path.join(lesson.state_home, "velmora", "waiting-results")
        kept = os.listdir(waiting)
        assert len(kept) == 1 and f"the result is kept in {os.path.join(waiting, kept[0])}" in error, (kept, error)
        # The share back, the next run on the account writes it before its lesson starts, and says so.
        os.mkdir(os.path.join(lesson.drive, "USER_PRG", "SCORES"))
        # (here one that then finds no terminal to run in).
        again = subprocess.run(lesson.program(), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30,
                               env={**os.environ, "XDG_STATE_HOME": lesson.state_home})
        written = os.path.join(lesson.drive, "USER_PRG", "SCORES", ".GN1")
        assert f"the result that waited in {os.path.join(waiting, kept[0])} was written to {written}" in again.stderr, again
        assert os.path.exists(written), os.listdir(os.path.dirname(written))
        assert os.listdir(waiting) == [], os.listdir(waiting)


@case
def refuses_to_run_without_a_terminal(env):
    outside = subprocess.run([env.binary], stdin=subprocess.DEVNULL, capture_output=True)
    assert outside.returncode == 2, outside
    assert outside.stdout == b"", outside.stdout
    assert b"needs a terminal" in outside.stderr, outside.stderr

    ways = (
        ("input redirected", "{program} < /dev/null 2> {state}/err", "needs a terminal"),
        ("output redirected", "{program} > {state}/out 2> {state}/err", "needs a terminal"),
        ("unknown terminal type", "TERM=no-such-terminal {program} 2> {state}/err",
         "TERM=no-such-terminal is not known"),
        ("terminal that cannot place the cursor", "TERM=dumb {program} 2> {state}/err",
         "TERM=dumb cannot place the cursor"),
    )
    for name, line, message in ways:
        with env.lesson(shell_line=line) as lesson:
            assert lesson.wait_status() == "exit 2", name
            error = lesson.read_state("err")
            assert message in error, f"{name}: {error!r}"
            assert not lesson.read_state("out"), f"{name}: output written"
            lines = [line for line in lesson.session.capture() if line.strip()]
            assert all(line.startswith("velmora-e2e:") for line in lines), f"{name}\n" + lesson.session.dump()


@case
def two_students_with_one_file_name_keep_a_file_each(env):
    """ALEXANDER and ALEXANDRA of OPA give one file name; the second takes the next numbered name,
    and ALEXANDER's next lesson replaces his own file, never hers."""
    drive = tempfile.mkdtemp(prefix="shared-drive-", dir=env.folder)
    scores = os.path.join(drive, "USER_PRG", "SCORES")
    os.makedirs(scores)

    def lesson_of(login_name):
        with env.lesson(arguments=("--drive", f"M={drive}")) as lesson:
            first_screen(lesson)
            lesson.type("X")
            lesson.wait_screen(TITLE_ROWS)
            lesson.type("S")
            lesson.wait_screen(LOGIN_ROWS)
            typed_line(lesson, 13, login_name)
            lesson.wait_screen(SECTION_ROWS)
            typed_line(lesson, 12, "OPA")
            lesson.wait_screen(DIRECTIONS_ROWS)
            assert leave_through_menu(lesson) == "exit 0", login_name

    def files():
        found = {}
        for name in sorted(os.listdir(scores)):
            with open(os.path.join(scores, name), "rb") as result:
                found[name] = (result.read(), os.stat(os.path.join(scores, name)).st_ino)
        return found

    def names_in_line_1(data, file_name, login_name):
        line = data.split(b"\r\n")[0]
        kept = login_name[:8].encode()  # registration keeps eight characters of the login name
        return (line.startswith(b"M:\\USER_PRG\\SCORES\\" + file_name.encode() + b" ") and
                re.search(rb" " + kept + rb"OPA +OVERALL SCORES FOR " + kept + rb": ", line) is not None)

    lesson_of("ALEXANDER")
    first = files()
    assert list(first) == ["AALEXAN.GN1"], list(first)
    lesson_of("ALEXANDRA")
    second = files()
    assert list(second) == ["AALEXAN.GN1", "AALEX~1.GN1"], list(second)
    assert second["AALEXAN.GN1"] == first["AALEXAN.GN1"], "ALEXANDER's file was touched"
    assert names_in_line_1(second["AALEX~1.GN1"][0], "AALEX~1.GN1", "ALEXANDRA"), second["AALEX~1.GN1"][0][:120]

    lesson_of("ALEXANDER")
    third = files()
    assert list(third) == ["AALEXAN.GN1", "AALEX~1.GN1"], list(third)
    assert third["AALEX~1.GN1"] == second["AALEX~1.GN1"], "ALEXANDRA's file was touched"
    his, inode = third["AALEXAN.GN1"]
    assert inode != second["AALEXAN.GN1"][1], "ALEXANDER's file was not written again"
    assert names_in_line_1(his, "AALEXAN.GN1", "ALEXANDER"), his[:120]


def run_case(function, args):
    env = Environment(args.binary, args.tmux)
    try:
        function(env)
    finally:
        env.close()


# A teacher's own set of three items, one answer outside ASCII as a teacher's file may hold it.
THREE_ITEMS = ("# Three for the terminal\n"
               "THEY LIVE IN ..... NOW. | MÜNCHEN | PARIS | 1\n"
               "\n"
               "SHE ..... A CAT. | HAVE | HAS | 2\n"
               "THE BOOKS ARE ..... . | HER | HERS | 2\n")
REVIEW_HELP_LINE = "Q=UP  S=DOWN   P=PAUSE  ENTER= CHOOSE"


@case
def a_lesson_of_a_teachers_set_of_three_items(env):
    items = os.path.join(env.folder, "three.items")
    with open(items, "w", encoding="utf-8") as out:
        out.write(THREE_ITEMS)
    bad = os.path.join(env.folder, "bad.items")
    with open(bad, "w", encoding="utf-8") as out:
        out.write("A ..... B. | C | D | 1\nNO GAP HERE | C | D | 1\n")
    drive = os.path.join(env.folder, "m")
    os.makedirs(os.path.join(drive, "USER_PRG", "SCORES"))
    refused = subprocess.run([env.binary, "--drive", f"M={drive}", "--items", bad], capture_output=True,
                             text=True, timeout=DEFAULT_TIMEOUT)
    assert refused.returncode == 2 and refused.stderr == (
        f"velmora: the set of items {bad} cannot be played:\n"
        "  line 2: the sentence has no gap \".....\"\n"), refused

    with env.lesson(step_ns=WALK_STEP_NS, arguments=("--items", items)) as lesson:
        register(lesson, SLOW)
        # Item 1 right, its answer shown in the screen's own letters.
        lesson.wait_row(4, "THEY LIVE IN ..... NOW.")
        lesson.wait_screen({14: re.compile(r" *MÜNCHEN *"), 18: re.compile(r" *PARIS *")}, others_blank=False)
        aim(lesson, "Q")
        lesson.type("\r")
        lesson.wait_screen(HIT_ROWS)
        lesson.type("\r")
        lesson.wait_screen({4: "THEY LIVE IN MÜNCHEN  NOW.", 10: status_row(2), 19: "PRESS ENTER/RETURN", 20: "?"})
        lesson.type("\r")
        # Item 2 missed, item 3 right.
        lesson.wait_row(4, "SHE ..... A CAT.")
        aim(lesson, "Q")
        lesson.type("\r")
        lesson.wait_screen({4: "SHE HAS  A CAT.", 10: status_row(0), 19: "PRESS ENTER/RETURN", 20: "?"})
        lesson.type("\r")
        lesson.wait_row(4, "THE BOOKS ARE ..... .")
        aim(lesson, "S")
        lesson.type("\r")
        lesson.wait_screen(HIT_ROWS)
        lesson.type("\r")
        lesson.wait_screen({4: "THE BOOKS ARE HERS  .", 10: status_row(2), 19: "PRESS ENTER/RETURN", 20: "?"})
        lesson.type("\r")
        # The review plays item 2 again; the lesson stops after the set's last item.
        lesson.wait_row(20, REVIEW_HELP_LINE, timeout=10)
        lesson.wait_row(4, "SHE ..... A CAT.")
        aim(lesson, "S")
        lesson.type("\r")
        lesson.wait_screen(stop_screen_rows(4, 3), others_blank=False, timeout=10)
        lesson.type("\r")
        lesson.wait_screen(MENU_ROWS)
        scores = os.path.join(lesson.drive, "USER_PRG", "SCORES")
        with open(os.path.join(scores, "CKAVLOM.GN1"), "rb") as result:
            data = result.read()
        line_one = data.split(b"\r\n")[0]
        assert result_file_header(3).fullmatch(line_one), line_one
        date, clock = line_one[42:52], line_one[56:64]
        assert data == (line_one + b"\r\nSTOPPED AT # 4 \r\nSCORE=" + b" " * 9 + b"3 \r\n"
                        b" 1. -\r\n 2. WRONG\r\n 3. -\r\n" + b"\r\n" * 97), data
        with open(os.path.join(scores, "ITEMSETS.IDX"), "rb") as index:
            line = index.read().decode()
        fields = line.split("\t")
        assert fields[:4] == ["CKAVLOM.GN1", date.decode(), clock.decode(), "3"] and \
            re.fullmatch("[0-9a-f]{64}", fields[4]) and fields[5] == "Three for the terminal\n", line
        lesson.type("1\r")
        assert lesson.wait_status() == "exit 0"


if __name__ == "__main__":
    sys.exit(run_case_script(CASES, ("binary", "tmux"), run_case))
