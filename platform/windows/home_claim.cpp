// One copy per home on Windows: a named mutex in the session's namespace,
// owned until the process ends, and a registered message to the window
// that carries the home's tag to tell the running copy about another start.
#include "platform/home_claim.hpp"

#include <windows.h>

#include <iostream>

#include "platform/claim_wait.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/hresult_text.hpp"
#include "platform/windows/tray_icon_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

namespace {

// A running copy answers at once; one that doesn't is tried again.
constexpr UINT kAnswerTimeout = 2000;  // milliseconds

enum class Lock { taken, held, unavailable };

// Owned by the calling thread, the event thread, which lives as long as the
// process; the handle is never closed. However the process ends, the
// system lets go of the mutex.
Lock take_lock(const std::wstring& name, std::string& problem) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    // Made by a copy for this home that we may not open (one running
    // elevated, say): held all the same.
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      return Lock::held;
    }
    problem = last_error_text();
    return Lock::unavailable;
  }
  // Abandoned: the copy that owned it was ended; the home is free.
  const DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
    return Lock::taken;
  }
  const Lock lock = wait == WAIT_TIMEOUT ? Lock::held : Lock::unavailable;
  if (lock == Lock::unavailable) {
    problem = last_error_text();
  }
  CloseHandle(mutex);
  return lock;
}

bool tell_holder(const std::string& home_hash) {
  const UINT message = RegisterWindowMessageW(kAnotherStartMessage);
  if (message == 0) {
    return false;
  }
  const HANDLE tag = home_tag(home_hash);
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, kTrayWindowClass, nullptr)) != nullptr) {
    if (GetPropW(window, kHomeProperty) != tag) {
      continue;  // a copy for another home
    }
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerTimeout,
                            &answer) != 0 &&
        answer == kAnotherStartAnswered) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string home_identity(const std::filesystem::path& home) {
  return narrow(folded_final_path(home));
}

bool claim_home(const std::string& home_hash) {
  const std::wstring name = L"Local\\TolvekTray-" + widen(home_hash);
  std::string problem;
  const bool ours = take_or_tell([&] { return take_lock(name, problem) != Lock::held; },
                                 [&] { return tell_holder(home_hash); });
  if (!problem.empty()) {
    std::cerr << "Tolvek Tray: cannot make the mutex " << narrow(name) << ": " << problem
              << "; another copy for this home directory would go unnoticed." << std::endl;
  }
  return ours;
}

}  // namespace tolvek::platform
