// The registry's data model and its .reg text form, read and written, alike
// on every platform: what the Reg* calls keep on Linux (registry_file.cpp
// holds the file), what the Windows layer imports and exports.
#include "platform/registry/registry_store.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace tovek::reg {
namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kOldHeader = "REGEDIT4";
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
// Keys nest at most this deep, which also bounds the recursion over the tree.
constexpr size_t kMaxDepth = 512;
constexpr DWORD kRegBinary = 3;
// Up to this many subkeys or values of a key are looked through in turn; more are indexed.
constexpr uint32_t kIndexFrom = 8;
// A registry file is read this many bytes at a time.
constexpr size_t kPiece = 128 * 1024;
// A larger file is refused: no registry of this toolkit comes near it.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;
// Text is handed to the file in pieces of about this size.
constexpr size_t kWritePiece = 128 * 1024;

// The last line break of a piece (memrchr, which not every C library has).
const char* LastNewline(const char* from, size_t n) {
  for (size_t i = n; i > 0; --i)
    if (from[i - 1] == '\n') return from + i - 1;
  return nullptr;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trim without the generic search: most lines have nothing to trim.
std::string_view TrimLine(std::string_view s) {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && IsBlank(*b)) ++b;
  while (e > b && IsBlank(e[-1])) --e;
  return std::string_view(b, static_cast<size_t>(e - b));
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Errno(const std::string& what, int err) { return what + ": " + std::strerror(err); }

uint64_t Load8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Eight bytes with A-Z made a-z and every other byte as it is.
uint64_t LowerWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t seven = x & (0x7F * kOnes);
  const uint64_t fromA = seven + (0x80 - 'A') * kOnes;   // top bit set from 'A' on
  const uint64_t pastZ = seven + (0x80 - 'Z' - 1) * kOnes;  // top bit set past 'Z'
  const uint64_t upper = (fromA ^ pastZ) & ~x & (0x80 * kOnes);
  return x | (upper >> 2);
}

// A hash of the name without its case: words of it, the last one overlapping
// the one before rather than read past the end.
uint64_t NameHash(std::string_view name) {
  const char* p = name.data();
  const size_t n = name.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  auto mix = [&h](uint64_t word) {
    h = (h ^ LowerWord(word)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) mix(Load8(p + i));
    mix(Load8(p + n - 8));
  } else if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    mix((uint64_t{first} << 32) | last);
  } else if (n > 0) {
    mix(uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
        uint64_t{static_cast<uint8_t>(p[n - 1])} << 16);
  }
  return h;
}

uint32_t Fold(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

uint32_t ChildHash(uint32_t parent, std::string_view name) {
  return Fold(NameHash(name) + parent * 0x94D049BB133111EBull);
}

uint32_t ValueHash(uint32_t key, std::string_view name) {
  return Fold(NameHash(name) + key * 0xD6E8FEB86659FD93ull + 1);
}

// Copies n bytes; most names and data are short, and a call to memcpy would
// cost them more than the copy.
inline void CopyShort(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    const uint64_t head = Load8(from);
    const uint64_t tail = Load8(from + n - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 16) {
    std::memcpy(to, from, n);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Byte for byte the same; short texts compared without a call.
inline bool SameBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8 && n <= 16)
    return Load8(a.data()) == Load8(b.data()) && Load8(a.data() + n - 8) == Load8(b.data() + n - 8);
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  return std::memcmp(a.data(), b.data(), n) == 0;
}

// Names compare ASCII case-insensitively (the one comparison, inlined where it is hot).
inline bool SameNameInline(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    const uint64_t x = Load8(a.data() + i);
    const uint64_t y = Load8(b.data() + i);
    if (x == y) continue;
    // Bytes that differ in more than the case bit cannot be the same letter.
    if (((x ^ y) & ~0x2020202020202020ull) != 0 || LowerWord(x) != LowerWord(y)) return false;
  }
  for (; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The first byte from p on that is one of Cs. One of them must come before
// the end of what may be read; up to 15 bytes past it may be read.
template <char... Cs>
const char* ScanTo(const char* p) {
#if defined(__SSE2__)
  for (;; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Cs)))), ...);
    if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#else
  while (((*p != Cs) && ...)) ++p;
  return p;
#endif
}

// Where in s[0, n) the first of Cs is, or n.
template <char... Cs>
size_t FindAny(const char* s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Cs)))), ...);
    if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < n && ((s[i] != Cs) && ...)) ++i;
  return i;
}

// The same for a text kept in the tree's pool, where 16 bytes past the end
// may be read: no byte-by-byte tail.
template <char... Cs>
size_t FindAnyKept(const char* s, size_t n) {
#if defined(__SSE2__)
  for (size_t i = 0; i < n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Cs)))), ...);
    if (const int mask = _mm_movemask_epi8(hit)) return std::min(n, i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))));
  }
  return n;
#else
  return FindAny<Cs...>(s, n);
#endif
}

// The length of what a and b start with alike.
size_t CommonPrefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    if (same != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~same));
  }
#endif
  while (i + 8 <= n && Load8(a.data() + i) == Load8(b.data() + i)) i += 8;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Regedit writes UTF-16LE files; they are turned into UTF-8 before parsing.
bool Utf16ToUtf8(std::string_view in, std::string* out) {
  std::u16string wide(in.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<uint8_t>(in[2 * i]) | (static_cast<uint8_t>(in[2 * i + 1]) << 8));
  *out = Utf8FromU16(wide);
  return in.size() % 2 == 0;
}

// Reads a quoted string starting at s[0] == '"'; *rest is what follows it.
bool ParseQuoted(std::string_view s, std::string* out, std::string_view* rest, std::string* what) {
  out->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *rest = s.substr(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) break;
      char next = s[++i];
      if (next != '\\' && next != '"') {
        *what = std::string("unknown escape \\") + next + " in a string (write \\\\ for a backslash)";
        return false;
      }
      out->push_back(next);
    } else {
      out->push_back(c);
    }
  }
  *what = "unterminated string";
  return false;
}

// "hex:00,01" or "hex(N):..." with the continuation lines already joined.
bool ParseHex(std::string_view data, DWORD* type, std::string* bytes, std::string* what) {
  data.remove_prefix(3);  // "hex"
  *type = kRegBinary;
  if (!data.empty() && data.front() == '(') {
    size_t close = data.find(')');
    if (close == std::string_view::npos || close == 1 || close > 9) {
      *what = "bad value type in hex(...)";
      return false;
    }
    DWORD t = 0;
    for (char c : data.substr(1, close - 1)) {
      int d = HexDigit(c);
      if (d < 0) {
        *what = "bad value type in hex(...)";
        return false;
      }
      t = t * 16 + static_cast<DWORD>(d);
    }
    *type = t;
    data.remove_prefix(close + 1);
  }
  if (data.empty() || data.front() != ':') {
    *what = "missing ':' after hex";
    return false;
  }
  data.remove_prefix(1);
  bytes->clear();
  data = Trim(data);
  while (!data.empty()) {
    size_t comma = data.find(',');
    std::string_view item = Trim(data.substr(0, comma));
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
      *what = "bad byte '" + std::string(item) + "' in hex data";
      return false;
    }
    bytes->push_back(static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
    if (comma == std::string_view::npos) break;
    data = Trim(data.substr(comma + 1));
    if (data.empty()) {
      *what = "hex data ends with ','";
      return false;
    }
  }
  return true;
}

