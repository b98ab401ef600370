// A DirectInput source for the launcher's test build (kestomat_faults.exe):
// the system's DirectInput 8 object, to which scripted game controllers are
// added. Wine here sees no joystick, so the launcher's joystick code meets
// these instead; the keyboard and any real controller still come from the
// system's DirectInput.
//
// KESTOMAT_JOYSTICKS names the script, a text file the test rewrites while the
// launcher runs (absent: the system's DirectInput as it is). One line per
// attached controller:
//   <name> [ig] [held=<button>,<button>...]
// name: up to 8 letters or digits, which make its instance GUID; "ig": its
// device path holds "IG_", as the path of a pad XInput reads does; held: the
// buttons (1 the first) held down now. A controller whose line goes is
// unplugged: its device reports the input lost, then refuses to be acquired.
// The script is read again at every call that depends on it.
//
// KESTOMAT_JOYSTICK_LISTING_MS makes every listing of game controllers take
// that long, as a driver that does not answer makes it on some Windows machines.
//
// The scripted devices keep DirectInput's foreground rule: with
// DISCL_FOREGROUND, Acquire fails (DIERR_OTHERAPPHASPRIO) while the window
// given to SetCooperativeLevel is not in front, and an acquired device loses
// its acquisition as soon as it is not (DIERR_NOTACQUIRED). They give their
// state in the formats c_dfDIJoystick and c_dfDIJoystick2.
//
// Every listing of game controllers and every call on a scripted device is
// written to joysticks.log in the current folder: milliseconds since start, the
// device's name ("-" for a listing), the method, and its result (a listing: the
// scripted controllers it reported, and a line "ListingBegun" as it starts).

#include "platform/windows/SystemLibraries.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kestomat {

