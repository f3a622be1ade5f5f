// SPDX-License-Identifier: MIT
// Clean exits on Windows: Ctrl-C, Ctrl-Break and the closing of the console
// reach the tool through its console handler, which Windows runs on a
// thread of its own. The handler removes the hidden temporary files (a file
// being written always has a name here: Windows has no unnamed files),
// clears the progress line and ends the tool with STATUS_CONTROL_C_EXIT, the
// status by which cmd.exe and other shells know an interrupt. A process
// started with Ctrl-C ignored never sees it, so it stays ignored.
#include <windows.h>

#include <atomic>

#include "platform.h"
#include "signals.h"

namespace kx9::cli {
namespace {

std::atomic<bool> gProgressLineOpen{false};

// Held by every SignalBlocker and, for good, by the handler once it has
// started: a file is never half created and half watched when the handler
// looks.
struct StepLock {
  StepLock() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
};
StepLock gStep;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  EnterCriticalSection(&gStep.section);
  RemoveWatchedFiles([](const char* path) { DeleteFileW(WidePath(path).c_str()); });
  if (gProgressLineOpen.load()) {
    constexpr char kClear[] = "\r\x1b[K";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kClear, sizeof kClear - 1, &written, nullptr);
  }
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void InstallSignalHandlers() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void HandleSignalsInAThread() {
  // The console handler runs on a thread of its own already.
}

SignalBlocker::SignalBlocker() {
  EnterCriticalSection(&gStep.section);  // a critical section may be entered again
}

SignalBlocker::~SignalBlocker() {
  LeaveCriticalSection(&gStep.section);
}

void SetProgressLineOpen(bool open) {
  gProgressLineOpen = open;
}

}  // namespace kx9::cli
