"""Fixtures of the end-to-end cases: the real kestomat.exe under Wine in Xvfb.

The shape of the suite (README.md here says more):
- A case module is tests/e2e/test_<behaviour>.py; every .py file here except this
  one and __init__.py is one CTest entry (e2e.<behaviour>), so a new module runs
  without further registration. Helpers shared by more than one module live in
  the harness/ package, a module per concern; a module's own helpers stay in it.
- Fixtures: `wine_prefix` (once per pytest run: one of the end-to-end prefixes that
  no other run holds, made on first use, its lock held throughout, so that runs of
  other modules can go on beside this one in prefixes of their own), `x_server` (a
  fresh Xvfb per case; cases change its state: Num Lock, the pointer, held keys;
  mark a case `without_glx` for one without GLX, `x_depth(16)` for a 16-bit screen),
  `session` (the case's folder and Wine processes, everything ended at its end),
  `launcher` (kestomat.exe laid out beside both test doubles and started, its
  window up and its tune player held).
- A case whose timing suffers when other programs share the processor is marked
  `alone` with the reason; CTest then runs it with nothing beside it.
- A table of cases is one test function with @pytest.mark.parametrize, its ids
  the case names; each case has a time limit (pytest.ini; raise it for one case
  with @pytest.mark.timeout(seconds)).
- A case that failed because Wine could not start one of its processes runs once
  more (harness/reruns.py).
"""

import os
import signal

import pytest

from .harness.launcher import LauncherRun
from .harness.locations import CASES_ROOT
from .harness.prefix import held_prefix
from .harness.reruns import run_protocol
from .harness.session import Session, fresh_folder
from .harness.xserver import Xvfb


def pytest_configure(config):
    # A stop request (a CTest time limit) ends the run through the fixtures' clean-up.
    def interrupt(*_):
        raise KeyboardInterrupt("stopped by SIGTERM")
    signal.signal(signal.SIGTERM, interrupt)


@pytest.fixture(scope="session")
def wine_prefix():
    with held_prefix() as prefix:
        # Wine's session is kept up from case to case (README.md here), unless this
        # asks for each case to start it anew.
        if os.environ.get("KESTOMAT_E2E_KEEP_WINE_SESSION") != "0":
            prefix.keep_session()
        try:
            yield prefix
        finally:
            prefix.end_kept_session()


def folder_of(item):
    """build/e2e-cases/<module>/<case>/: a case of a table goes by its id."""
    module = item.module.__name__.rsplit(".", 1)[-1].removeprefix("test_")
    case = item.callspec.id if hasattr(item, "callspec") else item.originalname.removeprefix("test_")
    return CASES_ROOT / module / case


@pytest.fixture
def case_folder(request):
    """The case's folder (folder_of), emptied, with _out/ for logs and records."""
    return fresh_folder(folder_of(request.node))


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item, nextitem):
    return run_protocol(item, nextitem, lambda case: folder_of(case) if "case_folder" in case.fixturenames else None)


@pytest.fixture
def x_server(request, wine_prefix, case_folder):
    glx = request.node.get_closest_marker("without_glx") is None
    depth = request.node.get_closest_marker("x_depth")
    with Xvfb(case_folder / "_out" / "xvfb.log", glx=glx, record=wine_prefix.xvfb_record,
              depth=depth.args[0] if depth else 24) as xvfb:
        yield xvfb


@pytest.fixture
def session(request, wine_prefix, x_server, case_folder):
    with Session(case_folder.name, case_folder, wine_prefix, x_server.display, x_server) as opened:
        request.node.kestomat_session = opened
        yield opened
        # A crash fails the case even where the exit code came out right (one in a
        # thread while the process was ending leaves it at 0).
        crashes = opened.crashes()
        assert not crashes, f"the launcher or a child crashed: {crashes}"


@pytest.fixture
def launcher(session):
    session.lay_out(programs=("vsid", "winuae"))
    return LauncherRun(session)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed case's report ends with its folder, the doubles' records and the
    launcher's output."""
    outcome = yield
    report = outcome.get_result()
    opened = getattr(item, "kestomat_session", None)
    if report.failed and opened:
        report.sections.append(("the run", opened.describe()))
