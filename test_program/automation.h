// "Ostrel.Application", the program's automation object. It exposes nothing:
// each proxy object (COstrelDlgAutoProxy) only keeps the program alive while a
// client holds it, linked with the main dialog through a ProxyHost.
//
// At a normal start the program writes the class's registration entries
// (ProgID, class identifier, the program's path as its LocalServer32) into the
// registry; started with the embedding option it registers the class factory
// for that run with CoRegisterClassObject. Our COM layer serves registered
// class objects to their own process only: a client in the same process
// creates the object by its ProgID; starting the program for a client in
// another process is not provided.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/inproc_server.h"

namespace ostrel {

// {5B2E9C41-7D3A-4E86-A1F0-6C84D2B937E5}
inline constexpr CLSID kOstrelApplicationClsid = {0x5B2E9C41, 0x7D3A, 0x4E86,
                                                  {0xA1, 0xF0, 0x6C, 0x84, 0xD2, 0xB9, 0x37, 0xE5}};
inline constexpr char kOstrelApplicationProgId[] = "Ostrel.Application";

// The registration entries below HKEY_CLASSES_ROOT for the program at programPath.
std::vector<tovek::ClassesRootValue> OstrelApplicationEntries(const std::string& programPath);
// Writes them; a failure names the key that could not be written.
tovek::Status RegisterOstrelApplication(const std::string& programPath);

// The dialog's side of the proxies.
class ProxyHost {
 public:
  virtual void ProxyAttached() = 0;
  virtual void ProxyDetached() = 0;

 protected:
  ~ProxyHost() = default;
};

// What keeps the program alive: its proxies, and the dialog until it is asked
// to close. A close request only hides the dialog while a proxy exists; once
// the last proxy goes, a program whose dialog was asked to close (or that the
// user never started, with the embedding option) ends through onEnd.
class ProgramLock final : public ProxyHost {
 public:
  explicit ProgramLock(bool startedByUser) : startedByUser_(startedByUser) {}
  // A close request: true = end now, false = only hide (a proxy holds the program).
  bool RequestClose();
  void ProxyAttached() override { ++proxies_; }
  void ProxyDetached() override;
  int Proxies() const { return proxies_; }
  bool CloseRequested() const { return closeRequested_; }
  // Called when the last proxy went and the program should end.
  void SetOnEnd(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }

 private:
  bool startedByUser_;
  bool closeRequested_ = false;
  int proxies_ = 0;
  std::function<void()> onEnd_;
};

class ProxyFactory;

// The class factory of "Ostrel.Application" and its registration for the run.
class AutomationServer {
 public:
  explicit AutomationServer(ProxyHost& host);
  // Revokes the factory and unlinks the proxies that are still alive from the host.
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // CoRegisterClassObject for CLSCTX_LOCAL_SERVER, multiple use (so it serves
  // this process's own requests too).
  HRESULT Register();
  void Revoke();
  bool Registered() const { return cookie_ != 0; }

 private:
  ProxyFactory* factory_;  // one reference held
  DWORD cookie_ = 0;
};

}  // namespace ostrel
