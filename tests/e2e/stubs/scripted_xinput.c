/* A scripted XInput library, built as xinput1_4.dll and xinput9_1_0.dll: a pad
   nobody has to plug in. The cases lay it into the Wine prefix's system folder
   and make Wine prefer it (WINEDLLOVERRIDES "xinput1_4=n").

   The script is the file KESTOMAT_PAD_SCRIPT names; a case rewrites it (whole,
   by a rename) to move to its next step:

       step 3
       0 a start
       2

   says: step 3; slot 0 holds a pad with A and Start down, slot 2 a pad with
   nothing down; slots 1 and 3 are empty. Button names: a b x y start back. A
   line "first_call_ms 5000" makes the process's first XInputGetState take that
   long, as Wine's own first answer waits for its device enumeration. A line
   "hang" makes every XInputGetState from then on never return, as a driver
   that stopped answering. A line "read_ms 3000" makes every XInputGetState
   take that long and answer the state as it was when the call began, as a
   slow driver does. No file: every slot is empty. It is read again when
   10 ms have passed since the last read, but only at the start of a reading
   of the pads (a call for a slot already asked in the reading, in whatever
   order the slots are asked), so that buttons let go on two pads in one step
   are let go in one reading.

   Like the system's XInput library under Wine, it keeps a thread of its own
   from the first call on (Wine's watches for pads coming and going), one
   that does not hold the library loaded: a program that unloads the library
   while the process goes on crashes, as with Wine's.

   The record is the file KESTOMAT_PAD_RECORD names, rewritten whole at most
   every 20 ms while XInputGetState is called, and when the library is
   unloaded:
       {"library": "<this library's path>", "program": "<the process's exe>",
        "step": <the script step last read>,
        "first_call": "underway" while the first call waits, then "answered",
        "hung": true once a call has stopped answering for good,
        "slow_reads": <XInputGetState calls begun under read_ms>,
        "slow_read_step": <the step the last of them answers from>,
        "asked": [<calls per slot since loading: XInputGetState and the
                   capabilities, vibration and battery calls>],
        "asked_in_step": [<those calls answered from the current step>],
        "battery_asked": [<XInputGetBatteryInformation calls per slot>]} */
#include "e2e_common.h"

#include <xinput.h>

#define SLOTS 4

static wchar_t scriptPath[MAX_PATH];
static wchar_t recordPath[MAX_PATH];
static wchar_t libraryPath[MAX_PATH];
static wchar_t programPath[MAX_PATH];
static int started;

static long step;
static int hasPad[SLOTS];
static WORD buttons[SLOTS];
static unsigned long asked[SLOTS];
static unsigned long askedInStep[SLOTS];
static unsigned long batteryAsked[SLOTS];
static DWORD lastRead;
static DWORD lastWrite;
static int everRead;
static unsigned askedSinceRound; /* slot i as bit i */
static DWORD firstCallMs;
static int firstCallAnswered;
static int hang;
static int hung;
static DWORD readMs;
static unsigned long slowReads;
static long slowReadStep;

/* The library's own thread: it wakes every few milliseconds, in this
   library's code, until the process ends. */
static DWORD WINAPI watchForPads(void *unused)
{
    (void)unused;
    for (;;) {
        Sleep(2);
    }
    return 0;
}

/* At the first call of the process: the script's and record's names read,
   the library's own thread started. */
static void startOnce(void)
{
    if (started) {
        return;
    }
    started = 1;
    HANDLE watch = CreateThread(NULL, 0, watchForPads, NULL, 0, NULL);
    if (watch) {
        CloseHandle(watch);
    }
    if (!GetEnvironmentVariableW(L"KESTOMAT_PAD_SCRIPT", scriptPath, MAX_PATH)) {
        scriptPath[0] = L'\0';
    }
    if (!GetEnvironmentVariableW(L"KESTOMAT_PAD_RECORD", recordPath, MAX_PATH)) {
        recordPath[0] = L'\0';
    }
    GetModuleFileNameW(NULL, programPath, MAX_PATH);
}

