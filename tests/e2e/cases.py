"""End-to-end tests of the velmora binary in tmux; one CTest test per case.

    python3 cases.py --list
    python3 cases.py --binary build/velmora --case f10_leads_to_the_stop_screen

Exit status 0 passed, 1 failed, 77 skipped (a screen not built yet).
A new case is a function decorated with @case; CMake picks it up at the next
configure.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time
import traceback

sys.dont_write_bytecode = True  # keep the source tree clean
from harness import SHELL_PROMPT, Environment, Skip, wait_until

NOTICE = "CAPS LOCK ON, THEN PRESS ANY KEY."
STOPPED = "STOPPED AT QUESTION  0 "
ENTER_PLEASE = "PRESS <ENTER> PLEASE."
MENU_TITLE = "TEACHER'S MENU"
MENU_PROMPT = "YOUR CHOICE: ?"
RUNNER_STARTED = "velmora-e2e: starting"

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def first_screen(lesson):
    """Waits for the first screen of a run: the caps-lock notice or, while the
    opening screens still fall straight through, the teacher's menu prompt."""
    return "notice" if lesson.wait_shown(NOTICE, MENU_PROMPT) == NOTICE else "placeholder"


def to_the_menu(lesson):
    """F10, then Enter on the stop screen: the teacher's menu waits for a choice."""
    lesson.press("F10")
    if lesson.wait_shown(ENTER_PLEASE, MENU_PROMPT) == ENTER_PLEASE:
        lesson.type("\r")
        lesson.wait_row(5, MENU_TITLE)
    lesson.wait_shown(MENU_PROMPT)


def leave_through_menu(lesson):
    """To the teacher's menu and "1" there; the program's status."""
    to_the_menu(lesson)
    lesson.type("1\r")
    return lesson.wait_status()


def lesson_texts_shown(lines):
    screen = "\n".join(lines)
    return [text for text in (NOTICE, STOPPED.strip(), MENU_PROMPT, "40 x 25") if text in screen]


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


@case
def launch_shows_the_notice_on_blue(env):
    # tmux renders the cell colours it was sent: the palette's blue, or ANSI blue.
    for term, blue in (("tmux-256color", r"48;5;19"), ("screen", r"44")):
        with env.lesson(term=term) as lesson:
            kind = first_screen(lesson)
            row = 10 if kind == "notice" else 17
            codes = ";".join(lesson.background_codes(row))
            assert re.search(rf"(^|;){blue}(;|$)", codes), f"{term}: row {row} not on blue: {codes!r}"
            if kind == "placeholder":
                continue
            grid = lesson.grid()
            assert grid[9] == NOTICE.ljust(40), grid[9]
            assert all(not row.strip() for n, row in enumerate(grid) if n != 9), lesson.session.dump()
    if kind == "placeholder":
        raise Skip("the background is blue, but the caps-lock notice is not built yet")


@case
def f10_leads_to_the_stop_screen(env):
    with env.lesson() as lesson:
        first_screen(lesson)
        lesson.press("F10")
        lesson.wait_row(9, STOPPED)
        stop_screen_built = lesson.wait_shown(ENTER_PLEASE, MENU_PROMPT) == ENTER_PLEASE
        assert leave_through_menu(lesson) == "exit 0"
        if stop_screen_built:
            written = [name for _, _, names in os.walk(lesson.drive) for name in names]
            assert written, "no result file on drive M:"


@case
def menu_choice_1_gives_the_shell_back(env):
    with env.shell_lesson() as lesson:
        lesson.start_in_shell("echo before-the-lesson")
        first_screen(lesson)
        if lesson.shows(MENU_PROMPT):
            start = lesson.cpu_seconds()
            time.sleep(1.0)
            busy = (lesson.cpu_seconds() - start) * 100
            print(f"figure: CPU while waiting for a typed line: {busy:.1f} % of one core")
            assert busy < 10, f"the program spins while it waits ({busy:.1f} % CPU)"
        assert leave_through_menu(lesson) == "exit 0"
        before, after = lesson.modes_before_and_after()
        assert before and before == after, f"stty -a differs:\n{before}\n---\n{after}"

        def prompt_back():
            lines = [line for line in lesson.session.capture() if line.strip()]
            return lines if lines and lines[-1] == SHELL_PROMPT.strip() else None
        lines = wait_until(prompt_back, 5, "the prompt after the run", lesson.session.dump)
        assert "before-the-lesson" in "\n".join(lines), lesson.session.dump()
        assert not lesson_texts_shown(lines), lesson.session.dump()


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
        lesson.type("\r")
        assert lesson.wait_status() == "exit 0", "the choice was not 1"


