"""The programs as a school's administrator installs them: `cmake --install`
into a temporary DESTDIR, and the Debian packages of `make deb`.

    python3 install_cases.py --list
    python3 install_cases.py --destdir D --prefix P --bindir B ... --case NAME
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zlib

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from case_script import run_case_script  # noqa: E402
from harness import Environment, wait_until  # noqa: E402
import cases as lesson_steps  # noqa: E402

CASES = {}
ICON_SIZES = (16, 32, 48, 64, 128, 256)
VERSION = re.compile(r"\d+\.\d+\.\d+")
PC_BLUE = (0x00, 0x00, 0xAA)
# Where a Debian package may put files (paths as dpkg-deb -c lists them).
DEBIAN_FOLDERS = ("./etc/velmora/", "./usr/bin/", "./usr/lib/", "./usr/share/man/man", "./usr/share/doc/",
                  "./usr/share/applications/", "./usr/share/icons/hicolor/", "./usr/share/lintian/overrides/",
                  "./usr/share/velmora/")
# The example sets of items that ship with the package.
EXAMPLE_SETS = ("there-their-theyre.items", "much-many.items", "prepositions.items")


def case(function):
    CASES[function.__name__] = function
    return function


class Layout:
    """The install's folders, as CMake's GNUInstallDirs gave them, under the DESTDIR."""

    def __init__(self, args):
        self.args = args
        self.window = args.window == "yes"
        self.server = args.server == "yes"

    def __getattr__(self, name):
        return getattr(self.args, name)

    def installed(self, path):
        return self.destdir + path

    def program(self, name):
        return self.installed(os.path.join(self.bindir, name))

    def icon(self, size=None):
        """The PNG icon of a size, or the scalable one."""
        name = f"{size}x{size}/apps/velmora.png" if size else "scalable/apps/velmora.svg"
        return self.installed(f"{self.datarootdir}/icons/hicolor/{name}")


def run(command, environment=None, timeout=60):
    return subprocess.run(command, env={**os.environ, **(environment or {})}, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout)


def files_under(folder):
    found = set()
    for parent, _, names in os.walk(folder):
        found.update("/" + os.path.relpath(os.path.join(parent, name), folder) for name in names)
    return found


@case
def installed_files_in_their_places(layout):
    files = files_under(layout.destdir)
    expected = {f"{layout.bindir}/velmora", f"{layout.bindir}/velmora-report", f"{layout.sysconfdir}/velmora/drives",
                f"{layout.mandir}/man6/velmora.6.gz", f"{layout.mandir}/man1/velmora-report.1.gz",
                f"{layout.datarootdir}/doc/velmora/copyright"}
    expected |= {f"{layout.datarootdir}/velmora/items/{name}" for name in EXAMPLE_SETS}
    if layout.window:
        expected |= {f"{layout.moduledir}/velmora-window.so", f"{layout.datarootdir}/applications/velmora.desktop"}
    if layout.server:
        examples = f"{layout.datarootdir}/doc/velmora/examples"
        expected |= {f"{layout.bindir}/velmora-serve", f"{layout.mandir}/man8/velmora-serve.8.gz",
                     f"{layout.prefix}/lib/systemd/system/velmora-serve.service",
                     f"{layout.prefix}/lib/systemd/system/velmora-serve@.service",
                     f"{layout.prefix}/lib/sysusers.d/velmora-serve.conf",
                     f"{examples}/serve/room1.conf", f"{examples}/serve/room2.conf",
                     f"{examples}/nginx/velmora-classrooms.conf"}
        assert os.path.isdir(layout.installed(f"{layout.sysconfdir}/velmora/serve")), "the classrooms' settings folder"
    assert expected <= files, f"missing: {sorted(expected - files)}"
    outside = sorted(f for f in files if not f.startswith((layout.prefix + "/", layout.sysconfdir + "/")))
    assert not outside, f"installed outside the prefix: {outside}"
    for path in files:
        mode = os.stat(layout.installed(path)).st_mode & 0o7777
        assert mode == (0o755 if path.startswith(layout.bindir + "/") else 0o644), f"{path}: mode {oct(mode)}"


@case
def installed_programs_answer(layout):
    home = tempfile.mkdtemp(prefix="home-")
    try:
        environment = {"HOME": home, "VELMORA_DRIVE_M": ""}
        version = run([layout.program("velmora"), "--version"], environment)
        assert version.returncode == 0 and re.fullmatch(r"velmora \d+\.\d+\.\d+\n", version.stdout), version
        shown = run([layout.program("velmora"), "--help"], environment)
        assert shown.returncode == 0, shown
        assert shown.stdout.startswith("usage: velmora "), shown.stdout
        assert f"the line M=DIR of {layout.sysconfdir}/velmora/drives," in shown.stdout, shown.stdout
        assert (f"Drive M: on this machine: {home}/.local/share/velmora/M\n  (the default under the home folder)"
                in shown.stdout), shown.stdout
        assert not os.listdir(home), "--help made folders"
        # Before the report has --version, its help stands for it.
        report = run([layout.program("velmora-report"), "--version"])
        if report.returncode == 0:
            assert re.fullmatch(r"velmora-report \d+\.\d+\.\d+\n", report.stdout), report
        else:
            report = run([layout.program("velmora-report"), "--help"])
            assert report.returncode == 0 and report.stdout.startswith("usage: velmora-report"), report
    finally:
        shutil.rmtree(home)


@case
def manual_pages_render_without_warnings(layout):
    pages = sorted(path for path in files_under(layout.installed(layout.mandir)) if path.endswith(".gz"))
    names = [os.path.basename(page) for page in pages]
    assert {"velmora.6.gz", "velmora-report.1.gz"} <= set(names), names
    for page in pages:
        shown = run(["man", "--warnings", "-l", layout.installed(layout.mandir + page)],
                    {"MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
        assert shown.returncode == 0 and shown.stderr == "", f"{page}: {shown.stderr}"
        program = os.path.basename(page).split(".")[0]
        assert re.search(rf"^NAME\n +{re.escape(program)} +- ", shown.stdout, re.M), shown.stdout[:300]
        assert all(len(line) <= 80 for line in shown.stdout.splitlines()), page
    velmora = run(["man", "-l", layout.installed(f"{layout.mandir}/man6/velmora.6.gz")], {"MANWIDTH": "80"})
    assert f"{layout.sysconfdir}/velmora/drives" in velmora.stdout, "the page names another setting file"


OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*[a-z0-9]")


@case
def every_option_of_each_programs_help_is_in_its_manual_and_back(layout):
    """The options --help shows and those the manual page names, both ways, as a reader sees them."""
    pages = {"velmora": "man6/velmora.6.gz", "velmora-report": "man1/velmora-report.1.gz"}
    if layout.server:
        pages["velmora-serve"] = "man8/velmora-serve.8.gz"
    home = tempfile.mkdtemp(prefix="home-")
    try:
        for program, page in pages.items():
            shown = run([layout.program(program), "--help"], {"HOME": home, "VELMORA_DRIVE_M": ""})
            assert shown.returncode == 0, shown
            # Without hyphenation or justification, so that no option is broken or spread.
            manual = run(["man", "--nh", "--nj", "-l", layout.installed(f"{layout.mandir}/{page}")],
                         {"MANWIDTH": "400", "LC_ALL": "C.UTF-8"})
            assert manual.returncode == 0, manual
            # Its SYNOPSIS and OPTIONS; other sections may show other programs' options in examples.
            sections = re.findall(r"^(SYNOPSIS|OPTIONS)\n(.*?)(?=^[A-Z])", manual.stdout, re.M | re.S)
            assert len(sections) == 2, (program, [name for name, _ in sections])
            in_help = set(OPTION.findall(shown.stdout))
            in_manual = set(OPTION.findall("".join(text for _, text in sections)))
            assert {"--help", "--version"} <= in_help, (program, sorted(in_help))
            assert in_help == in_manual, (f"{program}: only in --help: {sorted(in_help - in_manual)}, "
                                          f"only in the manual: {sorted(in_manual - in_help)}")
            usage = shown.stdout.split("\n\n", 1)[0]
            assert set(OPTION.findall(usage)) == in_help, f"{program}: the usage lines miss options:\n{usage}"
            assert re.search(r"^SEE ALSO\n +.*velmora", manual.stdout, re.M), f"{program}: no SEE ALSO"
    finally:
        shutil.rmtree(home)


@case
def server_page_and_unit(layout):
    """Made before the server exists, installed with it: the page renders, the units verify."""
    page = os.path.join(layout.dist_build, "velmora-serve.8")
    shown = run(["man", "--warnings", "-l", page], {"MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
    assert shown.returncode == 0 and shown.stderr == "", shown.stderr
    for option in ("--listen", "--drive", "--step-ns", "--max-lessons", "--token-file", "--tls-cert", "--tls-key",
                   "--grace-ms", "--public-url", "--allow-host", "--trusted-proxy", "--waiting-per-address",
                   "--new-lessons-per-address", "--threads"):
        assert option in shown.stdout, option
    with open(os.path.join(layout.dist_build, "velmora-serve.service")) as unit:
        text = unit.read()
    assert re.search(r"^User=velmora-serve$", text, re.M) and "DynamicUser" not in text, text
    assert re.search(rf"^ExecStart={re.escape(layout.bindir)}/velmora-serve --listen \S+ --token-file ", text, re.M)
    # Not systemd's soft 1024: room for 10 000 lessons' pages and files.
    limit = re.search(r"^LimitNOFILE=(\d+)$", text, re.M)
    assert limit and int(limit.group(1)) >= 3 * 10000, text
    # A classroom of several: its setting file and state folder follow from its name.
    with open(os.path.join(layout.dist_build, "velmora-serve@.service")) as unit:
        template = unit.read()
    assert re.search(r"^User=velmora-serve$", template, re.M), template
    assert re.search(r"^StateDirectory=velmora-serve/%i$", template, re.M), template
    assert re.search(rf"^ExecStart={re.escape(layout.bindir)}/velmora-serve --room %i ", template, re.M), template
    limit = re.search(r"^LimitNOFILE=(\d+)$", template, re.M)
    assert limit and int(limit.group(1)) >= 3 * 10000, template
    # The teacher's token in the unit's own state folder, named alike in both (%S: /var/lib for a system unit).
    for unit_text in (text, template):
        state = re.search(r"^StateDirectory=(\S+)$", unit_text, re.M).group(1)
        assert re.search(rf"^ExecStart=.* --token-file %S/{re.escape(state)}/teacher-token$", unit_text, re.M), unit_text
    if not shutil.which("systemd-analyze"):
        print("skipped the units' check: no systemd-analyze")
        return
    # Checked with a program that exists in place of the server, which may not yet.
    folder = tempfile.mkdtemp(prefix="unit-")
    try:
        for name, unit_text in (("velmora-serve.service", text), ("velmora-serve@room1.service", template)):
            stand_in = os.path.join(folder, name)
            with open(stand_in, "w") as unit:
                unit.write(unit_text.replace(f"{layout.bindir}/velmora-serve", shutil.which("true")))
            verified = run(["systemd-analyze", "verify", "--man=no", stand_in])
            assert verified.returncode == 0 and not verified.stderr.strip(), (name, verified.stderr)
    finally:
        shutil.rmtree(folder)


@case
def the_licence_is_the_gpl_as_debian_ships_it(layout):
    """GPL-3.0-or-later: COPYING is Debian's text to the byte, the copyright file is machine-readable and names it."""
    with open(os.path.join(layout.source, "COPYING"), "rb") as ours, \
            open("/usr/share/common-licenses/GPL-3", "rb") as debians:
        assert ours.read() == debians.read(), "COPYING differs from /usr/share/common-licenses/GPL-3"
    with open(layout.installed(f"{layout.datarootdir}/doc/velmora/copyright")) as text:
        copyright_file = text.read()
    assert copyright_file.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    paragraphs = [dict(re.findall(r"^([A-Za-z-]+): ?(.*)$", paragraph, re.M))
                  for paragraph in copyright_file.split("\n\n")]
    files = next(p for p in paragraphs if p.get("Files") == "*")
    assert files["License"] == "GPL-3+", files
    licence = next(p for p in paragraphs if p.get("License") == "GPL-3+" and "Files" not in p)
    assert licence, paragraphs
    assert '"/usr/share/common-licenses/GPL-3"' in copyright_file and "either version 3" in copyright_file
    with open(os.path.join(layout.source, "README.md")) as readme:
        assert "GPL-3.0-or-later" in readme.read(), "the README names the licence"


