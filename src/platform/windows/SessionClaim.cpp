// The launcher's claim on the user's desktop session (SessionClaim.h), and
// the adapter's operations on it.

#include "platform/windows/SessionClaim.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/windows/Utf16.h"
#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

namespace {

// The user this process runs as: its SID, kept in the token's buffer.
class ProcessUser {
public:
    ProcessUser() {
        HANDLE token = nullptr;
        // On failure the buffer stays empty, so sid() gives null and sidText() an empty string;
        // claim() takes that as having no SID.
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        // Asked with no buffer, this call fails by design and only reports the size needed.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        buffer_.resize(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, buffer_.data(), size, &size)) buffer_.clear();
        CloseHandle(token);
    }
    PSID sid() const {
        return buffer_.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(buffer_.data())->User.Sid;
    }
    std::wstring sidText() const {
        wchar_t* text = nullptr;
        if (!sid() || !ConvertSidToStringSidW(sid(), &text)) return {};
        std::wstring result(text);
        LocalFree(text);
        return result;
    }

private:
    // The SID that sid() returns points into this buffer, so it is valid only while this object
    // lives.
    std::vector<BYTE> buffer_;
};

// Owner: the user; DACL: the user alone, with every right.
class UserOnlySecurity {
public:
    // The descriptor keeps pointers to the user's SID and to acl_ rather than copies, and
    // attributes_ points at descriptor_. So the SID must outlive this object, and the object must
    // not be copied or moved.
    explicit UserOnlySecurity(PSID user) {
        // ACCESS_ALLOWED_ACE already counts the SID's first four bytes, so this is slightly roomy:
        // a 28-byte SID gives 8 + 12 + 28 = 48 bytes, of which 44 are used.
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
        acl_.resize(aclSize);
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        valid_ = InitializeAcl(acl, aclSize, ACL_REVISION) &&
                 AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) &&
                 InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorOwner(&descriptor_, user, FALSE) &&
                 SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    // Null makes the create calls fall back to the default security instead of failing.
    SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }

private:
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool valid_ = false;
};

// Whether a kernel object someone else may have made is owned by the user.
bool ownedBy(HANDLE object, PSID user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    const bool same = owner && EqualSid(owner, user);
    LocalFree(descriptor);
    return same;
}

// Mutexes and file mappings share one namespace, so the mapping needs a name different from the
// mutex's.
std::wstring holderName(const std::wstring& claimName) { return claimName + L".Holder"; }

std::string errorText(const char* what, DWORD error) {
    return std::string(what) + ": error " + std::to_string(error);
}

}  // namespace

// Only heldElsewhere means another holder was found. Any trouble with the claim itself also
// returns claimed, with failure filled in, so the launcher runs without it.
LauncherClaim SessionClaim::claim(const std::string& name, DWORD waitMs, std::string& failure) {
    release();
    const ProcessUser user;
    const std::wstring sid = user.sidText();
    if (sid.empty()) {
        failure = errorText("the user's SID could not be read", GetLastError());
        return LauncherClaim::claimed;
    }
    UserOnlySecurity security(user.sid());
    name_ = L"Local\\" + toUtf16(name) + L"." + sid;
    // Created unowned, so a new mutex and an existing one are both taken by the same wait below.
    mutex_ = CreateMutexW(security.attributes(), FALSE, name_.c_str());
    if (!mutex_) {
        failure = errorText("the launcher's claim could not be made", GetLastError());
        return LauncherClaim::claimed;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS && !ownedBy(mutex_, user.sid())) {
        failure = "the launcher's claim is held under its name by another owner; running without it";
        release();
        return LauncherClaim::claimed;
    }
    const DWORD waited = WaitForSingleObject(mutex_, waitMs);
    // The handle and name_ are kept here, with owned_ still false; showHolder() needs the name to
    // find the holder.
    if (waited == WAIT_TIMEOUT) return LauncherClaim::heldElsewhere;
    // An abandoned mutex, whose owner ended without releasing it, still passes to this thread and
    // counts as taken.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        failure = errorText("the launcher's claim could not be taken", GetLastError());
        release();
        return LauncherClaim::claimed;
    }
    owned_ = true;

    // Who holds the claim, for a second start to find.
    holder_ = CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, 0, sizeof(DWORD),
                                 holderName(name_).c_str());
    // Without the mapping the claim still stands; a second start merely cannot find this one's
    // window.
    if (holder_ && GetLastError() == ERROR_ALREADY_EXISTS && !ownedBy(holder_, user.sid())) {
        CloseHandle(holder_);
        holder_ = nullptr;
    }
    if (void* view = holder_ ? MapViewOfFile(holder_, FILE_MAP_WRITE, 0, 0, sizeof(DWORD)) : nullptr) {
        *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
        UnmapViewOfFile(view);
    }
    return LauncherClaim::claimed;
}

void SessionClaim::showHolder(const wchar_t* windowClass, const std::string& title) const {
    if (name_.empty()) return;
    HANDLE holder = OpenFileMappingW(FILE_MAP_READ, FALSE, holderName(name_).c_str());
    if (!holder) return;  // the holder has not said who it is: it has no window yet
    DWORD holderProcess = 0;
    if (const void* view = MapViewOfFile(holder, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
        holderProcess = *static_cast<const volatile DWORD*>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(holder);
    // A new mapping is filled with zeros, so zero means the holder has not written its process id
    // yet.
    if (holderProcess == 0) return;

    const std::wstring wideTitle = toUtf16(title);
    // Each search resumes after the previous window, so a window of the same class and title in
    // another process is passed over.
    for (HWND window = nullptr; (window = FindWindowExW(nullptr, window, windowClass, wideTitle.c_str()));) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != holderProcess) continue;
        // Asynchronous: a launcher that does not answer does not hold this start.
        if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
        SetForegroundWindow(window);
        return;
    }
}

// Can be called repeatedly. The mutex must be released by the thread that claimed it, and before
// its handle is closed.
void SessionClaim::release() {
    if (owned_) ReleaseMutex(mutex_);
    owned_ = false;
    if (mutex_) CloseHandle(mutex_);
    mutex_ = nullptr;
    if (holder_) CloseHandle(holder_);
    holder_ = nullptr;
}

LauncherClaim WindowsPlatform::claimLauncher(const std::string& name, int waitMs) {
    std::string failure;
    // A negative wait becomes 0, a single try: cast directly, -1 would be 4294967295, which is
    // INFINITE.
    const LauncherClaim claim = sessionClaim_.claim(name, static_cast<DWORD>(waitMs > 0 ? waitMs : 0), failure);
    if (!failure.empty()) traceFailure(failure);
    return claim;
}

void WindowsPlatform::showClaimingLauncher(const std::string& title) {
    sessionClaim_.showHolder(launcherWindowClass, title);
}

// releaseAll() calls this first, so a start waiting in claim() can go on while the rest is still
// being released.
void WindowsPlatform::releaseLauncherClaim() { sessionClaim_.release(); }

}  // namespace kestomat