// The names and data of a tree, one after the other in one block, each found
// by where it starts. The block ends in kSlack zero bytes that no text takes,
// so a scan may read past a text's end.
class TextPool {
 public:
  static constexpr size_t kSlack = 16;

  TextPool() { Grow(4096); }
  // Where the copy of s starts.
  uint32_t Keep(std::string_view s) {
    const size_t at = used_;
    if (s.empty()) return static_cast<uint32_t>(at);
    if (at + s.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("registry texts beyond 4 GB");
    const char* from = s.data();
    if (at + s.size() + kSlack > capacity_) {
      // s may be a text of this pool, which the growth moves.
      const std::less<const char*> before;
      const bool ours = !before(from, bytes_.get()) && before(from, bytes_.get() + used_);
      const size_t offset = ours ? static_cast<size_t>(from - bytes_.get()) : 0;
      Grow(at + s.size() + kSlack);
      if (ours) from = bytes_.get() + offset;
    }
    CopyShort(bytes_.get() + at, from, s.size());
    used_ += s.size();
    std::memset(bytes_.get() + used_, 0, kSlack);
    return static_cast<uint32_t>(at);
  }
  std::string_view At(uint32_t start, uint32_t length) const { return std::string_view(bytes_.get() + start, length); }
  // Room for this many more bytes; memory that is not used costs no page.
  void Reserve(size_t bytes) {
    if (used_ + bytes + kSlack > capacity_) Grow(used_ + bytes + kSlack);
  }

 private:
  void Grow(size_t need) {
    const size_t capacity = std::max(need, capacity_ * 2);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (bytes_) {
      std::memcpy(bigger.get(), bytes_.get(), used_ + kSlack);
    } else {
      std::memset(bigger.get(), 0, kSlack);
    }
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }
  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

// An open-addressing hash table with linear probing of small entries, each
// with its hash; removal shifts the entries behind back, so no tombstones.
template <typename Entry>
class HashIndex {
 public:
  template <typename Match>
  Entry* Find(uint32_t hash, Match&& match) {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Entry& e = slots_[i];
      if (e.Empty()) return nullptr;
      if (e.hash == hash && match(e)) return &e;
    }
  }
  void Insert(const Entry& entry) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(entry);
    ++count_;
  }
  // The entry that matches, or else the empty slot it would take (nullptr
  // when the table must grow first). Fill the slot with Take.
  template <typename Match>
  Entry* FindOrSlot(uint32_t hash, Match&& match, bool* found) {
    *found = false;
    if ((count_ + 1) * 2 > slots_.size()) {
      Entry* e = Find(hash, match);
      *found = e != nullptr;
      return e;
    }
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Entry& e = slots_[i];
      if (e.Empty()) return &e;
      if (e.hash == hash && match(e)) {
        *found = true;
        return &e;
      }
    }
  }
  void Take(Entry* slot, const Entry& entry) {
    if (slot) {
      *slot = entry;
      ++count_;
    } else {
      Insert(entry);
    }
  }
  template <typename Match>
  bool Erase(uint32_t hash, Match&& match) {
    Entry* found = Find(hash, match);
    if (!found) return false;
    size_t hole = static_cast<size_t>(found - slots_.data());
    for (size_t j = (hole + 1) & mask_; !slots_[j].Empty(); j = (j + 1) & mask_) {
      const size_t home = slots_[j].hash & mask_;
      // The entry at j may fill the hole unless its home lies after the hole.
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = Entry{};
    --count_;
    return true;
  }
  // The table starts at room for this many entries when it is first needed.
  void Expect(size_t entries) { expected_ = entries; }

 private:
  void Place(const Entry& entry) {
    size_t i = entry.hash & mask_;
    while (!slots_[i].Empty()) i = (i + 1) & mask_;
    slots_[i] = entry;
  }
  void Grow() {
    size_t size = slots_.empty() ? 64 : slots_.size() * 2;
    while (size < expected_ * 2) size *= 2;
    std::vector<Entry> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    for (const Entry& e : old)
      if (!e.Empty()) Place(e);
  }
  std::vector<Entry> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
  size_t expected_ = 0;
};

// A subkey in the index: found by its parent and name.
struct ChildEntry {
  uint32_t hash = 0;
  uint32_t id = 0;  // 0: empty (no subkey has number 0, a root's)
  bool Empty() const { return id == 0; }
};

// A value in the index: its key and its place among the key's values.
struct ValueEntry {
  uint32_t hash = 0;
  uint32_t key = ~0u;  // ~0: empty
  uint32_t at = 0;
  bool Empty() const { return key == ~0u; }
};

constexpr uint32_t kNone = ~0u;

}  // namespace

struct Tree::KeyNode {
  uint32_t name = 0;  // where it starts in the pool
  uint32_t nameLength = 0;
  uint32_t parent = 0;
  uint32_t firstChild = 0;  // 0: none
  uint32_t lastChild = 0;
  uint32_t prev = 0;
  uint32_t next = 0;
  uint32_t childCount = 0;
  // Where its values start in Impl::values: a block of slots whose size is the
  // power of two at or above their count (at least as many, after removals).
  uint32_t values = 0;
  uint32_t valueCount = 0;
  uint32_t comments = 0;  // its comment lines: a number in Impl::texts, 0 for none
  bool childrenIndexed = false;
  bool valuesIndexed = false;
};

struct Tree::ValueSlot {
  uint32_t name = 0;  // where it starts in the pool
  uint32_t nameLength = 0;
  uint32_t data = 0;
  uint32_t dataLength = 0;
  DWORD type = 0;
  uint32_t comments = 0;  // a number in Impl::texts, 0 for none
};

struct Tree::Impl {
  std::vector<KeyNode> keys;
  std::vector<ValueSlot> values;
  TextPool pool;
  std::string_view Name(const KeyNode& k) const { return pool.At(k.name, k.nameLength); }
  std::string_view Name(const ValueSlot& v) const { return pool.At(v.name, v.nameLength); }
  std::string_view Data(const ValueSlot& v) const { return pool.At(v.data, v.dataLength); }
  std::deque<std::string> texts;  // comments; an entry never moves, so views of it stay good
  HashIndex<ChildEntry> childIndex;
  HashIndex<ValueEntry> valueIndex;
  bool changed = false;
  // The name and data of the value last made at each of the first places of a key.
  struct Recent {
    uint32_t name = 0;
    uint32_t nameLength = 0;
    uint32_t data = 0;
    uint32_t dataLength = 0;
  };
  static constexpr uint32_t kRecent = 8;
  Recent recent[kRecent];

  uint32_t FindChild(uint32_t parent, std::string_view name, uint32_t hash) {
    const KeyNode& p = keys[parent];
    if (p.childrenIndexed) {
      const ChildEntry* e = childIndex.Find(hash, [&](const ChildEntry& entry) {
        const KeyNode& c = keys[entry.id];
        return c.parent == parent && SameNameInline(Name(c), name);
      });
      return e ? e->id : 0;
    }
    for (uint32_t c = p.firstChild; c != 0; c = keys[c].next)
      if (SameNameInline(Name(keys[c]), name)) return c;
    return 0;
  }
  uint32_t FindChild(uint32_t parent, std::string_view name) {
    return FindChild(parent, name, keys[parent].childrenIndexed ? ChildHash(parent, name) : 0);
  }

