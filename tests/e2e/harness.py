"""Drives the real velmora binary in a detached tmux session.

Each test gets its own tmux server on a private socket in a temporary folder,
so tests run side by side and never touch the user's tmux. The server is
killed when the `with` block ends, also on failure; the pane runner's
watchdog ends it even if this process is killed outright.

Writing a test (see cases.py):

    @case
    def my_test(env):
        with env.lesson(width=80, height=30, step_ns=2000) as lesson:
            lesson.wait_screen({10: "CAPS LOCK ON, THEN PRESS ANY KEY."})
            lesson.press("F10")
            lesson.wait_row(20, "PRESS <ENTER> PLEASE.")
            lesson.type("\\r")
            lesson.wait_shown("YOUR CHOICE: ?")
            lesson.type("1\\r")
            assert lesson.wait_status() == "exit 0"

Rows and columns of the lesson's grid are counted from 1, as on the screen;
the grid is found centred in the pane. Every wait polls the pane until the
expected screen shows or its timeout ends; a screen that stands for only one
delay unit of the lesson is waited for with fleeting=True.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

GRID_ROWS = 25
GRID_COLUMNS = 40
DEFAULT_TIMEOUT = 5.0
POLL_INTERVAL = 0.02
HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "pane_runner.py")
SHELL_PROMPT = "e2e-prompt$ "
SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def wait_until(probe, timeout, what, describe=lambda: "", interval=POLL_INTERVAL):
    """Polls probe() until it gives something true; fails with a description after timeout."""
    end = time.monotonic() + timeout
    while True:
        found = probe()
        if found:
            return found
        if time.monotonic() > end:
            raise AssertionError(f"timed out after {timeout:.1f} s waiting for {what}\n{describe()}")
        time.sleep(interval)


def poll_interval(fleeting):
    """A screen that stands for only a few tens of milliseconds is polled without pause."""
    return 0 if fleeting else POLL_INTERVAL


def matches(expected, text):
    """A row's expectation: the text it reads from column 1 (trailing blanks implied), or a pattern."""
    if isinstance(expected, re.Pattern):
        return expected.fullmatch(text) is not None
    return text == expected.ljust(GRID_COLUMNS)


