// The edge of a module: no C++ exception may leave a COM method, a class
// factory or an exported function, since the caller may be another module
// (or another compiler's code) that cannot catch it. ExceptionBarrier runs the
// body and turns whatever it throws into an HRESULT (or a fallback value):
//
//   TOVEK_EXPORT HRESULT DllRegisterServer() {
//     return tovek::ExceptionBarrier([] { return RegisterEverything(); });
//   }
#pragma once

#include <new>
#include <type_traits>

#include "platform/com/com.h"

namespace tovek {

// What an exception becomes: E_OUTOFMEMORY for std::bad_alloc, E_UNEXPECTED
// for anything else.
template <class Body>
HRESULT ExceptionBarrier(Body&& body) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return S_OK;
    } else {
      return body();
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// For exports that return a plain value: `fallback` when the body throws.
template <class Result, class Body>
Result ExceptionBarrierOr(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

}  // namespace tovek
