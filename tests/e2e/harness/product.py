"""What the launcher shows and does, as a user and the two programs it starts see it:
each value the end-to-end cases, the soak and the benchmarks check against, said
once. A change of the launcher's behaviour changes a line here."""

# The window
TITLE = "Kestomat V0.1"
# One launcher at a time: the name of its claim on the user's desktop session
LAUNCHER_CLAIM_NAME = "Kestomat.Launcher"
CLIENT_SIZE = (640, 480)
TICKER_STRIP_TOP = 460          # client rows 0-459 show the title, 460-479 the ticker strip
TICKER_STRIP_ROWS = 20

# The ticker (src/presentation/TickerText.cpp), as the user reads it
TICKER_TEXT = (
    "KESTOMAT V0.1 BY TARNOVEX... PLAY ORBITON (AMIGA-VERSION) BY DUSKWELL ENTERTAINMENT 1987 +++ "
    "SIDTUNE STOLEN FROM HIGH VOLTAGE SID COLLECTION - TRACK: UNKOWN84 +++ GREETINGS TO "
    + " - ".join(["KUPFERKRABBE", "NEBELFUCHS", "RASTERZAUBER", "BLAUER DELPHIN", "BITBAECKER", "LOCHKARTE",
                  "SPRITEHEXE", "TIEFSEETAUCHER", "DISKETTENDIEB", "STERNENPIRAT", "MONDKAEFER",
                  "SCHALTKREISEL", "PORTALWAECHTER", "PIXELMATROSE"])
    + " - AND ALL PEOPLE OVER THE WORLD :D ")
TICKER_COLOUR = (255, 255, 0)
# The fastest the text may move: one pixel per step, a step only when the clock
# has gone on by more than 5 whole milliseconds.
MS_PER_PIXEL = 6

# The two programs it starts, with the command lines they see
PLAYER_ARGUMENTS = "-soundvolume 50 84.sid"
PLAYER_COMMAND_LINE = f'"vsid.exe" {PLAYER_ARGUMENTS}'
EMULATOR_COMMAND_LINES = {
    "fullScreen": '"winuae.exe" -f orbiton-start3.uae',
    "desktopScreen": '"winuae.exe" -f orbiton-start3_win.uae',
}
PLAYER_STOPPED_EXIT_CODE = "FFFFFFFF"   # the exit code the launcher gives the player it stops

# Its messages at start-up, in a message box of this title
ERROR_TITLE = "Error"
NO_DRAWING_ENVIRONMENT_TEXT = "Can't open screen & sprite environment!"
NO_SURFACE_TEXT = "Ups! Irgendwie geht das nicht"

# Its trace when it goes on without the title picture (on the debug output)
PICTURE_GIVEN_UP_TRACE = "the Direct3D picture could not be brought back; going on without it"