def png_pixels(path):
    """Width, height and the RGBA rows of a PNG written without filters."""
    with open(path, "rb") as png:
        data = png.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert zlib.crc32(kind + body) == struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0], path
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour) == (8, 6), f"{path}: not 8-bit RGBA"
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = width * 4 + 1
    assert all(raw[row * stride] == 0 for row in range(height)), path
    return width, height, [raw[row * stride + 1:(row + 1) * stride] for row in range(height)]


@case
def desktop_entry_and_icon(layout):
    if not layout.window:
        print("skipped: built without the window display")
        return
    entry = layout.installed(f"{layout.datarootdir}/applications/velmora.desktop")
    valid = run(["desktop-file-validate", entry])
    assert valid.returncode == 0 and not valid.stdout.strip(), valid
    with open(entry) as text:
        fields = dict(line.rstrip("\n").split("=", 1) for line in text if "=" in line)
    assert fields["Exec"] == f"{layout.bindir}/velmora --display window", fields
    assert (fields["Icon"], fields["Terminal"]) == ("velmora", "false"), fields
    for size in ICON_SIZES:
        width, height, rows = png_pixels(layout.icon(size))
        assert (width, height) == (size, size), f"{size}: {width} x {height}"
    # The middle of the big icon is the PC's blue screen with white text on it.
    _, _, rows = png_pixels(layout.icon(256))
    middle = rows[128][128 * 4:128 * 4 + 3]
    assert tuple(middle) == PC_BLUE, tuple(middle)
    screen_row = b"".join(rows[60:190])
    assert b"\xff\xff\xff\xff" in screen_row, "no white text on the screen"
    svg = ElementTree.parse(layout.icon()).getroot()
    assert svg.tag == "{http://www.w3.org/2000/svg}svg" and svg.get("viewBox"), svg.attrib
    fills = {element.get("fill") for element in svg.iter()}
    assert {"#0000AA", "#FFFFFF"} <= fills, fills


