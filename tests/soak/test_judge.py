"""The soak's rules, judged on made-up samples: a counter that could not be read
breaks them, as a changed one does."""

import pytest

from tests.soak.soak import HANDLE_BAND, judge

BASE = {"t": 60, "gdi_objects": None, "gdi_table_objects": 81, "user_objects": None, "windows": 2,
        "handles": None, "handles_listed": 53, "working_set": 100 << 20, "private_bytes": None,
        "pagefile": 44 << 20, "linux_rss": 128 << 20, "ticker_moving": True}


@pytest.mark.parametrize("later, broken", [
    pytest.param({}, None, id="unchanged"),
    pytest.param({"gdi_table_objects": 82}, "gdi_table_objects 82", id="one_more_gdi_object"),
    pytest.param({"handles_listed": 53 + HANDLE_BAND + 1}, "handles_listed", id="handles_beyond_band"),
    pytest.param({"handles_listed": 53 - HANDLE_BAND - 1}, "handles_listed", id="handles_below_band"),
    pytest.param({"working_set": (103 << 20)}, "working_set", id="memory_grown"),
    pytest.param({"linux_rss": None}, "linux_rss could not be read", id="memory_unread"),
    pytest.param({"ticker_moving": False}, "the ticker rows did not change", id="ticker_still"),
])
def test_a_later_sample(later, broken):
    problems = judge([BASE, {**BASE, "t": 70, **later}], 0)
    if broken is None:
        assert problems == []
    else:
        assert len(problems) == 1 and broken in problems[0], problems


def test_counters_unread_from_the_start_break_the_rules():
    # Neither GetGuiResources nor the GDI table gave a count: two missing counts
    # are not "unchanged".
    unread = {**BASE, "gdi_table_objects": None, "handles_listed": None, "pagefile": None}
    problems = judge([unread, {**unread, "t": 70}], 0)
    for counter in ("gdi_objects", "handles_listed", "pagefile"):
        assert sum(counter in problem and "could not be read" in problem for problem in problems) == 2, problems
