"""A school's administrator follows the README as written: on a throwaway copy
of this Debian machine, the packages installed with apt-get, then every command
of the README's "For schools" taken from the README itself, then a lesson in
the terminal and one in a browser in each of two classrooms behind nginx, the
teacher's sign-in, and the report read in the teacher's own account.

    python3 school_cases.py --source SRC --make-deb tools/make-deb --deb-tree BUILD --case NAME

The throwaway machine: new mount, PID and network namespaces (so no other
test run sees its ports or processes, and every process ends with the test),
a tmpfs, and an overlay over / whose upper layer is in that tmpfs; the test
chroots into the overlay, so apt-get, groupadd and every write to /etc or /var
land in the tmpfs and vanish at the end. No systemd runs there: `systemctl`
and `journalctl` are stand-ins (stand_in_systemd.py) that start each unit
from the unit file the package installed. The school's own accounts (a teacher
and a student, named as in the README's examples) exist before the steps, as
they do on a school's machine. The domain name of the examples points to this
machine in the browser alone.

Which commands run how: the README section's ```sh blocks, in order, as the
administrator (root; their sudo as written), each with the teacher's password
on standard input for the password commands; a block whose first line is
"# in the teacher's own account" runs as the teacher, after the lessons; one
whose first line is "# with a public name ..." needs the internet and is only
read (certbot's, for the school with a public name). The browsers trust what a
school's managed device trusts: the school authority's root that the README
made, in the browser's own NSS database, and no warning is clicked through.
"""

import argparse
import grp
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "serve"))

SKIPPED = 77
TEACHER = "mrsmith"
STUDENT = "kavlom"
TEACHERS_BLOCK = "# in the teacher's own account"
PUBLIC_NAME_BLOCK = "# with a public name"
PASSWORD = "Chalk and blackboard 7"
SITE = "velmora.school.example"
SCORES = "/srv/school/m/USER_PRG/SCORES"
ADMIN_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
STAND_IN_LOGS = "/run/velmora-stand-in-systemd"
CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def say(text):
    print(text, flush=True)


def run(command, **arguments):
    return subprocess.run(command, capture_output=True, text=True, timeout=arguments.pop("timeout", 120), **arguments)


def checked(command, **arguments):
    done = run(command, **arguments)
    assert done.returncode == 0, f"{command}: {done.returncode}\n{done.stdout}\n{done.stderr}"
    return done


# The README, read as the administrator reads it.
def schools_section(readme):
    start = readme.index("\n## For schools\n")
    end = readme.find("\n## ", start + 1)
    return readme[start:end if end > 0 else len(readme)]


def shell_blocks(section):
    """Each ```sh block of the section, its list item's indentation taken off."""
    blocks = []
    for indent, body in re.findall(r"^( *)```sh\n(.*?)^\1```$", section, re.M | re.S):
        blocks.append("".join(line[len(indent):] if line.startswith(indent) else line
                              for line in body.splitlines(keepends=True)))
    return blocks


def classrooms_table(section):
    """The README's table of classrooms: {name: (listen address, public address)}."""
    rows = re.findall(r"^ *\| `([a-z0-9-]+)` \| `([0-9.:]+)` \| `(https://[^`]+)` \|$", section, re.M)
    return {name: (listen, url) for name, listen, url in rows}


# The throwaway machine.
def enter_throwaway_root(folder):
    """Runs as PID 1 of the new namespaces: the overlay, the kernel's file systems, the chroot, the loopback."""
    checked(["mount", "-t", "tmpfs", "-o", "mode=0700,size=4g", "velmora-school", folder])
    for name in ("upper", "work", "root"):
        os.mkdir(os.path.join(folder, name))
    root = os.path.join(folder, "root")
    checked(["mount", "-t", "overlay", "velmora-school", "-o",
             f"lowerdir=/,upperdir={folder}/upper,workdir={folder}/work", root])
    for kernel in ("dev", "sys"):
        checked(["mount", "--rbind", "/" + kernel, os.path.join(root, kernel)])
    checked(["mount", "-t", "proc", "proc", os.path.join(root, "proc")])
    os.chroot(root)
    os.chdir("/")
    checked(["ip", "link", "set", "lo", "up"])