  uint32_t AddChild(uint32_t parent, std::string_view name, bool* created) {
    const bool indexed = keys[parent].childrenIndexed;
    const uint32_t hash = indexed || keys[parent].childCount >= kIndexFrom ? ChildHash(parent, name) : 0;
    ChildEntry* slot = nullptr;
    if (indexed) {  // one probe: the subkey, or the slot a new one takes
      bool found = false;
      slot = childIndex.FindOrSlot(
          hash,
          [&](const ChildEntry& entry) {
            const KeyNode& c = keys[entry.id];
            return c.parent == parent && SameNameInline(Name(c), name);
          },
          &found);
      if (found) {
        if (created) *created = false;
        return slot->id;
      }
    } else if (const uint32_t found = FindChild(parent, name, hash)) {
      if (created) *created = false;
      return found;
    }
    const auto id = static_cast<uint32_t>(keys.size());
    keys.emplace_back();
    KeyNode& node = keys.back();
    node.name = pool.Keep(name);
    node.nameLength = static_cast<uint32_t>(name.size());
    node.parent = parent;
    KeyNode& p = keys[parent];
    node.prev = p.lastChild;
    if (p.lastChild != 0) {
      keys[p.lastChild].next = id;
    } else {
      p.firstChild = id;
    }
    p.lastChild = id;
    ++p.childCount;
    if (p.childrenIndexed) {
      childIndex.Take(slot, {hash, id});
    } else if (p.childCount > kIndexFrom) {
      p.childrenIndexed = true;
      for (uint32_t c = p.firstChild; c != 0; c = keys[c].next) childIndex.Insert({ChildHash(parent, Name(keys[c])), c});
    }
    changed = true;
    if (created) *created = true;
    return id;
  }

  // Takes the index entries of key's subtree away (the key's own entry under its parent stays).
  void Forget(uint32_t key) {
    std::vector<uint32_t> pending{key};
    while (!pending.empty()) {
      const uint32_t k = pending.back();
      pending.pop_back();
      KeyNode& n = keys[k];
      for (uint32_t c = n.firstChild; c != 0; c = keys[c].next) {
        if (n.childrenIndexed) childIndex.Erase(ChildHash(k, Name(keys[c])), [&](const ChildEntry& e) { return e.id == c; });
        pending.push_back(c);
      }
      if (n.valuesIndexed) {
        for (uint32_t i = 0; i < n.valueCount; ++i)
          valueIndex.Erase(ValueHash(k, Name(values[n.values + i])),
                           [&](const ValueEntry& e) { return e.key == k && e.at == i; });
      }
      n.childrenIndexed = n.valuesIndexed = false;
    }
  }

  bool RemoveChild(uint32_t parent, std::string_view name) {
    const uint32_t c = FindChild(parent, name);
    if (c == 0) return false;
    KeyNode& p = keys[parent];
    const KeyNode& n = keys[c];
    if (p.childrenIndexed) childIndex.Erase(ChildHash(parent, Name(n)), [&](const ChildEntry& e) { return e.id == c; });
    if (n.prev != 0) {
      keys[n.prev].next = n.next;
    } else {
      p.firstChild = n.next;
    }
    if (n.next != 0) {
      keys[n.next].prev = n.prev;
    } else {
      p.lastChild = n.prev;
    }
    --p.childCount;
    Forget(c);
    changed = true;
    return true;
  }

  uint32_t FindValue(uint32_t key, std::string_view name) {
    const KeyNode& n = keys[key];
    if (n.valueCount == 0) return kNone;
    if (n.valuesIndexed) {
      const ValueEntry* e = valueIndex.Find(ValueHash(key, name), [&](const ValueEntry& entry) {
        return entry.key == key && SameNameInline(Name(values[n.values + entry.at]), name);
      });
      return e ? e->at : kNone;
    }
    for (uint32_t i = 0; i < n.valueCount; ++i)
      if (SameNameInline(Name(values[n.values + i]), name)) return i;
    return kNone;
  }

  std::string_view Text(uint32_t number) const { return number == 0 ? std::string_view() : texts[number - 1]; }
  void SetText(uint32_t* number, std::string_view text) {
    if (Text(*number) == text) return;
    if (text.empty()) {
      *number = 0;
    } else {
      texts.emplace_back(text);
      *number = static_cast<uint32_t>(texts.size());
    }
    changed = true;
  }

  void SetValue(uint32_t key, std::string_view name, DWORD type, std::string_view data, std::string_view comments) {
    const uint32_t at = FindValue(key, name);
    if (at != kNone) {
      ValueSlot& v = values[keys[key].values + at];
      if (v.type != type) {
        v.type = type;
        changed = true;
      }
      if (Data(v) != data) {
        v.data = pool.Keep(data);
        v.dataLength = static_cast<uint32_t>(data.size());
        changed = true;
      }
      if (!comments.empty()) SetText(&v.comments, comments);
      return;
    }
    KeyNode& n = keys[key];
    if (n.valueCount == 0 || n.valueCount == std::bit_ceil(n.valueCount)) {  // no block yet, or it is full
      if (n.valueCount == 0) {
        n.values = static_cast<uint32_t>(values.size());
        values.emplace_back();
      } else if (n.values + n.valueCount == values.size()) {  // its block is the last: it doubles in place
        values.resize(values.size() + n.valueCount);
      } else {
        const auto moved = static_cast<uint32_t>(values.size());
        values.resize(values.size() + 2 * size_t{n.valueCount});
        std::copy_n(values.begin() + n.values, n.valueCount, values.begin() + moved);
        n.values = moved;
      }
    }
    ValueSlot& v = values[n.values + n.valueCount];
    // Sibling keys mostly hold the same names, and often the same data, in
    // the same places: the copy kept for the place last is shared then.
    Recent& last = recent[std::min<uint32_t>(n.valueCount, kRecent - 1)];
    if (!SameBytes(pool.At(last.name, last.nameLength), name)) {
      last.name = pool.Keep(name);
      last.nameLength = static_cast<uint32_t>(name.size());
    }
    if (!SameBytes(pool.At(last.data, last.dataLength), data)) {
      last.data = pool.Keep(data);
      last.dataLength = static_cast<uint32_t>(data.size());
    }
    v.name = last.name;
    v.nameLength = last.nameLength;
    v.data = last.data;
    v.dataLength = last.dataLength;
    v.type = type;
    v.comments = 0;
    if (!comments.empty()) SetText(&v.comments, comments);
    const uint32_t placed = n.valueCount++;
    if (n.valuesIndexed) {
      valueIndex.Insert({ValueHash(key, name), key, placed});
    } else if (n.valueCount > kIndexFrom) {
      n.valuesIndexed = true;
      for (uint32_t i = 0; i < n.valueCount; ++i) valueIndex.Insert({ValueHash(key, Name(values[n.values + i])), key, i});
    }
    changed = true;
  }

