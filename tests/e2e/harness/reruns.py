"""A case that failed because Wine could not start one of its processes runs once more.

Wine now and then fails to start a process before any of its code runs ("wine:
failed to map the shared user data", about one start in a few thousand here,
more often with the session kept): the launcher then ends at once with exit code
1, or it starts but the desktop's process does not and no window can be made
(Wine says "no driver could be loaded", at times without the first words).
Nothing of the launcher's own doing is tested by such a run, so it does not count:
its folder is kept beside the case's as <case>.wine-start-failed and the case runs
again, once. A case failing again fails.
"""

import shutil
from pathlib import Path

from _pytest.runner import runtestprotocol

from .prefix import WINE_START_FAILURES, log


def wine_start_failure(folder):
    """What Wine said in the run's output files (folder/_out) of a process it could not
    start, or None."""
    out = Path(folder) / "_out"
    for path in sorted(out.glob("*")) if out.is_dir() else []:
        if path.is_file() and path.suffix in (".stderr", ".log"):
            text = path.read_text(errors="replace")
            for said in WINE_START_FAILURES:
                if said in text:
                    return f"{path.name}: {said}"
    return None


def run_protocol(item, nextitem, folder_of):
    """Runs the case as pytest would (setup, call, teardown, reported), and once more when
    it failed because Wine could not start one of its processes. `folder_of(item)` is the
    case's folder, or None when it has none."""
    item.ihook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    reports = runtestprotocol(item, nextitem=nextitem, log=False)
    folder = folder_of(item)
    cause = folder and any(report.failed for report in reports) and wine_start_failure(folder)
    if cause:
        kept = Path(folder).with_name(Path(folder).name + ".wine-start-failed")
        shutil.rmtree(kept, ignore_errors=True)
        shutil.move(str(folder), str(kept))
        log(f"{item.nodeid}: Wine could not start one of the run's processes ({cause}); its folder is "
            f"kept as {kept}, and the case runs once more")
        reports = runtestprotocol(item, nextitem=nextitem, log=False)
    for report in reports:
        item.ihook.pytest_runtest_logreport(report=report)
    item.ihook.pytest_runtest_logfinish(nodeid=item.nodeid, location=item.location)
    return True
