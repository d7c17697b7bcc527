// GUID text, BSTR layout and conversion, VARIANT ownership, HRESULT names.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/com/tests/counting_dispatch.h"

namespace {

TEST(ComGuidText, ParsesAndPrints) {
  struct Case {
    const char* text;
    const char* printed;  // nullptr: rejected
  };
  const Case cases[] = {
      {"{F774314C-E533-4D41-BE92-AC10EDC796D1}", "{F774314C-E533-4D41-BE92-AC10EDC796D1}"},
      {"{f774314c-e533-4d41-be92-ac10edc796d1}", "{F774314C-E533-4D41-BE92-AC10EDC796D1}"},
      {"00020400-0000-0000-C000-000000000046", "{00020400-0000-0000-C000-000000000046}"},
      {"{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-000000000000}"},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
      {"", nullptr},
      {"{}", nullptr},
      {"{F774314C-E533-4D41-BE92-AC10EDC796D1", nullptr},    // no closing brace
      {"F774314C-E533-4D41-BE92-AC10EDC796D1}", nullptr},    // no opening brace
      {"{F774314C-E533-4D41-BE92-AC10EDC796D}", nullptr},    // one digit short
      {"{F774314C-E533-4D41-BE92-AC10EDC796D12}", nullptr},  // one digit long
      {"{F774314C-E533-4D41-BE92AC10-EDC796D1}", nullptr},   // dash misplaced
      {"{F774314CE-533-4D41-BE92-AC10EDC796D1}", nullptr},
      {"{F774314G-E533-4D41-BE92-AC10EDC796D1}", nullptr},   // not hex
      {"{+774314C-E533-4D41-BE92-AC10EDC796D1}", nullptr},
      {"{F774314C-E533-4D41-BE92-AC10EDC796D1}x", nullptr},
      {" {F774314C-E533-4D41-BE92-AC10EDC796D1}", nullptr},
      {"{{F774314C-E533-4D41-BE92-AC10EDC796D1}}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GUID g = IID_IDispatch;
    bool ok = tovek::GuidFromString(c.text, &g);
    ASSERT_EQ(ok, c.printed != nullptr);
    if (ok) {
      EXPECT_EQ(tovek::GuidToString(g), c.printed);
    } else {
      EXPECT_EQ(g, IID_IDispatch) << "a rejected text must leave the GUID alone";
    }
  }
}

TEST(ComGuidText, FieldsLandInTheirPlaces) {
  GUID g{};
  ASSERT_TRUE(tovek::GuidFromString("{01234567-89AB-CDEF-0123-456789ABCDEF}", &g));
  EXPECT_EQ(g.Data1, 0x01234567u);
  EXPECT_EQ(g.Data2, 0x89ABu);
  EXPECT_EQ(g.Data3, 0xCDEFu);
  const uint8_t tail[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(std::memcmp(g.Data4, tail, 8), 0);
  EXPECT_EQ(tovek::GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
}

TEST(ComBstr, LayoutIsLengthPrefixAndTerminator) {
  const char16_t text[] = {u'a', 0, u'b', u'c'};  // an embedded zero is kept
  BSTR b = SysAllocStringLen(tovek::OleText(text), 4);
  ASSERT_NE(b, nullptr);
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(std::u16string(tovek::Utf16Text(b), 4), std::u16string(text, 4));
  EXPECT_EQ(b[4], 0);
  SysFreeString(b);

  BSTR blank = SysAllocStringLen(nullptr, 3);  // room for three
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 3u);
  EXPECT_EQ(blank[3], 0);
#if !defined(_WIN32)  // zero-filled by the Linux layer; the system leaves the room as it was
  EXPECT_EQ(std::u16string(tovek::Utf16Text(blank), 4), std::u16string(4, u'\0'));
#endif
  SysFreeString(blank);

  BSTR hello = SysAllocString(tovek::OleText(u"hello"));
  EXPECT_EQ(SysStringLen(hello), 5u);
  SysFreeString(hello);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocStringLen(tovek::OleText(u"x"), 0x80000000u), nullptr) << "a length whose byte count overflows the prefix";
}

TEST(ComBstr, Utf8Conversions) {
  struct Case {
    const char* utf8;
    std::u16string wide;
    const char* back;  // the UTF-8 that the wide text converts back to
  };
  const Case cases[] = {
      {"", u"", ""},
      {"Hello", u"Hello", "Hello"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
      {"\xE5\x88\x9D\xE5\xA7\x8B", u"\u521D\u59CB", "\xE5\x88\x9D\xE5\xA7\x8B"},
      {"\xF0\x9F\x96\xA8", u"\xD83D\xDDA8", "\xF0\x9F\x96\xA8"},  // outside the BMP: a surrogate pair
      {"a\xFF" "b", u"a\uFFFDb", "a\xEF\xBF\xBD" "b"},            // an invalid byte
      {"\xC3", u"\uFFFD", "\xEF\xBF\xBD"},                       // truncated sequence at the end
      {"\xE5\x88", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(tovek::U16FromUtf8(c.utf8), c.wide);
    EXPECT_EQ(tovek::Utf8FromU16(c.wide), c.back);
    BSTR b = tovek::BstrFromUtf8(c.utf8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), c.wide.size());
    EXPECT_EQ(tovek::Utf8FromBstr(b), c.back);
    SysFreeString(b);
  }
  EXPECT_EQ(tovek::Utf8FromU16(u"x\xD800y"), "x\xEF\xBF\xBDy") << "an unpaired surrogate";
  EXPECT_EQ(tovek::Utf8FromU16(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(tovek::Utf8FromBstr(nullptr), "");
  tovek::Bstr owned(std::string_view("zero\0inside", 11));
  EXPECT_EQ(owned.Length(), 11u);
  EXPECT_EQ(owned.Utf8(), std::string("zero\0inside", 11));
}

TEST(ComVariant, ClearFreesWhatItOwnsOnly) {
  comtest::CountingDispatch object;
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);

  v.vt = VT_BSTR;
  v.bstrVal = tovek::BstrFromUtf8("owned");  // LeakSanitizer reports it if Clear does not free it
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  object.AddRef();
  v.vt = VT_DISPATCH;
  v.pdispVal = &object;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.References(), 1u);

  object.AddRef();
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.References(), 1u);

  // By reference: the slot and what it holds stay the caller's.
  BSTR text = tovek::BstrFromUtf8("kept");
  LONG number = 5;
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &text;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(tovek::Utf8FromBstr(text), "kept");  // ASan reports a use after free here if it was freed
  SysFreeString(text);
  v.vt = VT_BYREF | VT_I4;
  v.plVal = &number;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(number, 5);

#if !defined(_WIN32)  // the Linux layer's own answers to what the system's leaves undefined
  v.vt = 0x77;  // a type this layer does not know is left alone
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 0x77);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
#endif
}

TEST(ComVariant, CopyDuplicatesTextsAndReferences) {
  comtest::CountingDispatch object;
  tovek::Variant source = tovek::Variant::String("text");
  tovek::Variant copy;
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(tovek::Utf8FromBstr(copy.bstrVal), "text");

  // Copying over an owned text frees it; copying an interface takes a reference.
  {
    tovek::Variant dispatch = tovek::Variant::Dispatch(&object);
    EXPECT_EQ(object.References(), 2u);
    ASSERT_EQ(VariantCopy(&copy, &dispatch), S_OK);
    EXPECT_EQ(object.References(), 3u);
    // The destination already holds the same object: the count stays right.
    ASSERT_EQ(VariantCopy(&copy, &dispatch), S_OK);
    EXPECT_EQ(object.References(), 3u);
    ASSERT_EQ(VariantCopy(&copy, &copy), S_OK);
    EXPECT_EQ(object.References(), 3u);
  }
  EXPECT_EQ(object.References(), 2u);
  copy.Clear();
  EXPECT_EQ(object.References(), 1u);

  LONG slot = 9;
  VARIANT ref = tovek::ArgI4Ref(&slot);
  ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
  EXPECT_EQ(copy.plVal, &slot) << "a by-reference copy points at the same slot";

  tovek::Variant moved = tovek::Variant::String("moved");
  tovek::Variant target(std::move(moved));
  EXPECT_EQ(moved.vt, VT_EMPTY);
  EXPECT_EQ(tovek::Utf8FromBstr(target.bstrVal), "moved");

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x77;
  EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(copy.vt, VT_BYREF | VT_I4) << "a failed copy leaves the destination as it was";
}

TEST(ComPtrHolder, HoldsExactlyItsReferences) {
  comtest::CountingDispatch object;
  {
    tovek::ComPtr<IDispatch> a(&object);
    EXPECT_EQ(object.References(), 2u);
    tovek::ComPtr<IDispatch> b = a;
    EXPECT_EQ(object.References(), 3u);
    tovek::ComPtr<IDispatch> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(object.References(), 3u);
    a = c;  // the same object: no reference gained or lost
    EXPECT_EQ(object.References(), 3u);
    tovek::ComPtr<IUnknown> unknown;
    ASSERT_EQ(a.As(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(object.References(), 4u);
    tovek::ComPtr<IClassFactory> factory;
    EXPECT_EQ(a.As(IID_IClassFactory, &factory), E_NOINTERFACE);
    EXPECT_FALSE(factory);
    auto d = tovek::ComPtr<IDispatch>::Attach(c.Detach());
    EXPECT_EQ(object.References(), 4u);
    ASSERT_NE(d.Put(), nullptr);
    EXPECT_FALSE(d);
    EXPECT_EQ(object.References(), 3u);
  }
  EXPECT_EQ(object.References(), 1u);
}

TEST(ComHresultText, NamesKnownCodes) {
  EXPECT_EQ(tovek::HresultText(REGDB_E_CLASSNOTREG), "REGDB_E_CLASSNOTREG (0x80040154)");
  EXPECT_EQ(tovek::HresultText(S_OK), "S_OK (0x00000000)");
  EXPECT_EQ(tovek::HresultText(CO_E_DLLNOTFOUND), "CO_E_DLLNOTFOUND (0x800401F8)");
  EXPECT_EQ(tovek::HresultText(MakeHresult(0x80041234)), "0x80041234");
}

// A heap object that says how often it goes. Its destructor hands itself out
// once more, as an object that closes what it holds on the way out may.
class Counted final : public tovek::RefCountedObject<IClassFactory, IID_IClassFactory> {
 public:
  explicit Counted(int* gone) : gone_(gone) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ~Counted() override {
    AddRef();
    Release();
    ++*gone_;
  }
  int* gone_;
};

TEST(ComRefCountedObject, AnswersItsInterfacesAndGoesAtItsLastRelease) {
  int gone = 0;
  auto* object = new Counted(&gone);
  void* asked = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &asked), S_OK);
  EXPECT_EQ(asked, static_cast<IClassFactory*>(object));
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, &asked), S_OK);
  EXPECT_EQ(object->QueryInterface(IID_IDispatch, &asked), E_NOINTERFACE);
  EXPECT_EQ(asked, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(object->Release(), 2u);  // the two references QueryInterface gave
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(gone, 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(gone, 1);  // once, though its destructor took and dropped a reference
}

}  // namespace
