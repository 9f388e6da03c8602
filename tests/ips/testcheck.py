"""The check of the Python tests: prints ok/FAIL lines and counts failures."""
failures = 0


def check(name, got, want):
    global failures
    if got == want:
        print("ok   " + name)
    else:
        failures += 1
        print("FAIL %s:\n  got  %r\n  want %r" % (name, got, want))
