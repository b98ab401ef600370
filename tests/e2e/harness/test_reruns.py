"""A case runs once more only when it failed and Wine said in its output that it could
not start one of the run's processes; the first attempt's folder is kept."""

import pytest

pytest_plugins = "pytester"

SAID = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n"
NO_DESKTOP = ("00e0:err:winediag:nodrv_CreateWindow Application tried to create a window, but no driver could be "
              "loaded.\n")

CONFTEST = """
from pathlib import Path
import pytest
from tests.e2e.harness.reruns import run_protocol

@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item, nextitem):
    return run_protocol(item, nextitem, lambda case: Path(__file__).parent / "cases" / case.name)
"""

# Each attempt counts itself, writes what its launcher said and fails as the table says.
CASE = """
from pathlib import Path

def test_case():
    folder = Path(__file__).parent / "cases" / "test_case"
    tries = Path(__file__).parent / "tries"
    attempt = int(tries.read_text()) + 1 if tries.exists() else 1
    tries.write_text(str(attempt))
    (folder / "_out").mkdir(parents=True, exist_ok=True)
    (folder / "_out" / "launcher.stderr").write_text({said!r}[attempt - 1])
    assert {fails!r}[attempt - 1] is False
"""


@pytest.mark.parametrize("said, fails, outcome, attempts", [
    pytest.param([SAID, ""], [True, False], "passed", 2, id="wine_could_not_start_it_then_it_passed"),
    pytest.param([NO_DESKTOP, ""], [True, False], "passed", 2, id="no_desktop_for_its_window_then_it_passed"),
    pytest.param([SAID, SAID], [True, True], "failed", 2, id="failed_again_after_one_more_run"),
    pytest.param(["the launcher's own failure\n"], [True], "failed", 1, id="other_failures_run_once"),
    pytest.param([SAID], [False], "passed", 1, id="passed_cases_run_once"),
])
def test_a_case_runs_again_only_after_wine_could_not_start_a_process(pytester, said, fails, outcome, attempts):
    pytester.makeconftest(CONFTEST)
    pytester.makepyfile(CASE.format(said=said, fails=fails))
    result = pytester.runpytest("-p", "no:cacheprovider")
    result.assert_outcomes(**{outcome: 1})
    assert int((pytester.path / "tries").read_text()) == attempts
    kept = pytester.path / "cases" / "test_case.wine-start-failed" / "_out" / "launcher.stderr"
    assert kept.exists() == (attempts == 2), "the first attempt's folder is kept when the case ran again"
