// Scripted game controllers for the launcher's test build (kestomat_faults.exe).
// Wine here sees no joystick, so the game controller library (SDL 3, on the
// launcher's game controllers' thread) meets these instead. The library makes
// its DirectInput object through COM on that thread; prepareGameControllerThread
// registers, on that thread, a class object for CLSID_DirectInput8 that hands
// out the system's DirectInput 8 with the scripted controllers added to its
// game controllers. The keyboard's DirectInput (createDirectInput) is the
// system's, as in kestomat.exe.
//
// KESTOMAT_JOYSTICKS names the script, a text file the test rewrites while the
// launcher runs (absent: nothing is registered and the library gets the
// system's DirectInput). One line per attached controller:
//   <name> [ig] [vid=<hex>] [pid=<hex>] [buttons=<n>] [axes=<n>] [povs=<n>]
//          [held=<button>,<button>...] [name=<product name>]
// name: up to 8 letters or digits, which make its instance GUID and its device
//   path.
// ig: its device path holds "IG_", as the path of a pad XInput reads does.
// vid, pid: its USB vendor and product (default 6b65 and 0001, which the
//   library's gamepad database does not know: a plain joystick). They are in
//   its product GUID, its DIPROP_VIDPID and its device path.
// buttons: how many buttons it has (default 12, at most 128); axes: how many
//   of X, Y, Z, Rx, Ry, Rz it has (default 2), all centred; povs: how many
//   hats (points of view) it has (default 0, at most 4), all centred.
// held: the buttons (1 the first, DirectInput's button 0) held down now; a
//   number beyond its buttons is not reported.
// jitter: its first axis moves at every reading, as a worn stick's does.
// opens_fail=<n>: the first n times it is opened (its data format set) fail,
//   as a pad whose handshake timed out does.
// name=: its product name (DIPROP_PRODUCTNAME), the rest of the line; default
//   the controller's name.
// A listing gives the scripted controllers after the system's. A device takes
// its make (all but held) from its line when it is created. A controller whose
// line goes is unplugged: an acquired device reports the input lost, and then
// refuses to be acquired (DIERR_UNPLUGGED) until the line is back. The script
// is read again at every call that depends on it.
//
// KESTOMAT_JOYSTICK_LISTING_MS makes every listing of game controllers take
// that long, as a driver that does not answer makes it on some Windows machines.
// At every reading of a scripted controller, the controller library's event
// queue is looked at, and "SdlQueue <n>" written whenever the number of events
// waiting there changed.
//
// KESTOMAT_JOYSTICK_UNACQUIRE_MS makes Unacquire take that long, as giving a
// pad back (a report written to it over Bluetooth) can.
//
// The devices behave as DirectInput's do for a HID game controller where it
// matters to a caller: SetCooperativeLevel takes a top-level window, or no
// window with DISCL_NONEXCLUSIVE|DISCL_BACKGROUND only (E_HANDLE otherwise),
// and keeps the foreground rule (with DISCL_FOREGROUND, Acquire fails with
// DIERR_OTHERAPPHASPRIO while that window is not in front, and an acquired
// device stops being acquired as soon as it is not); SetDataFormat places the
// device's objects into any data format (c_dfDIJoystick, c_dfDIJoystick2, the
// library's own) as DirectInput does; GetDeviceState reads the state, and with
// a DIPROP_BUFFERSIZE set GetDeviceData gives each button's change since the
// last reading as a buffered event (a change made while the device was not
// acquired comes at its first reading after Acquire); Poll answers DI_NOEFFECT
// (no polling needed).
//
// Every call is written to joysticks.log in the current folder: milliseconds
// since the process started, the device's name ("-" for the DirectInput object
// and the listings), the method, and its result. A listing writes
// "ListingBegun" as it starts and "EnumDevices <the scripted controllers it
// reported>" at its end. The reads the library repeats many times a second
// (Poll, GetDeviceState, GetDeviceData, Acquire) are written only when their
// result, or the buttons held that they reported (after the method's name, as
// in "GetDeviceData+1+3"), differ from that method's last. prepareGameControllerThread writes, when it runs,
// "PresentsSoFar <n>" (how many Presents had succeeded by then, from
// device-faults.log, which the test build's Direct3D source writes; -1 without
// it) and "GameControllerThread" with CoRegisterClassObject's result.
//
// On Windows the library's HID layer watches for devices coming and going with
// a message-only window registered for device notifications, made on the
// thread that starts the library, whose messages that thread must handle.
// Under Wine 8 that layer does not start (Wine's cfgmgr32 has no
// CM_Get_Device_Interface_PropertyW, which it needs), so
// prepareGameControllerThread makes such a window in its place, of class
// "KestomatScriptedDeviceWatch"; it writes "DeviceWatch <wParam>" for each
// WM_DEVICECHANGE it is sent.

#include "platform/windows/WindowsPlatform.h"

#include <dbt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <map>
#include <vector>

#include <SDL3/SDL.h>
#include <tlhelp32.h>

