// IDispatch of POSPrinterSO: the 29 methods by dispatch id and by name.
#include <array>
#include <string>
#include <string_view>

#include "platform/com/dispatch_helpers.h"
#include "service_object/core/pos_printer_so.h"

namespace tovek::so {

namespace {

// Parameter kinds, in call order: L number in, B boolean in, S text in,
// D dispatch interface in, l number result (by reference), s text result
// (by reference).
struct MethodInfo {
  std::string_view name;
  const char* params;
};

constexpr std::array<MethodInfo, 29> kMethods = {{
    {"OpenService", "SSDl"},
    {"CloseService", "l"},
    {"ClaimDevice", "Ll"},
    {"ReleaseDevice", "l"},
    {"CheckHealth", "Ll"},
    {"ClearOutput", "l"},
    {"DirectIO", "Llsl"},
    {"BeginInsertion", "Ll"},
    {"BeginRemoval", "Ll"},
    {"ChangePrintSide", "Ll"},
    {"CutPaper", "Ll"},
    {"EndInsertion", "l"},
    {"EndRemoval", "l"},
    {"MarkFeed", "Ll"},
    {"PrintBarCode", "LSLLLLLl"},
    {"PrintBitmap", "LSLLl"},
    {"PrintImmediate", "LSl"},
    {"PrintNormal", "LSl"},
    {"PrintTwoNormal", "LSSl"},
    {"RotatePrint", "LLl"},
    {"SetBitmap", "LLSLLl"},
    {"SetLogo", "LSl"},
    {"TransactionPrint", "LLl"},
    {"ValidateData", "LS"},
    {"GetPropertyNumber", "Ll"},
    {"SetPropertyNumber", "LL"},
    {"GetPropertyString", "Ls"},
    {"SetPropertyString", "LS"},
    {"COFreezeEvents", "Bl"},
}};

// The names with their dispatch ids 1 to 29, for the shared lookup.
const std::array<DispName, 29>& MethodNames() {
  static const std::array<DispName, 29> names = [] {
    std::array<DispName, 29> out{};
    for (size_t i = 0; i < kMethods.size(); ++i) out[i] = {kMethods[i].name, static_cast<DISPID>(i + 1)};
    return out;
  }();
  return names;
}

// The arguments of one call, converted from the variants.
struct Arguments {
  LONG numbers[8] = {};
  BSTR texts[3] = {};
  IDispatch* dispatch = nullptr;
  VARIANT_BOOL boolean = VARIANT_FALSE;
  LONG* numberOut[2] = {};
  BSTR* textOut = nullptr;
  // Stand-ins for result parameters the caller left out.
  LONG localNumbers[2] = {};
  BSTR localText = nullptr;
};

HRESULT ToNumber(const VARIANT& v, LONG* out) {
  switch (v.vt) {
    case VT_I4: *out = v.lVal; return S_OK;
    case VT_I4 | VT_BYREF: if (!v.plVal) return DISP_E_TYPEMISMATCH; *out = *v.plVal; return S_OK;
    case VT_BOOL: *out = v.boolVal; return S_OK;
    case VT_BOOL | VT_BYREF: if (!v.pboolVal) return DISP_E_TYPEMISMATCH; *out = *v.pboolVal; return S_OK;
    case VT_EMPTY: *out = 0; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToText(const VARIANT& v, BSTR* out) {
  switch (v.vt) {
    case VT_BSTR: *out = v.bstrVal; return S_OK;
    case VT_BSTR | VT_BYREF: if (!v.pbstrVal) return DISP_E_TYPEMISMATCH; *out = *v.pbstrVal; return S_OK;
    case VT_EMPTY: *out = nullptr; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToDispatch(const VARIANT& v, IDispatch** out) {
  switch (v.vt) {
    case VT_DISPATCH: *out = v.pdispVal; return S_OK;
    case VT_UNKNOWN: {
      *out = nullptr;
      if (v.punkVal == nullptr) return S_OK;
      void* dispatch = nullptr;
      if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, &dispatch))) return DISP_E_TYPEMISMATCH;
      // Kept without a reference, like a VT_DISPATCH argument: the caller holds it.
      *out = static_cast<IDispatch*>(dispatch);
      (*out)->Release();
      return S_OK;
    }
    case VT_EMPTY: *out = nullptr; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

HRESULT POSPrinterSO::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT POSPrinterSO::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT POSPrinterSO::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // ASCII case-insensitive; parameter names are not known.
  return DispIdsOfNames(MethodNames(), riid, names, count, ids);
}

HRESULT POSPrinterSO::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO*, UINT* argumentError) {
  if (id < 1 || id > static_cast<DISPID>(kMethods.size())) return DISP_E_MEMBERNOTFOUND;
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  if (params->cNamedArgs != 0) return DISP_E_PARAMNOTFOUND;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;

  const std::string_view kinds = kMethods[id - 1].params;
  // Result parameters at the end may be left out; every other one is required.
  size_t required = kinds.size();
  while (required > 0 && (kinds[required - 1] == 'l' || kinds[required - 1] == 's')) --required;
  if (params->cArgs < required || params->cArgs > kinds.size()) return DISP_E_BADPARAMCOUNT;

  Arguments a;
  a.numberOut[0] = &a.localNumbers[0];
  a.numberOut[1] = &a.localNumbers[1];
  a.textOut = &a.localText;
  int numbers = 0, texts = 0, numberOuts = 0;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const bool given = i < params->cArgs;
    const VARIANT* v = given ? &params->rgvarg[params->cArgs - 1 - i] : nullptr;
    HRESULT hr = S_OK;
    switch (kinds[i]) {
      case 'L': hr = ToNumber(*v, &a.numbers[numbers++]); break;
      case 'B': {
        LONG n = 0;
        hr = ToNumber(*v, &n);
        a.boolean = n ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      }
      case 'S': hr = ToText(*v, &a.texts[texts++]); break;
      case 'D': hr = ToDispatch(*v, &a.dispatch); break;
      case 'l':
        if (given) {
          if (v->vt != (VT_I4 | VT_BYREF) || v->plVal == nullptr) hr = DISP_E_TYPEMISMATCH;
          else a.numberOut[numberOuts] = v->plVal;
        }
        ++numberOuts;
        break;
      case 's':
        if (given) {
          if (v->vt != (VT_BSTR | VT_BYREF) || v->pbstrVal == nullptr) hr = DISP_E_TYPEMISMATCH;
          else a.textOut = v->pbstrVal;
        }
        break;
    }
    if (FAILED(hr)) {
      if (argumentError) *argumentError = static_cast<UINT>(params->cArgs - 1 - i);
      return hr;
    }
  }

  LONG* const* n = a.numberOut;
  const LONG* x = a.numbers;
  BSTR* t = a.texts;
  switch (id) {
    case DISPID_OpenService: OpenService(t[0], t[1], a.dispatch, n[0]); break;
    case DISPID_CloseService: CloseService(n[0]); break;
    case DISPID_ClaimDevice: ClaimDevice(x[0], n[0]); break;
    case DISPID_ReleaseDevice: ReleaseDevice(n[0]); break;
    case DISPID_CheckHealth: CheckHealth(x[0], n[0]); break;
    case DISPID_ClearOutput: ClearOutput(n[0]); break;
    case DISPID_DirectIO: DirectIO(x[0], n[0], a.textOut, n[1]); break;
    case DISPID_BeginInsertion: BeginInsertion(x[0], n[0]); break;
    case DISPID_BeginRemoval: BeginRemoval(x[0], n[0]); break;
    case DISPID_ChangePrintSide: ChangePrintSide(x[0], n[0]); break;
    case DISPID_CutPaper: CutPaper(x[0], n[0]); break;
    case DISPID_EndInsertion: EndInsertion(n[0]); break;
    case DISPID_EndRemoval: EndRemoval(n[0]); break;
    case DISPID_MarkFeed: MarkFeed(x[0], n[0]); break;
    case DISPID_PrintBarCode: PrintBarCode(x[0], t[0], x[1], x[2], x[3], x[4], x[5], n[0]); break;
    case DISPID_PrintBitmap: PrintBitmap(x[0], t[0], x[1], x[2], n[0]); break;
    case DISPID_PrintImmediate: PrintImmediate(x[0], t[0], n[0]); break;
    case DISPID_PrintNormal: PrintNormal(x[0], t[0], n[0]); break;
    case DISPID_PrintTwoNormal: PrintTwoNormal(x[0], t[0], t[1], n[0]); break;
    case DISPID_RotatePrint: RotatePrint(x[0], x[1], n[0]); break;
    case DISPID_SetBitmap: SetBitmap(x[0], x[1], t[0], x[2], x[3], n[0]); break;
    case DISPID_SetLogo: SetLogo(x[0], t[0], n[0]); break;
    case DISPID_TransactionPrint: TransactionPrint(x[0], x[1], n[0]); break;
    case DISPID_ValidateData: ValidateData(x[0], t[0]); break;
    case DISPID_GetPropertyNumber: GetPropertyNumber(x[0], n[0]); break;
    case DISPID_SetPropertyNumber: SetPropertyNumber(x[0], x[1]); break;
    case DISPID_GetPropertyString: {
      // The by-reference text is replaced; the text it held is freed.
      BSTR fresh = nullptr;
      GetPropertyString(x[0], &fresh);
      SysFreeString(*a.textOut);
      *a.textOut = fresh;
      break;
    }
    case DISPID_SetPropertyString: SetPropertyString(x[0], t[0]); break;
    case DISPID_COFreezeEvents: COFreezeEvents(a.boolean, n[0]); break;
  }

  // The result variant mirrors the first result parameter (pRC, pNumber or pString).
  if (result) {
    VariantInit(result);
    if (id == DISPID_GetPropertyString) {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocStringLen(*a.textOut, SysStringLen(*a.textOut));
    } else if (id == DISPID_DirectIO) {
      result->vt = VT_I4;
      result->lVal = *n[1];
    } else if (kinds.find('l') != std::string_view::npos) {
      result->vt = VT_I4;
      result->lVal = *n[0];
    }
  }
  SysFreeString(a.localText);
  return S_OK;
}

}  // namespace tovek::so
