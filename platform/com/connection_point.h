// Events to a host through a connection point, the way COM hosts find an
// object's events: the object answers IConnectionPointContainer (and
// IProvideClassInfo, whose class names the default event interface),
// FindConnectionPoint gives the IConnectionPoint of an event dispinterface,
// Advise connects a sink (an object answering that dispinterface or
// IDispatch) and gives a cookie, Unadvise with the cookie disconnects it.
// On Windows the interfaces are the SDK's (<ocidl.h>); the Linux build
// declares the same faces here.
#pragma once

#include <span>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"

#if defined(_WIN32)
#include <ocidl.h>
#else

constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHresult(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHresult(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHresult(0x80040202);

extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IEnumConnectionPoints;
extern const IID IID_IEnumConnections;

class IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

class IEnumConnections : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, CONNECTDATA* connections, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** copy) = 0;

 protected:
  ~IEnumConnections() = default;
};

class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

class IEnumConnectionPoints : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** copy) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// How a host finds the class of an object, and in it the default event
// interface (the Linux build has no type information: it answers E_NOTIMPL).
extern const IID IID_IProvideClassInfo;
class IProvideClassInfo : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

#endif

namespace tovek {

// The connection point of one event dispinterface, part of the object that
// holds it (its container): its references are the container's, so it lives
// as long as the object. The sinks are called in the order they were
// advised, each with IDispatch::Invoke.
class EventConnectionPoint final : public IConnectionPoint {
 public:
  EventConnectionPoint(IConnectionPointContainer& container, const IID& events) : container_(container), events_(events) {}
  ~EventConnectionPoint() { DisconnectAll(); }
  EventConnectionPoint(const EventConnectionPoint&) = delete;
  EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return container_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return container_.Release(); }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // The sink answers the event dispinterface or, failing that, IDispatch
  // (CONNECT_E_CANNOTCONNECT when neither).
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

  const IID& Events() const { return events_; }
  bool Connected() const { return !connections_.empty(); }
  // Calls member id (DISPATCH_METHOD, args first first) on every sink
  // connected when the call starts; a sink that advises or unadvises
  // meanwhile changes the next call only. A by-reference argument carries
  // one sink's answer on to the next. A sink's failure is its own.
  void Fire(DISPID id, std::span<const VARIANT> args);
  // Releases every sink (the container going away).
  void DisconnectAll();

 private:
  struct Connection {
    DWORD cookie;
    IDispatch* sink;  // one reference held
  };
  IConnectionPointContainer& container_;
  IID events_;
  std::vector<Connection> connections_;
  DWORD nextCookie_ = 1;
};

// IConnectionPointContainer's two methods for an object with these points.
HRESULT FindConnectionPointIn(std::span<EventConnectionPoint* const> points, REFIID riid, IConnectionPoint** point);
HRESULT EnumConnectionPointsOf(std::span<EventConnectionPoint* const> points, IEnumConnectionPoints** enumerator);

// The host's side: a connection to the events of an object, through the
// first connection point the object lists (an OPOS control object has one,
// the dispinterface of its events), so a host needs to know no interface id.
class EventConnection {
 public:
  EventConnection() = default;
  ~EventConnection() { Disconnect(); }
  EventConnection(const EventConnection&) = delete;
  EventConnection& operator=(const EventConnection&) = delete;

  // Finds the object's point: S_OK and Events() is its interface id;
  // E_NOINTERFACE for an object without connection points, CONNECT_E_NOCONNECTION
  // for one that lists none, or what the object's calls gave.
  HRESULT Find(IUnknown* object);
  // Advises the sink (which answers Events()) on the point found.
  HRESULT Advise(IUnknown* sink);
  // Unadvises and lets the point (and so the object) go; a later Advise
  // needs Find again.
  void Disconnect();
  const IID& Events() const { return events_; }
  bool Connected() const { return cookie_ != 0; }

 private:
  ComPtr<IConnectionPoint> point_;
  IID events_{};
  DWORD cookie_ = 0;
};

// What a host's event sink shares: a heap object answering IDispatch and the
// event interface it is connected for (AnswerAs, before Advise). Events come
// by dispatch id; names are not looked up.
class EventSinkObject : public RefCountedObject<IDispatch, IID_IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object != nullptr && answersEvents_ && riid == events_) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return RefCountedObject::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  void AnswerAs(const IID& events) {
    events_ = events;
    answersEvents_ = true;
  }

 protected:
  EventSinkObject() = default;
  ~EventSinkObject() override = default;

 private:
  IID events_{};
  bool answersEvents_ = false;
};

}  // namespace tovek