def install_stand_ins():
    stand_in = os.path.join(HERE, "stand_in_systemd.py")
    for program in ("systemctl", "journalctl"):
        path = os.path.join("/usr/local/sbin", program)
        with open(path, "w") as out:
            out.write(f"#!/bin/sh\nexec /usr/bin/python3 {stand_in} {program} \"$@\"\n")
        os.chmod(path, 0o755)


def make_schools_accounts():
    for account in (TEACHER, STUDENT):
        checked(["adduser", "--disabled-password", "--comment", "", "--quiet", account])


def as_account(account, command, **arguments):
    home = f"/home/{account}"
    environment = {"HOME": home, "USER": account, "LOGNAME": account, "PATH": "/usr/local/bin:/usr/bin:/bin",
                   "LANG": "C.UTF-8"}
    return run(["/usr/sbin/runuser", "-u", account, "--", *command], cwd=home, env=environment, **arguments)


def run_administrators_block(block, folder):
    say(f"--- the administrator runs:\n{block}")
    passwords = (PASSWORD + "\n") * block.count("--set-teacher-password")
    done = run(["bash", "-e", "-o", "pipefail", "-c", block], cwd=folder, input=passwords,
               env={"PATH": ADMIN_PATH, "HOME": "/root", "LANG": "C.UTF-8", "TERM": "dumb"}, timeout=180)
    say(done.stdout + done.stderr)
    assert done.returncode == 0, f"the block ended with status {done.returncode}"
    return done


def trusting_home(blocks):
    """A home folder whose NSS database (Chromium's on Linux) trusts the school's authority, as its
    managed devices do; the authority's folder is the one the README's steps gave mkcert."""
    roots = {m for block in blocks for m in re.findall(r"CAROOT=(/\S+)", block)}
    assert len(roots) == 1, f"the README's steps name one school authority: {roots}"
    home = tempfile.mkdtemp(prefix="velmora-trusting-")
    database = "sql:" + os.path.join(home, ".pki", "nssdb")
    os.makedirs(database[4:])
    checked(["certutil", "-d", database, "-N", "--empty-password"])
    checked(["certutil", "-d", database, "-A", "-t", "C,,", "-n", "the school's authority",
             "-i", os.path.join(roots.pop(), "rootCA.pem")])
    return home


def log_of(unit):
    path = os.path.join(STAND_IN_LOGS, unit + ".service.log")
    if not os.path.exists(path):
        return ""
    with open(path) as log:
        return log.read()


# The lessons.
def terminal_lesson():
    """The student starts velmora in a terminal, registers, and the teacher stops the lesson with F10."""
    import cases as terminal
    import harness

    class StudentsTerminal(harness.Lesson):
        def program(self, arguments=()):
            return ["runuser", "-u", STUDENT, "--", "env", f"HOME=/home/{STUDENT}", "velmora", *arguments]

    env = harness.Environment("/usr/bin/velmora", shutil.which("tmux"))
    try:
        lesson = StudentsTerminal.under_runner(env, 80, 30, "tmux-256color", [], None, None, None)
        with lesson:
            terminal.register(lesson, "3")
            lesson.wait_row(20, "Q=UP", timeout=15)
            assert terminal.leave_through_menu(lesson) == "exit 0"
    finally:
        env.close()


def browser_lesson(browser, room, name, section):
    from browser_cases import register, to_the_menu
    page = browser.new_tab(f"https://{SITE}/{room}/")
    register(page, name, section)
    page.wait_row(20, "Q=UP", timeout=20)
    to_the_menu(page)
    page.type("1\r")
    page.wait_notice("The lesson has ended.")


def teacher_signs_in(browser, room, student):
    """The teacher signs in on a classroom's page: its wall shows its student, the report every student."""
    from teacher_cases import TeacherPage
    teacher = TeacherPage(browser.new_tab(f"https://{SITE}/{room}/teacher"))
    teacher.wait_sign_in()
    teacher.sign_in(PASSWORD)
    teacher.wait_tiles(lambda tiles: [t["who"].split()[0] for t in tiles] == [student], f"{student}'s tile")
    for name in ("ANNA", "BERT", "KAVLOM"):
        teacher.wait_report(name)
    cookie = teacher.driver.get_cookie("velmora-teacher")
    assert cookie["secure"] and cookie["httpOnly"] and cookie["path"] == f"/{room}/teacher", cookie
    return teacher


