"""The scripted XInput pad (stubs/scripted_xinput.c): laid into the Wine prefix's
system folder for one run as xinput1_4.dll and/or xinput9_1_0.dll and preferred
by WINEDLLOVERRIDES "=n", driven through its script file, read through its
record. Used by the pad cases and by the CPU benchmark's --pad."""

import contextlib
import json
import os
import shutil

from .locations import E2E_BIN
from .session import win_path
from .waiting import wait_until

LIBRARIES = ("xinput1_4", "xinput9_1_0")
SAVED = ".kestomat-saved"


class ScriptedPads:
    """The script a case drives and the record the library keeps."""

    def __init__(self, session):
        self.session = session
        self.script = session.out / "pad-script.txt"
        self.record_path = session.out / "pad-record.json"
        self.step = 0
        session.launcher_env["KESTOMAT_PAD_SCRIPT"] = win_path(self.script)
        session.launcher_env["KESTOMAT_PAD_RECORD"] = win_path(self.record_path)

    def show(self, pads, first_call_ms=0, hang=False, read_ms=0):
        """The next step: `pads` maps a slot to the buttons it holds; other slots are empty.
        `first_call_ms`: how long the process's first call takes, when that is still to come;
        `hang`: from now on a pad's state is asked in vain, the call never returns;
        `read_ms`: how long each reading of a pad's state takes (it answers the state from
        when it began), as with a slow driver. Returns the step."""
        self.step += 1
        lines = [f"step {self.step}", f"first_call_ms {first_call_ms}", f"read_ms {read_ms}"] + \
            (["hang"] if hang else []) + [" ".join([str(slot), *buttons]) for slot, buttons in sorted(pads.items())]
        part = self.script.with_suffix(".part")
        part.write_text("\n".join(lines) + "\n")
        os.replace(part, self.script)
        self.session.log(f"pad step {self.step}: {pads or 'no pad'}" + (f", each read {read_ms} ms" if read_ms else ""))
        return self.step

    def record(self):
        try:
            return json.loads(self.record_path.read_text())
        except (FileNotFoundError, json.JSONDecodeError):
            return None

    def asked(self, slot):
        record = self.record()
        return record["asked"][slot] if record else 0

    def wait_seen(self, slot, times=3, timeout=10):
        """Until the launcher has asked `slot` `times` times since the current step began."""
        def seen():
            record = self.record()
            if not self.session.launcher_running():
                raise AssertionError(f"the launcher ended (exit code {self.session.launcher.returncode}) "
                                     f"before it read pad slot {slot} at step {self.step}")
            return record and record["step"] == self.step and record["asked_in_step"][slot] >= times
        wait_until(seen, timeout, f"the launcher to ask pad slot {slot} {times} times at step {self.step}",
                   seen=lambda: f"the library's record: {self.record()}")

    def wait_slow_read(self, step, timeout=10):
        """Until a slow read (read_ms) answering from `step` has begun."""
        wait_until(lambda: (self.record() or {}).get("slow_read_step") == step, timeout,
                   f"a slow read of the pad at step {step} to begin", seen=lambda: f"the library's record: {self.record()}")

    def expect_library(self, name):
        record = self.record()
        assert record, "the launcher never called XInputGetState"
        assert record["program"].lower().endswith("\\kestomat.exe"), f"not the launcher's calls: {record}"
        expected = f"\\windows\\system32\\{name}.dll"
        assert record["library"].lower().endswith(expected), \
            f"the launcher read the pads through {record['library']!r}, expected the system folder's {name}.dll"


@contextlib.contextmanager
def planted_xinput(session, prefix, planted):
    """Lays the scripted library into the prefix's system folder under each name in
    `planted` and has Wine prefer it; the names not planted are turned off, as on a
    machine without them. Whatever happens, the prefix's own files come back at the
    end, so no other case or module meets the scripted pad."""
    system32 = prefix.path / "drive_c" / "windows" / "system32"
    _restore(system32)  # left by a run killed before its clean-up
    try:
        for name in planted:
            target = system32 / f"{name}.dll"
            if target.exists():
                os.replace(target, target.with_name(target.name + SAVED))
            shutil.copy2(E2E_BIN / "xinput" / f"{name}.dll", target)
        # xinput1_3, which a game library looks for between the two, is turned off too.
        overrides = ";".join(f"{name}={'n' if name in planted else ''}" for name in LIBRARIES + ("xinput1_3",))
        session.launcher_env["WINEDLLOVERRIDES"] = session.env["WINEDLLOVERRIDES"] + ";" + overrides
        yield ScriptedPads(session)
    finally:
        session.clean_up()  # no Wine process keeps the library open
        _restore(system32)


def _restore(system32):
    for name in LIBRARIES:
        target = system32 / f"{name}.dll"
        saved = target.with_name(target.name + SAVED)
        if saved.exists():
            os.replace(saved, target)
