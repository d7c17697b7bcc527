// Helpers for the two sides of IDispatch.
//
// Calling: InvokeByName / InvokeById build the DISPPARAMS (arguments given first
// first) and call GetIDsOfNames + Invoke, e.g.
//   tovek::InvokeByName(sink, "SOStatusUpdate", {tovek::ArgI4(12)});
//
// Implementing: a DispatchTable<T> lists the members of a class, one row per
// member built from a typed handler (see DispatchTable below); its
// GetIDsOfNames and Invoke answer for the class.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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
      : text_(BstrFromUtf16(text)) {}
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
  // The held text's slot, for an [in, out] BSTR* argument: a callee that
  // replaces the text frees the one it replaces.
  BSTR* Slot() { return &text_; }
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
  Variant(const Variant& other) : Variant() { VariantCopy(this, const_cast<Variant*>(&other)); }
  Variant& operator=(const Variant& other) {
    VariantCopy(this, const_cast<Variant*>(&other));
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
  explicit Variant(const VARIANT& other) : Variant() { VariantCopy(this, const_cast<VARIANT*>(&other)); }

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

// What a member expects at one argument position. Arguments are converted to
// the kind as OLE Automation converts them (VariantChangeType): a script's
// VT_I2, VT_R8 or numeric text becomes a number, a number a flag or a text,
// and a by-reference argument (VT_BYREF | any type, VT_BYREF | VT_VARIANT) is
// read through its reference. A result slot must be a reference: of its own
// type, or to a variant whose value converts to it and that receives the
// result as that type when the call is done.
enum class Arg : uint8_t {
  I4,        // converted to VT_I4
  Bool,      // converted to VT_BOOL
  Bstr,      // converted to VT_BSTR (VT_EMPTY is the empty text)
  Dispatch,  // VT_DISPATCH (may be null), VT_UNKNOWN that answers IDispatch, VT_EMPTY (none)
  I4Ref,     // VT_BYREF|VT_I4 with a slot, or VT_BYREF|VT_VARIANT
  BstrRef,   // VT_BYREF|VT_BSTR with a slot, or VT_BYREF|VT_VARIANT
  BoolRef,   // VT_BYREF|VT_BOOL with a slot, or VT_BYREF|VT_VARIANT
  Any,       // any variant, read with At()
};

// The arguments of one call by position (0 = the first argument): as the
// caller gave them (At) and converted to their kinds (the accessors). Call
// the accessors only for positions that ConvertDispArgs checked. Tag() is the
// number the member's table row carries (0 unless set).
class DispArgs {
 public:
  DispArgs(const DISPPARAMS* params, std::span<Variant> converted, intptr_t tag = 0)
      : params_(params), converted_(converted), tag_(tag) {}
  UINT Count() const { return params_ == nullptr ? 0 : params_->cArgs; }
  // Whether the caller gave the argument: it is there and is not the
  // placeholder of a left-out one (VT_ERROR with DISP_E_PARAMNOTFOUND).
  bool Given(UINT position) const;
  VARIANT& At(UINT position) const { return params_->rgvarg[params_->cArgs - 1 - position]; }
  // The argument converted to its kind; for a result slot that came as a
  // variant reference, the variant's value converted.
  VARIANT& Converted(UINT position) const { return converted_[position]; }
  LONG I4(UINT position) const { return converted_[position].lVal; }
  bool Bool(UINT position) const { return converted_[position].boolVal != VARIANT_FALSE; }
  BSTR Bstr(UINT position) const { return converted_[position].bstrVal; }  // borrowed
  std::string Utf8(UINT position) const { return Utf8FromBstr(Bstr(position)); }
  IDispatch* Dispatch(UINT position) const { return converted_[position].pdispVal; }  // borrowed, may be null
  intptr_t Tag() const { return tag_; }

 private:
  const DISPPARAMS* params_;
  std::span<Variant> converted_;
  intptr_t tag_;
};

// Case-insensitive (ASCII) lookup of names[0] among `members`; names[1..] are
// parameter names, which are not known (DISP_E_UNKNOWNNAME, id DISPID_UNKNOWN).
struct DispName {
  std::string_view name;
  DISPID id;
};
HRESULT DispIdsOfNames(std::span<const DispName> members, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);

// Checks a call's parameters against the expected kinds and converts each
// argument into converted[position] (one slot per kind): E_INVALIDARG for a
// malformed DISPPARAMS, DISP_E_NONAMEDARGS for named arguments (other than
// the one DISPID_PROPERTYPUT of a put), DISP_E_BADPARAMCOUNT for too few or
// too many, DISP_E_PARAMNOTOPTIONAL for a required argument left out (the
// placeholder VT_ERROR / DISP_E_PARAMNOTFOUND), DISP_E_TYPEMISMATCH for an
// argument that does not convert to its kind and DISP_E_OVERFLOW for a number
// out of its range; those three with *argError = the rgvarg index of the
// argument. The last `optional` kinds are result parameters that a caller may
// leave out.
HRESULT ConvertDispArgs(WORD flags, const DISPPARAMS* params, std::span<const Arg> kinds, size_t optional,
                        UINT* argError, std::span<Variant> converted);

// A parameter of a typed handler that takes a number or a text by value or by
// reference; Ref() is the caller's slot when it came by reference (else null),
// so the handler can write back.
template <class V>
class InOut {
 public:
  InOut(V value, V* ref) : value_(value), ref_(ref) {}
  V Value() const { return value_; }
  V* Ref() const { return ref_; }

 private:
  V value_;
  V* ref_;
};

// A typed handler that takes a DispTag right after the object receives the
// tag of its table row (DispArgs::Tag), e.g. which property a row stands for.
struct DispTag {
  intptr_t value;
};

namespace dispatch_detail {

template <class... P>
struct List {};

// A number, flag or text in a variant: read from a converted one, written to
// a result (a text is handed over), written back to a caller's variant.
template <class V>
V ValueIn(const VARIANT& v);
template <>
inline LONG ValueIn<LONG>(const VARIANT& v) {
  return v.lVal;
}
template <>
inline VARIANT_BOOL ValueIn<VARIANT_BOOL>(const VARIANT& v) {
  return v.boolVal;
}
template <class V>
V* SlotIn(const VARIANT& v);
template <>
inline LONG* SlotIn<LONG>(const VARIANT& v) {
  return v.plVal;
}
template <>
inline VARIANT_BOOL* SlotIn<VARIANT_BOOL>(const VARIANT& v) {
  return v.pboolVal;
}
inline void SetValue(VARIANT* v, LONG value) {
  v->vt = VT_I4;
  v->lVal = value;
}
inline void SetValue(VARIANT* v, VARIANT_BOOL value) {
  v->vt = VT_BOOL;
  v->boolVal = value;
}
inline void SetValue(VARIANT* v, BSTR value) {
  v->vt = VT_BSTR;
  v->bstrVal = value;
}
// Puts the value into the caller's variant, if there is one, in place of
// what it held.
template <class V>
void PutBack(VARIANT* back, V value) {
  if (back == nullptr) return;
  VariantClear(back);
  SetValue(back, value);
}
// Takes the text out of a converted variant (which then holds nothing).
inline BSTR TakeText(VARIANT& v) {
  BSTR text = v.bstrVal;
  v.bstrVal = nullptr;
  v.vt = VT_EMPTY;
  return text;
}

// How a C++ parameter type of a typed handler is read from the call. Result
// parameters (pointers) are optional when they come last: a caller that leaves
// them out gets the value through the Invoke result instead (see Mirror).
template <class P>
struct Param;

template <>
struct Param<LONG> {
  static constexpr Arg kKind = Arg::I4;
  static constexpr bool kResult = false;
  struct Holder {
    LONG value;
    Holder(const DispArgs& a, UINT i) : value(a.I4(i)) {}
    LONG Get() { return value; }
    void Mirror(VARIANT*) {}
  };
};
template <>
struct Param<bool> {
  static constexpr Arg kKind = Arg::Bool;
  static constexpr bool kResult = false;
  struct Holder {
    bool value;
    Holder(const DispArgs& a, UINT i) : value(a.Bool(i)) {}
    bool Get() { return value; }
    void Mirror(VARIANT*) {}
  };
};
template <>
struct Param<VARIANT_BOOL> {
  static constexpr Arg kKind = Arg::Bool;
  static constexpr bool kResult = false;
  struct Holder {
    VARIANT_BOOL value;
    Holder(const DispArgs& a, UINT i) : value(a.Bool(i) ? VARIANT_TRUE : VARIANT_FALSE) {}
    VARIANT_BOOL Get() { return value; }
    void Mirror(VARIANT*) {}
  };
};
template <>
struct Param<BSTR> {
  static constexpr Arg kKind = Arg::Bstr;
  static constexpr bool kResult = false;
  struct Holder {
    BSTR value;
    Holder(const DispArgs& a, UINT i) : value(a.Bstr(i)) {}
    BSTR Get() { return value; }
    void Mirror(VARIANT*) {}
  };
};
template <>
struct Param<IDispatch*> {
  static constexpr Arg kKind = Arg::Dispatch;
  static constexpr bool kResult = false;
  struct Holder {
    IDispatch* value;
    Holder(const DispArgs& a, UINT i) : value(a.Dispatch(i)) {}
    IDispatch* Get() { return value; }
    void Mirror(VARIANT*) {}
  };
};
// A number or text by value or by reference. A caller's variant reference
// receives the value the handler left in the slot, as the variable of a
// script would.
template <>
struct Param<InOut<LONG>> {
  static constexpr Arg kKind = Arg::I4;
  static constexpr bool kResult = false;
  struct Holder {
    LONG local;
    VARIANT* back = nullptr;  // the caller's variant the value goes back to
    InOut<LONG> value;
    Holder(const DispArgs& a, UINT i) : local(a.I4(i)), value(local, nullptr) {
      VARIANT& v = a.At(i);
      if (v.vt == (VT_BYREF | VT_I4)) {
        value = InOut<LONG>(local, v.plVal);
      } else if (v.vt == (VT_BYREF | VT_VARIANT)) {
        back = v.pvarVal;
        value = InOut<LONG>(local, &local);
      }
    }
    Holder(const Holder&) = delete;
    ~Holder() { PutBack(back, local); }
    InOut<LONG> Get() { return value; }
    void Mirror(VARIANT*) {}
  };
};
template <>
struct Param<InOut<BSTR>> {
  static constexpr Arg kKind = Arg::Bstr;
  static constexpr bool kResult = false;
  struct Holder {
    BSTR own = nullptr;  // the text that goes back to the caller's variant
    VARIANT* back = nullptr;
    InOut<BSTR> value;
    Holder(const DispArgs& a, UINT i) : value(a.Bstr(i), nullptr) {
      VARIANT& v = a.At(i);
      if (v.vt == (VT_BYREF | VT_BSTR)) {
        value = InOut<BSTR>(a.Bstr(i), v.pbstrVal);
      } else if (v.vt == (VT_BYREF | VT_VARIANT)) {
        // A copy of its own, so that Value() stays the text given when the
        // handler replaces the one in the slot.
        own = SysAllocStringLen(a.Bstr(i), SysStringLen(a.Bstr(i)));
        if (own == nullptr && a.Bstr(i) != nullptr) throw std::bad_alloc();
        back = v.pvarVal;
        value = InOut<BSTR>(a.Bstr(i), &own);
      }
    }
    Holder(const Holder&) = delete;
    ~Holder() { PutBack(back, own); }
    InOut<BSTR> Get() { return value; }
    void Mirror(VARIANT*) {}
  };
};
// A number or flag result: the caller's slot, one of the call's own whose
// value goes back to the caller's variant, or one of the call's own when the
// caller left the result out.
template <class V>
struct ScalarResult {
  static constexpr bool kResult = true;
  struct Holder {
    V local{};
    V* slot = &local;
    VARIANT* back = nullptr;
    Holder(const DispArgs& a, UINT i) {
      if (!a.Given(i)) return;
      VARIANT& v = a.At(i);
      if (v.vt == (VT_BYREF | VT_VARIANT)) {
        local = ValueIn<V>(a.Converted(i));
        back = v.pvarVal;
      } else {
        slot = SlotIn<V>(v);
      }
    }
    Holder(const Holder&) = delete;
    ~Holder() { PutBack(back, local); }
    V* Get() { return slot; }
    void Mirror(VARIANT* r) { SetValue(r, *slot); }
  };
};
template <>
struct Param<LONG*> : ScalarResult<LONG> {
  static constexpr Arg kKind = Arg::I4Ref;
};
template <>
struct Param<VARIANT_BOOL*> : ScalarResult<VARIANT_BOOL> {
  static constexpr Arg kKind = Arg::BoolRef;
};
// A text result. The handler sees the caller's text (or none) and may store a
// new one, which it then owns no longer: the text it replaced is freed here, as
// a by-reference text in Invoke is in and out. A text the caller left out is
// freed after the call; one for a caller's variant goes into it.
template <>
struct Param<BSTR*> {
  static constexpr Arg kKind = Arg::BstrRef;
  static constexpr bool kResult = true;
  struct Holder {
    BSTR own = nullptr;      // the slot of a text for a caller's variant
    VARIANT* back = nullptr;
    BSTR* caller = nullptr;
    BSTR value = nullptr;
    Holder(const DispArgs& a, UINT i) {
      if (a.Given(i)) {
        VARIANT& v = a.At(i);
        if (v.vt == (VT_BYREF | VT_VARIANT)) {
          own = TakeText(a.Converted(i));
          back = v.pvarVal;
          caller = &own;
        } else {
          caller = v.pbstrVal;
        }
      }
      value = caller != nullptr ? *caller : nullptr;
    }
    Holder(const Holder&) = delete;
    ~Holder() {
      if (caller == nullptr) {
        SysFreeString(value);
      } else if (*caller != value) {
        SysFreeString(*caller);
        *caller = value;
      }
      PutBack(back, own);
    }
    BSTR* Get() { return &value; }
    void Mirror(VARIANT* r) {
      r->vt = VT_BSTR;
      r->bstrVal = SysAllocStringLen(value, SysStringLen(value));
    }
  };
};

// The argument holders of one call, each built in place from its position.
template <UINT I, class... P>
struct Holders {
  explicit Holders(const DispArgs&) {}
  template <class F, class... V>
  HRESULT Call(F& f, V... values) {
    return f(values...);
  }
  void MirrorLast(VARIANT*) {}
};
template <UINT I, class P, class... Rest>
struct Holders<I, P, Rest...> {
  typename Param<P>::Holder head;
  Holders<I + 1, Rest...> tail;
  explicit Holders(const DispArgs& a) : head(a, I), tail(a) {}
  template <class F, class... V>
  HRESULT Call(F& f, V... values) {
    return tail.Call(f, values..., head.Get());
  }
  void MirrorLast(VARIANT* r) {
    if constexpr (sizeof...(Rest) == 0) {
      head.Mirror(r);
    } else {
      tail.MirrorLast(r);
    }
  }
};

// Splits a handler's parameters: an optional leading DispTag, the arguments,
// an optional trailing VARIANT* (the Invoke result).
template <class L>
struct SplitTag {
  using Rest = L;
  static constexpr bool kHasTag = false;
};
template <class... P>
struct SplitTag<List<DispTag, P...>> {
  using Rest = List<P...>;
  static constexpr bool kHasTag = true;
};
template <class Done, class Rest>
struct SplitResult;
template <class... D>
struct SplitResult<List<D...>, List<>> {
  using Args = List<D...>;
  static constexpr bool kHasResult = false;
};
template <class... D>
struct SplitResult<List<D...>, List<VARIANT*>> {
  using Args = List<D...>;
  static constexpr bool kHasResult = true;
};
template <class... D, class H, class... R>
struct SplitResult<List<D...>, List<H, R...>> : SplitResult<List<D..., H>, List<R...>> {};

// The parameters of a handler after its object: HRESULT (T::*)(P...) for a
// member function, HRESULT (T&, P...) for a callable.
template <class Fn>
struct Signature;
template <class C, class... P>
struct Signature<HRESULT (C::*)(P...)> {
  using Params = List<P...>;
};
template <class C, class... P>
struct Signature<HRESULT (C::*)(P...) const> {
  using Params = List<P...>;
};
template <class F, class Self, class... P>
struct Signature<HRESULT (F::*)(Self&, P...) const> {
  using Params = List<P...>;
};
// A COM method's pointer as a plain member function pointer of the same
// parameters: COM methods are stdcall on 32-bit Windows, a type of their own
// there, and the same type as any other member elsewhere.
template <class Fn>
struct PlainMember {
  using type = Fn;
};
#if defined(_WIN32) && !defined(_WIN64)
template <class C, class... P>
struct PlainMember<HRESULT (__stdcall C::*)(P...)> {
  using type = HRESULT (C::*)(P...);
};
template <class C, class... P>
struct Signature<HRESULT (__stdcall C::*)(P...)> {
  using Params = List<P...>;
};
#endif

template <class L>
struct ArgList;
template <class... A>
struct ArgList<List<A...>> {
  static std::vector<Arg> Kinds() { return {Param<A>::kKind...}; }
  // How many of the last arguments are results (left out at will).
  static constexpr size_t Optional() {
    constexpr bool results[] = {Param<A>::kResult..., false};
    size_t n = 0;
    for (size_t i = sizeof...(A); i > 0 && results[i - 1]; --i) ++n;
    return n;
  }
  static constexpr bool kLastIsResult = Optional() > 0;

  // Reads the arguments, calls `call(tag?, args..., result?)`, and, for a
  // handler without a VARIANT* of its own, copies its last result parameter
  // into the Invoke result (as a [retval] would be).
  template <bool HasTag, bool HasResult, class Call>
  static HRESULT Run(const DispArgs& args, VARIANT* result, Call call) {
    Holders<0, A...> holders(args);
    auto invoke = [&](auto... values) -> HRESULT {
      if constexpr (HasTag && HasResult) {
        return call(DispTag{args.Tag()}, values..., result);
      } else if constexpr (HasTag) {
        return call(DispTag{args.Tag()}, values...);
      } else if constexpr (HasResult) {
        return call(values..., result);
      } else {
        return call(values...);
      }
    };
    const HRESULT hr = holders.Call(invoke);
    if constexpr (!HasResult && kLastIsResult) {
      if (result != nullptr && SUCCEEDED(hr)) holders.MirrorLast(result);
    }
    return hr;
  }
};

// Fills the caller's EXCEPINFO, if any, for DISP_E_EXCEPTION.
void FillExceptionInfo(EXCEPINFO* exception, HRESULT code) noexcept;

}  // namespace dispatch_detail

// The members of a class answering IDispatch, one row each, served by
// GetIDsOfNames and Invoke. Rows come from typed handlers, whose parameter
// types give the argument kinds, so kinds and handler cannot disagree:
//
//   using Table = tovek::DispatchTable<Calc>;
//   static const Table table = {
//       Table::Method<&Calc::Add>("Add", 1),                   // HRESULT Add(LONG, LONG, LONG* sum)
//       Table::Method("Twice", 2, [](Calc&, LONG a, VARIANT* r) { ... }),
//       Table::Get("Value", 3, [](Calc& c, VARIANT* r) { ... }),
//       Table::Put("Value", 3, [](Calc& c, LONG v) { ... }),
//   };
//
// Parameter types: LONG, bool, VARIANT_BOOL, BSTR (borrowed), IDispatch*
// (borrowed, may be null), InOut<LONG> / InOut<BSTR> (by value or by
// reference), and the results LONG*, VARIANT_BOOL*, BSTR*. Results at the end
// may be left out by the caller; a handler without a trailing VARIANT* then
// answers through the Invoke result, which receives its last result. A leading
// DispTag receives the row's tag. Invoke checks the member and the DISPATCH_
// kind (DISP_E_MEMBERNOTFOUND), converts the arguments to the handler's types
// (ConvertDispArgs: DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTOPTIONAL,
// DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW with the failing rgvarg index in
// *argError), writes results back into the caller's variants after the call,
// and is the object's exception barrier: std::bad_alloc becomes
// E_OUTOFMEMORY, any other exception DISP_E_EXCEPTION.
template <class T>
class DispatchTable {
 public:
  using Handler = HRESULT (*)(T& self, const DispArgs& args, VARIANT* result);
  // One row. Only Method, Get and Put make rows, from a typed handler, so a
  // row's argument kinds are always those of its handler.
  struct Member {
    std::string_view name;
    DISPID id;
    WORD flags;  // the DISPATCH_ kinds this entry answers; a get and a put of one id are two entries
    std::vector<Arg> args;
    Handler call;
    size_t optional;  // the last `optional` args are results a caller may leave out
    intptr_t tag;     // handed to the handler (DispArgs::Tag, DispTag)

   private:
    friend class DispatchTable;
    Member(std::string_view n, DISPID i, WORD f, std::vector<Arg> a, Handler c, size_t o, intptr_t t)
        : name(n), id(i), flags(f), args(std::move(a)), call(c), optional(o), tag(t) {}
  };

  DispatchTable(std::initializer_list<Member> members) : members_(members) { IndexNames(); }
  explicit DispatchTable(std::vector<Member> members) : members_(std::move(members)) { IndexNames(); }

  // A row for a member function of T: HRESULT (T::*)(P...).
  template <auto Function>
  static Member Method(std::string_view name, DISPID id, WORD flags = DISPATCH_METHOD, intptr_t tag = 0) {
    using Split = SplitOf<typename dispatch_detail::Signature<decltype(Function)>::Params>;
    return Row<typename Split::Args>(name, id, flags, tag, &CallMember<Function, Split>);
  }
  // A row for a captureless callable HRESULT (T&, P...).
  template <class F>
  static Member Method(std::string_view name, DISPID id, F, WORD flags = DISPATCH_METHOD, intptr_t tag = 0) {
    static_assert(std::is_empty_v<F>, "a handler captures nothing: it is called as a plain function");
    using Split = SplitOf<typename dispatch_detail::Signature<decltype(&F::operator())>::Params>;
    return Row<typename Split::Args>(name, id, flags, tag, &CallCallable<F, Split>);
  }
  template <class F>
  static Member Get(std::string_view name, DISPID id, F f, intptr_t tag = 0) {
    return Method(name, id, f, DISPATCH_PROPERTYGET, tag);
  }
  template <class F>
  static Member Put(std::string_view name, DISPID id, F f, intptr_t tag = 0) {
    return Method(name, id, f, DISPATCH_PROPERTYPUT, tag);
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
                 EXCEPINFO* exception, UINT* argError) const noexcept {
    try {
      if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
      const Member* m = Find(id, flags);
      if (m == nullptr || m->call == nullptr) return DISP_E_MEMBERNOTFOUND;
      std::vector<Variant> converted(m->args.size());
      HRESULT hr = ConvertDispArgs(flags, params, m->args, m->optional, argError, converted);
      if (FAILED(hr)) return hr;
      if (result != nullptr) VariantInit(result);
      return m->call(self, DispArgs(params, converted, m->tag), result);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      dispatch_detail::FillExceptionInfo(exception, E_UNEXPECTED);
      return DISP_E_EXCEPTION;
    }
  }

  std::span<const Member> Members() const { return members_; }

 private:
  template <class Params>
  struct SplitOf {
    using Tagged = dispatch_detail::SplitTag<Params>;
    using Results = dispatch_detail::SplitResult<dispatch_detail::List<>, typename Tagged::Rest>;
    using Args = typename Results::Args;
    static constexpr bool kHasTag = Tagged::kHasTag;
    static constexpr bool kHasResult = Results::kHasResult;
  };

  template <class Args>
  static Member Row(std::string_view name, DISPID id, WORD flags, intptr_t tag, Handler call) {
    using L = dispatch_detail::ArgList<Args>;
    return Member(name, id, flags, L::Kinds(), call, L::Optional(), tag);
  }

  template <auto Function, class Split>
  static HRESULT CallMember(T& self, const DispArgs& args, VARIANT* result) {
    return dispatch_detail::ArgList<typename Split::Args>::template Run<Split::kHasTag, Split::kHasResult>(
        args, result, [&](auto... values) -> HRESULT { return (self.*Function)(values...); });
  }
  template <class F, class Split>
  static HRESULT CallCallable(T& self, const DispArgs& args, VARIANT* result) {
    return dispatch_detail::ArgList<typename Split::Args>::template Run<Split::kHasTag, Split::kHasResult>(
        args, result, [&](auto... values) -> HRESULT { return F{}(self, values...); });
  }

  void IndexNames() {
    for (const Member& m : members_) names_.push_back({m.name, m.id});
  }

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
