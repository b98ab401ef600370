"""When a launcher's end counts as exit code 0: Windows saw 00000000, and Wine reports
0 or that it killed the Linux side after that."""

import pytest

from .launcher import KILLED, ended_with_zero


@pytest.mark.parametrize("wine_code, windows_code, counts", [
    (0, "00000000", True),
    (KILLED, "00000000", True),     # Wine's end of a Linux side slow to follow
    (KILLED, None, False),          # killed, and Windows never saw it end
    (KILLED, "C0000005", False),    # a crash that Wine then cleared away
    (1, "00000000", False),
    (0, "00000001", False),
    (0, None, False),
])
def test_what_counts_as_an_end_with_exit_code_0(wine_code, windows_code, counts):
    assert ended_with_zero(wine_code, windows_code) is counts
