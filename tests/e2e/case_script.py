"""The command line every case script of the tests shares (the terminal's, the
install's, the browser's): --list prints the listed cases' names for CMake, --case
NAME runs one; exit status 0 passed, 1 failed."""

import argparse
import signal
import sys
import traceback


def run_case_script(cases, options, run, unlisted=None):
    """cases: the listed {name: function}; options: the names of the script's --options;
    run(function, args) runs one case with what it is given; unlisted: cases CMake adds itself."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--case")
    for option in options:
        parser.add_argument("--" + option)
    args = parser.parse_args()
    if args.list:
        print(";".join(cases))
        return 0
    # CTest's time-out ends us with SIGTERM: leave through the clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        run({**cases, **(unlisted or {})}[args.case], args)
    except AssertionError:
        traceback.print_exc()
        return 1
    print("passed")
    return 0