class TmuxSession:
    """One detached tmux session of a fixed size, running one command."""

    def __init__(self, tmux, folder, command, width, height, term, env=None):
        self.tmux = tmux
        self.folder = tempfile.mkdtemp(prefix="tmux-", dir=folder)
        self.socket = os.path.join(self.folder, "socket")
        self.width = width
        self.height = height
        config = os.path.join(self.folder, "tmux.conf")
        with open(config, "w") as out:
            out.write(f'set -g default-terminal "{term}"\nset -g status off\nset -g history-limit 100\n')
        pane_env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        pane_env.update(env or {})
        arguments = ["new-session", "-d", "-s", "e2e", "-x", str(width), "-y", str(height)]
        for name, value in pane_env.items():
            arguments += ["-e", f"{name}={value}"]
        self.run("-f", config, *arguments, shlex.join(command))

    def run(self, *arguments):
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        environment.pop("TMUX", None)
        result = subprocess.run([self.tmux, "-u", "-S", self.socket, *arguments], env=environment,
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError(f"tmux {' '.join(arguments)} failed: {result.stderr.strip()}")
        return result.stdout

    def close(self):
        subprocess.run([self.tmux, "-S", self.socket, "kill-server"], capture_output=True)

    def send_keys(self, *keys):
        """Keys by tmux name: "F10", "Enter", "Escape", "C-c", "Up", ..."""
        self.run("send-keys", "-t", "e2e", *keys)

    def send_text(self, text):
        self.run("send-keys", "-t", "e2e", "-l", text)

    def capture(self, colours=False, history=False):
        """The pane's lines; with colours, each line keeps tmux's SGR escapes. With history,
        the lines scrolled off the top come first (the alternate screen keeps none)."""
        flags = ["-p"] + (["-e"] if colours else []) + (["-S", "-"] if history else [])
        lines = self.run("capture-pane", "-t", "e2e", *flags).split("\n")
        if history:
            return lines
        lines = lines[: self.height]
        return lines + [""] * (self.height - len(lines))

    def resize(self, width, height):
        self.run("resize-window", "-t", "e2e", "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    def bell_rung(self):
        """Whether the program in the pane has rung the terminal's bell (tmux keeps the flag)."""
        return self.run("display-message", "-p", "-t", "e2e", "#{window_bell_flag}").strip() == "1"

    def pane_pid(self):
        return int(self.run("display-message", "-p", "-t", "e2e", "#{pane_pid}").strip())

    def dump(self):
        return "\n".join(f"{n:2}|{line}" for n, line in enumerate(self.capture(), 1))


class Lesson:
    """The velmora binary in a tmux pane: under the pane runner, or typed into a shell."""

    def __init__(self, env, step_ns):
        self.env = env
        self.step_ns = step_ns or env.step_ns
        self.state = tempfile.mkdtemp(prefix="state-", dir=env.folder)
        self.drive = tempfile.mkdtemp(prefix="drive-", dir=env.folder)
        # The school's drive M: has the scores folder.
        os.makedirs(os.path.join(self.drive, "USER_PRG", "SCORES"))
        # The account's state, where a result waits that the scores folder could not take: the lesson's own.
        self.state_home = tempfile.mkdtemp(prefix="state-home-", dir=env.folder)
        self.session = None

    @classmethod
    def under_runner(cls, env, width, height, term, arguments, pane_env, shell_line, step_ns):
        lesson = cls(env, step_ns)
        command = lesson.program(arguments)
        if shell_line:
            command = ["sh", "-c", shell_line.format(program=shlex.join(command), state=shlex.quote(lesson.state))]
        runner = [sys.executable, RUNNER, "--state", lesson.state, "--lifetime", str(env.lifetime), "--"]
        pane_env = {"XDG_STATE_HOME": lesson.state_home, **(pane_env or {})}
        lesson.session = TmuxSession(env.tmux, env.folder, runner + command, width, height, term, pane_env)
        return lesson

    @classmethod
    def in_shell(cls, env, width, height, term, step_ns):
        lesson = cls(env, step_ns)
        # The runner only stands guard here: its watchdog ends the shell.
        guard = tempfile.mkdtemp(prefix="guard-", dir=env.folder)
        startup = os.path.join(guard, "bashrc")
        with open(startup, "w") as out:
            out.write(f"PS1={shlex.quote(SHELL_PROMPT)}\n")
        command = [sys.executable, RUNNER, "--state", guard, "--lifetime", str(env.lifetime), "--",
                   "bash", "--rcfile", startup, "--noprofile", "-i"]
        lesson.session = TmuxSession(env.tmux, env.folder, command, width, height, term,
                                     {"XDG_STATE_HOME": lesson.state_home})
        wait_until(lambda: SHELL_PROMPT.strip() in "\n".join(lesson.session.capture()), DEFAULT_TIMEOUT,
                   "the shell prompt", lesson.session.dump)
        return lesson

    def program(self, arguments=()):
        return [self.env.binary, "--step-ns", str(self.step_ns), "--drive", f"M={self.drive}", *arguments]

    def start_in_shell(self, first="true", arguments=()):
        """Types the command line that runs the program and records what the runner would."""
        state = shlex.quote(self.state)
        self.type(f"{first}; stty -a > {state}/before.stty; {shlex.join(self.program(arguments))}; r=$?; "
                  f"stty -a > {state}/after.stty; echo \"exit $r\" > {state}/status\r")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.session.close()

    # Keys.
    def press(self, *keys):
        self.session.send_keys(*keys)

    def type(self, text):
        """Literal text; "\\r" in it is Enter."""
        for part in re.split(r"(\r)", text):
            if part == "\r":
                self.session.send_keys("Enter")
            elif part:
                self.session.send_text(part)

    # The grid.
    def origin(self):
        return max(0, (self.session.height - GRID_ROWS) // 2), max(0, (self.session.width - GRID_COLUMNS) // 2)

    def grid(self, lines=None):
        """The 25 rows of the grid, 40 characters each."""
        lines = lines if lines is not None else self.session.capture()
        top, left = self.origin()
        rows = lines[top : top + GRID_ROWS]
        return [row[left : left + GRID_COLUMNS].ljust(GRID_COLUMNS) for row in rows]

    def row(self, number):
        return self.grid()[number - 1]

    def shows(self, text):
        return any(text in row for row in self.grid())

    def background_codes(self, number):
        """The SGR parameters in force on a grid row, as tmux renders them."""
        line = self.session.capture(colours=True)[self.origin()[0] + number - 1]
        return [m.group(1) for m in SGR.finditer(line)]

    def wait_row(self, number, text, timeout=DEFAULT_TIMEOUT, fleeting=False):
        """Waits until grid row `number` starts with `text` (at column 1)."""
        return wait_until(lambda: self.row(number).startswith(text), timeout,
                          f"row {number} to read {text!r}", self.session.dump, poll_interval(fleeting))

    def wait_shown(self, *texts, timeout=DEFAULT_TIMEOUT, fleeting=False):
        """Waits until one of the texts is anywhere on the pane; returns that text."""
        def probe():
            screen = "\n".join(self.session.capture())
            return next((t for t in texts if t in screen), None)
        return wait_until(probe, timeout, f"one of {texts!r}", self.session.dump, poll_interval(fleeting))

    def wait_screen(self, rows, others_blank=True, timeout=DEFAULT_TIMEOUT, fleeting=False):
        """Waits until one capture of the grid shows every row of `rows` ({row number: text
        or pattern}) and, with others_blank, nothing on the other rows; returns that grid."""
        last = []

        def wrong(n, text):
            return not matches(rows[n], text) if n in rows else others_blank and bool(text.strip())

        def wrong_rows(grid):
            return [n for n in range(1, GRID_ROWS + 1) if wrong(n, grid[n - 1])]

        def probe():
            grid = self.grid()
            last[:] = grid
            return grid if not wrong_rows(grid) else None

        def describe():
            lines = [f"{n:2}|{last[n - 1]}|  expected {rows.get(n, '')!r}" for n in wrong_rows(last)]
            return "rows that differ:\n" + "\n".join(lines) + "\nthe pane:\n" + self.session.dump()
        return wait_until(probe, timeout, "the screen", describe, poll_interval(fleeting))

    # The process.
    def read_state(self, name):
        path = os.path.join(self.state, name)
        if not os.path.exists(path):
            return None
        with open(path) as text:
            return text.read()

    def pid(self):
        def probe():
            return self.read_state("pid") or program_below(self.session.pane_pid(), self.env.binary)
        return int(wait_until(probe, DEFAULT_TIMEOUT, "the program to start"))

    def program_pid(self):
        """The program's own process id, also where a shell line runs it."""
        return int(wait_until(lambda: program_below(self.session.pane_pid(), self.env.binary), DEFAULT_TIMEOUT,
                              "the program to start"))

    def running(self):
        return self.read_state("status") is None

    def wait_status(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end; "exit N" or "signal N"."""
        status = wait_until(lambda: (self.read_state("status") or "").strip(), timeout, "the program to end",
                            self.session.dump)
        return status

    def modes_before_and_after(self):
        return self.read_state("before.stty"), self.read_state("after.stty")

    def cpu_seconds(self):
        with open(f"/proc/{self.pid()}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def program_below(ancestor, binary):
    """The process id of `binary` running somewhere below process `ancestor`, if any."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
    for pid in parents:
        try:
            if os.readlink(f"/proc/{pid}/exe") != binary:
                continue
        except OSError:
            continue
        up = pid
        while up in parents and up != ancestor:
            up = parents[up]
        if up == ancestor:
            return str(pid)
    return None


class Environment:
    """What every test is given: the binary, the tools and a private folder."""

    def __init__(self, binary, tmux, step_ns=1000, lifetime=60):
        self.binary = os.path.abspath(binary)
        self.tmux = tmux or shutil.which("tmux")
        self.step_ns = step_ns
        self.lifetime = lifetime
        self.folder = tempfile.mkdtemp(prefix="velmora-e2e-")

    def lesson(self, width=80, height=30, term="tmux-256color", arguments=(), env=None, shell_line=None,
               step_ns=None):
        """The program under the pane runner. With shell_line, sh runs that line instead,
        where {program} is the program's command and {state} the state folder. step_ns sets
        the length of the program's counting step (default: the environment's)."""
        return Lesson.under_runner(self, width, height, term, list(arguments), env, shell_line, step_ns)

    def shell_lesson(self, width=80, height=30, term="tmux-256color", step_ns=None):
        """An interactive bash in the pane; start the program with start_in_shell()."""
        return Lesson.in_shell(self, width, height, term, step_ns)

    def latin1_locale(self):
        """A folder for LOCPATH holding en_US.ISO-8859-1, generated here by localedef."""
        folder = os.path.join(self.folder, "locales")
        if not os.path.isdir(os.path.join(folder, "en_US.ISO-8859-1")):
            os.makedirs(folder, exist_ok=True)
            made = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                                   os.path.join(folder, "en_US.ISO-8859-1")], capture_output=True, text=True)
            assert made.returncode == 0, ("cannot generate a Latin-1 locale (tools/install-deps installs "
                                          f"the locales package): {made.stderr.strip()}")
        return folder

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)
