// Helpers for the two sides of IDispatch.
//
// Calling: InvokeByName / InvokeById build the DISPPARAMS (arguments given first
// first) and call GetIDsOfNames + Invoke, e.g.
//   tovek::InvokeByName(sink, "SOStatusUpdate", {tovek::ArgI4(12)});
//
// Implementing: a DispatchTable<T> lists the members of a class (name, dispatch
// id, accepted DISPATCH_ kinds, argument kinds, handler). Its GetIDsOfNames and
// Invoke answer for the class: Invoke finds the member, checks the argument count
// and types (DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH with
// the failing rgvarg index in *argError) and then calls the handler with the
// arguments by position.
//
//   static const tovek::DispatchTable<Calc> kTable = {
//       {"Add", 1, DISPATCH_METHOD, {tovek::Arg::I4, tovek::Arg::I4, tovek::Arg::I4Ref},
//        [](Calc& c, const tovek::DispArgs& a, VARIANT*) { *a.I4Ref(2) = a.I4(0) + a.I4(1); return S_OK; }},
//   };
#pragma once

#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com.h"

namespace tovek {

// ---- Owning wrappers -----------------------------------------------------------

// Owns one BSTR (null = empty text).
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : text_(BstrFromUtf8(utf8)) {}
  explicit Bstr(std::u16string_view text)
      : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.text_, nullptr));
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  // Takes ownership of text.
  static Bstr Attach(BSTR text) {
    Bstr b;
    b.text_ = text;
    return b;
  }
  BSTR get() const { return text_; }
  // Frees the held text and gives its slot, for an [out] BSTR* argument.
  BSTR* Out() {
    Reset(nullptr);
    return &text_;
  }
  BSTR Detach() { return std::exchange(text_, nullptr); }
  void Reset(BSTR text) {
    if (text != text_) SysFreeString(text_);
    text_ = text;
  }
  UINT Length() const { return SysStringLen(text_); }
  std::string Utf8() const { return Utf8FromBstr(text_); }

 private:
  BSTR text_ = nullptr;
};

// A VARIANT that owns its content and clears it when it goes.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  ~Variant() { VariantClear(this); }
  Variant(const Variant& other) : Variant() { VariantCopy(this, &other); }
  Variant& operator=(const Variant& other) {
    VariantCopy(this, &other);
    return *this;
  }
  Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = other;
      VariantInit(&other);
    }
    return *this;
  }
  explicit Variant(const VARIANT& other) : Variant() { VariantCopy(this, &other); }

  static Variant I4(LONG value) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
  }
  static Variant Bool(bool value) {
    Variant v;
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }
  static Variant String(std::string_view utf8) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8(utf8);
    return v;
  }
  // Takes a reference of its own.
  static Variant Dispatch(IDispatch* object) {
    Variant v;
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    if (object != nullptr) object->AddRef();
    return v;
  }
  void Clear() { VariantClear(this); }
};

// ---- Borrowed arguments for a call ------------------------------------------------
// These variants own nothing and must not be cleared: the caller keeps the texts,
// objects and out slots alive for the call.

inline VARIANT ArgI4(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
inline VARIANT ArgBool(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
inline VARIANT ArgBstr(BSTR text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}
inline VARIANT ArgDispatch(IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  return v;
}
inline VARIANT ArgI4Ref(LONG* slot) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_I4;
  v.plVal = slot;
  return v;
}
inline VARIANT ArgBstrRef(BSTR* slot) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = slot;
  return v;
}
inline VARIANT ArgBoolRef(VARIANT_BOOL* slot) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BOOL;
  v.pboolVal = slot;
  return v;
}

// ---- Calling a dispatch interface ----------------------------------------------------

// Calls member `id` with `args` (first argument first). DISPATCH_PROPERTYPUT passes
// its value as the named argument DISPID_PROPERTYPUT. result may be nullptr; when
// given it should be empty (whatever it held is overwritten). Returns the callee's
// HRESULT (E_POINTER for a null target).
HRESULT InvokeById(IDispatch* target, DISPID id, WORD flags, std::span<const VARIANT> args = {},
                   VARIANT* result = nullptr, UINT* argError = nullptr);
inline HRESULT InvokeById(IDispatch* target, DISPID id, WORD flags, std::initializer_list<VARIANT> args,
                          VARIANT* result = nullptr, UINT* argError = nullptr) {
  return InvokeById(target, id, flags, std::span<const VARIANT>(args.begin(), args.size()), result, argError);
}
// The dispatch id of a member name (GetIDsOfNames).
HRESULT GetDispId(IDispatch* target, std::string_view name, DISPID* id);
// GetDispId + InvokeById.
HRESULT InvokeByName(IDispatch* target, std::string_view name, std::span<const VARIANT> args = {},
                     VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD);