namespace kestomat {

namespace {

struct ScriptedController {
    std::string name;
    bool readByXInput = false;
    unsigned vendor = 0x6b65;
    unsigned product = 0x0001;
    int buttons = 12;
    int axes = 2;
    int povs = 0;
    bool jitter = false;
    int opensFail = 0;
    std::string productName;  // empty: the name
    std::vector<int> held;    // button numbers, 1 the first
};

const char* scriptPath = nullptr;
DWORD listingMs = 0;
DWORD unacquireMs = 0;
DWORD startTicks = 0;  // GetTickCount() when the process started
FILE* callLog = nullptr;

int boundedNumber(const char* text, int base, int lowest, int highest) {
    const long value = std::strtol(text, nullptr, base);
    return value < lowest ? lowest : value > highest ? highest : static_cast<int>(value);
}

std::vector<ScriptedController> readScript() {
    std::vector<ScriptedController> controllers;
    FILE* file = std::fopen(scriptPath, "r");
    if (!file) return controllers;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        ScriptedController controller;
        char* next = line;
        while (*next) {
            next += std::strspn(next, " \t");
            if (!*next) break;
            char* word = next;
            if (std::strncmp(word, "name=", 5) == 0 && !controller.name.empty()) {
                controller.productName = word + 5;
                while (!controller.productName.empty() &&
                       (controller.productName.back() == ' ' || controller.productName.back() == '\t'))
                    controller.productName.pop_back();
                break;
            }
            next += std::strcspn(next, " \t");
            if (*next) *next++ = '\0';
            if (controller.name.empty()) controller.name = std::string(word).substr(0, 8);
            else if (std::strcmp(word, "ig") == 0) controller.readByXInput = true;
            else if (std::strncmp(word, "vid=", 4) == 0) controller.vendor = boundedNumber(word + 4, 16, 0, 0xffff);
            else if (std::strncmp(word, "pid=", 4) == 0) controller.product = boundedNumber(word + 4, 16, 0, 0xffff);
            else if (std::strncmp(word, "buttons=", 8) == 0) controller.buttons = boundedNumber(word + 8, 10, 0, 128);
            else if (std::strncmp(word, "axes=", 5) == 0) controller.axes = boundedNumber(word + 5, 10, 0, 6);
            else if (std::strncmp(word, "povs=", 5) == 0) controller.povs = boundedNumber(word + 5, 10, 0, 4);
            else if (std::strcmp(word, "jitter") == 0) controller.jitter = true;
            else if (std::strncmp(word, "opens_fail=", 11) == 0)
                controller.opensFail = boundedNumber(word + 11, 10, 0, 1000);
            else if (std::strncmp(word, "held=", 5) == 0) {
                for (char* number = word + 5; *number;) {
                    controller.held.push_back(std::atoi(number));
                    number += std::strcspn(number, ",");
                    if (*number) ++number;
                }
            }
        }
        if (!controller.name.empty()) controllers.push_back(controller);
    }
    std::fclose(file);
    return controllers;
}

bool findController(const std::string& name, ScriptedController& found) {
    for (const ScriptedController& controller : readScript()) {
        if (controller.name == name) {
            found = controller;
            return true;
        }
    }
    return false;
}

void writeLine(const std::string& device, const std::string& what) {
    if (!callLog) return;
    std::fprintf(callLog, "%lu %s %s\n", static_cast<unsigned long>(GetTickCount() - startTicks), device.c_str(),
                 what.c_str());
    std::fflush(callLog);
}

HRESULT record(const std::string& device, const std::string& method, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    writeLine(device, method + " " + code);
    return result;
}

std::wstring wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], length);
    result.resize(static_cast<std::size_t>(length - 1));
    return result;
}

void copyWide(wchar_t* target, std::size_t capacity, const std::wstring& text) {
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(target, text.c_str(), length * sizeof(wchar_t));
    target[length] = L'\0';
}

// The scripted instance GUIDs: a fixed head, the name's bytes as the tail.
constexpr GUID scriptedHead = {0x6b657374, 0x6a6f, 0x7973, {0, 0, 0, 0, 0, 0, 0, 0}};

GUID instanceOf(const std::string& name) {
    GUID guid = scriptedHead;
    std::memcpy(guid.Data4, name.data(), name.size() < 8 ? name.size() : 8);
    return guid;
}

bool scriptedName(const GUID& guid, std::string& name) {
    if (guid.Data1 != scriptedHead.Data1 || guid.Data2 != scriptedHead.Data2 || guid.Data3 != scriptedHead.Data3)
        return false;
    name.assign(reinterpret_cast<const char*>(guid.Data4), 8);
    name.resize(std::strlen(name.c_str()));
    return true;
}

// DirectInput's product GUID of a HID device: vendor and product in Data1,
// "PIDVID" at the end.
GUID productOf(const ScriptedController& controller) {
    return {static_cast<unsigned long>(controller.product) << 16 | controller.vendor, 0, 0,
            {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
}

constexpr DWORD scriptedDeviceType = DI8DEVTYPE_JOYSTICK | (DI8DEVTYPEJOYSTICK_STANDARD << 8) | DIDEVTYPE_HID;

DIDEVICEINSTANCEW instanceDescription(const ScriptedController& controller) {
    DIDEVICEINSTANCEW device{};
    device.dwSize = sizeof device;
    device.guidInstance = instanceOf(controller.name);
    device.guidProduct = productOf(controller);
    device.dwDevType = scriptedDeviceType;
    const std::wstring product = wide(controller.productName.empty() ? controller.name : controller.productName);
    copyWide(device.tszInstanceName, MAX_PATH, product);
    copyWide(device.tszProductName, MAX_PATH, product);
    device.wUsagePage = 0x01;  // generic desktop
    device.wUsage = 0x04;      // joystick
    return device;
}

// The device path of a HID game controller, one per name.
std::wstring devicePath(const ScriptedController& controller) {
    unsigned hash = 2166136261u;
    for (unsigned char c : controller.name) hash = (hash ^ c) * 16777619u;
    wchar_t path[160];
    std::swprintf(path, sizeof path / sizeof path[0],
                  L"\\\\?\\hid#vid_%04x&pid_%04x%ls#7&%08x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  controller.vendor, controller.product, controller.readByXInput ? L"&ig_00" : L"", hash);
    return path;
}

// One COM interface's reference counting; the object goes when the last
// reference does, saying its last word in lastRelease first.
template <typename Interface>
class CountedObject : public Interface {
public:
    explicit CountedObject(const IID& interfaceId) : interfaceId_(interfaceId) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, interfaceId_)) {
            this->AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            lastRelease();
            delete this;
        }
        return left;
    }

protected:
    virtual ~CountedObject() = default;
    virtual void lastRelease() {}

private:
    const IID& interfaceId_;
    LONG references_ = 1;
};

