"""The classroom server as a new user meets it: the real velmora-serve binary,
pages in Debian's headless Chromium driven by selenium (run by /usr/bin/python3,
where Debian's selenium lives).

    with Classroom(env) as room, room.browser() as browser:
        page = browser.open(room.student_page)
        page.wait_row(10, "CAPS LOCK ON, THEN PRESS ANY KEY.")
        page.type("x")

Every wait polls until its condition holds or its time-out ends; every process
started here is ended when its `with` block ends, also on failure.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402  the terminal's end-to-end harness
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.actions import interaction  # noqa: E402
from selenium.webdriver.common.actions.action_builder import ActionBuilder  # noqa: E402
from selenium.webdriver.common.actions.pointer_input import PointerInput  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

GRID_ROWS = 25
GRID_COLUMNS = 40
DEFAULT_TIMEOUT = 10.0
POLL_INTERVAL = 0.02
BLUE = (0x00, 0x00, 0xAA)
BROWN = (0xAA, 0x55, 0x00)
WHITE = (0xFF, 0xFF, 0xFF)
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# axe-core as tools/install-deps installs it from package-lock.json; injected, never fetched by a page.
AXE_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "node_modules", "axe-core",
                          "axe.min.js")
# The rules of WCAG 2.0, 2.1 and 2.2 at levels A and AA.
WCAG_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"]
NAMED_KEYS = {"\r": Keys.ENTER, "F10": Keys.F10, "Backspace": Keys.BACKSPACE, "Escape": Keys.ESCAPE}


def axe_violations(driver, frames=True):
    """What axe-core finds against the WCAG A and AA rules in the document the driver is in now (its
    frames too, unless told not to look into them), each as its rule, its impact and where it is."""
    if not os.path.exists(AXE_SCRIPT):
        raise AssertionError(f"axe-core is not installed at {AXE_SCRIPT}: run tools/install-deps")
    if not driver.execute_script("return typeof window.axe === 'object'"):
        with open(AXE_SCRIPT) as source:
            driver.execute_script(source.read() + "\n;window.axe = axe;")
    found = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {runOnly: {type: 'tag', values: arguments[0]}, iframes: arguments[1],"
        " resultTypes: ['violations']})"
        ".then(r => done(r.violations.map(v => ({rule: v.id, impact: v.impact, help: v.help,"
        "  where: v.nodes.map(n => n.target.join(' ') + ': ' + n.failureSummary)}))))"
        ".catch(e => done([{rule: 'axe failed', impact: 'critical', help: String(e), where: []}]));",
        WCAG_TAGS, frames)
    return found


def assert_accessible(driver, what, frames=True):
    """No violation of the WCAG A and AA rules, as axe-core checks them, in what the page shows now."""
    found = axe_violations(driver, frames)
    assert not found, f"{what}: axe-core finds\n" + "\n".join(
        f"- {v['rule']} ({v['impact']}): {v['help']}\n    " + "\n    ".join(v["where"]) for v in found)


def wait_until(probe, timeout=DEFAULT_TIMEOUT, what="a condition", describe=lambda: ""):
    """Polls probe() until it gives something true, as the terminal's end-to-end tests do."""
    return harness.wait_until(probe, timeout, what, describe, POLL_INTERVAL)


FREE_PORT = "free"
PORT_TAKEN = "port taken"


def free_port():
    """A loopback port free at this moment (another program may take it before it is used)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Environment:
    """What every case is given: the binaries and a private folder."""

    def __init__(self, serve_binary, velmora_binary=None, tmux=None, nginx=None, zbarimg=None):
        self.serve_binary = os.path.abspath(serve_binary)
        self.velmora_binary = velmora_binary and os.path.abspath(velmora_binary)
        self.tmux = tmux
        self.nginx = nginx
        self.zbarimg = zbarimg
        self.folder = tempfile.mkdtemp(prefix="velmora-serve-test-")

    def drive(self, name="drive"):
        """A drive M: with its scores folder, as a school has it."""
        drive = tempfile.mkdtemp(prefix=name + "-", dir=self.folder)
        os.makedirs(os.path.join(drive, "USER_PRG", "SCORES"))
        return drive

    def state_folder(self):
        """A server's own folder, made by the server as it starts (mode 0700), never the user's."""
        return os.path.join(tempfile.mkdtemp(prefix="state-", dir=self.folder), "velmora-serve")


def run_in_environment(function, args):
    """Runs one case of a case script (case_script.run_case_script) in an Environment of the binaries and
    tools its options name, and removes the case's folder after it, whatever the case left there."""
    def given(option):
        return getattr(args, option, None)

    env = Environment(args.serve, given("velmora"), given("tmux"), given("nginx"), given("zbarimg"))
    env.nginx_site = given("nginx_site")
    try:
        function(env)
    finally:
        shutil.rmtree(env.folder, ignore_errors=True)


