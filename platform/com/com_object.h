// The IUnknown part of a COM object, written once:
//
//   RefCountedObject: an object that lives on the heap. It keeps its own
//   reference count (one at creation), deletes the object at its last Release
//   and answers QueryInterface for IUnknown and the listed interface ids, all
//   of which the object's one interface stands for:
//
//     class Sink final : public tovek::RefCountedObject<IDispatch, IID_IDispatch> { ... };
//     auto* sink = new Sink;   // one reference, the creator's
//
//   OwnedObject: an object whose owner keeps it alive (a static class factory,
//   an object on a test's stack). It answers QueryInterface the same way and
//   counts references, so a test can read what others still hold
//   (References()), but never deletes itself.
#pragma once

#include <atomic>

#include "platform/com/com.h"

namespace tovek {

namespace com_object_detail {

template <class Interface, const IID&... Iids>
HRESULT QueryInterfaceOf(Interface* self, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || ((riid == Iids) || ...)) {
    *object = self;
    self->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace com_object_detail

template <class Interface, const IID&... Iids>
class RefCountedObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return com_object_detail::QueryInterfaceOf<Interface, Iids...>(this, riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      // A destructor may hand the object out again (a call it makes on the
      // way out takes and drops a reference): those must not delete it twice.
      refs_ = 1;
      delete this;
    }
    return left;
  }

 protected:
  RefCountedObject() = default;
  virtual ~RefCountedObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

template <class Interface, const IID&... Iids>
class OwnedObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return com_object_detail::QueryInterfaceOf<Interface, Iids...>(this, riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  // The owner's reference and whatever others hold.
  ULONG References() const { return refs_; }

 protected:
  OwnedObject() = default;
  ~OwnedObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace tovek
