"""A stand-in for systemctl and journalctl in the school test's throwaway root,
where no systemd runs: it starts a unit as systemd would start it, from the
unit file the package installed, closely enough for the README's commands.

    stand_in_systemd.py systemctl enable --now velmora-serve@room1 velmora-serve@room2
    stand_in_systemd.py systemctl reload-or-restart nginx
    stand_in_systemd.py journalctl -u velmora-serve@room1

What it reads of a unit: its file from /etc/systemd/system, /lib/systemd/system
or /usr/lib/systemd/system (a template's for an instance), the specifiers %i %I
%n %N %p %S %t %%, Type= (simple or forking), User= and Group= (with the user's
groups, as systemd sets them), UMask=, StateDirectory= with StateDirectoryMode=
(made and given to the user, $STATE_DIRECTORY set), Environment= and
EnvironmentFile=, ExecStartPre=, ExecStart= and ExecReload= with their $VAR
expansion and their "-" prefix. A simple service's output goes to its log,
which journalctl shows. Sandboxing (Protect*, Private*, ...) is not done: the
test checks that the units verify with systemd-analyze instead.
"""

import grp
import os
import pwd
import re
import shlex
import signal
import subprocess
import sys
import time

UNIT_FOLDERS = ("/etc/systemd/system", "/lib/systemd/system", "/usr/lib/systemd/system")
STATE = "/run/velmora-stand-in-systemd"
SERVICE_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
VARIABLE = re.compile(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}|\$([A-Za-z_][A-Za-z0-9_]*)")


def fail(message):
    print(f"systemctl (stand-in): {message}", file=sys.stderr)
    sys.exit(1)


def full_name(name):
    return name if "." in name else name + ".service"