static WORD buttonNamed(const char *name)
{
    static const struct {
        const char *name;
        WORD button;
    } names[] = {
        {"a", XINPUT_GAMEPAD_A},         {"b", XINPUT_GAMEPAD_B},       {"x", XINPUT_GAMEPAD_X},
        {"y", XINPUT_GAMEPAD_Y},         {"start", XINPUT_GAMEPAD_START}, {"back", XINPUT_GAMEPAD_BACK},
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (strcmp(names[i].name, name) == 0) {
            return names[i].button;
        }
    }
    return 0;
}

static void readScript(void)
{
    char text[4096];
    DWORD length = 0;
    HANDLE file = scriptPath[0] ? CreateFileW(scriptPath, GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL)
                                : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE) {
        if (!ReadFile(file, text, sizeof text - 1, &length, NULL)) {
            length = 0;
        }
        CloseHandle(file);
    }
    text[length] = '\0';

    long newStep = 0;
    DWORD newReadMs = 0;
    int newHasPad[SLOTS] = {0};
    WORD newButtons[SLOTS] = {0};
    char *line = text;
    while (line && *line) {
        char *next = strchr(line, '\n');
        if (next) {
            *next++ = '\0';
        }
        char *token = strtok(line, " \t\r");
        if (token && strcmp(token, "hang") == 0) {
            hang = 1;
        } else if (token && strcmp(token, "first_call_ms") == 0) {
            token = strtok(NULL, " \t\r");
            firstCallMs = token ? (DWORD)strtoul(token, NULL, 10) : 0;
        } else if (token && strcmp(token, "read_ms") == 0) {
            token = strtok(NULL, " \t\r");
            newReadMs = token ? (DWORD)strtoul(token, NULL, 10) : 0;
        } else if (token && strcmp(token, "step") == 0) {
            token = strtok(NULL, " \t\r");
            newStep = token ? strtol(token, NULL, 10) : 0;
        } else if (token && token[0] >= '0' && token[0] < '0' + SLOTS && token[1] == '\0') {
            int slot = token[0] - '0';
            newHasPad[slot] = 1;
            while ((token = strtok(NULL, " \t\r")) != NULL) {
                newButtons[slot] |= buttonNamed(token);
            }
        }
        line = next;
    }

    if (!everRead || newStep != step) {
        memset(askedInStep, 0, sizeof askedInStep);
    }
    everRead = 1;
    step = newStep;
    readMs = newReadMs;
    memcpy(hasPad, newHasPad, sizeof hasPad);
    memcpy(buttons, newButtons, sizeof buttons);
}

static void writeRecord(void)
{
    if (!recordPath[0]) {
        return;
    }
    TextBuffer text = {0};
    textAppend(&text, "{\"library\": ");
    textAppendJsonString(&text, libraryPath);
    textAppend(&text, ", \"program\": ");
    textAppendJsonString(&text, programPath);
    textAppend(&text, ", \"first_call\": \"");
    textAppend(&text, firstCallAnswered ? "answered" : "underway");
    textAppendFormat(&text, "\", \"hung\": %s, \"slow_reads\": %lu, \"slow_read_step\": %ld, \"step\": %ld, "
                     "\"asked\": [%lu, %lu, %lu, %lu], \"asked_in_step\": [%lu, %lu, %lu, %lu], "
                     "\"battery_asked\": [%lu, %lu, %lu, %lu]}\n",
                     hung ? "true" : "false", slowReads, slowReadStep, step, asked[0], asked[1], asked[2], asked[3],
                     askedInStep[0], askedInStep[1], askedInStep[2], askedInStep[3], batteryAsked[0],
                     batteryAsked[1], batteryAsked[2], batteryAsked[3]);
    writeWholeFile(recordPath, text.data, text.length);
    free(text.data);
}

/* A round of reads begins when a slot already asked in the round is asked
   again (state or capabilities); the script is read again at the start of a
   round, 10 ms or more after the last read, never within one. Returns the
   time now. */
