// VariantChangeType of the Linux build (on Windows it is oleaut32's): the
// conversions OLE Automation makes, with no flags and the neutral locale,
// from every type this layer knows to the types a dispatch row asks for.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace {

// A source value, read through its reference if it came by one.
struct Value {
  enum Kind { Empty, Null, Signed, Unsigned, Real, Flag, Text, Object, Unknown, Error };
  Kind kind = Empty;
  int64_t whole = 0;     // Signed
  uint64_t natural = 0;  // Unsigned
  double real = 0;       // Real
  bool flag = false;     // Flag
  BSTR text = nullptr;   // Text (borrowed)
  IUnknown* unknown = nullptr;    // Unknown (borrowed)
  IDispatch* dispatch = nullptr;  // Object (borrowed)
};

Value Signed(int64_t v) { return {.kind = Value::Signed, .whole = v}; }
Value Unsigned(uint64_t v) { return {.kind = Value::Unsigned, .natural = v}; }
Value Real(double v) { return {.kind = Value::Real, .real = v}; }

// Reads a value type stored in place (by == false) or behind the pointer of
// a reference. A variant reference is followed once.
HRESULT Read(const VARIANT& v, Value* out, int depth = 0) {
  const bool byRef = (v.vt & VT_BYREF) != 0;
  const VARTYPE type = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
  if (byRef && v.byref == nullptr) return E_INVALIDARG;
  switch (type) {
    case VT_EMPTY: *out = {.kind = Value::Empty}; break;
    case VT_NULL: *out = {.kind = Value::Null}; break;
    case VT_I1: *out = Signed(static_cast<signed char>(byRef ? *v.pcVal : v.cVal)); break;
    case VT_I2: *out = Signed(byRef ? *v.piVal : v.iVal); break;
    case VT_I4: *out = Signed(byRef ? *v.plVal : v.lVal); break;
    case VT_INT: *out = Signed(byRef ? *v.pintVal : v.intVal); break;
    case VT_I8: *out = Signed(byRef ? *v.pllVal : v.llVal); break;
    case VT_UI1: *out = Unsigned(byRef ? *v.pbVal : v.bVal); break;
    case VT_UI2: *out = Unsigned(byRef ? *v.puiVal : v.uiVal); break;
    case VT_UI4: *out = Unsigned(byRef ? *v.pulVal : v.ulVal); break;
    case VT_UINT: *out = Unsigned(byRef ? *v.puintVal : v.uintVal); break;
    case VT_UI8: *out = Unsigned(byRef ? *v.pullVal : v.ullVal); break;
    case VT_R4: *out = Real(byRef ? *v.pfltVal : v.fltVal); break;
    case VT_R8: *out = Real(byRef ? *v.pdblVal : v.dblVal); break;
    case VT_BOOL: *out = {.kind = Value::Flag, .flag = (byRef ? *v.pboolVal : v.boolVal) != VARIANT_FALSE}; break;
    case VT_BSTR: *out = {.kind = Value::Text, .text = byRef ? *v.pbstrVal : v.bstrVal}; break;
    case VT_DISPATCH: *out = {.kind = Value::Object, .dispatch = byRef ? *v.ppdispVal : v.pdispVal}; break;
    case VT_UNKNOWN: *out = {.kind = Value::Unknown, .unknown = byRef ? *v.ppunkVal : v.punkVal}; break;
    case VT_ERROR: *out = {.kind = Value::Error}; break;
    case VT_VARIANT:
      if (!byRef || depth > 0 || (v.pvarVal->vt == (VT_BYREF | VT_VARIANT))) return DISP_E_BADVARTYPE;
      return Read(*v.pvarVal, out, depth + 1);
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

// An object's value: its default property (DISPID_VALUE), as a variant the
// caller clears.
HRESULT ValueOf(IDispatch* object, VARIANT* value) {
  VariantInit(value);
  if (object == nullptr) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  const HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
  if (FAILED(hr) || value->vt == VT_DISPATCH) {
    VariantClear(value);
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// A number written as text: leading and trailing white space, a sign,
// digits with "," between them in the whole part, a decimal point, an
// exponent (E or D), or &H / &O followed by hexadecimal / octal digits.
bool ParseNumber(BSTR text, Value* out) {
  std::u16string_view s = text == nullptr ? std::u16string_view() : std::u16string_view(text, SysStringLen(text));
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  if (s.size() > 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h' || s[1] == u'O' || s[1] == u'o')) {
    const unsigned base = (s[1] == u'H' || s[1] == u'h') ? 16 : 8;
    uint64_t n = 0;
    for (char16_t c : s.substr(2)) {
      unsigned digit;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      else return false;
      if (digit >= base || n > (std::numeric_limits<uint64_t>::max() >> 4)) return false;
      n = n * base + digit;
    }
    *out = Real(static_cast<double>(n));
    return true;
  }
  std::string ascii;  // what from_chars reads: sign, digits, point, exponent
  size_t i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    if (s[i] == u'-') ascii += '-';
    ++i;
  }
  bool digits = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= u'0' && s[i] <= u'9') {
      ascii += static_cast<char>(s[i]);
      digits = true;
    } else if (s[i] == u',' && digits) {
      continue;
    } else {
      break;
    }
  }
  if (i < s.size() && s[i] == u'.') {
    ascii += '.';
    for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
      ascii += static_cast<char>(s[i]);
      digits = true;
    }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == u'E' || s[i] == u'e' || s[i] == u'D' || s[i] == u'd')) {
    ascii += 'e';
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ascii += static_cast<char>(s[i++]);
    const size_t start = i;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) ascii += static_cast<char>(s[i]);
    if (i == start) return false;
  }
  if (i != s.size()) return false;
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (end != ascii.data() + ascii.size()) return false;
  if (error == std::errc::result_out_of_range) value = ascii[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  *out = Real(value);
  return true;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value as an integer in [low, high]: reals rounded half to even.
HRESULT ToInteger(const Value& v, int64_t low, int64_t high, int64_t* out) {
  switch (v.kind) {
    case Value::Empty: *out = 0; return S_OK;
    case Value::Flag: *out = v.flag ? -1 : 0; return S_OK;
    case Value::Signed:
      if (v.whole < low || v.whole > high) return DISP_E_OVERFLOW;
      *out = v.whole;
      return S_OK;
    case Value::Unsigned:
      if (v.natural > static_cast<uint64_t>(high)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(v.natural);
      return S_OK;
    case Value::Real: {
      if (std::isnan(v.real)) return DISP_E_OVERFLOW;
      const double rounded = std::nearbyint(v.real);  // the default rounding: to nearest, ties to even
      if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(rounded);
      return S_OK;
    }
    case Value::Text: {
      Value number;
      if (!ParseNumber(v.text, &number)) return DISP_E_TYPEMISMATCH;
      return ToInteger(number, low, high, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToReal(const Value& v, double* out) {
  switch (v.kind) {
    case Value::Empty: *out = 0; return S_OK;
    case Value::Flag: *out = v.flag ? -1.0 : 0.0; return S_OK;
    case Value::Signed: *out = static_cast<double>(v.whole); return S_OK;
    case Value::Unsigned: *out = static_cast<double>(v.natural); return S_OK;
    case Value::Real: *out = v.real; return S_OK;
    case Value::Text: {
      Value number;
      if (!ParseNumber(v.text, &number)) return DISP_E_TYPEMISMATCH;
      if (std::isinf(number.real)) return DISP_E_OVERFLOW;
      *out = number.real;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToFlag(const Value& v, bool* out) {
  switch (v.kind) {
    case Value::Empty: *out = false; return S_OK;
    case Value::Flag: *out = v.flag; return S_OK;
    case Value::Signed: *out = v.whole != 0; return S_OK;
    case Value::Unsigned: *out = v.natural != 0; return S_OK;
    case Value::Real: *out = v.real != 0; return S_OK;
    case Value::Text: {
      const std::u16string_view s = v.text == nullptr ? u"" : std::u16string_view(v.text, SysStringLen(v.text));
      if (SameText(s, u"True")) {
        *out = true;
        return S_OK;
      }
      if (SameText(s, u"False")) {
        *out = false;
        return S_OK;
      }
      Value number;
      if (!ParseNumber(v.text, &number)) return DISP_E_TYPEMISMATCH;
      *out = number.real != 0;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

BSTR AsciiBstr(std::string_view ascii) {
  std::u16string wide(ascii.begin(), ascii.end());
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Numbers in decimal, reals with 15 significant digits ("2.5", "1E+20"), a
// flag as the number it is (-1 or 0).
HRESULT ToText(const Value& v, BSTR* out) {
  switch (v.kind) {
    case Value::Empty: *out = SysAllocStringLen(u"", 0); break;
    case Value::Flag: *out = AsciiBstr(v.flag ? "-1" : "0"); break;
    case Value::Signed: *out = AsciiBstr(std::to_string(v.whole)); break;
    case Value::Unsigned: *out = AsciiBstr(std::to_string(v.natural)); break;
    case Value::Real: {
      if (!std::isfinite(v.real)) return DISP_E_OVERFLOW;
      char digits[40];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, v.real, std::chars_format::general, 15);
      if (error != std::errc()) return DISP_E_OVERFLOW;
      std::string text(digits, end);
      for (char& c : text) {
        if (c == 'e') c = 'E';
      }
      *out = AsciiBstr(text);
      break;
    }
    case Value::Text: *out = SysAllocStringLen(v.text, SysStringLen(v.text)); break;
    default: return DISP_E_TYPEMISMATCH;
  }
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT Convert(const Value& v, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I2:
    case VT_I4: {
      int64_t n = 0;
      hr = vt == VT_I2 ? ToInteger(v, INT16_MIN, INT16_MAX, &n) : ToInteger(v, INT32_MIN, INT32_MAX, &n);
      if (FAILED(hr)) return hr;
      if (vt == VT_I2) out->iVal = static_cast<int16_t>(n);
      else out->lVal = static_cast<LONG>(n);
      break;
    }
    case VT_R8: hr = ToReal(v, &out->dblVal); break;
    case VT_BOOL: {
      bool flag = false;
      hr = ToFlag(v, &flag);
      out->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: hr = ToText(v, &out->bstrVal); break;
    case VT_DISPATCH:
      if (v.kind == Value::Empty) {
        out->pdispVal = nullptr;
      } else if (v.kind == Value::Object) {
        out->pdispVal = v.dispatch;
        if (v.dispatch != nullptr) v.dispatch->AddRef();
      } else if (v.kind == Value::Unknown && v.unknown != nullptr) {
        void* asked = nullptr;
        hr = v.unknown->QueryInterface(IID_IDispatch, &asked);
        out->pdispVal = static_cast<IDispatch*>(asked);
      } else {
        hr = DISP_E_TYPEMISMATCH;
      }
      break;
    case VT_UNKNOWN:
      if (v.kind == Value::Empty) {
        out->punkVal = nullptr;
      } else if (v.kind == Value::Object || v.kind == Value::Unknown) {
        out->punkVal = v.kind == Value::Object ? static_cast<IUnknown*>(v.dispatch) : v.unknown;
        if (out->punkVal != nullptr) out->punkVal->AddRef();
      } else {
        hr = DISP_E_TYPEMISMATCH;
      }
      break;
    default: return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  out->vt = vt;
  return S_OK;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT /*flags*/, VARTYPE vt) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  Value value;
  HRESULT hr = Read(*source, &value);
  if (FAILED(hr)) return hr;
  VARIANT converted;
  VARIANT objectValue;
  VariantInit(&objectValue);
  if (value.kind == Value::Object && vt != VT_DISPATCH && vt != VT_UNKNOWN) {
    hr = ValueOf(value.dispatch, &objectValue);
    if (SUCCEEDED(hr)) hr = Read(objectValue, &value);
  }
  if (SUCCEEDED(hr)) hr = Convert(value, vt, &converted);
  VariantClear(&objectValue);
  if (FAILED(hr)) return hr;
  // The source may be the destination: it is read whole before it is cleared.
  VariantClear(destination);
  *destination = converted;
  return S_OK;
}
