#pragma once
// One launcher at a time for a user's desktop session: the claim on it, and
// the way a second start finds the launcher that holds it.
//
// The claim is a named mutex in the session's own namespace ("Local\"), so
// other sessions never see it, named after the product and the user's SID, so
// another user of the same session (a program run as someone else) has a name
// of its own. It is made with the user as owner and a DACL that admits the
// user alone: no other user can take it or wait on it. A name can still be
// made first by someone else (the names are no secret); an object under our
// name whose owner is not the user is not ours, so the launcher runs as if
// alone rather than be kept from starting. Beside the mutex, a section of the
// same name with ".Holder" holds the process id of the launcher that owns the
// claim, so that a second start brings that launcher's window, and no other
// window of the same title, to the front.
//
// The system lets go of a mutex whose owner ends in any way (a crash, an end
// from outside): the next start then claims it, finding it abandoned. Handles
// are not inherited: children never hold the claim.
//
// Elevated and not: a launcher run as administrator and a plain one of the same
// user share one claim. Both tokens carry the same user SID, so both build the
// same name in the same session's namespace; the DACL admits that SID and the
// owner is that SID in either; and an object that a process at medium
// integrity or above makes without naming a mandatory label gets none, which
// the system reads as medium, the plain launcher's own level. So each can open
// and take the other's mutex and read its holder section. (An administrator's credentials typed in for a standard user
// give another user's SID: a claim of its own, as for any other user.)
//
// Known limit: Wine has no integrity levels, so the cases here show none of
// this; it follows from the system's documented rules and wants confirming on a
// real Windows machine, which alone can also answer whether a plain second
// start may bring an elevated first's window to the front, or restore it when
// minimised, past the checks that keep a lower-integrity process's messages
// and input from a higher one's windows. Should it not, the second start still
// ends, and the elevated launcher stays where it was.

#include <string>

#include "platform/Platform.h"
#include "platform/windows/SystemLibraries.h"

namespace kestomat {

class SessionClaim {
public:
    SessionClaim() = default;
    ~SessionClaim() { release(); }
    SessionClaim(const SessionClaim&) = delete;
    SessionClaim& operator=(const SessionClaim&) = delete;

    // Claims `name` for this user and session, waiting at most waitMs for a
    // holder to let go. `failure` says why no claim could be made at all
    // (the result is then claimed: the launcher runs as if alone).
    LauncherClaim claim(const std::string& name, DWORD waitMs, std::string& failure);

    // The window of this class and title that belongs to the holder, brought
    // to the front and restored should it be minimised; nothing without one.
    void showHolder(const wchar_t* windowClass, const std::string& title) const;

    // Lets go of the claim, on the thread that claimed it.
    void release();

private:
    std::wstring name_;        // the mutex's full name, "" before a claim
    HANDLE mutex_ = nullptr;   // open while claimed, and after heldElsewhere
    bool owned_ = false;
    HANDLE holder_ = nullptr;  // the section naming the holder, while owned
};

}  // namespace kestomat
