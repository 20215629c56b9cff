// Answers the plug-in's boxes from a second thread, as a user at the screen would.
#include "tests/wine/BoxDriver.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "tests/wine/TestHost.h"
#include "ui/MessageBoxControls.h"

namespace testhost {
namespace {

using vornek::kBoxFirstButtonId;
using vornek::kBoxIconId;
using vornek::kBoxTextId;

BoxDriver* current = nullptr;
DWORD mainThread = GetCurrentThreadId();

struct Search {
    const char* className;
    const std::set<HWND>* exclude;
    HWND found;
};

BOOL CALLBACK FindWindowOfClass(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window) ||
        ClassOf(window) != search->className || search->exclude->count(window)) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

HWND FindExcluding(const char* className, const std::set<HWND>& exclude) {
    Search search{className, &exclude, nullptr};
    EnumWindows(FindWindowOfClass, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A window shows before its thread enters its modal loop (a box lays itself out
// first, the dialog sets its focus after); a message sent to it is handled only
// from that loop, so its answer says the window is ready for the user.
bool InItsLoop(HWND window, UINT ms) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, std::max(ms, 1u), &ignored) != 0;
}

// Describes a box or dialog for the report of one that nobody expected.
std::string Describe(HWND window) {
    if (ClassOf(window) != "#32770")
        return "a dialog nobody closed: '" + ToShiftJis(WindowText(window)) + "'";
    const BoxSeen seen = ReadBox(window);
    return "a box nobody answered: '" + seen.text + "'";
}

// Ends what a user who has gone left open: a box as if cancelled, the dialog with its
// close box.
void CloseLeftOpen(HWND window) {
    if (ClassOf(window) == "#32770") {
        AnswerBox(window, Answer::CloseBox);
    } else {
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

// How long the host may stay busy, after the user's script has ended, before the
// scenario gives up on the plug-in's call returning.
const DWORD kLeftBusyMs = 6 * kPatienceMs;

// The user's script is over, yet the plug-in's call has not returned. Once the host
// has handled all the user did, a box or the dialog still open waits for nobody: it
// is reported and closed (a box over the dialog first), so the call returns and the
// scenario fails instead of hanging.
void CloseWhatTheUserLeftOpen(const std::atomic<bool>& returned) {
    const auto over = [&] { return returned.load(); };
    const ULONGLONG deadline = GetTickCount64() + kLeftBusyMs;
    while (!over()) {
        if (GetTickCount64() >= deadline) {
            std::printf("FAILED: the plug-in's call did not return after the user's last step\n");
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        if (!WaitUntilHostSettled(kPatienceMs, over) || over()) continue;
        HWND open = FindProcessWindow("#32770");
        if (!open) open = FindProcessWindow("TForm2");
        if (!open) continue;
        ReportUnexpected(Describe(open));
        CloseLeftOpen(open);
        WaitUntilClosed(open);
    }
}

struct ScriptThread {
    const std::function<void()>* script;
    const std::atomic<bool>* actionReturned;
    static DWORD WINAPI Main(LPVOID param) {
        auto* self = static_cast<ScriptThread*>(param);
        (*self->script)();
        CloseWhatTheUserLeftOpen(*self->actionReturned);
        return 0;
    }
};

}  // namespace

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

HWND FindProcessWindow(const char* className, HWND exclude) {
    std::set<HWND> excluded;
    if (exclude) excluded.insert(exclude);
    return FindExcluding(className, excluded);
}

HWND WaitForProcessWindow(const char* className, HWND exclude, DWORD ms,
                          const std::function<bool()>& over) {
    const ULONGLONG start = GetTickCount64();
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindProcessWindow(className, exclude)) || (over && over()); },
              ms);
    if (!found) return nullptr;
    const auto left = static_cast<UINT>(ms - std::min<ULONGLONG>(ms, GetTickCount64() - start));
    return InItsLoop(found, left) ? found : nullptr;
}

bool WaitUntilClosed(HWND window, DWORD ms) {
    return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, ms);
}

HWND MainThreadFocus() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(mainThread, &info);
    return info.hwndFocus;
}

void RunAsUser(const std::function<void()>& script, const std::function<void()>& action) {
    std::atomic<bool> actionReturned{false};
    ScriptThread body{&script, &actionReturned};
    HANDLE thread = CreateThread(nullptr, 0, ScriptThread::Main, &body, 0, nullptr);
    action();
    actionReturned = true;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

BoxSeen ReadBox(HWND box) {
    BoxSeen seen;
    seen.className = ClassOf(box);
    seen.title = ToShiftJis(WindowText(box));
    seen.text = ToShiftJis(WindowText(GetDlgItem(box, kBoxTextId)));
    for (int id = kBoxFirstButtonId; HWND button = GetDlgItem(box, id); ++id) {
        seen.buttons.push_back(ToShiftJis(WindowText(button)));
    }
    seen.hasIcon = GetDlgItem(box, kBoxIconId) != nullptr;
    seen.hostWindowEnabled = IsWindowEnabled(HostWindow()) != FALSE;
    return seen;
}

void AnswerBox(HWND box, Answer answer) {
    HWND first = GetDlgItem(box, kBoxFirstButtonId);
    switch (answer) {
        case Answer::FirstButton:
        case Answer::SecondButton: {
            const int id = kBoxFirstButtonId + (answer == Answer::SecondButton ? 1 : 0);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
            break;
        }
        case Answer::Enter:
            PostMessageW(first, WM_KEYDOWN, VK_RETURN, 1);
            PostMessageW(first, WM_KEYUP, VK_RETURN, 0xC0000001);
            break;
        case Answer::Escape:
            PostMessageW(first, WM_KEYDOWN, VK_ESCAPE, 1);
            PostMessageW(first, WM_KEYUP, VK_ESCAPE, 0xC0000001);
            break;
        case Answer::CloseBox:
            PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case Answer::AltF4:
            PostMessageW(box, WM_SYSKEYDOWN, VK_F4, 0x20000001);
            break;
    }
}

BoxDriver* CurrentDriver() { return current; }

BoxDriver::BoxDriver(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {
    current = this;
    thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
}

DWORD WINAPI BoxDriver::ThreadMain(LPVOID self) {
    static_cast<BoxDriver*>(self)->Run();
    return 0;
}

BoxDriver::~BoxDriver() { Finish(); }

std::vector<BoxSeen> BoxDriver::Finish() {
    stop_ = true;
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (current == this) current = nullptr;
    return seen_;
}

void BoxDriver::Run() {
    std::set<HWND> answered;
    for (;;) {
        // Until the scenario finishes, however long its command takes.
        HWND box = nullptr;
        WaitUntil([&] { return stop_ || (box = FindExcluding("#32770", answered)); }, INFINITE);
        if (!box) break;
        InItsLoop(box, kPatienceMs);
        BoxSeen seen = ReadBox(box);
        ++boxesSeen_;
        answered.insert(box);
        if (answers_.empty()) {
            // A box beyond the script: the user declines it, so the command returns
            // and the scenario fails.
            ReportUnexpected("a box nobody expected: '" + seen.text + "'");
            AnswerBox(box, Answer::CloseBox);
        } else {
            AnswerBox(box, answers_.front());
            answers_.pop_front();
        }
        seen.closedAfterAnswer = WaitUntilClosed(box);
        seen_.push_back(seen);
    }
}

}  // namespace testhost