@case
def signals_give_the_terminal_back(env):
    def by_kill(number):
        return lambda lesson: os.kill(lesson.pid(), number)

    def by_key(key):
        return lambda lesson: lesson.press(key)

    ways = (
        ("SIGHUP", signal.SIGHUP, by_kill(signal.SIGHUP)),
        ("SIGTERM", signal.SIGTERM, by_kill(signal.SIGTERM)),
        ("SIGINT from Ctrl-C", signal.SIGINT, by_key("C-c")),
        ("SIGQUIT from Ctrl-\\", signal.SIGQUIT, by_key("C-\\")),
        # A crash ends the run its own way (under AddressSanitizer with a report), but gives the terminal back.
        ("SIGSEGV", None, by_kill(signal.SIGSEGV)),
        ("SIGABRT", None, by_kill(signal.SIGABRT)),
    )
    for name, number, send in ways:
        with env.lesson() as lesson:
            first_screen(lesson)
            send(lesson)
            status = lesson.wait_status()
            if number is None:
                assert status != "exit 0", f"{name}: ended with {status}"
            else:
                assert status == f"signal {int(number)}", f"{name}: ended with {status}"
            assert_terminal_given_back(lesson)


@case
def too_small_terminal_asks_to_be_enlarged(env):
    with env.lesson(width=36, height=20) as lesson:
        lesson.wait_shown("Enlarge the terminal to 40 x 25")
        shown = [line for line in lesson.session.capture() if line.strip()]
        assert len(shown) == 1, lesson.session.dump()
        # Keys typed while the screen cannot be seen are dropped: the run goes on.
        lesson.type("1\r")
        time.sleep(0.3)
        assert lesson.running()
        lesson.session.resize(80, 30)
        kind = first_screen(lesson)
        assert lesson.running()
        lesson.session.resize(80, 20)
        lesson.wait_shown("Please enlarge the terminal to at least 40 x 25 (it is 80 x 20).")
        lesson.session.resize(40, 25)
        first_screen(lesson)
        if kind == "notice":
            lesson.wait_row(10, NOTICE)
            # F10 still stops the lesson while it cannot be seen.
            lesson.session.resize(30, 20)
            lesson.wait_shown("Enlarge to 40 x 25")
            lesson.press("F10")
            time.sleep(0.2)
            lesson.session.resize(40, 25)
            lesson.wait_row(9, STOPPED)
        assert leave_through_menu(lesson) == "exit 0"
        assert_terminal_given_back(lesson, resized=True)


@case
def fatal_failure_gives_the_terminal_back(env):
    with env.lesson(shell_line="{program} 2> {state}/err") as lesson:
        os.rmdir(os.path.join(lesson.drive, "USER_PRG", "SCORES"))
        first_screen(lesson)
        lesson.press("F10")
        if lesson.wait_shown(ENTER_PLEASE, MENU_PROMPT) != ENTER_PLEASE:
            raise Skip("the stop screen does not write the result file yet")
        lesson.type("\r")
        assert lesson.wait_status() == "exit 1"
        error = lesson.read_state("err")
        assert "Error 76  at pgm-ctr:" in error, error
        assert_terminal_given_back(lesson)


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--binary")
    parser.add_argument("--tmux")
    parser.add_argument("--case")
    args = parser.parse_args()
    if args.list:
        print(";".join(CASES))
        return 0
    # CTest's time-out ends us with SIGTERM: leave through the clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    env = Environment(args.binary, args.tmux)
    try:
        CASES[args.case](env)
    except Skip as skipped:
        print(f"skipped: {skipped}")
        return 77
    except AssertionError:
        traceback.print_exc()
        return 1
    finally:
        env.close()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
