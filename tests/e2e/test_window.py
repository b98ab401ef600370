"""The window: its size, place, frame, icon and cursor, and dragging it by its title bar (the
system's move loop holds the main loop, so the ticker stands still until the
mouse button is let go)."""

import time

import numpy

from .harness.product import CLIENT_SIZE
from .harness.ticker import text_pixels, text_rows, wait_moving, wait_text
from .harness.waiting import wait_until

WS_MAXIMIZEBOX, WS_MINIMIZEBOX, WS_THICKFRAME = 0x00010000, 0x00020000, 0x00040000
WS_SYSMENU, WS_CAPTION, WS_CLIPCHILDREN = 0x00080000, 0x00C00000, 0x02000000


def test_window_shape(session, launcher):
    info = launcher.window
    assert info["client_size"] == list(CLIENT_SIZE), \
        f"the client area is {info['client_size']}, expected {CLIENT_SIZE[0]} x {CLIENT_SIZE[1]}"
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
    icon = info["program_icon"]
    assert icon and (icon["width"], icon["height"]) == (16, 16), \
        f"kestomat.exe should carry a 16 x 16 icon as resource 1; wininfo read {icon and icon['width']} x ..."
    assert icon_in_title_bar(session, info, icon), \
        "the program's icon is not where the title bar shows the window's icon (saved as title-bar.png)"

    # Over the client area the pointer shows the same cursor as over another
    # program's window whose class asks for the system's arrow (otherwin.exe).
    ours = cursor_over(session, info, (320, 200))
    arrow = cursor_over(session, session.start_other_window("Arrow window"), (100, 60))
    assert ours == arrow, "over the launcher's client area the cursor is not the system's arrow"
    session.close_window("Arrow window")
    session.wait_window_gone("^Arrow window$")
    session.wait_ready()
    launcher.end_with_escape()


def cursor_over(session, info, point):
    """The X cursor's image (size, hot spot, pixels) with the pointer at `point`
    of the window's client area."""
    dx, dy = session.desktop_origin()
    x, y = info["client_origin"]
    session.keys.move_pointer(dx + x + point[0], dy + y + point[1])
    time.sleep(0.5)     # Wine sets the window's cursor once it has taken the motion; nothing outside tells when
    display = session.x_connection()
    display.xfixes_query_version()
    image = display.xfixes_get_cursor_image(display.screen().root)
    return image.width, image.height, image.xhot, image.yhot, tuple(image.cursor_image)


def icon_in_title_bar(session, info, icon):
    """Whether the 16 x 16 icon's opaque pixels show, exactly, somewhere at the
    left of the window's title bar."""
    dx, dy = session.desktop_origin()
    left, top = info["window_rect"][:2]
    caption_height = info["client_origin"][1] - top
    bar = session.screenshot()[dy + top:dy + top + caption_height, dx + left:dx + left + 48].astype(int)
    session.save_png(bar.astype(numpy.uint8), "title-bar.png", enlarge=4)
    wanted = [(i // 16, i % 16, rgb) for i, rgb in enumerate(icon["rgb"]) if rgb is not None]
    assert len(wanted) > 128, f"the icon should be mostly opaque; {len(wanted)} of 256 pixels are"
    for y in range(bar.shape[0] - 15):
        for x in range(bar.shape[1] - 15):
            if all(list(bar[y + row, x + column]) == rgb for row, column, rgb in wanted):
                return True
    return False


DRAG = (40, 30)  # how far the pointer moves while the button is down, in pixels


def test_title_drag_holds_ticker(session, launcher):
    before = session.window_info()
    wait_text(session, before, "before the drag")
    wait_moving(session, before, "before the drag")

    origin = session.desktop_origin()
    left, top, right, _ = before["window_rect"]
    seen = {}

    def dragged():
        """wininfo's description once the window lies DRAG from where it was."""
        seen["info"] = info = session.window_info()
        seen["moved"] = [info["window_rect"][0] - left, info["window_rect"][1] - top]
        return seen["moved"] == list(DRAG) and info

    def wait_dragged(what):
        return wait_until(dragged, 5, f"the window to lie {list(DRAG)} from where it was ({what})",
                          seen=lambda: f"it lies {seen['moved']} from there")
    x = origin[0] + (left + right) // 2
    y = origin[1] + (top + before["client_origin"][1]) // 2
    session.keys.move_pointer(x, y)
    time.sleep(0.3)     # the pointer rests before the press, or Wine can lose it (as in Keyboard.click)
    session.keys.button_down()
    try:
        time.sleep(0.1)
        for step in range(1, 6):
            session.keys.move_pointer(x + DRAG[0] * step // 5, y + DRAG[1] * step // 5)
            time.sleep(0.05)
        during = wait_dragged("the button still down")
        # Two screenshots of the held drag, 0.25 s apart (a running ticker moves some
        # 40 px in that time), a second pair should the first have caught the window
        # still settling at its new place.
        for _ in range(2):
            first = text_rows(session, during, origin)
            time.sleep(0.25)
            second = text_rows(session, during, origin)
            changed = int((first != second).any(axis=2).sum())
            if not changed:
                break
        assert text_pixels(first) >= 20, (
            f"during the drag the ticker rows at the window's place {during['client_origin']} hold "
            f"{text_pixels(first)} text pixels; expected the frozen ticker text there")
        assert not changed, \
            f"during the drag the ticker moved: {changed} pixels of its rows changed within 0.25 s, twice"
    finally:
        session.keys.button_up()
    after = wait_dragged("the button let go")
    wait_moving(session, after, "after the drag")
    launcher.end_with_escape("Escape after the drag")
