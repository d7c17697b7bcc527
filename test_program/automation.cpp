// The automation object: its class factory, its proxies and their registration.
#include "test_program/automation.h"

#include "platform/com/com_object.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/com/exception_barrier.h"

namespace ostrel {
namespace {

// Proxies and the factory share one link to the dialog; the server clears it
// when it goes, so a proxy that outlives the dialog tells nobody.
struct ProxyLink {
  ProxyHost* host;
};

// COstrelDlgAutoProxy: an automation object with no members that keeps the
// program running while it exists.
class COstrelDlgAutoProxy final : public tovek::RefCountedObject<IDispatch, IID_IDispatch> {
 public:
  explicit COstrelDlgAutoProxy(std::shared_ptr<ProxyLink> link) : link_(std::move(link)) {
    if (link_->host != nullptr) link_->host->ProxyAttached();
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return tovek::NoTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return tovek::NoTypeInfo(info); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return tovek::DispIdsOfNames({}, riid, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID riid, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return riid == IID_NULL ? DISP_E_MEMBERNOTFOUND : DISP_E_UNKNOWNINTERFACE;
  }

 private:
  ~COstrelDlgAutoProxy() override {
    if (link_->host != nullptr) link_->host->ProxyDetached();
  }

  std::shared_ptr<ProxyLink> link_;
};

}  // namespace

class ProxyFactory final : public tovek::RefCountedObject<IClassFactory, IID_IClassFactory> {
 public:
  explicit ProxyFactory(ProxyHost& host) : link_(std::make_shared<ProxyLink>(ProxyLink{&host})) {}

  void Unlink() { link_->host = nullptr; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return tovek::ExceptionBarrier([&] {
      auto* proxy = new COstrelDlgAutoProxy(link_);
      const HRESULT hr = proxy->QueryInterface(riid, object);
      proxy->Release();
      return hr;
    });
  }
  // A lock keeps the program alive as a proxy does.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (link_->host == nullptr) return S_OK;
    if (lock) link_->host->ProxyAttached();
    else link_->host->ProxyDetached();
    return S_OK;
  }

 private:
  ~ProxyFactory() override = default;

  std::shared_ptr<ProxyLink> link_;
};

std::vector<tovek::ClassesRootValue> OstrelApplicationEntries(const std::string& programPath) {
  const std::string clsid = tovek::GuidToString(kOstrelApplicationClsid);
  const std::string progId = kOstrelApplicationProgId;
  return {
      {progId, "", progId},
      {progId + "\\CLSID", "", clsid},
      {"CLSID\\" + clsid, "", progId},
      {"CLSID\\" + clsid + "\\ProgID", "", progId},
      {"CLSID\\" + clsid + "\\LocalServer32", "", programPath},
  };
}

tovek::Status RegisterOstrelApplication(const std::string& programPath) {
  const std::vector<tovek::ClassesRootValue> entries = OstrelApplicationEntries(programPath);
  const std::optional<tovek::UnwrittenValue> failed = tovek::WriteClassesRootValues(entries);
  if (!failed) return {};
  return tovek::Error{{}, "cannot write HKEY_CLASSES_ROOT\\" + failed->value->key, failed->error.Text()};
}

bool ProgramLock::RequestClose() {
  closeRequested_ = true;
  return proxies_ == 0;
}

void ProgramLock::ProxyDetached() {
  if (proxies_ > 0) --proxies_;
  if (proxies_ == 0 && (closeRequested_ || !startedByUser_) && onEnd_) onEnd_();
}

AutomationServer::AutomationServer(ProxyHost& host) : factory_(new ProxyFactory(host)) {}

AutomationServer::~AutomationServer() {
  Revoke();
  factory_->Unlink();
  factory_->Release();
}

HRESULT AutomationServer::Register() {
  if (cookie_ != 0) return S_OK;
  return CoRegisterClassObject(kOstrelApplicationClsid, factory_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

void AutomationServer::Revoke() {
  if (cookie_ == 0) return;
  CoRevokeClassObject(cookie_);
  cookie_ = 0;
}

}  // namespace ostrel
