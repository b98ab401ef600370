"""The window: its size, place and frame, and dragging it by its title bar (the
system's move loop holds the main loop, so the ticker stands still until the
mouse button is let go)."""

import time

from .harness.ticker import text_pixels, text_rows, wait_moving, wait_text

WS_MAXIMIZEBOX, WS_MINIMIZEBOX, WS_THICKFRAME = 0x00010000, 0x00020000, 0x00040000
WS_SYSMENU, WS_CAPTION, WS_CLIPCHILDREN = 0x00080000, 0x00C00000, 0x02000000


def test_window_shape(session, launcher):
    info = launcher.window
    assert info["client_size"] == [640, 480], f"the client area is {info['client_size']}, expected 640 x 480"
    left, top, right, bottom = info["window_rect"]
    width, height = info["desktop_size"]
    expected = [(width - min(width, right - left)) // 2, (height - min(height, bottom - top)) // 2]
    assert [left, top] == expected, f"the window's frame is at {[left, top]}, expected it centred at {expected}"
    style = info["style"]
    assert style & WS_CAPTION == WS_CAPTION and style & WS_SYSMENU, \
        f"the window needs a title bar with a system menu (style {style:#x})"
    assert not style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), \
        f"the window must have no minimise or maximise box and no sizing border (style {style:#x})"
    assert not style & WS_CLIPCHILDREN, f"the window must not clip its child windows (style {style:#x})"
    launcher.end_with_escape()


DRAG = (40, 30)  # how far the pointer moves while the button is down, in pixels


def test_title_drag_holds_ticker(session, launcher):
    before = session.window_info()
    wait_text(session, before, "before the drag")
    wait_moving(session, before, "before the drag")

    origin = session.desktop_origin()
    left, top, right, _ = before["window_rect"]
    x = origin[0] + (left + right) // 2
    y = origin[1] + (top + before["client_origin"][1]) // 2
    session.keys.move_pointer(x, y)
    time.sleep(0.3)
    session.keys.button_down()
    try:
        time.sleep(0.1)
        for step in range(1, 6):
            session.keys.move_pointer(x + DRAG[0] * step // 5, y + DRAG[1] * step // 5)
            time.sleep(0.05)
        time.sleep(0.3)
        during = session.window_info()
        # Two screenshots of the held drag, 0.6 s apart, a second pair should the
        # first have caught the window still settling at its new place.
        for _ in range(2):
            first = text_rows(session, during, origin)
            time.sleep(0.6)
            second = text_rows(session, during, origin)
            changed = int((first != second).any(axis=2).sum())
            if not changed:
                break
        assert text_pixels(first) >= 20, (
            f"during the drag the ticker rows at the window's place {during['client_origin']} hold "
            f"{text_pixels(first)} text pixels; expected the frozen ticker text there")
        assert not changed, f"during the drag the ticker moved: {changed} pixels of its rows changed within 0.6 s, twice"
    finally:
        session.keys.button_up()
    time.sleep(0.3)
    after = session.window_info()
    moved = [after["window_rect"][0] - left, after["window_rect"][1] - top]
    assert moved == list(DRAG), f"the drag should have moved the window by {list(DRAG)}; it moved by {moved}"
    wait_moving(session, after, "after the drag")
    launcher.end_with_escape("Escape after the drag")
