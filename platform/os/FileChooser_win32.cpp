/*
 * Shows the Windows dialogs for opening, saving and picking a folder. The chooser's run turns some
 * calls away, then sends folder mode to the shell browser and the other modes to the common file
 * dialogs. Text goes from UTF-8 to wide characters for the dialog and back for the result, and
 * chosenPath is written only once a non-empty path has been converted. Because start is inherited,
 * it blocks until the dialog closes and returns a finished choice.
 */
#if defined(_WIN32)

// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>
// clang-format on

#include <new>
#include <vector>

#include "platform/os/FileChooser.h"
#include "platform/os/ThreadRole.h"
#include "platform/os/WideText_win32.h"
#include "platform/os/WindowsSession_win32.h"

namespace os {

namespace {

// Room for long paths in the file dialogs' result buffer.
constexpr std::size_t kPathBufferChars = 32768;

std::string withForwardSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::wstring withBackslashes(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// "FXP, FXB files\0*.fxp;*.fxb\0All files\0*.*\0\0" for the dialogs' filter;
// a description names the extensions in place of their list.
std::wstring filterFor(const std::vector<std::string>& extensions, const std::string& description) {
    std::wstring filter;
    if (!extensions.empty()) {
        std::wstring label;
        std::wstring patterns;
        for (const std::string& extension : extensions) {
            const std::wstring wide = win32::toWideForDisplay(extension);
            if (!label.empty()) {
                label += L", ";
                patterns += L';';
            }
            std::wstring upper = wide;
            CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
            label += upper;
            patterns += L"*." + wide;
        }
        const std::wstring named = description.empty() ? label + L" files" : win32::toWideForDisplay(description);
        // The NULs are appended as single characters, since a string literal would be cut at its
        // first one.
        filter += named + L'\0' + patterns + L'\0';
    }
    filter += std::wstring(L"All files") + L'\0' + L"*.*" + L'\0';
    // The dialog reads pairs until it meets an empty string, so the list needs this extra NUL.
    filter += L'\0';
    return filter;
}

bool runFileDialog(const FileChooserRequest& request, std::string& chosenPath) {
    std::wstring initial;
    // An initial path that can't be converted counts as none, so the dialog still opens.
    if (!request.initialPath.empty() && !win32::toWide(request.initialPath, initial)) initial.clear();
    initial = withBackslashes(initial);
    // The initial path splits into the folder to open and the file name to offer.
    std::wstring folder;
    std::wstring fileName = initial;
    const std::size_t slash = initial.rfind(L'\\');
    if (slash != std::wstring::npos) {
        // "C:/Presets/lead.fxp" gives the folder "C:\Presets\" and the name "lead.fxp"; a path
        // ending in a separator offers no name, and one without any separator leaves the folder
        // empty.
        folder = initial.substr(0, slash + 1);
        fileName = initial.substr(slash + 1);
    }
    std::vector<wchar_t> buffer(kPathBufferChars, L'\0');
    // The strict comparison keeps room for the terminating NUL; a longer name is dropped, not
    // truncated, and the box starts empty.
    if (fileName.size() < buffer.size()) std::copy(fileName.begin(), fileName.end(), buffer.begin());

    const std::wstring title = win32::toWideForDisplay(request.title);
    const std::wstring filter = filterFor(request.extensions, request.filterDescription);
    // The dialog appends this to a name typed without an extension: with "fxp" first in the list,
    // "lead" comes back as "lead.fxp".
    const std::wstring defaultExtension =
        request.extensions.empty() ? std::wstring() : win32::toWideForDisplay(request.extensions.front());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = static_cast<HWND>(request.ownerWindow);
    dialog.lpstrFilter = filter.c_str();
    // Filter indexes start at 1, so this selects the extensions' entry, or "All files" when the
    // request lists none.
    dialog.nFilterIndex = 1;
    // This buffer carries the offered name in and the full chosen path out. The dialog structure
    // holds bare pointers, so the strings above must outlive the call.
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
    // Never moves the process's current directory; the caller asks before
    // overwriting.
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    BOOL chosen = FALSE;
    if (request.mode == FileChooserMode::Save) {
        chosen = GetSaveFileNameW(&dialog);
    } else {
        // Only opening demands an existing file; a save must accept a new name.
        dialog.Flags |= OFN_FILEMUSTEXIST;
        chosen = GetOpenFileNameW(&dialog);
    }
    if (!chosen) return false;
    std::string path;
    if (!win32::toUtf8(buffer.data(), wcsnlen(buffer.data(), buffer.size()), path) || path.empty()) return false;
    chosenPath = withForwardSlashes(path);
    return true;
}

// The shell's folder browser needs COM on the calling thread; a thread that
// already has it in another mode still gets the dialog.
bool runFolderDialog(const FileChooserRequest& request, std::string& chosenPath) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring title = win32::toWideForDisplay(request.title);
    BROWSEINFOW browse{};
    browse.hwndOwner = static_cast<HWND>(request.ownerWindow);
    browse.lpszTitle = title.empty() ? nullptr : title.c_str();
    // The new dialog style is what needs COM set up on this thread; the other flag limits the
    // choice to file system folders.
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bool chosen = false;
    if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&browse)) {
        std::vector<wchar_t> buffer(kPathBufferChars, L'\0');
        std::string path;
        // A selected item may have no file system path, and that ends as a cancel with chosenPath
        // untouched.
        if (SHGetPathFromIDListEx(list, buffer.data(), static_cast<DWORD>(buffer.size()), GPFIDL_DEFAULT) &&
            win32::toUtf8(buffer.data(), wcsnlen(buffer.data(), buffer.size()), path) && !path.empty()) {
            chosenPath = withForwardSlashes(path);
            chosen = true;
        }
        // The shell allocated the item list and leaves freeing it to the caller, whether or not a
        // path came out of it.
        CoTaskMemFree(list);
    }
    // A thread already in this mode gets S_FALSE, which counts as success and needs its own
    // balancing call. A thread in another mode gets a failure, and uninitializing then would drop
    // a reference this function never took.
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

// Cancelled outside an interactive session and on the audio thread.
class DialogFileChooser final : public FileChooser {
public:
    // The try covers the whole body, so running out of memory while building the dialog's strings
    // reads as a cancel.
    bool run(const FileChooserRequest& request, std::string& chosenPath) override try {
        if (isAudioThread() || !win32::interactiveSession()) return false;
        if (request.mode == FileChooserMode::Folder) return runFolderDialog(request, chosenPath);
        return runFileDialog(request, chosenPath);
    } catch (const std::bad_alloc&) {
        return false;
    }
};

}  // namespace

// Constructed on first use and never destroyed.
FileChooser& systemFileChooser() {
    alignas(DialogFileChooser) static unsigned char storage[sizeof(DialogFileChooser)];
    static DialogFileChooser* const instance = ::new (storage) DialogFileChooser();
    return *instance;
}

}  // namespace os

#endif  // _WIN32
