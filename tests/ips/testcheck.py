"""The check of the Python tests: prints ok/FAIL lines and counts failures.
SCALE stretches the tests' time limits (hang guards) in slower builds."""
import os

failures = 0
SCALE = float(os.environ.get("KWO_TEST_TIME_SCALE") or 1)


def check(name, got, want):
    global failures
    if got == want:
        print("ok   " + name)
    else:
        failures += 1
        print("FAIL %s:\n  got  %r\n  want %r" % (name, got, want))
