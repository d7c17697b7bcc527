// Calling and answering IDispatch.
#include "platform/com/dispatch_helpers.h"

#include <algorithm>

namespace tovek {

// ---- Calling ----------------------------------------------------------------------

HRESULT InvokeById(IDispatch* target, DISPID id, WORD flags, std::span<const VARIANT> args, VARIANT* result,
                   UINT* argError) {
  if (target == nullptr) return E_POINTER;
  // DISPPARAMS holds the arguments last first.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  if ((flags & DISPATCH_PROPERTYPUT) != 0 && !reversed.empty()) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  UINT ignored = 0;
  return target->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, argError != nullptr ? argError : &ignored);
}

HRESULT GetDispId(IDispatch* target, std::string_view name, DISPID* id) {
  if (target == nullptr || id == nullptr) return E_POINTER;
  std::u16string wide = U16FromUtf8(name);
  LPOLESTR names[] = {OleText(wide.data())};
  *id = DISPID_UNKNOWN;
  return target->GetIDsOfNames(IID_NULL, names, 1, 0, id);
}

HRESULT InvokeByName(IDispatch* target, std::string_view name, std::span<const VARIANT> args, VARIANT* result,
                     WORD flags) {
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = GetDispId(target, name, &id);
  if (FAILED(hr)) return hr;
  return InvokeById(target, id, flags, args, result);
}

// ---- Answering --------------------------------------------------------------------

bool ArgMatches(const VARIANT& v, Arg kind) {
  switch (kind) {
    case Arg::I4:
      return v.vt == VT_I4 || v.vt == VT_BOOL || (v.vt == (VT_BYREF | VT_I4) && v.plVal != nullptr);
    case Arg::Bool:
      return v.vt == VT_BOOL || v.vt == VT_I4 || (v.vt == (VT_BYREF | VT_BOOL) && v.pboolVal != nullptr);
    case Arg::Bstr:
      return v.vt == VT_BSTR || v.vt == VT_EMPTY || (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal != nullptr);
    case Arg::Dispatch:
      return v.vt == VT_DISPATCH || v.vt == VT_EMPTY;
    case Arg::I4Ref:
      return v.vt == (VT_BYREF | VT_I4) && v.plVal != nullptr;
    case Arg::BstrRef:
      return v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal != nullptr;
    case Arg::BoolRef:
      return v.vt == (VT_BYREF | VT_BOOL) && v.pboolVal != nullptr;
    case Arg::Any:
      return true;
  }
  return false;
}

LONG DispArgs::I4(UINT position) const {
  const VARIANT& v = At(position);
  if (v.vt == VT_BOOL) return v.boolVal;
  if (v.vt == (VT_BYREF | VT_I4)) return *v.plVal;
  return v.lVal;
}

bool DispArgs::Bool(UINT position) const {
  const VARIANT& v = At(position);
  if (v.vt == VT_I4) return v.lVal != 0;
  if (v.vt == (VT_BYREF | VT_BOOL)) return *v.pboolVal != VARIANT_FALSE;
  return v.boolVal != VARIANT_FALSE;
}

BSTR DispArgs::Bstr(UINT position) const {
  const VARIANT& v = At(position);
  if (v.vt == VT_EMPTY) return nullptr;
  return v.vt == (VT_BYREF | VT_BSTR) ? *v.pbstrVal : v.bstrVal;
}

IDispatch* DispArgs::Dispatch(UINT position) const {
  const VARIANT& v = At(position);
  return v.vt == VT_DISPATCH ? v.pdispVal : nullptr;
}

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(std::string_view ascii, LPCOLESTR name) {
  size_t i = 0;
  for (; i < ascii.size(); ++i) {
    if (name[i] == 0 || Lower(name[i]) != Lower(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return name[i] == 0;
}

}  // namespace

HRESULT DispIdsOfNames(std::span<const DispName> members, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (names[0] != nullptr) {
    auto it = std::find_if(members.begin(), members.end(), [&](const DispName& m) { return SameName(m.name, names[0]); });
    if (it != members.end()) ids[0] = it->id;
  }
  if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  if (count > 1) hr = DISP_E_UNKNOWNNAME;  // parameter names are not known
  return hr;
}

HRESULT CheckDispArgs(WORD flags, const DISPPARAMS* params, std::span<const Arg> kinds, UINT* argError,
                      size_t optional) {
  static const DISPPARAMS kNone{};
  if (params == nullptr) params = &kNone;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (params->cNamedArgs > 0) {
    if (params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;
    bool put = (flags & DISPATCH_PROPERTYPUT) != 0 && params->cNamedArgs == 1 &&
               params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    if (!put) return DISP_E_NONAMEDARGS;
  }
  if (params->cArgs > kinds.size() || params->cArgs + std::min(optional, kinds.size()) < kinds.size()) {
    return DISP_E_BADPARAMCOUNT;
  }
  DispArgs args(params);
  for (UINT position = 0; position < params->cArgs; ++position) {
    if (!ArgMatches(args.At(position), kinds[position])) {
      if (argError != nullptr) *argError = params->cArgs - 1 - position;
      return DISP_E_TYPEMISMATCH;
    }
  }
  return S_OK;
}

namespace dispatch_detail {

void FillExceptionInfo(EXCEPINFO* exception, HRESULT code) noexcept {
  if (exception == nullptr) return;
  *exception = EXCEPINFO{};
  exception->scode = code;
  exception->bstrDescription = SysAllocString(OleText(u"the member failed with an unexpected exception"));
}

}  // namespace dispatch_detail

}  // namespace tovek
