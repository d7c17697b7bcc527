// Children on Windows: CreateProcessW with three anonymous pipes, the pipes
// kept as C runtime descriptors of their handles, reads that never wait
// (PeekNamedPipe says what is there), and the waits on the process handles.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/text.h"
#include "platform/process/child_process.h"

namespace tovek {
namespace {

// The process handle of each child, by its process number.
std::mutex g_mutex;
std::map<int, HANDLE>& Handles() {
  static std::map<int, HANDLE> handles;
  return handles;
}

HANDLE HandleOf(int pid) {
  std::lock_guard lock(g_mutex);
  auto it = Handles().find(pid);
  return it == Handles().end() ? nullptr : it->second;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

std::string SystemText(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

// One argument as the child's command line parser reads it back.
std::wstring Quoted(const std::string& argument) {
  const std::wstring arg = WideFromUtf8(argument);
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A pipe whose one end the child inherits; the other end becomes a descriptor.
bool MakePipe(bool childReads, HANDLE* childEnd, int* ourFd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return false;
  HANDLE ours = childReads ? write : read;
  *childEnd = childReads ? read : write;
  SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  *ourFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(ours), childReads ? _O_WRONLY | _O_BINARY : _O_RDONLY | _O_BINARY);
  return *ourFd >= 0;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    Kill();
    if (HANDLE h = HandleOf(pid_)) WaitForSingleObject(h, INFINITE);
  }
  if (pid_ > 0) {
    std::lock_guard lock(g_mutex);
    if (auto it = Handles().find(pid_); it != Handles().end()) {
      CloseHandle(it->second);
      Handles().erase(it);
    }
  }
  CloseFd(input_);
  CloseFd(output_);
  CloseFd(errors_);
}

Status ChildProcess::Start(const ChildSpec& spec) {
  if (spec.argv.empty()) return Error{"", "cannot start a program", "no program given"};
  HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr;
  if (!MakePipe(true, &childIn, &input_) || !MakePipe(false, &childOut, &output_) ||
      !MakePipe(false, &childErr, &errors_)) {
    const DWORD e = GetLastError();
    for (HANDLE h : {childIn, childOut, childErr})
      if (h) CloseHandle(h);
    CloseFd(input_), CloseFd(output_), CloseFd(errors_);
    return Error{spec.argv[0], "cannot start", SystemText(e)};
  }
  std::wstring commandLine;
  for (const std::string& arg : spec.argv) commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(arg);
  // The child's environment: this one's with the given variables set.
  std::map<std::wstring, std::wstring> env;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      const std::wstring entry = p;
      const size_t eq = entry.find(L'=', 1);
      if (eq != std::wstring::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : spec.env) env[WideFromUtf8(name)] = WideFromUtf8(value);
  std::wstring environment;
  for (const auto& [name, value] : env) environment += name + L"=" + value + L'\0';
  environment += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = childErr;
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(WideFromUtf8(spec.argv[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &info);
  const DWORD e = GetLastError();
  CloseHandle(childIn), CloseHandle(childOut), CloseHandle(childErr);
  if (!created) {
    CloseFd(input_), CloseFd(output_), CloseFd(errors_);
    return Error{spec.argv[0], "cannot start", SystemText(e)};
  }
  CloseHandle(info.hThread);
  pid_ = static_cast<int>(info.dwProcessId);
  std::lock_guard lock(g_mutex);
  Handles()[pid_] = info.hProcess;
  return {};
}

bool ChildProcess::Send(std::string_view text) {
  if (input_ < 0) return false;
  for (size_t done = 0; done < text.size();) {
    const int n = ::_write(input_, text.data() + done, static_cast<unsigned>(text.size() - done));
    if (n <= 0) {
      CloseFd(input_);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::CloseInput() { CloseFd(input_); }

void ChildProcess::ReadInto(int& fd, std::string& into) {
  while (fd >= 0) {
    DWORD available = 0;
    const HANDLE pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      CloseFd(fd);  // the child closed its end
      return;
    }
    if (available == 0) return;
    char block[65536];
    const int n = ::_read(fd, block, available < sizeof block ? available : sizeof block);
    if (n <= 0) {
      CloseFd(fd);
      return;
    }
    into.append(block, static_cast<size_t>(n));
  }
}

std::string ChildProcess::TakeOutput() {
  ReadInto(output_, outputText_);
  return std::exchange(outputText_, std::string());
}

std::string ChildProcess::TakeErrors() {
  ReadInto(errors_, errorText_);
  return std::exchange(errorText_, std::string());
}

std::optional<int> ChildProcess::Finished() {
  if (pid_ <= 0) return std::nullopt;
  ReadInto(output_, outputText_);
  ReadInto(errors_, errorText_);
  if (!status_) {
    HANDLE h = HandleOf(pid_);
    DWORD code = 0;
    if (h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(h, &code))
      status_ = static_cast<int>(code);
  }
  if (!status_ || output_ >= 0 || errors_ >= 0) return std::nullopt;
  return status_;
}

void ChildProcess::Kill() {
  if (pid_ <= 0 || status_) return;
  if (HANDLE h = HandleOf(pid_)) TerminateProcess(h, 1);
}

std::vector<size_t> WaitForChildren(std::span<ChildProcess* const> children, uint32_t ms) {
  // The outputs are pipes without events: look every few milliseconds.
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    std::vector<size_t> ready;
    for (size_t i = 0; i < children.size(); ++i) {
      const ChildProcess* child = children[i];
      if (child == nullptr || child->pid_ <= 0) continue;
      bool something = false;
      for (int fd : {child->output_, child->errors_}) {
        DWORD available = 0;
        if (fd >= 0 && (!PeekNamedPipe(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), nullptr, 0, nullptr,
                                       &available, nullptr) ||
                        available > 0))
          something = true;
      }
      if (HANDLE h = HandleOf(child->pid_); h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0 && !child->status_)
        something = true;
      if (something) ready.push_back(i);
    }
    if (!ready.empty() || GetTickCount64() >= end) return ready;
    ::Sleep(2);
  }
}

std::string CurrentProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) return Utf8FromWide(std::wstring_view(path.data(), n));
    path.resize(path.size() * 2);
  }
}

}  // namespace tovek
