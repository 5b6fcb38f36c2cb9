// Offering the program in Explorer's "Open with" for every kind of picture it opens, and taking it
// out again: the user's explicit request (Lumicrest.exe /register, /unregister), written for the
// user alone, with no administrator's rights.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/RegistrationCommand.h"

namespace lc::win32 {

class Registration {
public:
    // The program's own type of file, which the endings' "Open with" lists name.
    static constexpr const wchar_t* kProgId = L"Lumicrest.Picture";

    // Writes under `root` (HKEY_CURRENT_USER; a scratch key in the tests), which it does not own.
    explicit Registration(HKEY root) : root_(root) {}

    // Writes, under Software: Classes\Applications\Lumicrest.exe (name, icon, open command, the
    // supported endings), Classes\Lumicrest.Picture (name, icon, open command), an OpenWithProgids
    // value naming it on each ending, Lumicrest\Capabilities with its FileAssociations, and
    // RegisteredApplications naming those. No ending's default program changes. Writing it again
    // brings every value up to date (a program moved since).
    void Register(const std::wstring& program, const std::vector<std::wstring>& endings) const;
    // Removes what Register wrote and nothing else: the OpenWithProgids values are found by the
    // type they name on every ending, whichever endings an older version wrote them on; the keys
    // left empty that Register may have made go too.
    void Unregister() const;

private:
    HKEY root_;
};

// Runs the command line's request for the program at `program`: registers or unregisters, tells
// Explorer, and ends with a short message unless asked to be quiet. The process's exit code: 0
// when done, 1 when it failed.
[[nodiscard]] int RunRegistration(const platform::RegistrationCommand& command, const std::wstring& program,
                                  const std::vector<std::wstring>& endings);

}  // namespace lc::win32