  bool RemoveValue(uint32_t key, std::string_view name) {
    const uint32_t at = FindValue(key, name);
    if (at == kNone) return false;
    KeyNode& n = keys[key];
    auto entryOf = [&](uint32_t i) {
      return valueIndex.Find(ValueHash(key, Name(values[n.values + i])),
                             [&](const ValueEntry& e) { return e.key == key && e.at == i; });
    };
    if (n.valuesIndexed)
      valueIndex.Erase(ValueHash(key, Name(values[n.values + at])),
                       [&](const ValueEntry& e) { return e.key == key && e.at == at; });
    for (uint32_t i = at + 1; i < n.valueCount; ++i) {  // the ones behind move up
      if (n.valuesIndexed) entryOf(i)->at = i - 1;
      values[n.values + i - 1] = values[n.values + i];
    }
    --n.valueCount;
    changed = true;
    return true;
  }

  void Clear(uint32_t key) {
    KeyNode& n = keys[key];
    if (n.firstChild == 0 && n.valueCount == 0) return;
    Forget(key);
    n.firstChild = n.lastChild = 0;
    n.childCount = 0;
    n.valueCount = 0;
    changed = true;
  }
};

// What the reader and the writer of the text see of a tree.
struct TreeAccess {
  using Impl = Tree::Impl;
  using KeyNode = Tree::KeyNode;
  using ValueSlot = Tree::ValueSlot;
  static const Impl& Of(const Tree& tree) { return *tree.impl_; }
  static const Impl& Of(Key key) { return *key.tree_->impl_; }
  static uint32_t Id(Key key) { return key.id_; }
  static Impl& Edit(Key key) { return *key.tree_->impl_; }
};

// --- Key -------------------------------------------------------------------

std::string_view Key::Name() const { return tree_->impl_->Name(tree_->impl_->keys[id_]); }
std::string_view Key::Comments() const { return tree_->impl_->Text(tree_->impl_->keys[id_].comments); }
void Key::SetComments(std::string_view comments) const {
  tree_->impl_->SetText(&tree_->impl_->keys[id_].comments, comments);
}

Key Key::Child(std::string_view childName) const {
  const uint32_t c = tree_->impl_->FindChild(id_, childName);
  return c != 0 ? Key(tree_, c) : Key();
}

Key Key::AddChild(std::string_view childName, bool* created) const {
  return Key(tree_, tree_->impl_->AddChild(id_, childName, created));
}

bool Key::RemoveChild(std::string_view childName) const { return tree_->impl_->RemoveChild(id_, childName); }

std::optional<Value> Key::FindValue(std::string_view valueName) const {
  const uint32_t at = tree_->impl_->FindValue(id_, valueName);
  if (at == kNone) return std::nullopt;
  return ValueAt(tree_, tree_->impl_->keys[id_].values + at);
}

void Key::SetValue(std::string_view valueName, DWORD type, std::string_view data, std::string_view comments) const {
  tree_->impl_->SetValue(id_, valueName, type, data, comments);
}

bool Key::RemoveValue(std::string_view valueName) const { return tree_->impl_->RemoveValue(id_, valueName); }

void Key::Clear() const { tree_->impl_->Clear(id_); }

Key::ChildRange Key::Children() const {
  const Tree::KeyNode& n = tree_->impl_->keys[id_];
  return ChildRange(tree_, n.firstChild, n.childCount);
}

Key::ValueRange Key::Values() const {
  const Tree::KeyNode& n = tree_->impl_->keys[id_];
  return ValueRange(tree_, n.values, n.valueCount);
}

uint32_t Key::NextSibling(const Tree* tree, uint32_t id) { return tree->impl_->keys[id].next; }

Value Key::ValueAt(const Tree* tree, uint32_t at) {
  const Tree::Impl& t = *tree->impl_;
  const Tree::ValueSlot& v = t.values[at];
  return Value{t.Name(v), v.type, t.Data(v), t.Text(v.comments)};
}

Key::ChildRange::iterator& Key::ChildRange::iterator::operator++() {
  id_ = Key::NextSibling(tree_, id_);
  return *this;
}

Value Key::ValueRange::iterator::operator*() const { return Key::ValueAt(tree_, at_); }

// --- Tree ------------------------------------------------------------------

Tree::Tree() : impl_(std::make_unique<Impl>()) {
  for (int r = 0; r < kRootCount; ++r) {
    impl_->keys.emplace_back();
    impl_->keys.back().name = impl_->pool.Keep(RootName(r));
    impl_->keys.back().nameLength = static_cast<uint32_t>(std::strlen(RootName(r)));
  }
}

Tree::~Tree() = default;

Key Tree::Root(int root) const { return Key(const_cast<Tree*>(this), static_cast<uint32_t>(root)); }

Key Tree::Find(int root, const std::vector<std::string>& path) const {
  if (root < 0 || root >= kRootCount) return Key();
  Key key(const_cast<Tree*>(this), static_cast<uint32_t>(root));
  for (const std::string& part : path) {
    key = key.Child(part);
    if (!key) return Key();
  }
  return key;
}

Key Tree::Create(int root, const std::vector<std::string>& path, bool* created) {
  Key key = Root(root);
  bool isNew = false;
  for (const std::string& part : path) key = key.AddChild(part, &isNew);
  if (created) *created = isNew;
  return key;
}

void Tree::SetTrailer(std::string_view trailer) {
  if (trailer_ == trailer) return;
  trailer_ = std::string(trailer);
  impl_->changed = true;
}

bool Tree::Changed() const { return impl_->changed; }
void Tree::ResetChanged() { impl_->changed = false; }

void Tree::ReserveFor(size_t textBytes) {
  // A key takes a line of 10 bytes at least and usually far more; reserved
  // memory that is never used costs no page.
  impl_->keys.reserve(impl_->keys.size() + textBytes / 16);
  impl_->values.reserve(impl_->values.size() + textBytes / 12);
  impl_->pool.Reserve(textBytes / 2);
  impl_->childIndex.Expect(textBytes / 128);
}

// --- Names and paths -------------------------------------------------------

const char* RootName(int root) { return root == kClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE"; }

bool SameName(std::string_view a, std::string_view b) { return SameNameInline(a, b); }

std::vector<std::string> SplitSubKey(std::string_view subKey) {
  std::vector<std::string> parts;
  while (!subKey.empty()) {
    size_t sep = subKey.find('\\');
    std::string_view part = subKey.substr(0, sep);
    if (!part.empty()) parts.emplace_back(part);
    if (sep == std::string_view::npos) break;
    subKey.remove_prefix(sep + 1);
  }
  return parts;
}

namespace {

// The root a path's first name stands for, or -1.
int RootOf(std::string_view first) {
  if (SameName(first, "HKEY_LOCAL_MACHINE") || SameName(first, "HKLM")) return kLocalMachine;
  if (SameName(first, "HKEY_CLASSES_ROOT") || SameName(first, "HKCR")) return kClassesRoot;
  return -1;
}

}  // namespace

bool ParseKeyPath(std::string_view text, int* root, std::vector<std::string>* path, std::string* error) {
  // The names as views first: only those below the root become strings.
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t sep = text.find('\\');
    const std::string_view part = text.substr(0, sep);
    if (!part.empty()) parts.push_back(part);
    if (sep == std::string_view::npos) break;
    text.remove_prefix(sep + 1);
  }
  if (parts.empty()) {
    *error = "empty key name";
    return false;
  }
  const std::string_view first = parts.front();
  *root = RootOf(first);
  if (*root < 0) {
    *error = "unknown root key '" + std::string(first) + "' (HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT)";
    return false;
  }
  if (parts.size() - 1 > kMaxDepth) {
    *error = "key nested deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    if (!ValidKeyName(parts[i])) {
      *error = "bad key name '" + std::string(parts[i]) + "'";
      return false;
    }
  }
  path->assign(parts.begin() + 1, parts.end());
  return true;
}

