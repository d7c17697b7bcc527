// The connection point of an event dispinterface, and the enumerators of its
// connections and of a container's points.
#include "platform/com/connection_point.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/com/com_object.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/com/exception_barrier.h"

namespace tovek {

namespace {

// A snapshot of the connections of a point: each sink held once more while
// the enumerator lives.
class ConnectionEnumerator final : public RefCountedObject<IEnumConnections, IID_IEnumConnections> {
 public:
  explicit ConnectionEnumerator(std::vector<CONNECTDATA> items, size_t at = 0) : items_(std::move(items)), at_(at) {
    for (CONNECTDATA& c : items_) c.pUnk->AddRef();
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && at_ < items_.size(); ++n, ++at_) {
      out[n] = items_[at_];
      out[n].pUnk->AddRef();  // the caller's to release
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const size_t left = items_.size() - at_;
    at_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** copy) override {
    if (copy == nullptr) return E_POINTER;
    return ExceptionBarrier([&] {
      *copy = new ConnectionEnumerator(items_, at_);
      return S_OK;
    });
  }

 private:
  ~ConnectionEnumerator() override {
    for (CONNECTDATA& c : items_) c.pUnk->Release();
  }
  std::vector<CONNECTDATA> items_;
  size_t at_;
};

// The points of a container, each referenced (and so the container) while
// the enumerator lives.
class PointEnumerator final : public RefCountedObject<IEnumConnectionPoints, IID_IEnumConnectionPoints> {
 public:
  explicit PointEnumerator(std::vector<IConnectionPoint*> points, size_t at = 0) : points_(std::move(points)), at_(at) {
    for (IConnectionPoint* p : points_) p->AddRef();
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && at_ < points_.size(); ++n, ++at_) {
      out[n] = points_[at_];
      out[n]->AddRef();
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const size_t left = points_.size() - at_;
    at_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** copy) override {
    if (copy == nullptr) return E_POINTER;
    return ExceptionBarrier([&] {
      *copy = new PointEnumerator(points_, at_);
      return S_OK;
    });
  }

 private:
  ~PointEnumerator() override {
    for (IConnectionPoint* p : points_) p->Release();
  }
  std::vector<IConnectionPoint*> points_;
  size_t at_;
};

}  // namespace

HRESULT EventConnectionPoint::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = events_;
  return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  *container = &container_;
  container_.AddRef();
  return S_OK;
}

HRESULT EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie != nullptr) *cookie = 0;
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  return ExceptionBarrier([&]() -> HRESULT {
    void* events = nullptr;
    if (FAILED(sink->QueryInterface(events_, &events)) || events == nullptr) {
      if (FAILED(sink->QueryInterface(IID_IDispatch, &events)) || events == nullptr) return CONNECT_E_CANNOTCONNECT;
    }
    auto* dispatch = static_cast<IDispatch*>(events);  // a dispinterface is IDispatch
    try {
      connections_.push_back({nextCookie_, dispatch});
    } catch (...) {
      dispatch->Release();
      throw;
    }
    *cookie = nextCookie_++;
    return S_OK;
  });
}

HRESULT EventConnectionPoint::Unadvise(DWORD cookie) {
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [cookie](const Connection& c) { return c.cookie == cookie; });
  if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = it->sink;
  connections_.erase(it);
  sink->Release();  // last: its release may call back in
  return S_OK;
}

HRESULT EventConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections == nullptr) return E_POINTER;
  *connections = nullptr;
  return ExceptionBarrier([&] {
    std::vector<CONNECTDATA> items;
    for (const Connection& c : connections_) items.push_back({c.sink, c.cookie});
    *connections = new ConnectionEnumerator(std::move(items));
    return S_OK;
  });
}

void EventConnectionPoint::Fire(DISPID id, std::span<const VARIANT> args) {
  std::vector<IDispatch*> sinks;
  sinks.reserve(connections_.size());
  for (const Connection& c : connections_) {
    c.sink->AddRef();
    sinks.push_back(c.sink);
  }
  for (IDispatch* sink : sinks) {
    InvokeById(sink, id, DISPATCH_METHOD, args);
    sink->Release();
  }
}

void EventConnectionPoint::DisconnectAll() {
  std::vector<Connection> gone;
  gone.swap(connections_);
  for (const Connection& c : gone) c.sink->Release();
}

HRESULT FindConnectionPointIn(std::span<EventConnectionPoint* const> points, REFIID riid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  for (EventConnectionPoint* p : points) {
    if (p->Events() == riid) {
      *point = p;
      p->AddRef();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT EnumConnectionPointsOf(std::span<EventConnectionPoint* const> points, IEnumConnectionPoints** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  return ExceptionBarrier([&] {
    *enumerator = new PointEnumerator(std::vector<IConnectionPoint*>(points.begin(), points.end()));
    return S_OK;
  });
}

HRESULT EventConnection::Find(IUnknown* object) {
  Disconnect();
  if (object == nullptr) return E_POINTER;
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = object->QueryInterface(IID_IConnectionPointContainer, container.PutVoid());
  if (FAILED(hr) || !container) return FAILED(hr) ? hr : E_NOINTERFACE;
  ComPtr<IEnumConnectionPoints> points;
  hr = container->EnumConnectionPoints(points.Put());
  if (FAILED(hr) || !points) return FAILED(hr) ? hr : E_UNEXPECTED;
  ULONG fetched = 0;
  hr = points->Next(1, point_.Put(), &fetched);
  if (FAILED(hr)) return hr;
  if (fetched != 1 || !point_) {
    point_.Reset();
    return CONNECT_E_NOCONNECTION;
  }
  return point_->GetConnectionInterface(&events_);
}

HRESULT EventConnection::Advise(IUnknown* sink) {
  if (!point_) return CONNECT_E_NOCONNECTION;
  if (cookie_ != 0) point_->Unadvise(std::exchange(cookie_, 0));
  DWORD cookie = 0;
  const HRESULT hr = point_->Advise(sink, &cookie);
  if (SUCCEEDED(hr)) cookie_ = cookie;
  return hr;
}

void EventConnection::Disconnect() {
  if (cookie_ != 0 && point_) point_->Unadvise(cookie_);
  cookie_ = 0;
  point_.Reset();
}

}  // namespace tovek
