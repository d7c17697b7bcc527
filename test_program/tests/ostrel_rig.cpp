#include "test_program/tests/ostrel_rig.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/com/connection_point.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/registry/registry.h"
#include "test_program/opos_pos_printer.h"

namespace fs = std::filesystem;

namespace ostrel_test {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

HRESULT RegisterModule(const std::string& name) {
  const std::string path = EnvOr("TOVEK_LIB", ".") + "/lib" + name + ".so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return E_FAIL;
  }
  auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer"));
  const HRESULT hr = registerServer != nullptr ? registerServer() : E_NOTIMPL;
  dlclose(handle);
  return hr;
}

std::string ArgText(const VARIANT& v) {
  switch (v.vt) {
    case VT_I4: return std::to_string(v.lVal);
    case VT_BOOL: return v.boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_DISPATCH: return "dispatch";
    case VT_BSTR: {
      std::string bytes;
      for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i) bytes.push_back(static_cast<char>(v.bstrVal[i] & 0xFF));
      return bytes;
    }
    case VT_BYREF | VT_I4: return "&" + std::to_string(*v.plVal);
    default: return "vt" + std::to_string(v.vt);
  }
}

bool IsBooleanProperty(DISPID id) {
  switch (id) {
    case ostrel::kDispCapCoverSensor:
    case ostrel::kDispCapRecBarCode:
    case ostrel::kDispCapRecBitmap:
    case ostrel::kDispCapRecPapercut:
    case ostrel::kDispCapRecPresent:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- RecordingControl -------------------------------------------------------------

std::string RecordingControl::Call::Text() const {
  std::string text = std::to_string(id);
  text += flags == DISPATCH_METHOD ? " method" : flags == DISPATCH_PROPERTYGET ? " get" : flags == DISPATCH_PROPERTYPUT ? " put" : " flags" + std::to_string(flags);
  for (size_t i = 0; i < args.size(); ++i) text += (i == 0 ? " " : ",") + args[i];
  return text;
}

HRESULT RecordingControl::QueryInterface(REFIID riid, void** object) {
  if (object != nullptr && riid == IID_IConnectionPointContainer) {
    ++connections;
    return real_->QueryInterface(riid, object);
  }
  return RefCountedObject::QueryInterface(riid, object);
}

HRESULT RecordingControl::GetTypeInfoCount(UINT* count) { return real_->GetTypeInfoCount(count); }
HRESULT RecordingControl::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
  return real_->GetTypeInfo(index, lcid, info);
}

HRESULT RecordingControl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  ++nameLookups;
  return real_->GetIDsOfNames(riid, names, count, lcid, ids);
}

HRESULT RecordingControl::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
  Call call{id, flags, {}};
  if (params != nullptr) {
    for (UINT i = params->cArgs; i > 0; --i) call.args.push_back(ArgText(params->rgvarg[i - 1]));
  }
  calls.push_back(call);
  if (flags == DISPATCH_PROPERTYGET) {
    if (auto answer = answers.find(id); answer != answers.end()) {
      if (result != nullptr) {
        VariantInit(result);
        if (IsBooleanProperty(id)) {
          result->vt = VT_BOOL;
          result->boolVal = answer->second != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        } else {
          result->vt = VT_I4;
          result->lVal = answer->second;
        }
      }
      return S_OK;
    }
  }
  if (before) before(call);
  const HRESULT hr = real_->Invoke(id, riid, lcid, flags, params, result, exception, argumentError);
  if (after) after(call);
  return hr;
}

// ---- InterposedControl ------------------------------------------------------------

class InterposedControl::Factory final : public tovek::RefCountedObject<IClassFactory, IID_IClassFactory> {
 public:
  explicit Factory(RecordingControl* recorder) : recorder_(recorder) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** object) override {
    return recorder_->QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ~Factory() override = default;
  RecordingControl* recorder_;
};

InterposedControl::InterposedControl() {
  tovek::ComPtr<IDispatch> real;
  HRESULT hr = CoCreateInstance(ostrel::kPOSPrinterControlClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                real.PutVoid());
  if (FAILED(hr)) {
    ADD_FAILURE() << "the real control object: " << tovek::ComError(hr).Text();
    return;
  }
  recorder_ = new RecordingControl(real.get());
  factory_ = new Factory(recorder_);
  hr = CoRegisterClassObject(ostrel::kPOSPrinterControlClsid, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                             &cookie_);
  if (FAILED(hr)) ADD_FAILURE() << "cannot interpose on the control object: " << tovek::ComError(hr).Text();
}