// One of a device's objects: an axis, a point of view or a button.
struct DeviceObject {
    enum Kind { axis, pov, button } kind;
    int index;          // among the objects of its kind
    GUID guidType;
    DWORD type;         // DIDFT_...
    DWORD nativeOffset; // in DIJOYSTATE
    const wchar_t* label;
};

const GUID* const axisGuids[6] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};
const wchar_t* const axisLabels[6] = {L"X Axis", L"Y Axis", L"Z Axis", L"X Rotation", L"Y Rotation", L"Z Rotation"};

DWORD objectType(DWORD kind, int instance) {
    return kind | static_cast<DWORD>(DIDFT_MAKEINSTANCE(instance));
}

std::vector<DeviceObject> objectsOf(const ScriptedController& controller) {
    std::vector<DeviceObject> objects;
    for (int i = 0; i < controller.axes; ++i)
        objects.push_back({DeviceObject::axis, i, *axisGuids[i], objectType(DIDFT_ABSAXIS, i),
                           static_cast<DWORD>(i * sizeof(LONG)), axisLabels[i]});
    for (int i = 0; i < controller.povs; ++i)
        objects.push_back({DeviceObject::pov, i, GUID_POV, objectType(DIDFT_POV, i),
                           static_cast<DWORD>(DIJOFS_POV(i)), L"Hat Switch"});
    for (int i = 0; i < controller.buttons; ++i)
        objects.push_back({DeviceObject::button, i, GUID_Button, objectType(DIDFT_PSHBUTTON, i),
                           static_cast<DWORD>(DIJOFS_BUTTON(i)), L"Button"});
    return objects;
}

// Whether a data format's entry asks for this object (DirectInput's rule: the
// type GUID unless none is given, the kind, the instance unless any will do,
// and the position aspect, the only one these objects have).
bool formatEntryTakes(const DIOBJECTDATAFORMAT& entry, const DeviceObject& object) {
    if (entry.pguid && !IsEqualGUID(*entry.pguid, object.guidType)) return false;
    if ((DIDFT_GETTYPE(entry.dwType) & DIDFT_GETTYPE(object.type)) == 0) return false;
    const DWORD instance = DIDFT_GETINSTANCE(entry.dwType);
    if (instance != DIDFT_GETINSTANCE(DIDFT_ANYINSTANCE) && instance != DIDFT_GETINSTANCE(object.type)) return false;
    const DWORD aspect = entry.dwFlags & DIDOI_ASPECTMASK;
    return aspect == 0 || aspect == DIDOI_ASPECTPOSITION;
}

std::string heldText(const std::vector<bool>& held) {
    std::string text;
    for (std::size_t i = 0; i < held.size(); ++i)
        if (held[i]) text += "+" + std::to_string(i + 1);
    return text;
}

// How many times each scripted controller's opening has failed (opens_fail).
std::map<std::string, int> failedOpens;

// Writes how many events wait in the controller library's queue, when that
// changed since the last look.
void reportEventQueue() {
    static int reported = 0;
    const int waiting = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST);
    if (waiting == reported) return;
    reported = waiting;
    writeLine("-", "SdlQueue " + std::to_string(waiting));
}

// Whether the emulator (winuae.exe) runs.
bool emulatorRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = lstrcmpiW(entry.szExeFile, L"winuae.exe") == 0;
    CloseHandle(snapshot);
    return found;
}

class ScriptedDevice final : public CountedObject<IDirectInputDevice8W> {
public:
    explicit ScriptedDevice(const ScriptedController& make)
        : CountedObject(IID_IDirectInputDevice8W), make_(make), name_(make.name), objects_(objectsOf(make)),
          offsets_(objects_.size(), noOffset), ranges_(static_cast<std::size_t>(make.axes), Range{0, 65535}),
          lastSample_(static_cast<std::size_t>(make.buttons), false) {}

