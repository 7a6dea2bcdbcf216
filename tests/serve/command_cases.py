"""velmora-serve's commands beside serving, as an administrator types them:
the teacher's password at a terminal (in tmux) and from a script, and the
refusals of a state folder or a classroom that is not ready. One CTest test per case.

    python3 command_cases.py --list
    python3 command_cases.py --serve build/velmora-serve --tmux /usr/bin/tmux --case NAME
"""

import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from case_script import run_case_script  # noqa: E402
from harness import TmuxSession, wait_until  # noqa: E402

CASES = {}
PASSWORD = "chalk and blackboard"


def case(function):
    CASES[function.__name__] = function
    return function


class Commands:
    def __init__(self, serve, tmux):
        self.serve = serve
        self.tmux = tmux
        self.folder = tempfile.mkdtemp(prefix="velmora-serve-commands-")

    def state(self, name="state"):
        return os.path.join(self.folder, name)

    def run(self, *arguments, given=None, environment=None):
        """`given` as text, or as bytes for what no text holds; the output as text either way."""
        done = subprocess.run([self.serve, *arguments], input=given, capture_output=True,
                              text=not isinstance(given, bytes), timeout=30,
                              env={**os.environ, **(environment or {})}, stdin=None if given is not None else
                              subprocess.DEVNULL)
        if isinstance(given, bytes):
            done.stdout, done.stderr = done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
        return done

    def kept(self, state):
        path = os.path.join(state, "teacher-password")
        if not os.path.exists(path):
            return None
        with open(path) as line:
            return line.read()

    def at_terminal(self, state, typed):
        """The command in a tmux pane, the passwords typed at its prompts; the pane's text and the exit status."""
        status = os.path.join(self.folder, "status")
        line = f"{shlex.join([self.serve, '--state-dir', state, '--set-teacher-password'])}; echo $? > {status}"
        session = TmuxSession(self.tmux, self.folder, ["sh", "-c", line + "; sleep 60"], 80, 10, "xterm")
        try:
            for prompt, text in typed:
                wait_until(lambda: prompt.rstrip() in "\n".join(session.capture()), 10, f"the prompt {prompt!r}",
                           session.dump)
                session.send_text(text)
                session.send_keys("Enter")
            wait_until(lambda: os.path.exists(status) and open(status).read().strip(), 15, "the command to end",
                       session.dump)
            with open(status) as code:
                return "\n".join(session.capture()), int(code.read())
        finally:
            session.close()
            if os.path.exists(status):
                os.remove(status)


@case
def the_password_is_asked_twice_at_a_terminal_without_its_echo(commands):
    state = commands.state()
    screen, code = commands.at_terminal(state, [("New teacher's password: ", PASSWORD),
                                                ("The same again: ", PASSWORD)])
    assert code == 0, screen
    assert PASSWORD not in screen, "the password is not shown"
    assert "the teacher's password is kept in " + state + "/teacher-password" in screen.replace("\n", ""), screen
    line = commands.kept(state)
    assert line.startswith("velmora-scrypt 32768 8 3 ") and PASSWORD not in line, line
    assert stat.S_IMODE(os.stat(state).st_mode) == 0o700
    assert stat.S_IMODE(os.stat(os.path.join(state, "teacher-password")).st_mode) == 0o600

    screen, code = commands.at_terminal(state, [("New teacher's password: ", PASSWORD),
                                                ("The same again: ", PASSWORD + "!")])
    assert code == 1 and "the two passwords differ; the teacher's password stays as it was" in screen, screen
    screen, code = commands.at_terminal(state, [("New teacher's password: ", "short")])
    assert code == 1 and "at least 8 characters" in screen, screen
    assert commands.kept(state) == line, "a refused password changes nothing"


@case
def a_script_gives_the_password_once_on_standard_input(commands):
    state = commands.state()
    kept = commands.run("--state-dir", state, "--set-teacher-password", given=PASSWORD + "\n")
    assert kept.returncode == 0 and kept.stderr == "", kept
    first = commands.kept(state)
    again = commands.run("--state-dir", state, "--set-teacher-password", given=PASSWORD)
    assert again.returncode == 0, again
    assert commands.kept(state) != first, "a new salt, the same password"
    assert sorted(os.listdir(state)) == ["teacher-password"], os.listdir(state)
    for given, message in (("", "no password came on standard input"), ("short\n", "at least 8 characters"),
                           ("x" * 1025 + "\n", "at most 1024 characters"),
                           # What no browser's field can send could never be typed on the sign-in page.
                           (b"chalk\0and blackboard\n", "the password holds a NUL character, which no browser can send"),
                           (b"chalk \xff\xfe blackboard\n", "the password is not UTF-8 text, which no browser can send"),
                           (b"chalk \xed\xa0\x80 blackboard\n", "the password is not UTF-8 text"),
                           (b"chalk \xc3\xa9 \xe2\x82\xac\n", None)):
        refused = commands.run("--state-dir", state, "--set-teacher-password", given=given)
        if message is None:
            assert refused.returncode == 0, (given, refused)
            continue
        assert refused.returncode == 1 and message in refused.stderr, (given[:20], refused)
        assert "the teacher's password stays as it was" in refused.stderr, refused
    # The user's own state folder by default: made with the folders above it, for the owner alone.
    home = os.path.join(commands.folder, "home")
    os.mkdir(home)
    mine = commands.run("--set-teacher-password", given=PASSWORD, environment={"HOME": home, "XDG_STATE_HOME": ""})
    assert mine.returncode == 0, mine
    assert os.path.exists(os.path.join(home, ".local", "state", "velmora-serve", "teacher-password"))
    assert stat.S_IMODE(os.stat(os.path.join(home, ".local")).st_mode) == 0o700


@case
def a_state_folder_or_a_classroom_that_is_not_ready_stops_with_one_line(commands):
    open_folder = commands.state("open")
    os.mkdir(open_folder)
    os.chmod(open_folder, 0o755)
    link = commands.state("link")
    os.symlink(open_folder, link)
    for arguments, message in (
            (["--state-dir", open_folder], f"the state folder {open_folder} may be opened by others: make it mode 0700"),
            (["--state-dir", link], f"the state folder {link} is a symbolic link"),
            (["--room", "no-such-room-of-this-test"], "there is no setting file "),
            (["--room", "../etc/passwd"], "--room needs a classroom's name")):
        for command in (arguments + ["--set-teacher-password"], arguments):
            refused = commands.run(*command, given=PASSWORD)
            assert refused.returncode == 2, (command, refused)
            lines = refused.stderr.splitlines()
            assert len(lines) == 1 and lines[0].startswith("velmora-serve: " + message), (command, refused.stderr)
    assert os.listdir(open_folder) == [], "nothing was kept in a folder others may open"


def run_case(function, args):
    commands = Commands(os.path.abspath(args.serve), args.tmux)
    try:
        function(commands)
    finally:
        shutil.rmtree(commands.folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_case_script(CASES, ("serve", "tmux"), run_case))