class Unit:
    def __init__(self, name):
        self.name = full_name(name)
        prefix, _, rest = self.name.rpartition(".")[0].partition("@")
        self.instance = rest if "@" in self.name else ""
        self.prefix = prefix
        file_name = f"{prefix}@.service" if "@" in self.name else self.name
        paths = [os.path.join(folder, file_name) for folder in UNIT_FOLDERS]
        path = next((p for p in paths if os.path.exists(p)), None)
        if not path:
            fail(f"Unit {self.name} not found.")
        self.settings = self.parse(path)

    def specifiers(self, text):
        values = {"i": self.instance, "I": self.instance, "n": self.name, "N": self.name.rpartition(".")[0],
                  "p": self.prefix, "S": "/var/lib", "t": "/run", "%": "%"}
        return re.sub(r"%(.)", lambda m: values.get(m.group(1), m.group(0)), text)

    def parse(self, path):
        settings = {}
        with open(path) as text:
            lines = text.read().replace("\\\n", " ").splitlines()
        for line in lines:
            line = line.strip()
            if not line or line.startswith(("#", ";", "[")) or "=" not in line:
                continue
            key, value = (part.strip() for part in line.split("=", 1))
            settings.setdefault(key, []).append(self.specifiers(value))
        return settings

    def one(self, key, default=""):
        return self.settings.get(key, [default])[-1]

    def environment(self, account):
        environment = {"PATH": SERVICE_PATH, "LANG": "C.UTF-8"}
        if account:
            environment.update(HOME=account.pw_dir, USER=account.pw_name, LOGNAME=account.pw_name,
                               SHELL=account.pw_shell)
        for line in self.settings.get("Environment", []):
            for pair in shlex.split(line):
                key, _, value = pair.partition("=")
                environment[key] = value
        for file_name in self.settings.get("EnvironmentFile", []):
            optional = file_name.startswith("-")
            file_name = file_name.lstrip("-")
            if not os.path.exists(file_name):
                if optional:
                    continue
                fail(f"{self.name}: the environment file {file_name} is missing")
            with open(file_name) as text:
                for line in text:
                    line = line.strip()
                    if line and not line.startswith(("#", ";")) and "=" in line:
                        key, _, value = line.partition("=")
                        environment[key.strip()] = " ".join(shlex.split(value))
        return environment

    def account(self):
        user = self.one("User")
        return pwd.getpwnam(user) if user else None

    def make_state_folders(self, account, environment):
        entries = " ".join(self.settings.get("StateDirectory", [])).split()
        if not entries:
            return
        mode = int(self.one("StateDirectoryMode", "0755"), 8)
        group = grp.getgrnam(self.one("Group")).gr_gid if self.one("Group") else (account.pw_gid if account else 0)
        folders = []
        for entry in entries:
            folder = os.path.join("/var/lib", entry)
            os.makedirs(os.path.dirname(folder), mode=0o755, exist_ok=True)
            os.makedirs(folder, exist_ok=True)
            os.chmod(folder, mode)
            if account:
                # As systemd does: a folder another account owns is given to the service's, all through.
                for parent, names, files in os.walk(folder):
                    for path in [parent] + [os.path.join(parent, n) for n in names + files]:
                        os.lchown(path, account.pw_uid, group)
            folders.append(folder)
        environment["STATE_DIRECTORY"] = ":".join(folders)

    def command(self, line, environment):
        """A command line of Exec*=, its prefix taken off and its variables expanded as systemd does."""
        ignore_failure = False
        while line[:1] in ("-", "@", "+", "!", ":"):
            ignore_failure = ignore_failure or line[0] == "-"
            line = line[1:]
        words = []
        for word in shlex.split(line):
            alone = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
            if alone:
                words += environment.get(alone.group(1), "").split()
            else:
                words.append(VARIABLE.sub(lambda m: environment.get(m.group(1) or m.group(2), ""), word))
        return words, ignore_failure

    def as_service(self, account):
        group = grp.getgrnam(self.one("Group")).gr_gid if self.one("Group") else (account.pw_gid if account else 0)
        umask = int(self.one("UMask", "0022"), 8)

        def become():
            os.setsid()
            os.umask(umask)
            if account:
                os.setgid(group)
                os.initgroups(account.pw_name, group)
                os.setuid(account.pw_uid)
        return become

    def run_each(self, key, account, environment, log):
        for line in self.settings.get(key, []):
            words, ignore_failure = self.command(line, environment)
            done = subprocess.run(words, env=environment, cwd="/", stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT, preexec_fn=self.as_service(account))
            if done.returncode != 0 and not ignore_failure:
                fail(f"{self.name}: {' '.join(words)} failed with status {done.returncode}")

    def paths(self):
        os.makedirs(STATE, exist_ok=True)
        return os.path.join(STATE, self.name + ".log"), os.path.join(STATE, self.name + ".pid")

    def main_pid(self):
        _, pid_file = self.paths()
        pid_file = self.one("PIDFile") or pid_file
        try:
            with open(pid_file) as text:
                pid = int(text.read().split()[0])
            os.kill(pid, 0)
            return pid
        except (OSError, ValueError, IndexError):
            return None

    def start(self):
        if self.main_pid():
            return
        account = self.account()
        environment = self.environment(account)
        self.make_state_folders(account, environment)
        log_name, pid_file = self.paths()
        with open(log_name, "a") as log:
            self.run_each("ExecStartPre", account, environment, log)
            words, _ = self.command(self.one("ExecStart"), environment)
            if self.one("Type", "simple") == "forking":
                self.run_each("ExecStart", account, environment, log)
                return
            process = subprocess.Popen(words, env=environment, cwd="/", stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, preexec_fn=self.as_service(account))
        with open(pid_file, "w") as out:
            out.write(f"{process.pid}\n")

    def stop(self):
        pid = self.main_pid()
        if not pid:
            return
        signals = {"SIGTERM": signal.SIGTERM, "SIGINT": signal.SIGINT, "SIGQUIT": signal.SIGQUIT}
        os.kill(pid, signals.get(self.one("KillSignal", "SIGTERM"), signal.SIGTERM))
        end = time.monotonic() + 30
        while time.monotonic() < end:
            try:
                os.kill(pid, 0)
            except OSError:
                return
            time.sleep(0.05)

    def reload(self):
        if not self.main_pid():
            fail(f"Job for {self.name} failed: it is not active, cannot reload.")
        account = self.account()
        with open(self.paths()[0], "a") as log:
            self.run_each("ExecReload", account, self.environment(account), log)


def systemctl(arguments):
    now = "--now" in arguments
    words = [a for a in arguments if not a.startswith("-")]
    if not words:
        fail("no command")
    verb, names = words[0], words[1:]
    if verb == "daemon-reload":
        return 0
    for name in names:
        unit = Unit(name)
        if verb == "enable":
            os.makedirs(os.path.join(STATE, "enabled"), exist_ok=True)
            open(os.path.join(STATE, "enabled", unit.name), "w").close()
            if now:
                unit.start()
        elif verb == "start":
            unit.start()
        elif verb == "stop":
            unit.stop()
        elif verb == "restart":
            unit.stop()
            unit.start()
        elif verb == "reload":
            unit.reload()
        elif verb in ("reload-or-restart", "try-reload-or-restart"):
            if unit.main_pid() and unit.settings.get("ExecReload"):
                unit.reload()
            else:
                unit.stop()
                unit.start()
        elif verb == "is-active":
            active = unit.main_pid() is not None
            print("active" if active else "inactive")
            if not active:
                return 3
        else:
            fail(f"the stand-in does not know '{verb}'")
    return 0


def journalctl(arguments):
    units = [full_name(arguments[i + 1]) for i, a in enumerate(arguments[:-1]) if a == "-u"]
    for name in units:
        log_name = os.path.join(STATE, name + ".log")
        if os.path.exists(log_name):
            with open(log_name) as log:
                sys.stdout.write(log.read())
    return 0


if __name__ == "__main__":
    program, *rest = sys.argv[1:]
    sys.exit({"systemctl": systemctl, "journalctl": journalctl}[program](rest))