    HRESULT STDMETHODCALLTYPE GetCapabilities(DIDEVCAPS* capabilities) override {
        if (!capabilities || (capabilities->dwSize != sizeof(DIDEVCAPS) && capabilities->dwSize != sizeof(DIDEVCAPS_DX3)))
            return record(name_, "GetCapabilities", DIERR_INVALIDPARAM);
        ScriptedController line;
        const DWORD size = capabilities->dwSize;
        std::memset(capabilities, 0, size);
        capabilities->dwSize = size;
        capabilities->dwFlags = findController(name_, line) ? DIDC_ATTACHED : 0;
        capabilities->dwDevType = scriptedDeviceType;
        capabilities->dwAxes = static_cast<DWORD>(make_.axes);
        capabilities->dwButtons = static_cast<DWORD>(make_.buttons);
        capabilities->dwPOVs = static_cast<DWORD>(make_.povs);
        return record(name_, "GetCapabilities", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context, DWORD flags) override {
        if (!callback) return record(name_, "EnumObjects", DIERR_INVALIDPARAM);
        // Asked for force feedback actuators, collections or outputs: it has none.
        const bool attributesAsked = (flags & 0xFF000000) != 0;
        int reported = 0;
        for (std::size_t i = 0; i < objects_.size() && !attributesAsked; ++i) {
            const DeviceObject& object = objects_[i];
            if (DIDFT_GETTYPE(flags) != 0 && (DIDFT_GETTYPE(flags) & DIDFT_GETTYPE(object.type)) == 0) continue;
            DIDEVICEOBJECTINSTANCEW instance{};
            instance.dwSize = sizeof instance;
            instance.guidType = object.guidType;
            instance.dwOfs = offsets_[i] != noOffset ? offsets_[i] : object.nativeOffset;
            instance.dwType = object.type;
            instance.dwFlags = object.kind == DeviceObject::axis ? DIDOI_ASPECTPOSITION : 0;
            std::wstring label = object.label;
            if (object.kind != DeviceObject::axis) label += L" " + std::to_wstring(object.index);
            copyWide(instance.tszName, MAX_PATH, label);
            instance.wUsagePage = object.kind == DeviceObject::button ? 0x09 : 0x01;
            instance.wUsage = static_cast<WORD>(object.kind == DeviceObject::button ? object.index + 1
                                                : object.kind == DeviceObject::pov  ? 0x39
                                                                                    : 0x30 + object.index);
            ++reported;
            if (callback(&instance, context) != DIENUM_CONTINUE) break;
        }
        return record(name_, "EnumObjects(" + std::to_string(reported) + ")", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID property, DIPROPHEADER* header) override {
        if (&property == &DIPROP_GUIDANDPATH) {
            if (!validHeader(header, sizeof(DIPROPGUIDANDPATH)) || header->dwHow != DIPH_DEVICE)
                return record(name_, "GetProperty(path)", DIERR_INVALIDPARAM);
            auto* path = reinterpret_cast<DIPROPGUIDANDPATH*>(header);
            path->guidClass = {0x745a17a0, 0x74d3, 0x11d0, {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};  // HID
            copyWide(path->wszPath, MAX_PATH, devicePath(make_));
            return record(name_, "GetProperty(path)", DI_OK);
        }
        if (&property == &DIPROP_VIDPID) {
            if (!validHeader(header, sizeof(DIPROPDWORD)) || header->dwHow != DIPH_DEVICE)
                return record(name_, "GetProperty(vidpid)", DIERR_INVALIDPARAM);
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = MAKELONG(make_.vendor, make_.product);
            return record(name_, "GetProperty(vidpid)", DI_OK);
        }
        if (&property == &DIPROP_PRODUCTNAME || &property == &DIPROP_INSTANCENAME) {
            const char* method = &property == &DIPROP_PRODUCTNAME ? "GetProperty(productname)" : "GetProperty(instancename)";
            if (!validHeader(header, sizeof(DIPROPSTRING)) || header->dwHow != DIPH_DEVICE)
                return record(name_, method, DIERR_INVALIDPARAM);
            copyWide(reinterpret_cast<DIPROPSTRING*>(header)->wsz, MAX_PATH,
                     wide(make_.productName.empty() ? make_.name : make_.productName));
            return record(name_, method, DI_OK);
        }
        if (&property == &DIPROP_BUFFERSIZE) {
            if (!validHeader(header, sizeof(DIPROPDWORD)) || header->dwHow != DIPH_DEVICE)
                return record(name_, "GetProperty(buffersize)", DIERR_INVALIDPARAM);
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = bufferSize_;
            return record(name_, "GetProperty(buffersize)", DI_OK);
        }
        return record(name_, "GetProperty(" + propertyNumber(property) + ")", DIERR_UNSUPPORTED);
    }

    HRESULT STDMETHODCALLTYPE SetProperty(REFGUID property, const DIPROPHEADER* header) override {
        if (&property == &DIPROP_BUFFERSIZE) {
            if (!validHeader(header, sizeof(DIPROPDWORD)) || header->dwHow != DIPH_DEVICE)
                return record(name_, "SetProperty(buffersize)", DIERR_INVALIDPARAM);
            if (acquired_) return record(name_, "SetProperty(buffersize)", DIERR_ACQUIRED);
            bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            buffer_.clear();
            return record(name_, "SetProperty(buffersize)", DI_OK);
        }
        if (&property == &DIPROP_RANGE) {
            if (!validHeader(header, sizeof(DIPROPRANGE))) return record(name_, "SetProperty(range)", DIERR_INVALIDPARAM);
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            if (range->lMin > range->lMax) return record(name_, "SetProperty(range)", DIERR_INVALIDPARAM);
            return record(name_, "SetProperty(range)", forAxes(header, [&](int axis) {
                              ranges_[static_cast<std::size_t>(axis)] = {range->lMin, range->lMax};
                          }));
        }
        if (&property == &DIPROP_DEADZONE || &property == &DIPROP_SATURATION) {
            const char* method = &property == &DIPROP_DEADZONE ? "SetProperty(deadzone)" : "SetProperty(saturation)";
            if (!validHeader(header, sizeof(DIPROPDWORD)) ||
                reinterpret_cast<const DIPROPDWORD*>(header)->dwData > 10000)
                return record(name_, method, DIERR_INVALIDPARAM);
            return record(name_, method, forAxes(header, [](int) {}));  // centred axes stay centred
        }
        return record(name_, "SetProperty(" + propertyNumber(property) + ")", DIERR_UNSUPPORTED);
    }

    HRESULT STDMETHODCALLTYPE SetDataFormat(const DIDATAFORMAT* format) override {
        if (acquired_) return record(name_, "SetDataFormat", DIERR_ACQUIRED);
        if (failedOpens[name_] < make_.opensFail) {
            ++failedOpens[name_];
            return record(name_, "SetDataFormat", DIERR_NOTINITIALIZED);
        }
        if (!format || format->dwSize != sizeof(DIDATAFORMAT) || format->dwObjSize != sizeof(DIOBJECTDATAFORMAT) ||
            format->dwDataSize == 0 || format->dwDataSize % 4 != 0 || (format->dwNumObjs && !format->rgodf))
            return record(name_, "SetDataFormat", DIERR_INVALIDPARAM);
        std::vector<DWORD> offsets(objects_.size(), noOffset);
        for (DWORD entry = 0; entry < format->dwNumObjs; ++entry) {
            const DIOBJECTDATAFORMAT& wanted = format->rgodf[entry];
            const DWORD width = DIDFT_GETTYPE(wanted.dwType) & DIDFT_BUTTON ? 1 : 4;
            if (wanted.dwOfs + width > format->dwDataSize) return record(name_, "SetDataFormat", DIERR_INVALIDPARAM);
            bool placed = false;
            for (std::size_t i = 0; i < objects_.size() && !placed; ++i) {
                if (offsets[i] != noOffset || !formatEntryTakes(wanted, objects_[i])) continue;
                offsets[i] = wanted.dwOfs;
                placed = true;
            }
            if (!placed && !(wanted.dwType & DIDFT_OPTIONAL)) return record(name_, "SetDataFormat", DIERR_INVALIDPARAM);
        }
        offsets_ = offsets;
        dataSize_ = format->dwDataSize;
        buffer_.clear();
        return record(name_, "SetDataFormat(" + std::to_string(dataSize_) + ")", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override {
        const char* method = "SetCooperativeLevel";
        if (acquired_) return record(name_, method, DIERR_ACQUIRED);
        const DWORD exclusive = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD foreground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if (exclusive == 0 || exclusive == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || foreground == 0 ||
            foreground == (DISCL_FOREGROUND | DISCL_BACKGROUND))
            return record(name_, method, DIERR_INVALIDPARAM);
        if (window) {
            if (!IsWindow(window) || (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD))
                return record(name_, method, E_HANDLE);
        } else if (flags != (DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)) {
            return record(name_, method, E_HANDLE);
        }
        window_ = window;
        foreground_ = foreground == DISCL_FOREGROUND;
        return record(name_, method, DI_OK);
    }

    HRESULT STDMETHODCALLTYPE Acquire() override {
        ScriptedController line;
        if (!findController(name_, line)) return repeated(acquireLog_, "Acquire", DIERR_UNPLUGGED);
        if (dataSize_ == 0) return repeated(acquireLog_, "Acquire", DIERR_INVALIDPARAM);
        if (foreground_ && GetForegroundWindow() != window_)
            return repeated(acquireLog_, "Acquire", DIERR_OTHERAPPHASPRIO);
        if (acquired_) return repeated(acquireLog_, "Acquire", DI_NOEFFECT);
        // The buffer starts empty; a button that changed while the device was
        // not acquired comes as an event at its first reading.
        acquired_ = true;
        buffer_.clear();
        overflowed_ = false;
        return repeated(acquireLog_, "Acquire", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE Unacquire() override {
        Sleep(unacquireMs);
        const bool was = acquired_;
        acquired_ = false;
        return record(name_, "Unacquire", was ? DI_OK : DI_NOEFFECT);
    }

    HRESULT STDMETHODCALLTYPE Poll() override {
        const HRESULT result = sample();
        return repeated(pollLog_, "Poll", FAILED(result) ? result : DI_NOEFFECT);
    }

    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, void* data) override {
        if (!data || size != dataSize_) return repeated(stateLog_, "GetDeviceState", DIERR_INVALIDPARAM);
        const HRESULT result = sample();
        if (FAILED(result)) return repeated(stateLog_, "GetDeviceState", result);
        auto* bytes = static_cast<unsigned char*>(data);
        std::memset(bytes, 0, size);
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            if (offsets_[i] == noOffset) continue;
            const DeviceObject& object = objects_[i];
            if (object.kind == DeviceObject::button) {
                bytes[offsets_[i]] = lastSample_[static_cast<std::size_t>(object.index)] ? 0x80 : 0;
            } else {
                const DWORD value = object.kind == DeviceObject::pov ? 0xFFFFFFFF : axisValue(object.index);
                std::memcpy(bytes + offsets_[i], &value, sizeof value);
            }
        }
        return repeated(stateLog_, "GetDeviceState", DI_OK, heldText(lastSample_));
    }

    HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count,
                                            DWORD flags) override {
        if (!count || (objectDataSize != sizeof(DIDEVICEOBJECTDATA) && objectDataSize != sizeof(DIDEVICEOBJECTDATA_DX3)))
            return repeated(dataLog_, "GetDeviceData", DIERR_INVALIDPARAM);
        if (bufferSize_ == 0) return repeated(dataLog_, "GetDeviceData", DIERR_NOTBUFFERED);
        const HRESULT result = sample();
        if (FAILED(result)) return repeated(dataLog_, "GetDeviceData", result);
        const bool peek = (flags & DIGDD_PEEK) != 0;
        DWORD given = 0;
        if (!data) {
            // No room: the events are dropped (INFINITE) or counted.
            given = *count < buffer_.size() ? *count : static_cast<DWORD>(buffer_.size());
        } else {
            for (; given < *count && given < buffer_.size(); ++given)
                std::memcpy(reinterpret_cast<unsigned char*>(data) + given * objectDataSize, &buffer_[given],
                            objectDataSize);
        }
        if (!peek) buffer_.erase(buffer_.begin(), buffer_.begin() + given);
        *count = given;
        const HRESULT answer = overflowed_ ? DI_BUFFEROVERFLOW : DI_OK;
        if (!peek) overflowed_ = false;
        return repeated(dataLog_, "GetDeviceData", answer, heldText(lastSample_));
    }

    HRESULT STDMETHODCALLTYPE GetDeviceInfo(DIDEVICEINSTANCEW* info) override {
        if (!info || (info->dwSize != sizeof(DIDEVICEINSTANCEW) && info->dwSize != sizeof(DIDEVICEINSTANCE_DX3W)))
            return record(name_, "GetDeviceInfo", DIERR_INVALIDPARAM);
        const DIDEVICEINSTANCEW full = instanceDescription(make_);
        const DWORD size = info->dwSize;
        std::memcpy(info, &full, size);
        info->dwSize = size;
        return record(name_, "GetDeviceInfo", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD) override {
        return record(name_, "SendForceFeedbackCommand", DIERR_UNSUPPORTED);
    }
    HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID, const DIEFFECT*, IDirectInputEffect** effect, IUnknown*) override {
        if (effect) *effect = nullptr;
        return record(name_, "CreateEffect", DIERR_UNSUPPORTED);
    }
    HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACKW, void*, DWORD) override {
        return record(name_, "EnumEffects", DI_OK);  // it has none
    }

    // Not scripted: what a game controller library does not ask of a joystick.
    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return notScripted("SetEventNotification"); }
    HRESULT STDMETHODCALLTYPE GetObjectInfo(DIDEVICEOBJECTINSTANCEW*, DWORD, DWORD) override {
        return notScripted("GetObjectInfo");
    }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return notScripted("RunControlPanel"); }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return notScripted("Initialize"); }
    HRESULT STDMETHODCALLTYPE GetEffectInfo(DIEFFECTINFOW*, REFGUID) override { return notScripted("GetEffectInfo"); }
    HRESULT STDMETHODCALLTYPE GetForceFeedbackState(DWORD*) override { return notScripted("GetForceFeedbackState"); }
    HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, void*, DWORD) override {
        return notScripted("EnumCreatedEffectObjects");
    }
    HRESULT STDMETHODCALLTYPE Escape(DIEFFESCAPE*) override { return notScripted("Escape"); }
    HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD, const DIDEVICEOBJECTDATA*, DWORD*, DWORD) override {
        return notScripted("SendDeviceData");
    }
    HRESULT STDMETHODCALLTYPE EnumEffectsInFile(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, void*, DWORD) override {
        return notScripted("EnumEffectsInFile");
    }
    HRESULT STDMETHODCALLTYPE WriteEffectToFile(LPCWSTR, DWORD, DIFILEEFFECT*, DWORD) override {
        return notScripted("WriteEffectToFile");
    }
    HRESULT STDMETHODCALLTYPE BuildActionMap(DIACTIONFORMATW*, LPCWSTR, DWORD) override {
        return notScripted("BuildActionMap");
    }
    HRESULT STDMETHODCALLTYPE SetActionMap(DIACTIONFORMATW*, LPCWSTR, DWORD) override {
        return notScripted("SetActionMap");
    }
    HRESULT STDMETHODCALLTYPE GetImageInfo(DIDEVICEIMAGEINFOHEADERW*) override { return notScripted("GetImageInfo"); }

