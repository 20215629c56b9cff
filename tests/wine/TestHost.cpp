// The test host: a stand-in for the mail client that loads the real plug-in DLL.
//
// It exports the host's 52 BKA_ entry points under their plain names, keeps one
// current message, and records what the plug-in does with it. Scenarios live in
// Scenarios.cpp; `TestHost.exe SCENARIO FIXTURES` runs one of them.
#include "tests/wine/TestHost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "host/BeckyAPI.h"
#include "tests/wine/BoxDriver.h"

namespace testhost {

// A function-local static, so there is one HostState for the whole process, built on first use;
// the BKA_ entry points below write to it and the checks read it.
HostState& Host() {
    static HostState state;
    return state;
}

namespace {

// Created on the first call of HostWindow; staticProc keeps the STATIC class's own window
// procedure so HostWindowProc can hand every other message on to it.
HWND hostWindow = nullptr;
WNDPROC staticProc = nullptr;
std::vector<Beep> beeps;
HHOOK cbtHook = nullptr;

// A private message number above WM_APP, posted once for each queued task.
constexpr UINT kRunTask = WM_APP + 1;
// std::mutex needs the posix thread model of MinGW.
SRWLOCK tasksLock = SRWLOCK_INIT;
// Filled by RunInHostWindow on the user's thread and drained by HostWindowProc on the main thread,
// always under tasksLock.
std::deque<std::function<void()>> tasks;

struct TasksLocked {
    TasksLocked() { AcquireSRWLockExclusive(&tasksLock); }
    ~TasksLocked() { ReleaseSRWLockExclusive(&tasksLock); }
};

// Each kRunTask message takes at most one task. The task is moved out under the lock and run after
// the lock is released, so other threads can queue tasks while it runs. An empty queue makes the
// message do nothing.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunTask) {
        std::function<void()> task;
        {
            TasksLocked lock;
            if (tasks.empty()) return 0;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
        return 0;
    }
    // WM_ENABLE is recorded and is still passed on to the original procedure.
    if (message == WM_ENABLE) Host().events.push_back(wParam ? "host enabled" : "host disabled");
    return CallWindowProcW(staticProc, window, message, wParam, lParam);
}

// Sees the plug-in's windows come and go on the main thread.
LRESULT CALLBACK WatchWindows(int code, WPARAM wParam, LPARAM lParam) {
    // For HCBT_DESTROYWND, wParam is the window being destroyed. "#32770" is the system dialog
    // class, which message boxes use.
    if (code == HCBT_DESTROYWND) {
        const std::string cls = ClassOf(reinterpret_cast<HWND>(wParam));
        if (cls == "#32770" || cls == "TForm2") Host().events.push_back("destroyed " + cls);
    } else if (code == HCBT_CREATEWND && Host().refuseForm) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        const LPCWSTR cls = create->lpcs->lpszClass;
        if (!IS_INTRESOURCE(cls) && std::wcscmp(cls, L"TForm2") == 0) return 1;
    }
    return CallNextHookEx(cbtHook, code, wParam, lParam);
}

// Stands in for MessageBeep and reports success. Without a current driver, the box count is
// recorded as 0.
BOOL WINAPI RecordBeep(UINT sound) {
    BoxDriver* driver = CurrentDriver();
    beeps.push_back({sound, driver ? driver->BoxesSeen() : 0});
    return TRUE;
}

}  // namespace

// The window, the subclassing and the CBT hook all belong to the thread that makes the first call,
// since the hook is installed for GetCurrentThreadId(). That first call therefore has to come from
// the main thread.
HWND HostWindow() {
    if (!hostWindow) {
        hostWindow = CreateWindowExW(0, L"STATIC", L"Test host main window",
                                     WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 200, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
        staticProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            hostWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindowProc)));
        cbtHook = SetWindowsHookExW(WH_CBT, WatchWindows, nullptr, GetCurrentThreadId());
    }
    return hostWindow;
}

