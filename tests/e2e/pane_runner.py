"""Runs one command in a tmux pane and records what a shell would see.

Writes into the state folder: before.stty and after.stty (the terminal modes
around the run), pid (the command's process id) and status ("exit N" or
"signal N"). The runner then keeps the pane open until the harness closes it.
A watchdog ends everything after --lifetime seconds, so that a killed test
leaves no tmux server behind for long.
"""

import argparse
import os
import resource
import signal
import subprocess
import sys
import time


def terminal_modes():
    return subprocess.run(["stty", "-a"], stdin=sys.stdin, capture_output=True, text=True).stdout


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--lifetime", type=float, default=60)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    deadline = time.monotonic() + args.lifetime

    def in_state(name):
        return os.path.join(args.state, name)

    def write(name, text):
        with open(in_state(name) + ".part", "w") as out:
            out.write(text)
        os.replace(in_state(name) + ".part", in_state(name))

    # Ctrl-C reaches the whole foreground group: the runner lets the command take it.
    # A caught signal is reset for the child by exec, an ignored one would not be.
    signal.signal(signal.SIGINT, lambda *_: None)
    signal.signal(signal.SIGQUIT, lambda *_: None)

    write("before.stty", terminal_modes())
    print("velmora-e2e: starting", flush=True)
    child = subprocess.Popen(command, preexec_fn=no_core_files)
    write("pid", str(child.pid))
    try:
        code = child.wait(timeout=max(0.0, deadline - time.monotonic()))
        status = f"signal {-code}" if code < 0 else f"exit {code}"
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        status = "watchdog"
    write("after.stty", terminal_modes())
    write("status", status)
    print(f"velmora-e2e: done ({status})", flush=True)
    time.sleep(max(0.0, deadline - time.monotonic()))


if __name__ == "__main__":
    main()