private:
    static constexpr DWORD noOffset = 0xFFFFFFFF;

    struct Range {
        LONG lowest;
        LONG highest;
    };

    // The last answer of a method written to the log.
    struct LastAnswer {
        bool written = false;
        HRESULT result = S_OK;
        std::string held;
    };

    // Released: and whether the launcher's window was still there then (a line
    // "WindowOpen" or "WindowGone"), which tells whether the end closed the
    // controllers before it went on.
    void lastRelease() override {
        record(name_, "Release", S_OK);
        writeLine(name_, FindWindowW(launcherWindowClass, nullptr) ? "WindowOpen" : "WindowGone");
        writeLine(name_, emulatorRunning() ? "EmulatorRunning" : "NoEmulator");
    }

    static bool validHeader(const DIPROPHEADER* header, DWORD size) {
        return header && header->dwSize == size && header->dwHeaderSize == sizeof(DIPROPHEADER);
    }

    static std::string propertyNumber(REFGUID property) {
        return std::to_string(reinterpret_cast<std::uintptr_t>(&property));
    }

    // Applies an axis property to the axes the header names: all of them
    // (DIPH_DEVICE), one by its type and instance (DIPH_BYID) or by its offset
    // in the data format (DIPH_BYOFFSET).
    template <typename Apply>
    HRESULT forAxes(const DIPROPHEADER* header, Apply apply) {
        bool found = false;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const DeviceObject& object = objects_[i];
            if (object.kind != DeviceObject::axis) continue;
            const bool named = header->dwHow == DIPH_DEVICE ||
                               (header->dwHow == DIPH_BYID && header->dwObj == object.type) ||
                               (header->dwHow == DIPH_BYOFFSET && offsets_[i] != noOffset && header->dwObj == offsets_[i]);
            if (!named) continue;
            apply(object.index);
            found = true;
        }
        if (header->dwHow == DIPH_DEVICE) return DI_OK;
        return found ? DI_OK : DIERR_OBJECTNOTFOUND;
    }

    DWORD centreOf(int axis) const {
        const Range& range = ranges_[static_cast<std::size_t>(axis)];
        return static_cast<DWORD>(static_cast<LONG>((static_cast<long long>(range.lowest) + range.highest) / 2));
    }

    std::vector<bool> heldOf(const ScriptedController& line) const {
        std::vector<bool> held(static_cast<std::size_t>(make_.buttons), false);
        for (int button : line.held)
            if (button >= 1 && button <= make_.buttons) held[static_cast<std::size_t>(button - 1)] = true;
        return held;
    }

    // Reads the device's script line while it is acquired and may stay so,
    // queueing an event for each button that changed since the last reading;
    // otherwise it stops being acquired and says why.
    HRESULT sample() {
        reportEventQueue();
        if (!acquired_) return DIERR_NOTACQUIRED;
        ScriptedController line;
        if (!findController(name_, line)) {
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        if (foreground_ && GetForegroundWindow() != window_) {
            acquired_ = false;
            return DIERR_NOTACQUIRED;
        }
        const std::vector<bool> held = heldOf(line);
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const DeviceObject& object = objects_[i];
            if (object.kind != DeviceObject::button) continue;
            const std::size_t button = static_cast<std::size_t>(object.index);
            if (held[button] == lastSample_[button] || bufferSize_ == 0 || offsets_[i] == noOffset) continue;
            queueEvent(offsets_[i], held[button] ? 0x80 : 0);
        }
        lastSample_ = held;
        if (make_.jitter && make_.axes > 0) {
            jittered_ = !jittered_;
            for (std::size_t i = 0; i < objects_.size(); ++i) {
                if (objects_[i].kind != DeviceObject::axis || objects_[i].index != 0) continue;
                if (bufferSize_ != 0 && offsets_[i] != noOffset) queueEvent(offsets_[i], axisValue(0));
                break;
            }
        }
        return DI_OK;
    }

    // One buffered event, the oldest dropped when the buffer is full.
    void queueEvent(DWORD offset, DWORD data) {
        DIDEVICEOBJECTDATA event{};
        event.dwOfs = offset;
        event.dwData = data;
        event.dwTimeStamp = GetTickCount();
        event.dwSequence = ++sequence_;
        if (buffer_.size() >= bufferSize_) {
            buffer_.pop_front();
            overflowed_ = true;
        }
        buffer_.push_back(event);
    }

    // An axis's position: centred, but for a jittering first axis a little
    // to one side or the other, by turns.
    DWORD axisValue(int axis) const {
        const DWORD centre = centreOf(axis);
        if (!make_.jitter || axis != 0) return centre;
        const Range& range = ranges_[0];
        const DWORD step = static_cast<DWORD>((static_cast<long long>(range.highest) - range.lowest) / 8);
        return jittered_ ? centre + step : centre - step;
    }

    // Writes a call the caller repeats many times a second only when its
    // answer differs from the last one written.
    HRESULT repeated(LastAnswer& last, const char* method, HRESULT result, const std::string& held = std::string()) {
        if (last.written && last.result == result && last.held == held) return result;
        last = {true, result, held};
        return record(name_, method + held, result);
    }

    HRESULT notScripted(const char* method) { return record(name_, method, E_NOTIMPL); }

    const ScriptedController make_;
    const std::string name_;
    const std::vector<DeviceObject> objects_;
    std::vector<DWORD> offsets_;  // each object's place in the data format, noOffset: none
    std::vector<Range> ranges_;   // each axis's
    DWORD dataSize_ = 0;
    DWORD bufferSize_ = 0;
    std::deque<DIDEVICEOBJECTDATA> buffer_;
    bool overflowed_ = false;
    DWORD sequence_ = 0;
    std::vector<bool> lastSample_;  // the buttons held at the last reading (at first none)
    HWND window_ = nullptr;
    bool foreground_ = false;
    bool acquired_ = false;
    bool jittered_ = false;
    LastAnswer acquireLog_, pollLog_, stateLog_, dataLog_;
};