@case
def installed_lesson_in_tmux(layout):
    env = Environment(layout.program("velmora"), layout.tmux)
    try:
        with env.lesson() as lesson:
            lesson_steps.first_screen(lesson)
            assert lesson_steps.leave_through_menu(lesson) == "exit 0"
            assert lesson_steps.result_file_lines(lesson, ".GN1")[1] == b"STOPPED AT # 0 "
    finally:
        env.close()


def start_xvfb():
    """A private X server; its display name, or None where none can run."""
    if not shutil.which("Xvfb"):
        return None, None
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as announced:
        number = announced.readline().strip()
    return server, f":{number}" if number else None


@case
def installed_window_found_under_xvfb(layout):
    if not layout.window:
        print("skipped: built without the window display")
        return
    server, display = start_xvfb()
    if not display:
        print("skipped: no Xvfb")
        return
    drive = tempfile.mkdtemp(prefix="drive-")
    os.makedirs(os.path.join(drive, "USER_PRG", "SCORES"))
    # SDL unloads the libraries it loaded, which LeakSanitizer takes for leaks in a sanitized build.
    environment = {**os.environ, "DISPLAY": display, "SDL_AUDIODRIVER": "dummy", "SDL_VIDEODRIVER": "x11",
                   "ASAN_OPTIONS": "detect_leaks=0"}
    environment.pop("WAYLAND_DISPLAY", None)
    velmora = subprocess.Popen([layout.program("velmora"), "--display", "window", "--step-ns", "1000",
                                "--drive", f"M={drive}"], env=environment, stderr=subprocess.PIPE, text=True)
    try:
        def xdotool(*arguments):
            return subprocess.run(["xdotool", *arguments], env=environment, capture_output=True, text=True,
                                  timeout=20)
        def shown():
            assert velmora.poll() is None, f"ended with {velmora.returncode}: {velmora.stderr.read()}"
            return xdotool("search", "--onlyvisible", "--name", "^Velmora$").stdout.split()
        window = wait_until(shown, 15, "the window", interval=0.1)[0]
        xdotool("windowfocus", "--sync", window)

        # F10, Enter on the stop screen, "1" in the menu: each screen takes its key once it stands,
        # and a key that comes early is dropped or held, so the keys go again until the lesson ends.
        def ended():
            if velmora.poll() is None:
                xdotool("key", "F10")
                time.sleep(0.2)
                xdotool("key", "Return")
                time.sleep(0.2)
                xdotool("type", "1")
                xdotool("key", "Return")
            return velmora.poll() is not None
        wait_until(ended, 15, "the lesson to end through the teacher's menu", interval=0.3)
        assert velmora.returncode == 0, velmora.stderr.read()
        with open(os.path.join(drive, "USER_PRG", "SCORES", ".GN1"), "rb") as result:
            assert result.read().split(b"\r\n")[1] == b"STOPPED AT # 0 "
    finally:
        if velmora.poll() is None:
            velmora.kill()
        velmora.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(drive)