inline HRESULT InvokeByName(IDispatch* target, std::string_view name, std::initializer_list<VARIANT> args,
                            VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD) {
  return InvokeByName(target, name, std::span<const VARIANT>(args.begin(), args.size()), result, flags);
}

// ---- Implementing a dispatch interface ------------------------------------------------

// What a member expects at one argument position.
enum class Arg : uint8_t {
  I4,        // VT_I4, VT_BOOL or VT_BYREF|VT_I4
  Bool,      // VT_BOOL, VT_I4 (non-zero is true) or VT_BYREF|VT_BOOL
  Bstr,      // VT_BSTR or VT_BYREF|VT_BSTR
  Dispatch,  // VT_DISPATCH (may be null) or VT_EMPTY (null)
  I4Ref,     // VT_BYREF|VT_I4 with a slot
  BstrRef,   // VT_BYREF|VT_BSTR with a slot
  BoolRef,   // VT_BYREF|VT_BOOL with a slot
  Any,       // any variant, read with At()
};

// Whether v can be read as kind.
bool ArgMatches(const VARIANT& v, Arg kind);

// The arguments of one call by position (0 = the first argument). The accessors
// read what ArgMatches accepted; call them only for checked positions.
class DispArgs {
 public:
  explicit DispArgs(const DISPPARAMS* params) : params_(params) {}
  UINT Count() const { return params_ == nullptr ? 0 : params_->cArgs; }
  VARIANT& At(UINT position) const { return params_->rgvarg[params_->cArgs - 1 - position]; }
  LONG I4(UINT position) const;
  bool Bool(UINT position) const;
  BSTR Bstr(UINT position) const;  // borrowed
  std::string Utf8(UINT position) const { return Utf8FromBstr(Bstr(position)); }
  IDispatch* Dispatch(UINT position) const;  // borrowed, may be null
  LONG* I4Ref(UINT position) const { return At(position).plVal; }
  BSTR* BstrRef(UINT position) const { return At(position).pbstrVal; }
  VARIANT_BOOL* BoolRef(UINT position) const { return At(position).pboolVal; }

 private:
  const DISPPARAMS* params_;
};

// Case-insensitive (ASCII) lookup of names[0] among `members`; names[1..] are
// parameter names, which are not known (DISP_E_UNKNOWNNAME, id DISPID_UNKNOWN).
struct DispName {
  std::string_view name;
  DISPID id;
};
HRESULT DispIdsOfNames(std::span<const DispName> members, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);

// Checks a call's parameters against the expected kinds: E_INVALIDARG for a
// malformed DISPPARAMS, DISP_E_NONAMEDARGS for named arguments (other than the one
// DISPID_PROPERTYPUT of a put), DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH with
// *argError = the rgvarg index of the first mismatching argument.
HRESULT CheckDispArgs(WORD flags, const DISPPARAMS* params, std::span<const Arg> kinds, UINT* argError);

template <class T>
class DispatchTable {
 public:
  using Handler = HRESULT (*)(T& self, const DispArgs& args, VARIANT* result);
  struct Member {
    std::string_view name;
    DISPID id;
    WORD flags;  // the DISPATCH_ kinds this entry answers; a get and a put of one id are two entries
    std::vector<Arg> args;
    Handler call;
  };

  DispatchTable(std::initializer_list<Member> members) : members_(members) {
    for (const Member& m : members_) names_.push_back({m.name, m.id});
  }

  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) const {
    return DispIdsOfNames(names_, riid, names, count, ids);
  }

  // The entry for id that answers one of flags (a put wins when flags ask for one).
  const Member* Find(DISPID id, WORD flags) const {
    const Member* found = nullptr;
    for (const Member& m : members_) {
      if (m.id != id) continue;
      if ((flags & DISPATCH_PROPERTYPUT) != 0 && (m.flags & DISPATCH_PROPERTYPUT) != 0) return &m;
      if (found == nullptr && (m.flags & flags & ~DISPATCH_PROPERTYPUT) != 0) found = &m;
    }
    return found;
  }

  HRESULT Invoke(T& self, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* /*exception*/, UINT* argError) const {
    if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const Member* m = Find(id, flags);
    if (m == nullptr || m->call == nullptr) return DISP_E_MEMBERNOTFOUND;
    HRESULT hr = CheckDispArgs(flags, params, m->args, argError);
    if (FAILED(hr)) return hr;
    if (result != nullptr) VariantInit(result);
    try {
      return m->call(self, DispArgs(params), result);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return DISP_E_EXCEPTION;
    }
  }

  std::span<const Member> Members() const { return members_; }

 private:
  std::vector<Member> members_;
  std::vector<DispName> names_;
};

// GetTypeInfoCount and GetTypeInfo for objects that carry no type information.
inline HRESULT NoTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}
inline HRESULT NoTypeInfo(ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

}  // namespace tovek