std::string JoinKeyPath(int root, const std::vector<std::string>& path) {
  std::string out = RootName(root);
  for (const std::string& p : path) out += "\\" + p;
  return out;
}

bool ValidKeyDepth(size_t depth) { return depth <= kMaxDepth; }

namespace {

// Line breaks and zeros cannot stand in a name of a .reg text.
bool HoldsLineBreakOrZero(std::string_view name, bool orBackslash) {
  for (char c : name)
    if (c == '\r' || c == '\n' || c == '\0' || (orBackslash && c == '\\')) return true;
  return false;
}

}  // namespace

bool ValidKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyName && !HoldsLineBreakOrZero(name, true);
}

bool ValidValueName(std::string_view name) {
  return name.size() <= kMaxValueName && !HoldsLineBreakOrZero(name, false);
}

// --- Reading .reg text -----------------------------------------------------

namespace {

// Text from a file or from memory, a piece at a time, handed out as whole
// lines: [pos, end) holds complete lines, each ending with '\n' (a last line
// without one gets one), so a scan for a set of bytes that holds '\n' needs no
// other bound. A few bytes past the buffer's content may be read, never used.
class Reader {
 public:
  Reader(int fd, std::string_view text, size_t piece) : fd_(fd), text_(text), piece_(piece > 0 ? piece : kPiece) {}

  // Whether a line starts at pos; false at the end of the text or when reading failed.
  bool Ready() { return pos < end || Refill(); }
  // The line at pos without its '\n'; moves past it. Only after Ready().
  std::string_view TakeLine() {
    char* nl = static_cast<char*>(std::memchr(pos, '\n', static_cast<size_t>(end - pos)));
    const std::string_view line(pos, static_cast<size_t>(nl - pos));
    pos = nl + 1;
    return line;
  }
  bool Failed() const { return readError != 0 || oddUtf16 || tooLarge; }

  char* pos = nullptr;
  char* end = nullptr;
  int readError = 0;      // errno of a failed read
  bool oddUtf16 = false;  // UTF-16 text with an odd number of bytes
  bool tooLarge = false;  // more than kMaxFileBytes

 private:
  static constexpr size_t kSlack = 64;  // bytes past the content that may be read

  // Up to `room` more bytes; 0 at the end or on a failure.
  size_t Fetch(char* to, size_t room) {
    room = std::min(room, piece_);
    size_t n = 0;
    if (fd_ >= 0) {
      ssize_t got;
      do {
        got = ::read(fd_, to, room);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        readError = errno;
        return 0;
      }
      n = static_cast<size_t>(got);
    } else {
      n = std::min(room, text_.size() - textAt_);
      if (n > 0) std::memcpy(to, text_.data() + textAt_, n);
      textAt_ += n;
    }
    total_ += n;
    if (total_ > kMaxFileBytes) {
      tooLarge = true;
      return 0;
    }
    return n;
  }

  void Resize(size_t capacity) {
    std::unique_ptr<char[]> bigger(new char[capacity + kSlack]());
    if (fill_ > 0) std::memcpy(bigger.get(), buf_.get(), fill_);
    buf_ = std::move(bigger);
    cap_ = capacity;
  }

  // The first bytes: a UTF-16 text is read whole and turned into UTF-8; a
  // UTF-8 byte order mark is dropped.
  bool Start() {
    Resize(std::max<size_t>(piece_, 64));
    while (fill_ < 3 && !atEnd_) {
      const size_t n = Fetch(buf_.get() + fill_, cap_ - fill_ - 1);
      if (Failed()) return false;
      if (n == 0) atEnd_ = true;
      fill_ += n;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(buf_.get());
    if (fill_ >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
      std::string wide(buf_.get() + 2, fill_ - 2);
      char chunk[4096];
      while (!atEnd_) {
        const size_t n = Fetch(chunk, sizeof chunk);
        if (Failed()) return false;
        if (n == 0) atEnd_ = true;
        wide.append(chunk, n);
      }
      if (!Utf16ToUtf8(wide, &converted_)) {
        oddUtf16 = true;
        return false;
      }
      fd_ = -1;
      text_ = converted_;
      textAt_ = 0;
      atEnd_ = false;
      fill_ = 0;
    } else if (fill_ >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
      std::memmove(buf_.get(), buf_.get() + 3, fill_ - 3);
      fill_ -= 3;
    }
    pos = end = buf_.get();
    return true;
  }

  bool Refill() {
    if (!buf_ && !Start()) return false;
    if (Failed()) return false;
    // What is left is the start of a line not yet complete.
    const size_t keep = fill_ - static_cast<size_t>(pos - buf_.get());
    std::memmove(buf_.get(), pos, keep);
    fill_ = keep;
    pos = end = buf_.get();
    for (;;) {
      if (atEnd_) {
        if (fill_ == 0) return false;
        // A last line without its '\n' gets one (the room for it is always
        // kept). The bytes Start() read were never looked through, so they may
        // already end with one: another would add an empty line.
        if (buf_[fill_ - 1] != '\n') buf_[fill_++] = '\n';
        end = buf_.get() + fill_;
        return true;
      }
      if (cap_ - fill_ < 2) {  // a line longer than the buffer
        Resize(cap_ * 2);
        pos = end = buf_.get();
      }
      char* from = buf_.get() + fill_;
      const size_t n = Fetch(from, cap_ - fill_ - 1);
      if (Failed()) return false;
      if (n == 0) {
        atEnd_ = true;
        continue;
      }
      fill_ += n;
      if (const char* last = LastNewline(from, static_cast<size_t>(n))) {
        end = const_cast<char*>(last) + 1;
        return true;
      }
    }
  }

  int fd_;
  std::string_view text_;
  size_t textAt_ = 0;
  size_t piece_;
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  size_t fill_ = 0;
  uint64_t total_ = 0;
  bool atEnd_ = false;
  std::string converted_;
};

// Reads lines and applies each to the tree as it is read. The lines our own
// writer makes ("name"="text", "name"=dword:..., [KEY]) take short ways; the
// rest, and every line the short ways do not take whole, go through the full
// reading, which also words the complaints.
class Parser {
 public:
  Parser(Reader& in, const std::string& fileName, const ReadOptions& options, Tree& tree)
      : in_(in), fileName_(fileName), options_(options), tree_(tree) {}

  bool Run(std::string* error) {
    error_ = error;
    while (in_.Ready()) {
      ++line_;
      const char c = *in_.pos;
      if (c == '\n') {
        ++in_.pos;
        continue;
      }
      if ((c == '"' || c == '@') && haveKey_ && !keyDeleted_ && ShortValue()) continue;
      if (c == '[' && haveHeader_) {
        // A [KEY] line as our writer makes it: nothing to trim.
        const char* at = in_.pos;
        const char* nl = ScanTo<'\n'>(at);
        const char* close = nl[-1] == '\r' ? nl - 1 : nl;
        if (close - at >= 2 && close[-1] == ']') {
          in_.pos = const_cast<char*>(nl) + 1;
          if (!KeyLine(std::string_view(at + 1, static_cast<size_t>(close - at) - 2))) return false;
          continue;
        }
      }
      const std::string_view line = TrimLine(in_.TakeLine());
      if (!line.empty() && !Line(line)) return false;
    }
    if (in_.Failed()) return ReadFailed();
    if (!comments_.empty() && options_.keepTrailer) tree_.SetTrailer(comments_);
    if (!haveHeader_ && !options_.allowEmpty)
      return Fail(1, std::string("not a registry file: the first line must be \"") + kHeader + "\"");
    error->clear();
    return true;
  }