@case
def the_readme_school_steps_give_two_classrooms_behind_nginx(args):
    with open(os.path.join(args.source, "README.md")) as text:
        section = schools_section(text.read())
    blocks = shell_blocks(section)
    assert blocks, "the README's For schools has no commands"
    teachers = [b for b in blocks if b.startswith(TEACHERS_BLOCK + "\n")]
    public = [b for b in blocks if b.startswith(PUBLIC_NAME_BLOCK)]
    administrators = [b for b in blocks if b not in teachers and b not in public]
    # The public name's way, read only: Debian's certbot puts its certificate into the site.
    assert len(public) == 1 and "apt-get install python3-certbot-nginx\n" in public[0] and \
        f"certbot --nginx -d {SITE}\n" in public[0], public
    assert checked(["bash", "-n", "-c", public[0]]).returncode == 0
    assert teachers and STUDENT in section and TEACHER in section, "the README names the example accounts"
    table = classrooms_table(section)
    assert len(table) >= 2, f"the README's table of classrooms: {table}"

    enter_throwaway_root(args.root)
    install_stand_ins()
    make_schools_accounts()
    folder = tempfile.mkdtemp(prefix="velmora-packages-")
    for package in args.packages.split(","):
        shutil.copy(package, folder)
    for block in administrators:
        run_administrators_block(block, folder)

    # What the steps made: the groups, the folder, the classrooms' own folders and passwords.
    members = checked(["getent", "group", "students"]).stdout.strip().split(":")[3].split(",")
    assert {STUDENT, TEACHER, "velmora-serve"} <= set(members), members
    scores = os.stat(SCORES)
    assert oct(scores.st_mode & 0o7777) == "0o2770", oct(scores.st_mode)
    for room, (listen, url) in table.items():
        with open(f"/usr/share/doc/velmora/examples/serve/{room}.conf") as example:
            settings = example.read()
        assert f"\nlisten={listen}\n" in settings and f"\npublic-url={url}\n" in settings, (room, settings)
        deadline = time.monotonic() + 20
        while "teacher's password: " not in log_of(f"velmora-serve@{room}") and time.monotonic() < deadline:
            time.sleep(0.05)
        log = log_of(f"velmora-serve@{room}")
        # Behind the proxy, the addresses the students and the teacher open; the token stays out of the journal.
        assert f"student page: {url}\n" in log, log
        assert f"teacher page: {url}teacher#token=(the token kept in /var/lib/velmora-serve/{room}/teacher-token)" \
               in log, log
        state = os.stat(f"/var/lib/velmora-serve/{room}/teacher-password")
        assert oct(state.st_mode & 0o777) == "0o600" and state.st_uid == os.stat("/var/lib/velmora-serve/" + room).st_uid
        with open(f"/var/lib/velmora-serve/{room}/teacher-password") as kept:
            assert PASSWORD not in kept.read()

    say("--- a student in the terminal, two in browsers, the teacher signs in")
    terminal_lesson()
    from browser import Browser
    from teacher_cases import TeacherPage

    class Profiles:
        folder = tempfile.mkdtemp(prefix="velmora-browser-")
    rooms = list(table)
    # Chromium finds its NSS database in the home folder; no certificate error is let pass.
    os.environ["HOME"] = trusting_home(administrators)
    with Browser(Profiles, [f"--host-resolver-rules=MAP {SITE} 127.0.0.1"]) as browser:
        # Typed without https://, an address comes to its page over HTTPS (the teacher's: a
        # student's would open a lesson more on the wall).
        TeacherPage(browser.open(f"http://{SITE}/{rooms[0]}/teacher")).wait_sign_in()
        assert browser.driver.current_url == f"https://{SITE}/{rooms[0]}/teacher", browser.driver.current_url
        browser_lesson(browser, rooms[0], "ANNA", "OPA")
        browser_lesson(browser, rooms[1], "BERT", "OPB")
        # Each classroom's session is its own: signed in and out apart, on the one address.
        first = teacher_signs_in(browser, rooms[0], "ANNA")
        second = teacher_signs_in(browser, rooms[1], "BERT")
        first.focus().script("document.getElementById('sign-out').click()")
        first.wait_sign_in("Signed out.")
        second.focus().driver.refresh()
        second.wait_tiles(lambda tiles: len(tiles) == 1, "the second classroom's wall, still signed in")
    files = sorted(os.listdir(SCORES))
    assert files == ["AANNA.GN1", "BBERT.GN1", "CKAVLOM.GN1"], files
    students = checked(["getent", "group", "students"]).stdout.split(":")[2]
    assert all(str(os.stat(os.path.join(SCORES, f)).st_gid) == students for f in files), "the files keep the group"

    for block in teachers:
        say(f"--- the teacher runs, in {TEACHER}'s own account:\n{block}")
        done = as_account(TEACHER, ["bash", "-e", "-c", block])
        say(done.stdout + done.stderr)
        assert done.returncode == 0, done.returncode
        for student in ("ANNA", "BERT", "KAVLOM"):
            assert student in done.stdout, f"{student} is in the teacher's report"
    page = os.stat(f"/home/{TEACHER}/class.html")
    assert page.st_uid == pwd.getpwnam(TEACHER).pw_uid and page.st_size > 0, "the page to print, the teacher's own"