def package_listing(package):
    listed = run(["dpkg-deb", "-c", package]).stdout
    return [line.split()[-1] if " -> " not in line else line.split()[-3] for line in listed.splitlines()]


def control_field(package, field):
    return run(["dpkg-deb", "-f", package, field]).stdout.strip()


def debian_package(layout):
    """Not listed: its CTest test builds the packages in a tree of their own."""
    out = tempfile.mkdtemp(prefix="debs-")
    try:
        built = run([layout.make_deb, layout.deb_tree, out], timeout=540)
        assert built.returncode == 0, built.stderr
        packages = {os.path.basename(path).split("_")[0]: path for path in built.stdout.split()}
        expected = {"velmora", "velmora-window"} if layout.window else {"velmora"}
        assert set(packages) == expected, packages
        for name, package in sorted(packages.items()):
            assert re.fullmatch(rf"{name}_{VERSION.pattern}_[a-z0-9]+\.deb", os.path.basename(package)), package
            paths = package_listing(package)
            print(f"dpkg-deb -c {os.path.basename(package)}:\n  " + "\n  ".join(paths))
            files = [path for path in paths if not path.endswith("/")]
            outside = [path for path in files if not path.startswith(DEBIAN_FOLDERS)]
            assert not outside, f"{name}: files outside the standard folders: {outside}"
            assert f"./usr/share/doc/{name}/copyright" in files, name
        main = package_listing(packages["velmora"])
        assert {"./usr/bin/velmora", "./usr/bin/velmora-report", "./etc/velmora/drives"} <= set(main), main
        assert {f"./usr/share/velmora/items/{name}" for name in EXAMPLE_SETS} <= set(main), main
        if layout.server:
            assert "./usr/lib/systemd/system/velmora-serve@.service" in main, main
            assert "./usr/share/doc/velmora/examples/nginx/velmora-classrooms.conf" in main, main
            assert "./etc/velmora/serve/" in main, "the classrooms' settings folder"
        shipped = run(["sh", "-c", f"dpkg-deb --fsys-tarfile {shlex.quote(packages['velmora'])} | "
                                   "tar -xOf - ./usr/share/doc/velmora/copyright"]).stdout
        assert "\nLicense: GPL-3+\n" in shipped, shipped
        conffiles = run(["sh", "-c", f"dpkg-deb --ctrl-tarfile {shlex.quote(packages['velmora'])} | "
                                     "tar -xOf - ./conffiles"]).stdout
        assert conffiles == "/etc/velmora/drives\n", conffiles
        depends = control_field(packages["velmora"], "Depends")
        assert "libncursesw6" in depends and "sdl" not in depends.lower(), depends
        if layout.server:
            # The server's lessons take turns as fibers: the package brings their library.
            assert "libboost-fiber" in depends, depends
        if layout.window:
            assert control_field(packages["velmora"], "Recommends") == "velmora-window"
            window_depends = control_field(packages["velmora-window"], "Depends")
            assert re.match(r"velmora \(= [0-9.]+\), ", window_depends) and "libsdl2" in window_depends, \
                window_depends
            assert any(path.endswith("/velmora/velmora-window.so") for path in package_listing(
                packages["velmora-window"]))
        checked = run(["lintian", "--fail-on", "error", *sorted(packages.values())], timeout=300)
        report = "\n".join(line for line in checked.stdout.splitlines() + checked.stderr.splitlines()
                           if "root privileges" not in line)
        print("lintian:\n" + (report or "(nothing to report)"))
        assert checked.returncode == 0 and not re.search(r"^E: ", report, re.M), report
    finally:
        shutil.rmtree(out)


if __name__ == "__main__":
    OPTIONS = ("source", "destdir", "prefix", "bindir", "sysconfdir", "mandir", "datarootdir", "moduledir", "window", "server",
               "dist-build", "tmux", "make-deb", "deb-tree")
    sys.exit(run_case_script(CASES, OPTIONS, lambda function, args: function(Layout(args)),
                             unlisted={"debian_package": debian_package}))