 private:
  bool Fail(size_t line, const std::string& what) {
    *error_ = fileName_ + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  bool ReadFailed() {
    if (in_.oddUtf16) {
      *error_ = fileName_ + ":1: UTF-16 text with an odd number of bytes (a truncated file?)";
    } else if (in_.tooLarge) {
      *error_ = fileName_ + ": larger than 1 GB, not a registry file";
    } else {
      *error_ = Errno(fileName_ + ": cannot read", in_.readError);
    }
    return false;
  }

  // A value line as our writer makes it: "name"="text", @="text" or
  // "name"=dword:<hex>, with no blanks, escapes or line breaks in the way.
  // False, with nothing read, for any other line.
  bool ShortValue() {
    char* q = in_.pos;
    std::string_view name;
    if (*q == '@') {
      ++q;
    } else {
      char* s = ++q;
      q = const_cast<char*>(ScanTo<'"', '\\', '\n', '\r', '\0'>(q));
      if (*q != '"' || static_cast<size_t>(q - s) > kMaxValueName) return false;
      name = std::string_view(s, static_cast<size_t>(q - s));
      ++q;
    }
    if (*q++ != '=') return false;
    DWORD type;
    std::string_view data;
    char dword[4];
    char* quote = nullptr;
    if (*q == '"') {
      char* s = ++q;
      q = const_cast<char*>(ScanTo<'"', '\\', '\n'>(q));
      if (*q != '"') return false;
      quote = q;
      data = std::string_view(s, static_cast<size_t>(q - s) + 1);  // with the quote, soon the zero
      ++q;
      type = REG_SZ;
    } else if (std::memcmp(q, "dword:", 6) == 0) {
      q += 6;
      uint32_t n = 0;
      int digits = 0;
      for (int d; digits < 9 && (d = HexDigit(q[digits])) >= 0; ++digits) n = n * 16 + static_cast<uint32_t>(d);
      if (digits == 0 || digits > 8) return false;
      q += digits;
      for (int b = 0; b < 4; ++b) dword[b] = static_cast<char>((n >> (8 * b)) & 0xFF);
      data = std::string_view(dword, 4);
      type = REG_DWORD;
    } else {
      return false;
    }
    if (*q == '\r') ++q;
    if (*q != '\n') return false;
    if (quote) *quote = '\0';  // the string's terminating zero, in place of its closing quote
    in_.pos = q + 1;
    PutValue(name, type, data);
    return true;
  }

  // A line without its blanks, not empty.
  bool Line(std::string_view line) {
    if (!haveHeader_) {
      if (line != kHeader && line != kOldHeader)
        return Fail(line_, std::string("not a registry file: the first line must be \"") + kHeader + "\"");
      haveHeader_ = true;
      return true;
    }
    const char c = line.front();
    if (c == ';') {
      comments_.append(line);
      comments_.push_back('\n');
      return true;
    }
    if (c == '[') {
      if (line.back() != ']' || line.size() < 2) return Fail(line_, "key line without a closing ']'");
      return KeyLine(line.substr(1, line.size() - 2));
    }
    if (c != '"' && c != '@')
      return Fail(line_, "unrecognised line (expected [KEY], \"name\"=data, @=data or a ; comment)");
    if (!haveKey_) return Fail(line_, "value line outside a key");
    if (keyDeleted_) return Fail(line_, "value line under a deleted key");
    return ValueLine(line);
  }

  // What stands between "[" and "]".
  bool KeyLine(std::string_view inner) {
    const bool deleted = !inner.empty() && inner.front() == '-';
    if (deleted) inner.remove_prefix(1);
    if (!Section(inner, deleted)) return false;
    comments_.clear();
    keyDeleted_ = deleted;
    haveKey_ = true;
    return true;
  }

  std::string_view Name(size_t i) const {  // the i-th name of the last path, the root's 0
    return std::string_view(last_.data() + starts_[i], ends_[i] - starts_[i]);
  }

  // A [KEY] or [-KEY] line. The names it shares with the last one are the same
  // bytes, checked and found then: only the rest is checked and looked up.
  bool Section(std::string_view inner, bool deleted) {
    const size_t same = CommonPrefix(inner, last_);
    size_t kept = names_;  // names of the last path (the root's first) that stand unchanged
    while (kept > 0 && ends_[kept - 1] >= same) --kept;
    const size_t from = kept > 0 ? ends_[kept - 1] : 0;
    size_t names = kept;
    if (last_.size() < inner.size()) last_.resize(inner.size());
    std::memcpy(last_.data() + from, inner.data() + from, inner.size() - from);
    last_.resize(inner.size());
    bool bad = false;
    // inner lies in the reader's buffer, in a line that ends with '\n'.
    const char* at = inner.data();
    const size_t size = inner.size();
    for (size_t i = from; i < size;) {
      while (i < size && at[i] == '\\') ++i;
      if (i == size) break;
      const size_t start = i;
      for (;;) {
        i = std::min(size, static_cast<size_t>(ScanTo<'\\', '\n', '\r', '\0'>(at + i) - at));
        if (i == size || at[i] == '\\') break;
        bad = true;  // a line break or zero in a name
        ++i;
      }
      if (names == kMaxNames) {  // too deep: the full reading says so
        bad = true;
        break;
      }
      starts_[names] = start;
      ends_[names] = i;
      ++names;
      bad |= i - start > kMaxKeyName;
    }
    names_ = names;
    int root = root_;
    if (kept == 0) root = names > 0 ? RootOf(Name(0)) : -1;
    if (root < 0 || names - 1 > kMaxDepth) bad = true;
    if (bad) {  // the full reading says what is wrong
      int r;
      std::vector<std::string> parts;
      std::string what;
      last_.clear();
      names_ = 0;
      if (!ParseKeyPath(inner, &r, &parts, &what)) return Fail(line_, what);
      return Fail(line_, "bad key path");  // not reached: both readings agree
    }
    if (deleted && names == 1) return Fail(line_, "a root key cannot be deleted");
    root_ = root;
    const size_t depth = names - 1;  // names below the root
    auto name = [&](size_t i) { return Name(i + 1); };
    const size_t reuse = kept > 0 ? std::min(kept - 1, known_) : 0;
    current_ = Key();

    size_t create = depth;  // how many of the names are made
    bool keepValues = true;
    if (options_.only) {
      const int onlyRoot = options_.only->first;
      const std::vector<std::string>& only = options_.only->second;
      if (root != onlyRoot) {
        known_ = 0;
        matched_ = 0;
        return true;
      }
      size_t m = kept > 0 ? std::min(kept - 1, matched_) : 0;
      while (m < depth && m < only.size() && SameNameInline(name(m), only[m])) ++m;
      matched_ = m;
      const bool below = m == only.size();  // at the key or below it
      if (deleted && !below && m < depth) {  // a key beside the way: nothing to do
        known_ = reuse;
        return true;
      }
      create = below ? depth : m;
      keepValues = below;
    }

    Key key = tree_.Root(root);
    if (deleted) {
      size_t found = 0;
      for (; found + 1 < depth; ++found) {
        key = found < reuse ? keys_[found] : key.Child(name(found));
        if (!key) break;
        keys_[found] = key;
      }
      if (key) key.RemoveChild(name(depth - 1));
      known_ = found;
      return true;
    }
    if (reuse > 0) key = keys_[reuse - 1];
    for (size_t i = reuse; i < create; ++i) {
      key = key.AddChild(name(i));
      keys_[i] = key;
    }
    known_ = create;
    if (!keepValues) return true;
    current_ = key;
    if (!comments_.empty()) key.SetComments(comments_);
    return true;
  }

  void PutValue(std::string_view name, DWORD type, std::string_view data) {
    if (current_) TreeAccess::Edit(current_).SetValue(TreeAccess::Id(current_), name, type, data, comments_);
    comments_.clear();
  }

  bool ValueLine(std::string_view line) {
    std::string_view rest;
    std::string what;
    if (line.front() == '@') {
      name_.clear();
      rest = line.substr(1);
    } else if (!ParseQuoted(line, &name_, &rest, &what)) {
      return Fail(line_, what + " in the value name");
    }
    if (!ValidValueName(name_)) return Fail(line_, "bad value name");
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=') return Fail(line_, "missing '=' after the value name");
    const std::string_view data = Trim(rest.substr(1));
    if (data == "-") {
      if (current_) current_.RemoveValue(name_);
      comments_.clear();
      return true;
    }
    if (!data.empty() && data.front() == '"') {
      if (!ParseQuoted(data, &text_, &rest, &what)) return Fail(line_, what);
      if (!Trim(rest).empty()) return Fail(line_, "unexpected text after the string");
      text_.push_back('\0');
      PutValue(name_, REG_SZ, text_);
      return true;
    }
    if (StartsWithNoCase(data, "dword:")) {
      const std::string_view digits = data.substr(6);
      if (digits.empty() || digits.size() > 8) return Fail(line_, "a dword needs 1 to 8 hexadecimal digits");
      uint32_t n = 0;
      for (char c : digits) {
        if (HexDigit(c) < 0) return Fail(line_, "a dword needs 1 to 8 hexadecimal digits");
        n = n * 16 + static_cast<uint32_t>(HexDigit(c));
      }
      char bytes[4];
      for (int b = 0; b < 4; ++b) bytes[b] = static_cast<char>((n >> (8 * b)) & 0xFF);
      PutValue(name_, REG_DWORD, std::string_view(bytes, 4));
      return true;
    }
    if (StartsWithNoCase(data, "hex")) {
      joined_.assign(data);  // before the next line is read: data is a view of the buffer
      const size_t first = line_;
      while (!joined_.empty() && joined_.back() == '\\') {
        joined_.pop_back();
        if (!in_.Ready()) {
          if (in_.Failed()) return ReadFailed();
          return Fail(first, "hex data continues past the end of the file");
        }
        ++line_;
        joined_ += Trim(in_.TakeLine());
      }
      DWORD type = 0;
      if (!ParseHex(joined_, &type, &text_, &what)) return Fail(first, what);
      // A string always carries its terminating zero.
      if (type == REG_SZ && (text_.empty() || text_.back() != '\0')) text_.push_back('\0');
      PutValue(name_, type, text_);
      return true;
    }
    return Fail(line_, "unrecognised value data (expected \"text\", dword:, hex: or -)");
  }

  Reader& in_;
  const std::string& fileName_;
  const ReadOptions& options_;
  Tree& tree_;
  std::string* error_ = nullptr;
  size_t line_ = 0;
  bool haveHeader_ = false;
  bool haveKey_ = false;
  bool keyDeleted_ = false;
  std::string comments_;  // comment lines waiting for the line they stand before
  // The last [KEY] line's path as written (without "[", "-" and "]"), where its
  // names start and end, and its root.
  std::string last_;
  static constexpr size_t kMaxNames = kMaxDepth + 2;  // one more than a path may hold
  std::vector<size_t> starts_ = std::vector<size_t>(kMaxNames);
  std::vector<size_t> ends_ = std::vector<size_t>(kMaxNames);
  size_t names_ = 0;
  int root_ = 0;
  // The keys of the last path's names below the root, as far as they are known.
  std::vector<Key> keys_ = std::vector<Key>(kMaxNames);
  size_t known_ = 0;
  size_t matched_ = 0;  // with options.only: how many of those names are the key's
  Key current_;         // where the values of the section go; none when they are not kept
  std::string name_, text_, joined_;
};

}  // namespace

bool ParseRegTree(std::string_view text, const std::string& fileName, const ReadOptions& options, Tree* tree,
                  std::string* error) {
  Reader in(-1, text, options.piece);
  return Parser(in, fileName, options, *tree).Run(error);
}

bool ParseRegFile(int fd, const std::string& fileName, const ReadOptions& options, Tree* tree, std::string* error) {
  Reader in(fd, {}, options.piece);
  return Parser(in, fileName, options, *tree).Run(error);
}

// --- Writing .reg text -----------------------------------------------------

namespace {

// Text being written into a buffer that is handed on whenever a piece is
// full. Before each line the writer asks for room for the longest the line
// can be, and then puts bytes without further checks.
class Out {
 public:
  using Flush = std::function<bool(std::string_view)>;
  explicit Out(Flush flush) : flush_(std::move(flush)) { Resize(kWritePiece + 4096); }

