// Lumicrest: one picture at a time, in a window that sizes itself around it.
#include <windows.h>
#include <ole2.h>

#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/formats/WorkerEntry.h"
#include "platform/win32/services/Trace.h"
#include "platform/RegistrationCommand.h"
#include "platform/win32/Registration.h"
#include "platform/win32/Win32Services.h"
#include "platform/FileNames.h"
#include "window/frmLC.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Libraries come from the program's own folder and the system's, never from the current
    // folder: started from Explorer, that is the picture's folder, and a DLL planted beside a
    // picture must not run. This also covers what the libraries we load import.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // Started by another copy to draw a metafile or read a RAW: do that and nothing else.
    if (const auto worker = lc::win32::RunAsWorker()) return *worker;
    // Lumicrest.exe /register or /unregister [/quiet]: the registry is written for "Open with",
    // and no window opens (no slide show either, whatever lies beside the program).
    const std::wstring arguments = lc::win32::ArgumentText(GetCommandLineW());
    if (const auto registration = lc::platform::ParseRegistrationCommand(arguments)) {
        std::wstring program(32768, L'\0');
        program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
        ExitProcess(static_cast<UINT>(lc::win32::RunRegistration(*registration, program, lc::PictureEndings())));
    }
    // The command line is read once, here: what the picture it names needs (the RAW worker,
    // libheif) is made ready beside everything below, and the window opens it.
    const std::wstring picture = lc::platform::UnquoteCommandLine(arguments);
    lc::win32::PrepareDecoderFor(picture);
    // The shell, OLE and the common dialogs are loaded on first use, so that a worker never loads
    // them; the viewer needs them all, and loads them here, as it would import them.
    for (const wchar_t* dll : {L"ole32.dll", L"shell32.dll", L"comdlg32.dll"})
        LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);

    lc::win32::Mark(L"start");
    // OLE for drops and the clipboard, COM for the picture decoders.
    const bool ole = SUCCEEDED(OleInitialize(nullptr));
    int exitCode = 0;
    try {
        lc::win32::Win32Services services(instance, picture);
        lc::frmLC form(services);
        form.Start();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        exitCode = static_cast<int>(msg.wParam);
    } catch (const std::exception& e) {
        // The window itself could not be made: say so rather than vanish.
        lc::win32::TraceFailure(L"starting the program", e);
        const std::wstring text = L"Lumicrest cannot start: " + lc::win32::Wide(e.what());
        MessageBoxW(nullptr, text.c_str(), L"Lumicrest", MB_ICONERROR | MB_OK);
        exitCode = 1;
    }
    if (ole) OleUninitialize();
    // Decodes that could not be cut short (inside a library) may still run: they are never waited
    // for, and end with the process here, before the runtime tears down what they might touch.
    ExitProcess(static_cast<UINT>(exitCode));
}