class Classroom:
    """One velmora-serve on a free loopback port (or the given one), with a state folder of its own
    (or the given one: a server started again on it resumes the lessons of the one before) and,
    when one is given, the teacher's password kept in it."""

    def __init__(self, env, drive=None, step_ns=2000, grace_ms=None, max_lessons=None, arguments=(), password=None,
                 state=None, port=0, listen="127.0.0.1"):
        """A port of 0 lets the server choose one; then its pages' address names it. FREE_PORT, for a
        server whose pages name another address (--public-url): a port free a moment ago, and another
        should something else have taken it meanwhile."""
        self.env = env
        self.drive = drive or env.drive()
        self.state = state or env.state_folder()
        if password is not None:
            kept = subprocess.run([env.serve_binary, "--state-dir", self.state, "--set-teacher-password"],
                                  input=password + "\n", capture_output=True, text=True, timeout=30)
            assert kept.returncode == 0, kept.stderr
        options = ["--drive", f"M={self.drive}", "--step-ns", str(step_ns), "--state-dir", self.state, *arguments]
        if grace_ms:
            options += ["--grace-ms", str(grace_ms)]
        if max_lessons:
            options += ["--max-lessons", str(max_lessons)]
        for _ in range(5):
            chosen = free_port() if port == FREE_PORT else port
            lines = self._start([env.serve_binary, "--listen", f"{listen}:{chosen}", *options])
            if lines or port != FREE_PORT:
                break
            self.output.close()
        assert lines, f"velmora-serve ended at start:\n{self.log()}"
        port = chosen
        self.student_page = lines[0].split("student page: ", 1)[1]
        self.teacher_page = lines[1].split("teacher page: ", 1)[1]
        self.port = port or int(re.search(r":(\d+)/$", self.student_page).group(1))

    def _start(self, command):
        """The server's two page lines; nothing when its port was taken (by another program) before it bound it."""
        self.output_path = os.path.join(self.env.folder, f"serve-{time.monotonic_ns()}.out")
        self.output = open(self.output_path, "w+")
        self.process = subprocess.Popen(command, stdout=self.output, stderr=subprocess.STDOUT)
        found = wait_until(lambda: self._started(), DEFAULT_TIMEOUT, "the server's two page lines", self.log)
        return None if found == PORT_TAKEN else found

    def _started(self):
        if self.process.poll() is not None:
            if "Address already in use" in self.log():
                return PORT_TAKEN
            raise AssertionError(f"velmora-serve ended at start:\n{self.log()}")
        lines = self.log().splitlines()
        return lines[:2] if len(lines) >= 2 else None

    def log(self):
        with open(self.output_path) as text:
            return text.read()

    def score_file(self, name):
        path = os.path.join(self.drive, "USER_PRG", "SCORES", name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as data:
            return data.read()

    def stop(self, sig=signal.SIGTERM, timeout=DEFAULT_TIMEOUT):
        """Sends the signal and waits for the exit status."""
        self.process.send_signal(sig)
        return self.process.wait(timeout)

    def browser(self, arguments=(), phone=None):
        return Browser(self.env, arguments, phone)

    def teacher_route(self, path, body=None, method="GET"):
        """A teacher's route as a script of the school's calls it, with the token; its JSON answer."""
        token = self.teacher_page.split("#token=", 1)[1]
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=DEFAULT_TIMEOUT) as answer:
            return json.loads(answer.read())

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.output.close()