bool RunInHostWindow(std::function<void()> task, DWORD ms) {
    // A manual-reset event, unsignalled at first; the queued wrapper signals it once the task has
    // returned.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        TasksLocked lock;
        tasks.push_back([task = std::move(task), done] {
            task();
            SetEvent(done);
        });
    }
    PostMessageW(HostWindow(), kRunTask, 0, 0);
    // Returns false on timeout. The task stays queued and may still run later.
    const bool finished = WaitForSingleObject(done, ms) == WAIT_OBJECT_0;
    // A task that has not finished still holds the event; it stays open.
    if (finished) CloseHandle(done);
    return finished;
}

bool WaitUntilHostSettled(DWORD ms) {
    // Timer messages do not count: the memo's caret blinks for as long as it has the focus.
    constexpr UINT kPending =
        QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_PAINT;
    // Each round runs a probe on the main thread. It checks whether messages of the kinds in
    // kPending are still waiting. The loop ends when a probe finds none, or when the deadline
    // passes. Each round gets only the time that is left before the deadline.
    const ULONGLONG deadline = GetTickCount64() + ms;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // Shared, as a task that did not run in time may still run later.
        auto settled = std::make_shared<std::atomic<bool>>(false);
        if (!RunInHostWindow([settled] { *settled = HIWORD(GetQueueStatus(kPending)) == 0; },
                             static_cast<DWORD>(deadline - now))) {
            return false;
        }
        if (*settled) return true;
    }
}

std::vector<Beep>& Beeps() { return beeps; }

// Walks the import descriptors of the loaded module to find user32.dll, comparing names without
// regard to case. OriginalFirstThunk lists the imported names, and FirstThunk holds the matching
// address slots at the same index. Imports by ordinal are skipped. Returns false if MessageBeep is
// not imported by name.
bool RecordBeepsOf(HMODULE module) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<char*>(base + imp->Name), "user32.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), "MessageBeep") != 0) continue;
            DWORD old = 0;
            // The import address slot may be read-only, so it is made writable for the write and
            // then given back its old protection.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&RecordBeep);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Keeps the trailing separator. With no separator at all, find_last_of gives npos, npos + 1
    // wraps to 0, and the result is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

void Checks::Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed_;
    } else {
        ++failed_;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

int Checks::Finish(const std::string& scenario) {
    std::printf("%s: %d passed, %d failed\n", scenario.c_str(), passed_, failed_);
    std::fflush(stdout);
    // A run with no checks at all also fails: 0 passed and 0 failed gives 1.
    return failed_ == 0 && passed_ > 0 ? 0 : 1;
}

// Converts to code page 932 (Shift-JIS) in two passes: the first pass measures the size, the
// second fills the string.
std::string ToShiftJis(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr,
                        nullptr);
    return out;
}

// Goes through UTF-16: Shift-JIS to wide characters, then wide characters to UTF-8, each step in
// two passes.
std::string ShiftJisToUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int wide =
        MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), &w[0], wide);
    const int size = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), wide, &out[0], size, nullptr, nullptr);
    return out;
}

}  // namespace testhost

using testhost::Host;

