// Part of every Windows test program: the program ends only after each of its
// threads has started.
//
// GoogleTest on Windows starts a thread of its own the first time a thread of
// the test uses one of its thread-locals (SCOPED_TRACE, a failure report): a
// watcher that waits for that thread to end. The test's thread does not wait
// for the watcher to run, so a quick test can reach the end of the program
// while the watcher is still being started. Under Wine, ending a process at
// that moment kills the half-started thread in the middle of its start-up,
// and the whole process then dies of a segmentation fault after every test
// has passed.
//
// The program's TLS callback marks each thread when the loader starts it, and
// a handler run at exit waits until every thread of the process is marked.
// The wait is bounded, so a thread that never starts cannot hang a test.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// The ids of the threads that have started, in the order they started. A
// fixed table: the callback runs inside the loader, where allocating is best
// left alone. A program that starts more threads than it holds waits at exit
// only for the bound below.
constexpr unsigned kMaxStarted = 16384;
std::atomic<DWORD> started[kMaxStarted];
std::atomic<unsigned> startedCount{0};
constexpr DWORD kWaitMs = 10000;

void NTAPI OnThreadStart(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_ATTACH && reason != DLL_PROCESS_ATTACH) return;
  const unsigned slot = startedCount.fetch_add(1);
  if (slot < kMaxStarted) started[slot].store(GetCurrentThreadId());
}

bool HasStarted(DWORD id) {
  const unsigned count = std::min(startedCount.load(), kMaxStarted);
  for (unsigned i = 0; i < count; ++i)
    if (started[i].load() == id) return true;
  return false;
}

// True when every other thread of the process has started.
bool AllStarted() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool all = true;
  for (BOOL more = Thread32First(snapshot, &entry); more && all; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self && !HasStarted(entry.th32ThreadID))
      all = false;
  CloseHandle(snapshot);
  return all;
}

void WaitForStartingThreads() {
  const ULONGLONG end = GetTickCount64() + kWaitMs;
  while (!AllStarted() && GetTickCount64() < end) Sleep(1);
}

[[maybe_unused]] const bool registered = std::atexit(WaitForStartingThreads) == 0;

}  // namespace

// The loader calls the callbacks of this section in each thread it starts,
// before the thread's own function.
extern "C" {
__attribute__((used, section(".CRT$XLT"))) PIMAGE_TLS_CALLBACK tovek_test_thread_started = OnThreadStart;
}