@case
def without_systemd_the_package_makes_the_servers_user_all_the_same(args):
    """A machine without systemd-sysusers: installed, then installed again as an upgrade, the
    package leaves the server's user, its group and its state folder as the units expect."""
    enter_throwaway_root(args.root)
    for folder in ("/usr/bin", "/usr/sbin", "/bin", "/sbin"):
        if os.path.lexists(os.path.join(folder, "systemd-sysusers")):
            os.remove(os.path.join(folder, "systemd-sysusers"))
    assert not shutil.which("systemd-sysusers", path=ADMIN_PATH)
    main = [p for p in args.packages.split(",") if os.path.basename(p).startswith("velmora_")]
    assert len(main) == 1, args.packages
    environment = {"PATH": ADMIN_PATH, "HOME": "/root", "LANG": "C.UTF-8"}
    made = None
    for attempt in ("installed", "upgraded"):
        installed = run(["dpkg", "-i", main[0]], env=environment)
        assert installed.returncode == 0, f"{attempt}: {installed.stdout}\n{installed.stderr}"
        user = pwd.getpwnam("velmora-serve")
        assert user.pw_dir == "/var/lib/velmora-serve" and user.pw_shell.endswith("/nologin"), user
        assert user.pw_uid < 1000 and grp.getgrgid(user.pw_gid).gr_name == "velmora-serve", user
        assert made in (None, user.pw_uid), f"{attempt}: the user was made again"
        made = user.pw_uid
        state = os.stat("/var/lib/velmora-serve")
        assert (state.st_uid, oct(state.st_mode & 0o7777)) == (user.pw_uid, "0o700"), state
    # The README's step for the scores folder's group.
    checked(["addgroup", "--quiet", "students"], env=environment)
    checked(["adduser", "--quiet", "velmora-serve", "students"], env=environment)


def outside(args):
    """From the test's own machine: the packages, then the steps in namespaces of their own."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        print("skipped: the throwaway machine needs root and unshare")
        return SKIPPED
    packages = tempfile.mkdtemp(prefix="velmora-school-debs-")
    root = tempfile.mkdtemp(prefix="velmora-school-root-")
    try:
        built = run([args.make_deb, args.deb_tree, packages], timeout=540)
        assert built.returncode == 0, built.stderr
        debs = [p for p in built.stdout.split() if p.endswith(".deb")]
        inside = subprocess.run(
            ["unshare", "--mount", "--pid", "--net", "--ipc", "--fork", "--propagation", "private",
             sys.executable, os.path.abspath(__file__), "--inside", "--root", root, "--packages", ",".join(debs),
             "--source", args.source, "--case", args.case], timeout=300)
        return inside.returncode
    finally:
        shutil.rmtree(packages, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--case")
    parser.add_argument("--source")
    parser.add_argument("--make-deb")
    parser.add_argument("--deb-tree")
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--root")
    parser.add_argument("--packages")
    args = parser.parse_args()
    if args.list:
        print(";".join(CASES))
        return 0
    if not args.inside:
        try:
            return outside(args)
        except AssertionError:
            traceback.print_exc()
            return 1
    try:
        CASES[args.case](args)
    except AssertionError:
        traceback.print_exc()
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