class Browser:
    """Headless Chromium with a fresh profile; with `phone` (width, height), a
    phone's: that size at three device pixels each, touch and no keyboard."""

    def __init__(self, env, arguments=(), phone=None):
        options = webdriver.ChromeOptions()
        if phone:
            options.add_experimental_option("mobileEmulation", {
                "deviceMetrics": {"width": phone[0], "height": phone[1], "pixelRatio": 3.0, "touch": True}})
        options.binary_location = CHROMIUM
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic", "--window-size=1000,900",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="chromium-", dir=env.folder), *arguments]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        for flag in flags:
            options.add_argument(flag)
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)

    def open(self, url):
        self.driver.get(url)
        return Page(self.driver)

    def new_tab(self, url):
        self.driver.switch_to.new_window("tab")
        return self.open(url)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.driver.quit()


class Page:
    """The student's page in the browser's current tab."""

    def __init__(self, driver):
        self.driver = driver
        self.handle = driver.current_window_handle

    def focus(self):
        self.driver.switch_to.window(self.handle)
        return self

    def rows(self):
        text = self.driver.execute_script("return document.getElementById('screen-text').textContent")
        rows = text.split("\n") if text else []
        return [row.ljust(GRID_COLUMNS) for row in rows] + [" " * GRID_COLUMNS] * (GRID_ROWS - len(rows))

    def row(self, number):
        return self.rows()[number - 1]

    def shows(self, text):
        return any(text in row for row in self.rows())

    def dump(self):
        notice = self.notice()
        return "\n".join(f"{n:2}|{row}|" for n, row in enumerate(self.rows(), 1)) + f"\nnotice: {notice!r}"

    def wait_row(self, number, text, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: self.row(number).startswith(text), timeout, f"row {number} to read {text!r}",
                          self.dump)

    def wait_shown(self, text, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: self.shows(text), timeout, f"{text!r} on the screen", self.dump)

    def notice(self):
        return self.driver.execute_script(
            "const n = document.getElementById('notice');"
            "return n.hidden ? '' : document.getElementById('notice-text').textContent")

    def wait_notice(self, text, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: text in self.notice(), timeout, f"the notice {text!r}", self.dump)

    def click_notice_button(self):
        self.driver.find_element("id", "notice-button").click()

    def type(self, *keys):
        """Text typed as keys ("\\r" is Enter) and named keys ("F10", "Backspace")."""
        actions = ActionChains(self.driver)
        for key in keys:
            if key in NAMED_KEYS:
                actions.send_keys(NAMED_KEYS[key])
            else:
                for c in key:
                    actions.send_keys(NAMED_KEYS.get(c, c))
        actions.perform()

    def pixel(self, x, y):
        """The canvas's colour at (x, y) of the 320 x 200 picture."""
        return tuple(self.driver.execute_script(
            "const c = document.getElementById('screen');"
            "const fx = c.width / 320, fy = c.height / 200;"
            "const d = c.getContext('2d').getImageData(Math.floor((arguments[0] + 0.5) * fx),"
            " Math.floor((arguments[1] + 0.5) * fy), 1, 1).data;"
            "return [d[0], d[1], d[2]];", x, y))

    def canvas_size(self):
        return tuple(self.driver.execute_script(
            "const c = document.getElementById('screen'); return [c.width, c.height]"))

    def lesson_id(self):
        return self.driver.execute_script("return sessionStorage.getItem('velmora-lesson')")

    def tap(self, key):
        """A finger's tap on the page's own button for `key`."""
        button = self.driver.find_element("css selector", f'#pad button[data-key="{key}"]')
        actions = ActionBuilder(self.driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"), duration=0)
        actions.pointer_action.move_to(button).pointer_down().pointer_up()
        actions.perform()

    def type_on_device(self, text):
        """Text typed with the device's own keyboard, which the page's text field brings up."""
        self.driver.find_element("id", "typing-field").send_keys(text)

    def viewport(self, width, height, touch, ratio=1):
        """The window's inside as a device of that size has it, with or without touch."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": touch})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5})

    def spoken(self):
        """What the page's polite live region has said, oldest first, since it was first asked."""
        return self.driver.execute_script(
            "const region = document.getElementById('announcer');"
            "if (!window.spokenWords) {"
            "  window.spokenWords = [region.textContent];"
            "  new MutationObserver(() => spokenWords.push(region.textContent))"
            "    .observe(region, {childList: true, subtree: true, characterData: true});"
            "}"
            "return spokenWords;")

    def accessible(self, what):
        assert_accessible(self.driver, what)
        return self

    def wait_spoken(self, text, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: text in self.spoken(), timeout, f"{text!r} said",
                          lambda: "\n".join(self.spoken()) + "\n" + self.dump())
