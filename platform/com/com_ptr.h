// ComPtr<T>: holds one reference to a COM interface and releases it when it goes.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/com.h"

namespace tovek {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference of its own to object.
  explicit ComPtr(T* object) : p_(object) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Adopts a reference the caller already holds.
  static ComPtr Attach(T* object) {
    ComPtr p;
    p.p_ = object;
    return p;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // Releases the held reference and gives the slot for a call that hands one out
  // (CoCreateInstance, QueryInterface).
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // QueryInterface for another interface.
  template <class U>
  HRESULT As(REFIID riid, ComPtr<U>* result) const {
    if (result == nullptr) return E_POINTER;
    if (p_ == nullptr) {
      result->Reset();
      return E_POINTER;
    }
    return p_->QueryInterface(riid, result->PutVoid());
  }

 private:
  T* p_ = nullptr;
};

}  // namespace tovek