// The system's DirectInput, with the scripted controllers among its game
// controllers.
class ScriptedDirectInput final : public CountedObject<IDirectInput8W> {
public:
    explicit ScriptedDirectInput(IDirectInput8W* system) : CountedObject(IID_IDirectInput8W), system_(system) {}

    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID instance, IDirectInputDevice8W** device, IUnknown* outer) override {
        std::string name;
        if (!scriptedName(instance, name)) return system_->CreateDevice(instance, device, outer);
        ScriptedController controller;
        if (!device || !findController(name, controller)) {
            if (device) *device = nullptr;
            return record(name, "CreateDevice", device ? DIERR_DEVICENOTREG : DIERR_INVALIDPARAM);
        }
        *device = new ScriptedDevice(controller);
        return record(name, "CreateDevice", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD type, LPDIENUMDEVICESCALLBACKW callback, void* context,
                                          DWORD flags) override {
        Listing listing{callback, context, false};
        const bool controllers = type == DI8DEVCLASS_GAMECTRL || type == DI8DEVCLASS_ALL ||
                                 type == GET_DIDEVICE_TYPE(scriptedDeviceType);
        if (controllers) {
            writeLine("-", "ListingBegun");
            Sleep(listingMs);
        }
        const HRESULT result = system_->EnumDevices(type, passOn, &listing, flags);
        if (FAILED(result) || !controllers) return result;

        // None of them has force feedback.
        std::string reported;
        for (const ScriptedController& controller : readScript()) {
            if (listing.stopped || (flags & DIEDFL_FORCEFEEDBACK)) break;
            const DIDEVICEINSTANCEW device = instanceDescription(controller);
            reported += (reported.empty() ? "" : ",") + controller.name;
            if (callback(&device, context) != DIENUM_CONTINUE) listing.stopped = true;
        }
        writeLine("-", "EnumDevices " + (reported.empty() ? std::string("none") : reported));
        return result;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID instance) override {
        std::string name;
        if (!scriptedName(instance, name)) return system_->GetDeviceStatus(instance);
        ScriptedController controller;
        return findController(name, controller) ? DI_OK : DI_NOTATTACHED;
    }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND owner, DWORD flags) override {
        return system_->RunControlPanel(owner, flags);
    }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, DWORD version) override {
        return record("-", "Initialize", system_->Initialize(instance, version));
    }
    HRESULT STDMETHODCALLTYPE FindDevice(REFGUID product, LPCWSTR name, GUID* instance) override {
        return system_->FindDevice(product, name, instance);
    }
    HRESULT STDMETHODCALLTYPE EnumDevicesBySemantics(LPCWSTR user, DIACTIONFORMATW* format,
                                                     LPDIENUMDEVICESBYSEMANTICSCBW callback, void* context,
                                                     DWORD flags) override {
        return system_->EnumDevicesBySemantics(user, format, callback, context, flags);
    }
    HRESULT STDMETHODCALLTYPE ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK callback,
                                               DICONFIGUREDEVICESPARAMSW* parameters, DWORD flags,
                                               void* context) override {
        return system_->ConfigureDevices(callback, parameters, flags, context);
    }

