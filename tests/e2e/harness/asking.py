"""Asking a helper program that runs on: a request is a line of tab-separated fields
on its standard input, its answer a line on its standard output, read with a time
limit and never to the output's end (a Wine program that starts the prefix's
session hands its standard handles on to Wine's services, which keep them open)."""

import os
import select
import time


class Unanswered(Exception):
    """The program did not answer within the time limit."""


class LineAsker:
    def __init__(self, process):
        """`process`: a Popen with stdin and stdout as pipes."""
        self.process = process
        self.pending = b""

    def ask(self, fields, timeout):
        """Sends the request and returns the answer's line, stripped; None when the
        program ended without one. Raises Unanswered after `timeout` s."""
        fields = [str(field) for field in fields]
        assert not any("\t" in field or "\n" in field for field in fields), f"unsendable request {fields}"
        try:
            self.process.stdin.write(("\t".join(fields) + "\n").encode("utf-8"))
            self.process.stdin.flush()
        except BrokenPipeError:
            return None
        deadline = time.monotonic() + timeout
        out = self.process.stdout
        while b"\n" not in self.pending:
            if self.process.poll() is not None:
                return None
            left = deadline - time.monotonic()
            if left <= 0:
                raise Unanswered(f"{fields[0]} was not answered within {timeout} s")
            if select.select([out], [], [], min(left, 0.5))[0]:
                chunk = os.read(out.fileno(), 4096)
                if not chunk:
                    return None
                self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode("utf-8").strip()
