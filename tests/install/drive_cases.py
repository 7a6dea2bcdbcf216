"""Drive M: through the real programs: the start-up refusals of velmora, and
the machine's setting file through velmora-test-setting, a build of velmora
that reads its setting from a folder these tests make instead of the system's.

Another account (nobody, when the tests run as root) may not reach the build
tree, which can lie in a folder only its owner enters: it runs copies of the
programs from a folder of the test's own, open to every account.

    python3 drive_cases.py --list
    python3 drive_cases.py --binary build/velmora --setting-binary B --setting-file F --case NAME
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
from harness import Environment  # noqa: E402
import cases as lesson_steps  # noqa: E402

CASES = {}
AS_ROOT = os.geteuid() == 0
NO_HOME = "drive M: has no folder: neither HOME nor XDG_DATA_HOME is an absolute path; " \
          "give --drive M=DIR or set VELMORA_DRIVE_M"


def case(function):
    CASES[function.__name__] = function
    return function


class Scratch:
    """A folder of drive folders in every state a setting can name, open to every account."""

    def __init__(self, parent):
        self.root = tempfile.mkdtemp(prefix="drives-", dir=parent)
        os.chmod(self.root, 0o755)
        for scores in ("ready/USER_PRG/SCORES", "bare", "readonly/USER_PRG/SCORES"):
            os.makedirs(os.path.join(self.root, scores))
        os.makedirs(os.path.join(self.root, "shared", "USER_PRG", "SCORES"))
        os.chmod(os.path.join(self.root, "shared", "USER_PRG", "SCORES"), 0o777)
        os.chmod(os.path.join(self.root, "readonly", "USER_PRG", "SCORES"), 0o555)

    def filled(self, text):
        return text.replace("{s}", self.root)

    def contents(self):
        found = []
        for folder, folders, files in os.walk(self.root):
            found += [os.path.join(folder, name) for name in folders + files]
        return sorted(found)


def as_another_account(command):
    """As root, the command runs as nobody, whom file modes bind; otherwise as this user."""
    if not AS_ROOT:
        return command
    return f"setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent {command}"


def reachable_copy(program, folder):
    """A copy of the program that every account can run, in the test's own folder."""
    copies = os.path.join(folder, "programs")
    os.makedirs(copies, mode=0o755, exist_ok=True)
    copy = os.path.join(copies, os.path.basename(program))
    if not os.path.exists(copy):
        shutil.copy2(program, copy)
        os.chmod(copy, 0o755)
    return copy


def setting_folder(path):
    """The folder of the test build's setting file: made by these tests, for every account to read."""
    folder = os.path.dirname(path)
    if not os.path.lexists(folder):
        os.mkdir(folder, 0o755)
        os.chmod(folder, 0o755)
    state = os.lstat(folder)
    assert stat.S_ISDIR(state.st_mode) and state.st_uid == os.geteuid() and not state.st_mode & 0o022, \
        f"{folder} is not the tests' own folder; remove it"
    return folder


def write_setting(path, text):
    setting_folder(path)
    if os.path.lexists(path):
        os.remove(path)
    if text is not None:
        with open(path, "w") as out:
            out.write(text)
        os.chmod(path, 0o644)


def remove_setting(path):
    write_setting(path, None)
    os.rmdir(os.path.dirname(path))


def assert_nothing_drawn(lesson, name):
    before, after = lesson.modes_before_and_after()
    assert before and before == after, f"{name}: terminal modes changed"
    lines = [line for line in lesson.session.capture() if line.strip()]
    assert all(line.startswith("velmora-e2e:") for line in lines), f"{name}\n" + lesson.session.dump()


