"""What the artwork checks share: a failed check, the rerun of a generator,
and running a list of checks with one line each and a summary."""

import os
import subprocess
import sys
import tempfile


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def check_rerun(assets, script, name):
    """The generator `script`, run again into a temporary folder, writes the
    same bytes as the committed file `name`."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, name)
        run = subprocess.run([sys.executable, os.path.join(assets, script), out],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        expect(run.returncode == 0, "%s failed: %s" % (script, run.stdout.strip()[-400:]))
        with open(out, "rb") as f:
            fresh = f.read()
    with open(os.path.join(assets, name), "rb") as f:
        committed = f.read()
    expect(fresh == committed, "%s writes %d bytes that differ from the %d bytes of %s"
           % (script, len(fresh), len(committed), name))


def run_checks(subject, checks):
    """Runs each (label, check) pair, prints a line for each and a summary,
    and returns the exit code: 1 when any check failed."""
    passed = failed = 0
    for label, check in checks:
        try:
            check()
        except CheckFailed as error:
            failed += 1
            print("FAIL %s: %s" % (label, error))
        except Exception as error:
            failed += 1
            print("FAIL %s: %s: %s" % (label, type(error).__name__, error))
        else:
            passed += 1
            print("ok   %s" % label)
    print("%s: %d passed, %d failed" % (subject, passed, failed))
    return 1 if failed else 0
