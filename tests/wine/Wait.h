// Waiting for what the user waits for: a window, a click's effect, a paint.
#pragma once

#include <windows.h>

namespace testhost {

// How long any one wait may last before the scenario counts it as failed; only a
// hung or broken plug-in comes near it, however loaded the machine is. Where the
// processor is emulated (the virtual machine of scripts/wine-vm.sh), every step
// takes several times as long: VORNEK_PATIENCE_FACTOR, from 1 to 20, multiplies it.
inline DWORD PatienceFromEnvironment() {
    char value[8] = {};
    const DWORD length = GetEnvironmentVariableA("VORNEK_PATIENCE_FACTOR", value, sizeof value);
    int factor = 0;
    for (DWORD i = 0; length < sizeof value && i < length; ++i)
        factor = value[i] >= '0' && value[i] <= '9' ? factor * 10 + (value[i] - '0') : 0;
    return 30000u * static_cast<DWORD>(factor >= 1 && factor <= 20 ? factor : 1);
}
inline const DWORD kPatienceMs = PatienceFromEnvironment();

// Checks `condition` until it holds or `ms` milliseconds have passed (INFINITE
// waits for good); returns whether it holds.
template <typename Condition>
bool WaitUntil(Condition&& condition, DWORD ms = kPatienceMs) {
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (!condition()) {
        if (ms != INFINITE && GetTickCount64() >= deadline) return condition();
        Sleep(1);  // a poll, not a delay: the condition is checked again at once
    }
    return true;
}

}  // namespace testhost