@case
def refusals_draw_nothing_and_make_nothing(env, args):
    """A drive that cannot keep the result: exit 2 and one line before any screen."""
    scratch = Scratch(env.folder)
    rows = (
        ("a --drive folder that does not exist", "", "--drive M={s}/gone",
         "drive M: is {s}/gone (set by --drive), which does not exist"),
        ("$VELMORA_DRIVE_M without USER_PRG/SCORES", "VELMORA_DRIVE_M={s}/bare", "",
         "drive M: is {s}/bare (set by $VELMORA_DRIVE_M), which has no folder USER_PRG/SCORES "
         "({s}/bare/USER_PRG is missing)"),
        ("no home at all", "-u HOME -u XDG_DATA_HOME", "", NO_HOME),
        ("a relative XDG_DATA_HOME and no home", "-u HOME XDG_DATA_HOME=share", "", NO_HOME),
        ("a relative home", "-u XDG_DATA_HOME HOME=.", "", NO_HOME),
        ("a drive no lesson uses", "", "--drive N={s}/ready",
         "--drive 'N={s}/ready' maps drive N:, which no lesson uses; the result files go on drive M: (M=DIR)"),
    )
    before = scratch.contents()
    for name, environment, options, message in rows:
        # Run from the scratch folder: a relative default would land there.
        line = (f"cd {shlex.quote(scratch.root)} && env {scratch.filled(environment)} {shlex.quote(env.binary)} "
                f"--step-ns 1000 {scratch.filled(options)} 2> {{state}}/err")
        with env.lesson(shell_line=line) as lesson:
            assert lesson.wait_status() == "exit 2", name
            assert lesson.read_state("err") == "velmora: " + scratch.filled(message) + "\n", \
                f"{name}: {lesson.read_state('err')!r}"
            assert_nothing_drawn(lesson, name)
        assert scratch.contents() == before, f"{name}: made {set(scratch.contents()) - set(before)}"


@case
def a_scores_folder_the_student_cannot_use(env, args):
    """File modes bind the student (as root: nobody), so the lesson is refused before it starts."""
    scratch = Scratch(env.folder)
    os.makedirs(os.path.join(scratch.root, "closed", "USER_PRG", "SCORES"))
    scores = "{s}/%s/USER_PRG/SCORES"
    rows = (
        ("a scores folder without write permission", "readonly",
         "but its scores folder " + scores % "readonly" + " cannot be written: Permission denied"),
        ("a USER_PRG folder closed to the student", "closed",
         "which has no folder USER_PRG/SCORES (" + scores % "closed" + " cannot be reached: Permission denied)"),
    )
    closed = os.path.join(scratch.root, "closed", "USER_PRG")
    os.chmod(closed, 0)
    try:
        for name, folder, problem in rows:
            binary = reachable_copy(env.binary, env.folder)
            program = as_another_account(f"{shlex.quote(binary)} --drive M={scratch.root}/{folder}")
            with env.lesson(shell_line=f"{program} 2> {{state}}/err") as lesson:
                assert lesson.wait_status() == "exit 2", name
                expected = f"velmora: drive M: is {{s}}/{folder} (set by --drive), {problem}\n"
                assert lesson.read_state("err") == scratch.filled(expected), f"{name}: {lesson.read_state('err')!r}"
                assert_nothing_drawn(lesson, name)
        assert os.listdir(os.path.join(scratch.root, "readonly", "USER_PRG", "SCORES")) == []
    finally:
        os.chmod(closed, 0o755)


@case
def one_setting_for_every_account(env, args):
    """The administrator's one line: each account's lesson writes into the shared folder."""
    scratch = Scratch(env.folder)
    write_setting(args.setting_file, f"# the school's share\nM = {scratch.root}/shared\n")
    scores = os.path.join(scratch.root, "shared", "USER_PRG", "SCORES")
    accounts = [("this account", lambda command: command)]
    if AS_ROOT:
        accounts.append(("another account", as_another_account))
    binary = reachable_copy(args.setting_binary, env.folder)
    try:
        for name, run_as in accounts:
            program = run_as(f"env -u {shlex.quote('VELMORA_DRIVE_M')} {shlex.quote(binary)} --step-ns 1000")
            with env.lesson(shell_line=program) as lesson:
                lesson_steps.first_screen(lesson)
                assert lesson_steps.leave_through_menu(lesson) == "exit 0", name
            result = os.path.join(scores, ".GN1")
            assert os.path.exists(result), f"{name}: {os.listdir(scores)}"
            with open(result, "rb") as written:
                assert written.read().split(b"\r\n")[1] == b"STOPPED AT # 0 ", name
            owner = os.stat(result).st_uid
            assert owner == (os.geteuid() if name == "this account" else 65534), f"{name}: owned by {owner}"
            os.remove(result)
    finally:
        remove_setting(args.setting_file)