InterposedControl::~InterposedControl() {
  if (cookie_ != 0) CoRevokeClassObject(cookie_);
  if (factory_ != nullptr) factory_->Release();
  if (recorder_ != nullptr) recorder_->Release();
}

// ---- OstrelWorld ------------------------------------------------------------------

OstrelWorld::OstrelWorld() {
  setenv("TZ", "UTC", 1);
  tzset();
  setenv("TOVEK_REGISTRY", RegistryPath().c_str(), 1);
  setenv("TOVEK_PORTS", folder_.File("ports").c_str(), 1);
  CoInitialize(nullptr);
  if (RegisterModule("TOVEKPTR") != S_OK || RegisterModule("OPOSPOSPrinter") != S_OK) return;
  const std::string kx510 = EnvOr("TOVEK_SOURCE", ".") + "/service_object/KX510.reg";
  if (const tovek::Status imported = tovek::RegistryImport(kx510); !imported) {
    ADD_FAILURE() << "import " << kx510 << ": " << imported.error().Text();
    return;
  }
  ConfigureDevice("KX510", "LPT1");

  // The program reads its bitmaps from the current folder.
  const fs::path bitmaps = fs::path(EnvOr("TOVEK_BIN", ".")) / ".." / "share" / "ostrel";
  for (const char* name : {"123.bmp", "opos.bmp"}) {
    std::error_code ec;
    fs::copy_file(bitmaps / name, folder_.Path() / name, ec);
    if (ec) {
      ADD_FAILURE() << "cannot copy " << (bitmaps / name) << ": " << ec.message();
      return;
    }
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) previousDir_ = cwd;
  if (chdir(folder_.Path().c_str()) != 0) {
    ADD_FAILURE() << "cannot change to " << folder_.Path();
    return;
  }
  ok_ = true;
}

OstrelWorld::~OstrelWorld() {
  CoFreeUnusedLibraries();
  CoUninitialize();
  if (!previousDir_.empty() && chdir(previousDir_.c_str()) != 0) std::perror("chdir");
}

void OstrelWorld::ConfigureDevice(const std::string& device, const std::string& port) {
  const std::string key = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + device;
  HKEY handle = nullptr;
  const LONG created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                       nullptr, &handle, nullptr);
  ASSERT_EQ(created, ERROR_SUCCESS) << tovek::RegistryError(created).Text();
  auto set = [&](const char* name, const std::string& text) {
    EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  };
  set(nullptr, "TOVEKPTR.POSPrinterSO");
  set("Port", port);
  RegCloseKey(handle);
}

std::vector<uint8_t> OstrelWorld::TakeBytes() {
  std::vector<uint8_t> all = printer_.Captured();
  std::vector<uint8_t> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, all.size())), all.end());
  taken_ = all.size();
  return fresh;
}

// ---- RecordingUi, BoxRecorder --------------------------------------------------------

namespace {
tovek::MessageResult Answer(std::deque<tovek::MessageResult>& answers, const tovek::MessageBoxRequest& request) {
  if (answers.empty()) return tovek::DefaultAnswer(request);
  const tovek::MessageResult answer = answers.front();
  answers.pop_front();
  return answer;
}

std::vector<std::string> TextsOf(const std::vector<tovek::MessageBoxRequest>& boxes) {
  std::vector<std::string> texts;
  for (const auto& box : boxes) texts.push_back(box.text);
  return texts;
}
}  // namespace

tovek::MessageResult RecordingUi::ShowMessage(const tovek::MessageBoxRequest& request) {
  boxes.push_back(request);
  if (onBox) onBox(request);
  return Answer(answers, request);
}

void RecordingUi::SetWaitCursor(bool wait) {
  cursorChanges.push_back(wait);
  waitCursor = wait;
}

std::vector<std::string> RecordingUi::BoxTexts() const { return TextsOf(boxes); }

BoxRecorder::BoxRecorder() {
  previous_ = tovek::SetMessagePresenter([this](const tovek::MessageBoxRequest& request) {
    boxes.push_back(request);
    return Answer(answers, request);
  });
}

BoxRecorder::~BoxRecorder() { tovek::SetMessagePresenter(std::move(previous_)); }

std::vector<std::string> BoxRecorder::Texts() const { return TextsOf(boxes); }

std::time_t FixedNow() {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 14;
  when.tm_min = 7;
  return timegm(&when);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char cell[4];
  for (uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X", b);
    if (!text.empty()) text += ' ';
    text += cell;
  }
  return text;
}

}  // namespace ostrel_test
