"""The one way the end-to-end code waits for something to happen."""

import time


class TimedOut(AssertionError):
    """What was waited for did not happen in time; pytest reports it as a failed check."""


def wait_until(predicate, timeout, what, interval=0.05, seen=None):
    """Calls `predicate` until it returns something true and returns that value. After
    `timeout` seconds raises TimedOut saying "waited <timeout> s for <what>", followed
    by `seen()` when given (what was seen last). `predicate` may itself raise to give
    up early (say, when the program it waits on has ended)."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            detail = f"; {seen()}" if seen else ""
            raise TimedOut(f"waited {timeout:g} s for {what}, in vain{detail}")
        time.sleep(interval)
