"""What the end-to-end cases, the soak and the Wine benchmarks share, a module per concern:

    product     what the launcher shows and does: its title, ticker, command lines, messages
    locations   where the build is and where runs keep their files
    waiting     wait_until, the one way to wait for something
    processes   Linux processes, from /proc
    xserver     a private Xvfb; X windows by name, the virtual desktop's place
    prefix      the Wine prefixes: made once, each held under its own lock by one run at a time
    prepare     makes the prefixes and names a missing build up front (CTest's e2e.prepare)
    asking      a helper program asked line by line through its standard input and output
    keyboard    keys and clicks, sent through the X server
    screen      pixels of the screen
    session     one run of the launcher: its folder, its Wine processes, the Windows-side helpers
    launcher    a started launcher, and what a case expects of its end
    backtraces  where each thread of a Windows process stands, for a launcher that did not end
    reruns      a case that failed because Wine could not start a process runs once more
    scanlines   the scanline overlay's arithmetic
    ticker      reading the ticker strip
    title       the composed title, and waiting for the window to show it
    pads        the scripted XInput pad: laid into the prefix, its script and its record

Its own rules are checked by the test_*.py files beside them (CTest's e2e.harness).
Import the modules themselves (`from tests.e2e.harness.session import Session`);
this file exports nothing.
"""
