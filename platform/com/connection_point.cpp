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

// The object an enumerated item holds a reference on.
IUnknown* HeldObject(const CONNECTDATA& c) { return c.pUnk; }
// A point is its own held object, so this overload lets SnapshotEnumerator count references the
// same way for both item types.
IUnknown* HeldObject(IConnectionPoint* p) { return p; }

// A snapshot of items, each held once more while the enumerator lives and
// handed out with a reference the caller releases. Serves the connections of
// a point (each sink held) and the points of a container (each point held,
// and so the container).
template <class Interface, const IID& Iid, class Item>
class SnapshotEnumerator final : public RefCountedObject<Interface, Iid> {
 public:
  // The object starts with one reference, the creator's, and takes one more on each item, so an
  // item removed from its source stays valid here.
  explicit SnapshotEnumerator(std::vector<Item> items, size_t at = 0) : items_(std::move(items)), at_(at) {
    for (const Item& item : items_) HeldObject(item)->AddRef();
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override {
    // Without fetched a caller could not tell how many of several items arrived, so it may be null
    // only for a count of 0 or 1.
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && at_ < items_.size(); ++n, ++at_) {
      out[n] = items_[at_];
      HeldObject(out[n])->AddRef();  // the caller's to release
    }
    if (fetched != nullptr) *fetched = n;
    // With three items and at_ at 2, Next(2) hands out one item, sets *fetched to 1 and gives
    // S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // Comparing with what is left keeps at_ within the list whatever count is: with three items
    // and at_ at 1, Skip(5) moves at_ to 3 and gives S_FALSE.
    const size_t left = items_.size() - at_;
    at_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** copy) override {
    if (copy == nullptr) return E_POINTER;
    // The copy starts at the current position and takes its own references in the constructor, so
    // either enumerator can go first.
    return ExceptionBarrier([&] {
      *copy = new SnapshotEnumerator(items_, at_);
      return S_OK;
    });
  }

 private:
  ~SnapshotEnumerator() override {
    for (const Item& item : items_) HeldObject(item)->Release();
  }
  std::vector<Item> items_;
  size_t at_;
};

using ConnectionEnumerator = SnapshotEnumerator<IEnumConnections, IID_IEnumConnections, CONNECTDATA>;
using PointEnumerator = SnapshotEnumerator<IEnumConnectionPoints, IID_IEnumConnectionPoints, IConnectionPoint*>;

}  // namespace

HRESULT EventConnectionPoint::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    // This counts on the container, so holding the point keeps the whole object alive.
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
  // Cleared before the checks, so a caller that passes a slot reads 0 after a failure; cookies
  // start at 1.
  if (cookie != nullptr) *cookie = 0;
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  return ExceptionBarrier([&]() -> HRESULT {
    void* events = nullptr;
    // A success code with a null pointer counts as a refusal too, and the sink is then asked for
    // IDispatch.
    if (FAILED(sink->QueryInterface(events_, &events)) || events == nullptr) {
      if (FAILED(sink->QueryInterface(IID_IDispatch, &events)) || events == nullptr) return CONNECT_E_CANNOTCONNECT;
    }
    auto* dispatch = static_cast<IDispatch*>(events);  // a dispinterface is IDispatch
    // The reference from QueryInterface becomes the connection's. If the list cannot grow, nothing
    // would own it, so it is dropped here before the exception goes on to the barrier.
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
  // Copied out first because erase destroys the entry that holds the pointer.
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
    // The items only borrow the sinks; the enumerator's constructor takes the references that its
    // destructor gives back.
    for (const Connection& c : connections_) items.push_back({c.sink, c.cookie});
    *connections = new ConnectionEnumerator(std::move(items));
    return S_OK;
  });
}

void EventConnectionPoint::Fire(DISPID id, std::span<const VARIANT> args) {
  std::vector<IDispatch*> sinks;
  // Reserving up front means push_back cannot throw between a sink's AddRef and its place in the
  // list, which would lose that reference.
  sinks.reserve(connections_.size());
  for (const Connection& c : connections_) {
    c.sink->AddRef();
    sinks.push_back(c.sink);
  }
  // From here on only the local list is used, so a sink may call Advise or Unadvise without
  // disturbing the loop. A sink unadvised by an earlier one still gets this event, and its extra
  // reference keeps it alive until its call returns.
  for (IDispatch* sink : sinks) {
    InvokeById(sink, id, DISPATCH_METHOD, args);
    sink->Release();
  }
}

void EventConnectionPoint::DisconnectAll() {
  std::vector<Connection> gone;
  // The list is emptied before any Release, so a sink that calls back in while it is released
  // finds no connections and nothing is released twice.
  gone.swap(connections_);
  for (const Connection& c : gone) c.sink->Release();
}

HRESULT FindConnectionPointIn(std::span<EventConnectionPoint* const> points, REFIID riid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  for (EventConnectionPoint* p : points) {
    if (p->Events() == riid) {
      *point = p;
      // The caller's reference, which is counted on the container.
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
  // The old connection is dropped first, so it is gone even when the new object turns out to have
  // no events.
  Disconnect();
  if (object == nullptr) return E_POINTER;
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = object->QueryInterface(IID_IConnectionPointContainer, container.PutVoid());
  // A success code without a pointer must not count as success, or the next call would go through
  // null.
  if (FAILED(hr) || !container) return FAILED(hr) ? hr : E_NOINTERFACE;
  ComPtr<IEnumConnectionPoints> points;
  hr = container->EnumConnectionPoints(points.Put());
  if (FAILED(hr) || !points) return FAILED(hr) ? hr : E_UNEXPECTED;
  ULONG fetched = 0;
  hr = points->Next(1, point_.Put(), &fetched);
  if (FAILED(hr)) return hr;
  // An empty enumerator answers S_FALSE, which FAILED does not catch, so the count and the pointer
  // decide whether a point came back.
  if (fetched != 1 || !point_) {
    point_.Reset();
    return CONNECT_E_NOCONNECTION;
  }
  return point_->GetConnectionInterface(&events_);
}

HRESULT EventConnection::Advise(IUnknown* sink) {
  if (!point_) return CONNECT_E_NOCONNECTION;
  // The cookie is zeroed before the call, so if the new Advise fails, Connected() is false and the
  // old cookie is not used again. The earlier sink is then disconnected as well.
  if (cookie_ != 0) point_->Unadvise(std::exchange(cookie_, 0));
  DWORD cookie = 0;
  const HRESULT hr = point_->Advise(sink, &cookie);
  if (SUCCEEDED(hr)) cookie_ = cookie;
  return hr;
}

void EventConnection::Disconnect() {
  // Unadvise needs both the cookie and the point, so the point is released last.
  if (cookie_ != 0 && point_) point_->Unadvise(cookie_);
  cookie_ = 0;
  point_.Reset();
}

}  // namespace tovek