static DWORD startOfRound(DWORD slot)
{
    DWORD now = GetTickCount();
    const int newRound = slot < SLOTS && (askedSinceRound & (1u << slot));
    if (newRound) {
        askedSinceRound = 0;
    }
    if (!everRead || (newRound && now - lastRead >= 10)) {
        readScript();
        lastRead = now;
    }
    if (slot < SLOTS) {
        askedSinceRound |= 1u << slot;
    }
    return now;
}

__declspec(dllexport) DWORD WINAPI XInputGetState(DWORD slot, XINPUT_STATE *state)
{
    startOnce();
    DWORD now = startOfRound(slot);
    if (hang) {
        hung = 1;
        writeRecord();
        Sleep(INFINITE);
    }
    if (!firstCallAnswered) {
        if (firstCallMs) {
            writeRecord();
            Sleep(firstCallMs);
            now = GetTickCount();
        }
        firstCallAnswered = 1;
    }
    DWORD result = ERROR_BAD_ARGUMENTS;
    if (slot < SLOTS && state) {
        ++asked[slot];
        ++askedInStep[slot];
        /* The answer is the state now, however long the call takes. */
        const int padNow = hasPad[slot];
        const WORD buttonsNow = buttons[slot];
        const long stepNow = step;
        if (readMs) {
            ++slowReads;
            slowReadStep = stepNow;
            writeRecord();
            Sleep(readMs);
            now = GetTickCount();
        }
        if (padNow) {
            memset(state, 0, sizeof *state);
            state->dwPacketNumber = (DWORD)stepNow;
            state->Gamepad.wButtons = buttonsNow;
            result = ERROR_SUCCESS;
        } else {
            result = ERROR_DEVICE_NOT_CONNECTED;
        }
    }
    if (now - lastWrite >= 20) {
        writeRecord();
        lastWrite = now;
    }
    return result;
}

/* What a game library asks besides the state (the controller library asks
   for capabilities to find its pads, and needs the other two to be there):
   each counts as asking the slot. */
static DWORD askSlot(DWORD slot, int recordNow)
{
    startOnce();
    if (recordNow) {
        startOfRound(slot);
    } else if (!everRead) {
        readScript();
        lastRead = GetTickCount();
    }
    if (slot >= SLOTS) {
        return ERROR_BAD_ARGUMENTS;
    }
    ++asked[slot];
    DWORD now = GetTickCount();
    if (recordNow || now - lastWrite >= 20) {
        writeRecord();
        lastWrite = now;
    }
    return hasPad[slot] ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
}

__declspec(dllexport) DWORD WINAPI XInputGetCapabilities(DWORD slot, DWORD flags, XINPUT_CAPABILITIES *capabilities)
{
    (void)flags;
    /* Rare (when pads are looked for): in the record at once. */
    DWORD result = capabilities ? askSlot(slot, 1) : ERROR_BAD_ARGUMENTS;
    if (result == ERROR_SUCCESS) {
        memset(capabilities, 0, sizeof *capabilities);
        capabilities->Type = XINPUT_DEVTYPE_GAMEPAD;
        capabilities->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
        capabilities->Gamepad.wButtons = 0xF3FF;
    }
    return result;
}

__declspec(dllexport) DWORD WINAPI XInputSetState(DWORD slot, XINPUT_VIBRATION *vibration)
{
    (void)vibration;
    return askSlot(slot, 0);
}

__declspec(dllexport) DWORD WINAPI XInputGetBatteryInformation(DWORD slot, BYTE type,
                                                               XINPUT_BATTERY_INFORMATION *battery)
{
    (void)type;
    if (slot < SLOTS) {
        ++batteryAsked[slot];
    }
    DWORD result = battery ? askSlot(slot, 0) : ERROR_BAD_ARGUMENTS;
    if (result == ERROR_SUCCESS) {
        battery->BatteryType = BATTERY_TYPE_WIRED;
        battery->BatteryLevel = BATTERY_LEVEL_FULL;
    }
    return result;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        GetModuleFileNameW(instance, libraryPath, MAX_PATH);
    } else if (reason == DLL_PROCESS_DETACH && everRead) {
        writeRecord();
    }
    return TRUE;
}