// The host's entry points. Those the plug-in never calls only record that they were.
#define TESTHOST_DEFINE_BkUnused(name) \
    extern "C" void WINAPI name() { Host().calls.push_back(#name); }
#define TESTHOST_DEFINE_BkRegisterCommand(name)
#define TESTHOST_DEFINE_BkGetCurrentMail(name)
#define TESTHOST_DEFINE_BkGetStatus(name)
#define TESTHOST_DEFINE_BkGetSpecifiedHeader(name)
#define TESTHOST_DEFINE_BkGetSource(name)
#define TESTHOST_DEFINE_BkSetSource(name)
#define TESTHOST_DEFINE_BkFree(name)
// VORNEK_BKA_ENTRIES applies this macro to each name and type. The types defined by hand below
// expand to nothing, and each BkUnused name becomes a stub that only records its call.
#define TESTHOST_DEFINE(name, type) TESTHOST_DEFINE_##type(name)
VORNEK_BKA_ENTRIES(TESTHOST_DEFINE)

extern "C" {

int WINAPI BKA_RegisterCommand(LPCSTR comment, int target, testhost::CommandCallback callback) {
    Host().calls.push_back("BKA_RegisterCommand");
    // Ids start at 40001 and grow by one for each registration. A null comment is stored as an
    // empty string.
    const int id = Host().nextCommandId++;
    Host().registrations.push_back({comment ? comment : "", target, callback, id});
    return id;
}

LPCSTR WINAPI BKA_GetCurrentMail() {
    Host().calls.push_back("BKA_GetCurrentMail");
    // The pointer stays valid only until currentMail is changed.
    return Host().currentMail.c_str();
}

DWORD WINAPI BKA_GetStatus(LPCSTR mailId) {
    Host().calls.push_back(std::string("BKA_GetStatus ") + mailId);
    return Host().status;
}

int WINAPI BKA_GetSpecifiedHeader(LPCSTR header, LPSTR buffer, int size) {
    Host().calls.push_back(std::string("BKA_GetSpecifiedHeader ") + header);
    const std::string& value = Host().contentType;
    // Example with size 8 and the value "text/plain" (10 bytes). With headerFillsBuffer set, the 8
    // bytes "text/pla" are copied with no NUL, and the call returns 8. Otherwise "text/pl" plus a
    // NUL is written, and the call returns 7.
    if (Host().headerFillsBuffer && value.size() >= static_cast<std::size_t>(size)) {
        std::memcpy(buffer, value.data(), static_cast<std::size_t>(size));
        return size;
    }
    std::strncpy(buffer, Host().contentType.c_str(), static_cast<std::size_t>(size) - 1);
    buffer[size - 1] = '\0';
    return static_cast<int>(std::strlen(buffer));
}

LPSTR WINAPI BKA_GetSource(LPCSTR mailId) {
    Host().calls.push_back(std::string("BKA_GetSource ") + mailId);
    // operator[] inserts an empty source for an unknown id, so such an id yields a block holding
    // only the NUL.
    const std::string& source = Host().sources[mailId];
    auto* block = static_cast<char*>(std::malloc(source.size() + 1));
    std::memcpy(block, source.c_str(), source.size() + 1);
    // Each block is tracked until BKA_Free releases it, so blocks that are never freed remain in
    // outstanding.
    Host().outstanding.insert(block);
    return block;
}

int WINAPI BKA_SetSource(LPCSTR mailId, LPCSTR source) {
    Host().calls.push_back(std::string("BKA_SetSource ") + mailId);
    // Every write is recorded with its mail id and always reported as done; sources is left
    // unchanged.
    Host().written.emplace_back(mailId, source);
    return 1;
}

void WINAPI BKA_Free(LPVOID block) {
    Host().calls.push_back("BKA_Free");
    // A block that is unknown, or already freed, is counted in badFrees and never passed to free.
    if (Host().outstanding.erase(block) == 0) {
        ++Host().badFrees;
        return;
    }
    std::free(block);
}

}  // extern "C"

int RunScenario(const std::string& name, const std::vector<std::string>& args);

int main(int argc, char** argv) {
    // Turns off the system's critical-error and crash dialogs, so a failing run ends instead of
    // waiting on a box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: TestHost SCENARIO FIXTURES\n"
                     "       TestHost demo MESSAGE SCREENSHOT.bmp\n"
                     "       TestHost measure_strip MEGABYTES\n");
        return 2;
    }
    // The scenario gets the arguments after its name: FIXTURES, or the demo and measure_strip
    // arguments.
    return RunScenario(argv[1], std::vector<std::string>(argv + 2, argv + argc));
}