@case
def setting_environment_and_option_in_help(env, args):
    """--help names the folder of drive M: and what set it; the last source given wins."""
    scratch = Scratch(env.folder)
    folders = {name: os.path.join(scratch.root, name) for name in ("ready", "shared", "readonly")}
    home = {"HOME": scratch.root}
    rows = (
        ("nothing set", None, {}, [], f"{scratch.root}/.local/share/velmora/M", "the default under the home folder"),
        ("the file", "\n\nM=" + folders["ready"], {}, [], folders["ready"], f"set by {args.setting_file} line 3"),
        ("the environment over the file", "M=" + folders["ready"], {"VELMORA_DRIVE_M": folders["shared"]}, [],
         folders["shared"], "set by $VELMORA_DRIVE_M"),
        ("the option over both", "M=" + folders["ready"], {"VELMORA_DRIVE_M": folders["shared"]},
         ["--drive", "M=" + folders["readonly"]], folders["readonly"], "set by --drive"),
    )
    try:
        for name, setting, environment, options, folder, set_by in rows:
            write_setting(args.setting_file, setting)
            shown = run(args.setting_binary, ["--help", *options], {**home, **environment})
            assert shown.returncode == 0, name
            assert f"Drive M: on this machine: {folder}\n  ({set_by})\n" in shown.stdout, f"{name}:\n{shown.stdout}"
            assert f"the line M=DIR of {args.setting_file}," in shown.stdout, name
    finally:
        remove_setting(args.setting_file)


@case
def a_bad_setting_stops_every_lesson(env, args):
    """One line naming the file and the line, exit 2, whatever the option says."""
    scratch = Scratch(env.folder)
    file = args.setting_file
    rows = (
        ("no equals sign", "# share\nM /srv/m\n", [],
         f"{file}:2: expected a drive and its folder, like M=/srv/school/m, not 'M /srv/m'"),
        ("a relative folder", "M=srv/m\n", ["--drive", "M=" + scratch.root + "/ready"],
         f"{file}:1: the folder of drive M: must be an absolute path, not 'srv/m'"),
        ("a missing folder", "M={s}/gone", [], f"drive M: is {{s}}/gone (set by {file} line 1), which does not exist"),
        ("a folder at the name", "mkdir", [], f"{file}: is not a regular file"),
        ("a FIFO at the name", "mkfifo", [], f"{file}: is not a regular file"),
        ("a file the account cannot read", "M=/srv/m\n", [], f"{file}: cannot be read: Permission denied"),
    )
    try:
        for name, setting, options, message in rows:
            write_setting(file, None)
            if setting == "mkdir":
                os.mkdir(file)
            elif setting == "mkfifo":
                os.mkfifo(file)
            else:
                write_setting(file, scratch.filled(setting))
            unreadable = name.startswith("a file the account")
            if unreadable:
                # Root reads any file, so as root the lesson runs as nobody.
                os.chmod(file, 0o600 if AS_ROOT else 0)
            command = [args.setting_binary] + options
            if unreadable and AS_ROOT:
                command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                           reachable_copy(args.setting_binary, env.folder)] + options
            started = run(command[0], command[1:], {"HOME": scratch.root})
            assert started.returncode == 2, f"{name}: {started}"
            assert started.stderr == "velmora: " + scratch.filled(message) + "\n", f"{name}: {started.stderr!r}"
            assert started.stdout == "", name
            if os.path.isdir(file):
                os.rmdir(file)
    finally:
        remove_setting(file)


def run(program, arguments, environment):
    clean = {name: value for name, value in os.environ.items()
             if name not in ("VELMORA_DRIVE_M", "XDG_DATA_HOME", "HOME")}
    return subprocess.run([program, *arguments], env={**clean, **environment}, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=10)


def with_environment(function, args):
    env = Environment(args.binary, args.tmux)
    os.chmod(env.folder, 0o755)
    try:
        function(env, args)
    finally:
        env.close()


if __name__ == "__main__":
    sys.exit(run_case_script(CASES, ("binary", "setting-binary", "setting-file", "tmux"), with_environment))
