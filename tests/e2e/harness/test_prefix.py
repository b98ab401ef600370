"""The harness never removes a folder it did not make: a Wine prefix named by
KESTOMAT_WINE_PREFIX that is not one of the tests' own (a user's ~/.wine, say) is
refused and left as it is, and an empty name is no folder at all (it once meant
the current one: the checkout)."""

import pytest

from . import locations
from .prefix import WinePrefix, _made_here, held_prefix


@pytest.mark.parametrize("name, expected", [
    ("", ["wine-prefix", "wine-prefix-2", "wine-prefix-3"]),
    ("elsewhere/mine", ["mine"]),
])
def test_the_prefixes_a_name_gives(monkeypatch, tmp_path, name, expected):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("KESTOMAT_WINE_PREFIX", name)
    monkeypatch.delenv("KESTOMAT_WINE_PREFIXES", raising=False)
    prefixes = locations.e2e_prefixes()
    assert [p.name for p in prefixes] == expected
    assert all(p.is_absolute() and p != tmp_path for p in prefixes)
    assert locations.wine_prefix() == prefixes[0]


@pytest.mark.parametrize("layout, removable", [
    pytest.param({"user.reg": "the user's own"}, False, id="a_users_wine_prefix"),
    pytest.param({".kestomat-prefix-making": "", "user.reg": ""}, True, id="one_the_tests_began"),
    pytest.param({}, True, id="an_empty_folder"),
])
def test_which_incomplete_prefixes_are_made_anew(tmp_path, layout, removable):
    folder = tmp_path / "prefix"
    folder.mkdir()
    for name, text in layout.items():
        (folder / name).write_text(text)
    assert _made_here(WinePrefix(folder)) == removable


def test_the_build_folder_holds_the_tests_own_but_is_not_one(monkeypatch, tmp_path):
    build = tmp_path / "build"
    (build / "wine-prefix").mkdir(parents=True)
    (build / "wine-prefix" / "user.reg").write_text("")
    (build / "CMakeCache.txt").write_text("")
    monkeypatch.setattr("tests.e2e.harness.prefix.BUILD", build)
    assert _made_here(WinePrefix(build / "wine-prefix"))
    assert not _made_here(WinePrefix(build))


def test_a_users_prefix_named_by_mistake_is_refused_and_kept(tmp_path):
    folder = tmp_path / "dot-wine"
    (folder / "drive_c").mkdir(parents=True)
    (folder / "user.reg").write_text("the user's own")
    with pytest.raises(RuntimeError, match="no Wine prefix these tests made"):
        with held_prefix(folder):
            pass
    assert sorted(p.name for p in folder.iterdir()) == ["drive_c", "user.reg"]
    assert (folder / "user.reg").read_text() == "the user's own"