  void Need(size_t n) {
    if (static_cast<size_t>(end_ - at_) >= n) return;
    Hand();
    if (static_cast<size_t>(end_ - at_) < n) Resize(n);
  }
  void Put(char c) { *at_++ = c; }
  void Put(std::string_view s) {
    CopyShort(at_, s.data(), s.size());
    at_ += s.size();
  }
  char* At() const { return at_; }
  void Skip(size_t n) { at_ += n; }
  // Hands the text on when a piece's worth is waiting; false once handing on failed.
  bool Pass() {
    if (static_cast<size_t>(at_ - buf_.get()) >= kWritePiece) Hand();
    return ok_;
  }
  bool Finish() {
    Hand();
    return ok_;
  }

 private:
  void Hand() {
    if (ok_ && at_ > buf_.get()) ok_ = flush_(std::string_view(buf_.get(), static_cast<size_t>(at_ - buf_.get())));
    at_ = buf_.get();
  }
  void Resize(size_t capacity) {  // only while empty
    buf_.reset(new char[capacity]);
    at_ = buf_.get();
    end_ = at_ + capacity;
  }
  Flush flush_;
  std::unique_ptr<char[]> buf_;
  char* at_ = nullptr;
  char* end_ = nullptr;
  bool ok_ = true;
};

// The longest a quoted text can become.
size_t QuotedRoom(std::string_view s) { return 2 * s.size() + 2; }

void PutQuoted(Out& out, std::string_view s) {
  out.Put('"');
  for (;;) {
    const size_t i = FindAny<'\\', '"'>(s.data(), s.size());
    out.Put(s.substr(0, i));
    if (i == s.size()) break;
    out.Put('\\');
    out.Put(s[i]);
    s.remove_prefix(i + 1);
  }
  out.Put('"');
}

void PutHexByte(Out& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.Put(kDigits[b >> 4]);
  out.Put(kDigits[b & 15]);
}

void PutHex(Out& out, DWORD type, std::string_view bytes, size_t prefixLength) {
  const char* start = out.At();
  if (type == kRegBinary) {
    out.Put("hex:");
  } else {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(type));
    out.Put(std::string_view(buf, static_cast<size_t>(n)));
  }
  size_t column = prefixLength + static_cast<size_t>(out.At() - start);
  for (size_t i = 0; i < bytes.size(); ++i) {
    PutHexByte(out, static_cast<uint8_t>(bytes[i]));
    column += 2;
    if (i + 1 < bytes.size()) {
      out.Put(',');
      ++column;
      if (column > 76) {
        out.Put("\\\n  ");
        column = 2;
      }
    }
  }
}

// A string with its zero at the end and no zero, CR or LF before it is written
// as "text"; whether it needs escapes does not matter here.
bool WritableAsText(std::string_view data) {
  if (data.empty() || data.back() != '\0') return false;
  return FindAny<'\n', '\r', '\0'>(data.data(), data.size() - 1) == data.size() - 1;
}

// A value's comments and line; room for them must have been asked for (ValueRoom).
void PutValue(Out& out, const Value& v, std::string_view comments) {
  out.Put(comments);
  const char* start = out.At();
  if (v.name.empty()) {
    out.Put('@');
  } else {
    PutQuoted(out, v.name);
  }
  out.Put('=');
  if (v.type == REG_SZ && WritableAsText(v.data)) {
    PutQuoted(out, v.data.substr(0, v.data.size() - 1));
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    out.Put("dword:");
    for (int i = 3; i >= 0; --i) PutHexByte(out, static_cast<uint8_t>(v.data[static_cast<size_t>(i)]));
  } else {
    PutHex(out, v.type, v.data, static_cast<size_t>(out.At() - start));
  }
  out.Put('\n');
}

// The most a value's comments and line can take: hex data, the longest form,
// takes 3 bytes a byte and 4 more for each break after 25 of them.
size_t ValueRoom(const Value& v) { return v.comments.size() + QuotedRoom(v.name) + 32 + 4 * v.data.size(); }

using Impl = TreeAccess::Impl;
using KeyNode = TreeAccess::KeyNode;
using ValueSlot = TreeAccess::ValueSlot;

// A value with nothing to escape, as "name"="text" or "name"=dword:<hex>,
// written straight; false, with nothing written, for any other.
bool PutPlainValue(Out& out, const Impl& tree, const ValueSlot& v) {
  const std::string_view name = tree.Name(v);
  const std::string_view data = tree.Data(v);
  if (v.comments != 0 || FindAnyKept<'\\', '"'>(name.data(), name.size()) != name.size()) return false;
  const bool text = v.type == REG_SZ && !data.empty() && data.back() == '\0' &&
                    FindAnyKept<'\\', '"', '\n', '\r', '\0'>(data.data(), data.size() - 1) == data.size() - 1;
  if (!text && !(v.type == REG_DWORD && data.size() == 4)) return false;
  if (name.empty()) {
    out.Put('@');
  } else {
    out.Put('"');
    out.Put(name);
    out.Put('"');
  }
  out.Put('=');
  if (text) {
    out.Put('"');
    out.Put(std::string_view(data.data(), data.size() - 1));
    out.Put('"');
  } else {
    out.Put("dword:");
    for (int i = 3; i >= 0; --i) PutHexByte(out, static_cast<uint8_t>(data[static_cast<size_t>(i)]));
  }
  out.Put('\n');
  return true;
}

void PutSlot(Out& out, const Impl& tree, const ValueSlot& slot) {
  if (PutPlainValue(out, tree, slot)) return;
  PutValue(out, Value{tree.Name(slot), slot.type, tree.Data(slot), tree.Text(slot.comments)}, tree.Text(slot.comments));
}

// The key's section ([path] and its values; a root's only when it holds
// something) and those of the keys below it. path is the key's, and comes
// back as it was.
bool WriteKey(Out& out, std::string& path, const Impl& tree, uint32_t id, bool isRoot) {
  const KeyNode& n = tree.keys[id];
  const std::string_view comments = tree.Text(n.comments);
  if (!isRoot || n.valueCount > 0 || !comments.empty()) {
    // Room for the whole section at once.
    const ValueSlot* values = tree.values.data() + n.values;
    size_t room = comments.size() + path.size() + 8;
    for (uint32_t i = 0; i < n.valueCount; ++i)
      room += ValueRoom(Value{tree.Name(values[i]), values[i].type, tree.Data(values[i]), tree.Text(values[i].comments)});
    out.Need(room);
    out.Put(comments);
    out.Put('[');
    out.Put(path);
    out.Put("]\n");
    for (uint32_t i = 0; i < n.valueCount; ++i)  // the default value first
      if (values[i].nameLength == 0) PutSlot(out, tree, values[i]);
    for (uint32_t i = 0; i < n.valueCount; ++i)
      if (values[i].nameLength != 0) PutSlot(out, tree, values[i]);
    out.Put('\n');
    if (!out.Pass()) return false;
  }
  for (uint32_t c = n.firstChild; c != 0; c = tree.keys[c].next) {
    const size_t length = path.size();
    path.push_back('\\');
    path.append(tree.Name(tree.keys[c]));
    const bool ok = WriteKey(out, path, tree, c, false);
    path.resize(length);
    if (!ok) return false;
  }
  return true;
}

bool WriteTree(Out& out, const Tree& tree) {
  out.Need(64);
  out.Put(kHeader);
  out.Put("\n\n");
  std::string path;
  for (int r = 0; r < kRootCount; ++r) {
    path = RootName(r);
    if (!WriteKey(out, path, TreeAccess::Of(tree), static_cast<uint32_t>(r), true)) return false;
  }
  out.Need(tree.Trailer().size());
  out.Put(tree.Trailer());
  return out.Finish();
}

// An Out that collects the whole text.
Out::Flush Into(std::string* text) {
  return [text](std::string_view piece) {
    text->append(piece);
    return true;
  };
}

}  // namespace

std::string WriteValueLine(const Value& value) {
  std::string line;
  Out out(Into(&line));
  out.Need(ValueRoom(value));
  PutValue(out, value, {});
  out.Finish();
  return line;
}

bool WriteRegTextTo(const Tree& tree, const std::function<bool(std::string_view)>& write) {
  Out out(write);
  return WriteTree(out, tree);
}

std::string WriteRegText(const Tree& tree) {
  std::string text;
  Out out(Into(&text));
  WriteTree(out, tree);
  return text;
}

std::string WriteRegText(int root, const std::vector<std::string>& path, Key key) {
  std::string text;
  Out out(Into(&text));
  out.Need(64);
  out.Put(kHeader);
  out.Put("\n\n");
  std::string joined = JoinKeyPath(root, path);
  WriteKey(out, joined, TreeAccess::Of(key), TreeAccess::Id(key), path.empty());
  out.Finish();
  return text;
}

}  // namespace tovek::reg