namespace {

struct ScriptedController {
    std::string name;
    bool readByXInput = false;
    std::vector<int> held;  // button numbers, 1 the first
};

const char* scriptPath = nullptr;
DWORD listingMs = 0;
DWORD startTicks = 0;
FILE* callLog = nullptr;

std::vector<ScriptedController> readScript() {
    std::vector<ScriptedController> controllers;
    FILE* file = std::fopen(scriptPath, "r");
    if (!file) return controllers;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        ScriptedController controller;
        for (char* word = std::strtok(line, " \t\r\n"); word; word = std::strtok(nullptr, " \t\r\n")) {
            if (controller.name.empty()) controller.name = std::string(word).substr(0, 8);
            else if (std::strcmp(word, "ig") == 0) controller.readByXInput = true;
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

HRESULT record(const std::string& device, const char* method, HRESULT result) {
    if (callLog) {
        std::fprintf(callLog, "%lu %s %s 0x%08lX\n", static_cast<unsigned long>(GetTickCount() - startTicks),
                     device.c_str(), method, static_cast<unsigned long>(result));
        std::fflush(callLog);
    }
    return result;
}

// The scripted instance GUIDs: a fixed head, the name's bytes as the tail.
constexpr GUID scriptedHead = {0x6b657374, 0x6a6f, 0x7973, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr GUID scriptedProduct = {0x6b657374, 0x7072, 0x6f64, {0, 0, 0, 0, 0, 0, 0, 0}};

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

std::wstring devicePath(const ScriptedController& controller) {
    const std::wstring tail = L"#7&1f2e3d4c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    return controller.readByXInput ? L"\\\\?\\hid#vid_045e&pid_028e&ig_00" + tail
                                   : L"\\\\?\\hid#vid_0079&pid_0006" + tail;
}

// One COM interface's reference counting; the object goes when the last
// reference does, saying its last word in lastRelease first.
template <typename Interface>
class CountedObject : public Interface {
public:
    explicit CountedObject(const IID& interfaceId) : interfaceId_(interfaceId) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, interfaceId_)) {
            this->AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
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
    ULONG references_ = 1;
};

class ScriptedDevice final : public CountedObject<IDirectInputDevice8W> {
public:
    explicit ScriptedDevice(std::string name)
        : CountedObject(IID_IDirectInputDevice8W), name_(std::move(name)) {}

    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID property, DIPROPHEADER* header) override {
        if (&property != &DIPROP_GUIDANDPATH) return record(name_, "GetProperty", DIERR_UNSUPPORTED);
        ScriptedController controller;
        if (!findController(name_, controller)) return record(name_, "GetProperty(path)", unplugged);
        if (!header || header->dwSize != sizeof(DIPROPGUIDANDPATH) || header->dwHow != DIPH_DEVICE)
            return record(name_, "GetProperty(path)", DIERR_INVALIDPARAM);
        auto* path = reinterpret_cast<DIPROPGUIDANDPATH*>(header);
        path->guidClass = {0x745a17a0, 0x74d3, 0x11d0, {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};  // HID
        const std::wstring text = devicePath(controller);
        std::memset(path->wszPath, 0, sizeof path->wszPath);
        std::memcpy(path->wszPath, text.c_str(), text.size() * sizeof(wchar_t));
        return record(name_, "GetProperty(path)", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE SetDataFormat(const DIDATAFORMAT* format) override {
        if (acquired_) return record(name_, "SetDataFormat", DIERR_ACQUIRED);
        if (!format || (format->dwDataSize != sizeof(DIJOYSTATE) && format->dwDataSize != sizeof(DIJOYSTATE2)))
            return record(name_, "SetDataFormat", DIERR_INVALIDPARAM);
        dataSize_ = format->dwDataSize;
        return record(name_, "SetDataFormat", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override {
        if (acquired_) return record(name_, "SetCooperativeLevel", DIERR_ACQUIRED);
        if (!window || !IsWindow(window)) return record(name_, "SetCooperativeLevel", E_HANDLE);
        window_ = window;
        foreground_ = (flags & DISCL_FOREGROUND) != 0;
        return record(name_, "SetCooperativeLevel", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE Acquire() override {
        ScriptedController controller;
        if (!findController(name_, controller)) return record(name_, "Acquire", unplugged);
        if (dataSize_ == 0 || !window_) return record(name_, "Acquire", DIERR_INVALIDPARAM);
        if (foreground_ && GetForegroundWindow() != window_) return record(name_, "Acquire", DIERR_OTHERAPPHASPRIO);
        if (acquired_) return record(name_, "Acquire", DI_NOEFFECT);
        acquired_ = true;
        return record(name_, "Acquire", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE Unacquire() override {
        const bool was = acquired_;
        acquired_ = false;
        return record(name_, "Unacquire", was ? DI_OK : DI_NOEFFECT);
    }

    HRESULT STDMETHODCALLTYPE Poll() override {
        ScriptedController controller;
        return record(name_, "Poll", stillAcquired(controller));
    }

    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, void* data) override {
        if (!data || size != dataSize_) return record(name_, "GetDeviceState", DIERR_INVALIDPARAM);
        ScriptedController controller;
        const HRESULT result = stillAcquired(controller);
        if (FAILED(result)) return record(name_, "GetDeviceState", result);
        std::memset(data, 0, size);
        // DIJOYSTATE and DIJOYSTATE2 begin alike; only DIJOYSTATE's 32 buttons are scripted.
        auto* state = static_cast<DIJOYSTATE*>(data);
        std::string held;
        for (int button : controller.held) {
            if (button < 1 || button > 32) continue;
            state->rgbButtons[button - 1] = 0x80;
            held += "+" + std::to_string(button);
        }
        return record(name_, ("GetDeviceState" + held).c_str(), DI_OK);
    }

    // Not scripted: what the launcher does not ask of a joystick.
    HRESULT STDMETHODCALLTYPE GetCapabilities(DIDEVCAPS*) override { return notScripted("GetCapabilities"); }
    HRESULT STDMETHODCALLTYPE EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW, void*, DWORD) override {
        return notScripted("EnumObjects");
    }
    HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, const DIPROPHEADER*) override { return notScripted("SetProperty"); }
    HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD, DIDEVICEOBJECTDATA*, DWORD*, DWORD) override {
        return notScripted("GetDeviceData");
    }
    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return notScripted("SetEventNotification"); }
    HRESULT STDMETHODCALLTYPE GetObjectInfo(DIDEVICEOBJECTINSTANCEW*, DWORD, DWORD) override {
        return notScripted("GetObjectInfo");
    }
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(DIDEVICEINSTANCEW*) override { return notScripted("GetDeviceInfo"); }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return notScripted("RunControlPanel"); }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return notScripted("Initialize"); }
    HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID, const DIEFFECT*, IDirectInputEffect** effect, IUnknown*) override {
        if (effect) *effect = nullptr;
        return notScripted("CreateEffect");
    }
    HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACKW, void*, DWORD) override {
        return notScripted("EnumEffects");
    }
    HRESULT STDMETHODCALLTYPE GetEffectInfo(DIEFFECTINFOW*, REFGUID) override { return notScripted("GetEffectInfo"); }
    HRESULT STDMETHODCALLTYPE GetForceFeedbackState(DWORD*) override { return notScripted("GetForceFeedbackState"); }
    HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD) override {
        return notScripted("SendForceFeedbackCommand");
    }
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

    static constexpr HRESULT unplugged = static_cast<HRESULT>(DIERR_UNPLUGGED);

private:
    void lastRelease() override { record(name_, "Release", S_OK); }

    // DI_OK while the device is acquired and may stay so, reading its script
    // line; otherwise it stops being acquired and says why.
    HRESULT stillAcquired(ScriptedController& controller) {
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (!findController(name_, controller)) {
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        if (foreground_ && GetForegroundWindow() != window_) {
            acquired_ = false;
            return DIERR_NOTACQUIRED;
        }
        return DI_OK;
    }

    HRESULT notScripted(const char* method) { return record(name_, method, E_NOTIMPL); }

    std::string name_;
    DWORD dataSize_ = 0;
    HWND window_ = nullptr;
    bool foreground_ = false;
    bool acquired_ = false;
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
            return record(name, "CreateDevice", DIERR_DEVICENOTREG);
        }
        *device = new ScriptedDevice(name);
        return record(name, "CreateDevice", DI_OK);
    }

    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD type, LPDIENUMDEVICESCALLBACKW callback, void* context,
                                          DWORD flags) override {
        Listing listing{callback, context, false};
        const bool controllers = type == DI8DEVCLASS_GAMECTRL || type == DI8DEVCLASS_ALL;
        if (controllers) {
            logListing("ListingBegun", "-");
            Sleep(listingMs);
        }
        const HRESULT result = system_->EnumDevices(type, passOn, &listing, flags);
        if (FAILED(result) || !controllers) return result;

        std::string reported;
        for (const ScriptedController& controller : readScript()) {
            if (listing.stopped) break;
            DIDEVICEINSTANCEW device{};
            device.dwSize = sizeof device;
            device.guidInstance = instanceOf(controller.name);
            device.guidProduct = scriptedProduct;
            device.dwDevType = DI8DEVTYPE_JOYSTICK | (DI8DEVTYPEJOYSTICK_STANDARD << 8) | DIDEVTYPE_HID;
            const std::wstring name(controller.name.begin(), controller.name.end());
            std::memcpy(device.tszInstanceName, name.c_str(), name.size() * sizeof(wchar_t));
            std::memcpy(device.tszProductName, name.c_str(), name.size() * sizeof(wchar_t));
            reported += (reported.empty() ? "" : ",") + controller.name;
            if (callback(&device, context) != DIENUM_CONTINUE) listing.stopped = true;
        }
        logListing("EnumDevices", reported.empty() ? "none" : reported.c_str());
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
        return system_->Initialize(instance, version);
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
    static void logListing(const char* what, const char* reported) {
        if (!callLog) return;
        std::fprintf(callLog, "%lu - %s %s\n", static_cast<unsigned long>(GetTickCount() - startTicks), what, reported);
        std::fflush(callLog);
    }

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

    void lastRelease() override { system_->Release(); }

    IDirectInput8W* system_;
};

}  // namespace

IDirectInput8W* createDirectInput(HINSTANCE instance) {
    IDirectInput8W* system = createSystemDirectInput(instance);
    scriptPath = std::getenv("KESTOMAT_JOYSTICKS");
    if (!system || !scriptPath) return system;
    if (const char* ms = std::getenv("KESTOMAT_JOYSTICK_LISTING_MS")) listingMs = static_cast<DWORD>(std::atol(ms));
    if (!callLog) {
        startTicks = GetTickCount();
        callLog = std::fopen("joysticks.log", "a");
    }
    return new ScriptedDirectInput(system);
}

}  // namespace kestomat
