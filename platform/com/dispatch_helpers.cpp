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
  // Lives in this frame because params points to it during Invoke.
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  // The copies are shallow and are not cleared here; texts, objects and slots still belong to the
  // caller.
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  // Named arguments come first in rgvarg, and the reversal puts the last argument there. For a put
  // with {5, 9}, rgvarg is {9, 5} and the name marks 9 as the new value.
  if ((flags & DISPATCH_PROPERTYPUT) != 0 && !reversed.empty()) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  // Gives the callee a valid place to write the index even when the caller does not want it.
  UINT ignored = 0;
  return target->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, argError != nullptr ? argError : &ignored);
}

HRESULT GetDispId(IDispatch* target, std::string_view name, DISPID* id) {
  if (target == nullptr || id == nullptr) return E_POINTER;
  // GetIDsOfNames takes non-const text, so the name is converted into a local buffer that lasts
  // through the call.
  std::u16string wide = U16FromUtf8(name);
  LPOLESTR names[] = {OleText(wide.data())};
  *id = DISPID_UNKNOWN;
  return target->GetIDsOfNames(IID_NULL, names, 1, 0, id);
}

HRESULT InvokeByName(IDispatch* target, std::string_view name, std::span<const VARIANT> args, VARIANT* result,
                     WORD flags) {
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = GetDispId(target, name, &id);
  // An unknown name ends here with the target's own code, and Invoke is not called.
  if (FAILED(hr)) return hr;
  return InvokeById(target, id, flags, args, result);
}

// ---- Answering --------------------------------------------------------------------

bool DispArgs::Given(UINT position) const {
  if (position >= Count()) return false;
  const VARIANT& v = At(position);
  return !(v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

namespace {

// Folds A to Z only; other characters must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(std::string_view ascii, LPCOLESTR name) {
  size_t i = 0;
  for (; i < ascii.size(); ++i) {
    // The test for the terminator comes first, so a shorter name is not read past its end. The
    // unsigned char cast keeps bytes above 127 from becoming negative before they widen.
    if (name[i] == 0 || Lower(name[i]) != Lower(static_cast<unsigned char>(ascii[i]))) return false;
  }
  // Refuses a longer name: "Values" agrees with "Value" for five characters but has not ended
  // here.
  return name[i] == 0;
}

}  // namespace

HRESULT DispIdsOfNames(std::span<const DispName> members, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  // Every id gets a defined value before the lookup, including those of parameter names.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (names[0] != nullptr) {
    // The first row with the name gives the id, so a get and a put row of one name need the same
    // id.
    auto it = std::find_if(members.begin(), members.end(), [&](const DispName& m) { return SameName(m.name, names[0]); });
    if (it != members.end()) ids[0] = it->id;
  }
  if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  // ids[0] keeps what was found: for {"Add", "a"} the caller gets Add's id, DISPID_UNKNOWN for
  // "a", and the error.
  if (count > 1) hr = DISP_E_UNKNOWNNAME;  // parameter names are not known
  return hr;
}

namespace {

// The type a by-reference kind's slot has; 0 for the kinds taken by value.
VARTYPE SlotType(Arg kind) {
  switch (kind) {
    case Arg::I4Ref: return VT_I4;
    case Arg::BstrRef: return VT_BSTR;
    case Arg::BoolRef: return VT_BOOL;
    default: return 0;
  }
}

// Converts one given argument to its kind into *out.
HRESULT ConvertArg(const VARIANT& v, Arg kind, VARIANT* out) {
  VARIANT& source = const_cast<VARIANT&>(v);  // the system's VariantChangeType takes it non-const
  switch (kind) {
    case Arg::I4: return VariantChangeType(out, &source, 0, VT_I4);
    case Arg::Bool: return VariantChangeType(out, &source, 0, VT_BOOL);
    case Arg::Bstr: return VariantChangeType(out, &source, 0, VT_BSTR);
    case Arg::Dispatch: {
      // VT_EMPTY, also behind a variant reference, is no object.
      const VARIANT* value = v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal != nullptr ? v.pvarVal : &v;
      if (value->vt == VT_EMPTY) {
        out->vt = VT_DISPATCH;
        out->pdispVal = nullptr;
        return S_OK;
      }
      return VariantChangeType(out, &source, 0, VT_DISPATCH);
    }
    case Arg::I4Ref:
    case Arg::BstrRef:
    case Arg::BoolRef: {
      const VARTYPE slot = SlotType(kind);
      // A direct reference is only checked for null. *out stays empty, since the parameter holders
      // read and write through the caller's slot.
      if (v.vt == (VT_BYREF | slot)) return v.byref != nullptr ? S_OK : DISP_E_TYPEMISMATCH;
      if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal != nullptr) {
        // The variable's current value is converted into *out, where the holders pick up their
        // starting value. An empty variable becomes 0, false or an empty text; a text that is no
        // number fails for an I4Ref.
        return VariantChangeType(out, v.pvarVal, 0, slot);
      }
      return DISP_E_TYPEMISMATCH;
    }
    case Arg::Any: return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

HRESULT ConvertDispArgs(WORD flags, const DISPPARAMS* params, std::span<const Arg> kinds, size_t optional,
                        UINT* argError, std::span<Variant> converted) {
  static const DISPPARAMS kNone{};
  // A null params counts as a call without arguments, so the count check below still applies.
  if (params == nullptr) params = &kNone;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (params->cNamedArgs > 0) {
    if (params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;
    // The one named argument let through is the new value of a property put.
    bool put = (flags & DISPATCH_PROPERTYPUT) != 0 && params->cNamedArgs == 1 &&
               params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    if (!put) return DISP_E_NONAMEDARGS;
  }
  // The clamp keeps kinds.size() - optional from wrapping below zero in the loop.
  optional = std::min(optional, kinds.size());
  // Adding on the left avoids an unsigned subtraction that could wrap. With three kinds and one
  // optional, two or three arguments pass, while one (1 + 1 < 3) or four are refused.
  if (params->cArgs > kinds.size() || params->cArgs + optional < kinds.size()) return DISP_E_BADPARAMCOUNT;
  if (converted.size() < kinds.size()) return E_INVALIDARG;
  DispArgs args(params, converted);
  for (UINT position = 0; position < params->cArgs; ++position) {
    // Positions count from the first argument and rgvarg from the last: with three arguments,
    // position 0 is index 2.
    const UINT index = params->cArgs - 1 - position;
    HRESULT hr = S_OK;
    if (!args.Given(position)) {
      // A left-out result is the call's own; anything else must be given.
      if (position < kinds.size() - optional) hr = DISP_E_PARAMNOTOPTIONAL;
    } else {
      hr = ConvertArg(args.At(position), kinds[position], &converted[position]);
      // What VariantChangeType refuses for any other reason (a type it does not
      // know, a null reference) is a mismatch too.
      if (FAILED(hr) && hr != DISP_E_OVERFLOW && hr != E_OUTOFMEMORY) hr = DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) {
      // Running out of memory is no fault of an argument, so *argError is left alone then.
      if (argError != nullptr && hr != E_OUTOFMEMORY) *argError = index;
      return hr;
    }
  }
  return S_OK;
}

namespace dispatch_detail {

void FillExceptionInfo(EXCEPINFO* exception, HRESULT code) noexcept {
  if (exception == nullptr) return;
  *exception = EXCEPINFO{};
  exception->scode = code;
  // The description passes to the caller, who frees it; if the allocation fails it stays null and
  // scode still tells the code.
  exception->bstrDescription = SysAllocString(OleText(u"the member failed with an unexpected exception"));
}

}  // namespace dispatch_detail

}  // namespace tovek