private:
    // A listing of the system's devices, passed on to the caller's callback.
    struct Listing {
        LPDIENUMDEVICESCALLBACKW callback;
        void* context;
        bool stopped;
    };
    static BOOL CALLBACK passOn(const DIDEVICEINSTANCEW* device, void* context) {
        auto* listing = static_cast<Listing*>(context);
        if (listing->callback(device, listing->context) == DIENUM_CONTINUE) return DIENUM_CONTINUE;
        listing->stopped = true;
        return DIENUM_STOP;
    }

    void lastRelease() override {
        system_->Release();
        record("-", "Release", S_OK);
    }

    IDirectInput8W* system_;
};

// The class object COM asks for CLSID_DirectInput8 on the thread that
// registered it: each object it makes is a fresh system DirectInput with the
// scripted controllers added.
class ScriptedDirectInputClass final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IClassFactory)) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // It lives as long as the process.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return record("-", "CreateInstance", CLASS_E_NOAGGREGATION);
        IDirectInput8W* system = createSystemDirectInput(GetModuleHandleW(nullptr));
        if (!system) return record("-", "CreateInstance", E_FAIL);
        auto* scripted = new ScriptedDirectInput(system);
        const HRESULT result = scripted->QueryInterface(id, object);
        scripted->Release();
        return record("-", "CreateInstance", result);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

ScriptedDirectInputClass scriptedDirectInputClass;

// GetTickCount() at the process's start.
DWORD processStartTicks() {
    const DWORD now = GetTickCount();
    FILETIME created, exited, kernel, user, current;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return now;
    GetSystemTimeAsFileTime(&current);
    const auto value = [](const FILETIME& time) {
        return static_cast<unsigned long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    };
    const unsigned long long since = value(current) - value(created);
    return now - static_cast<DWORD>(since / 10000);
}

// How many Presents have succeeded so far, as the test build's Direct3D
// source (FaultyDirect3D.cpp) writes each to device-faults.log in the current
// folder; -1 without that log.
int presentsSoFar() {
    FILE* file = std::fopen("device-faults.log", "r");
    if (!file) return -1;
    int presents = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        char method[64], kind[16], result[16];
        if (std::sscanf(line, "%*s %63s %15s %15s", method, kind, result) == 3 && std::strcmp(method, "Present") == 0 &&
            std::strcmp(result, "0x00000000") == 0)
            ++presents;
    }
    std::fclose(file);
    return presents;
}

}  // namespace

IDirectInput8W* createDirectInput(HINSTANCE instance) {
    return createSystemDirectInput(instance);
}

namespace {

LRESULT CALLBACK deviceWatchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) {
        writeLine("-", "DeviceWatch " + std::to_string(wParam));
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window watching for devices, made as the library's HID layer makes its own.
void watchDevicesOnThisThread() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &deviceWatchProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KestomatScriptedDeviceWatch";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    const bool registered = window && RegisterDeviceNotificationW(window, &filter,
                                                                  DEVICE_NOTIFY_WINDOW_HANDLE |
                                                                      DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    writeLine("-", registered ? "DeviceWatchMade" : "DeviceWatchNotMade");
}

}  // namespace

void prepareGameControllerThread() {
    scriptPath = std::getenv("KESTOMAT_JOYSTICKS");
    if (!scriptPath) return;
    if (const char* ms = std::getenv("KESTOMAT_JOYSTICK_LISTING_MS")) listingMs = static_cast<DWORD>(std::atol(ms));
    if (const char* ms = std::getenv("KESTOMAT_JOYSTICK_UNACQUIRE_MS"))
        unacquireMs = static_cast<DWORD>(std::atol(ms));
    if (!callLog) {
        startTicks = processStartTicks();
        callLog = std::fopen("joysticks.log", "a");
    }
    writeLine("-", "PresentsSoFar " + std::to_string(presentsSoFar()));
    watchDevicesOnThisThread();

    using CoRegisterClassObjectFunction = HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, DWORD, DWORD*);
    const auto coInitializeEx = systemFunction<CoInitializeExFunction>(L"ole32.dll", "CoInitializeEx");
    const auto coRegisterClassObject =
        systemFunction<CoRegisterClassObjectFunction>(L"ole32.dll", "CoRegisterClassObject");
    if (!coInitializeEx || !coRegisterClassObject) {
        record("-", "GameControllerThread", E_NOTIMPL);
        return;
    }
    // A thread already in the multithreaded apartment keeps it.
    const HRESULT joined = coInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(joined) && joined != RPC_E_CHANGED_MODE) {
        record("-", "GameControllerThread", joined);
        return;
    }
    DWORD cookie = 0;
    record("-", "GameControllerThread",
           coRegisterClassObject(CLSID_DirectInput8, &scriptedDirectInputClass, CLSCTX_INPROC_SERVER,
                                 REGCLS_MULTIPLEUSE, &cookie));
}

}  // namespace kestomat
