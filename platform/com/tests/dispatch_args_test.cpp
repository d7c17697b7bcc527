// What real callers send, as a dispatch row receives it: a script engine
// passes small numbers as VT_I2, literals as VT_I4, reals as VT_R8, True as
// VT_BOOL and variables by reference (VT_BYREF | VT_VARIANT). Each row converts
// its arguments as OLE Automation does and writes results back into the
// caller's variants. The same table runs on Linux (our VariantChangeType) and
// under Wine (oleaut32's).
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/com_object.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/com/tests/counting_dispatch.h"

namespace {

constexpr DISPID kNumber = 1, kFlag = 2, kText = 3, kObject = 4, kCount = 5, kMark = 6, kAppend = 7, kTwice = 8,
                 kEcho = 9, kThree = 10;

// An object whose rows hand back what they received, and whose value
// property (DISPID_VALUE) is 9.
class Receiver final : public tovek::OwnedObject<IDispatch, IID_IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return tovek::NoTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return tovek::NoTypeInfo(info); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Members().GetIDsOfNames(riid, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override {
    return Members().Invoke(*this, id, riid, flags, params, result, exception, argError);
  }

 private:
  using Table = tovek::DispatchTable<Receiver>;
  static HRESULT Number(VARIANT* r, LONG n) {
    r->vt = VT_I4;
    r->lVal = n;
    return S_OK;
  }
  static HRESULT Text(VARIANT* r, BSTR text) {
    r->vt = VT_BSTR;
    r->bstrVal = SysAllocStringLen(text, SysStringLen(text));
    return S_OK;
  }
  static const Table& Members() {
    static const Table table = {
        Table::Get("Value", DISPID_VALUE, [](Receiver&, VARIANT* r) { return Number(r, 9); }),
        Table::Method("Number", kNumber, [](Receiver&, LONG n, VARIANT* r) { return Number(r, n); }),
        Table::Method("Flag", kFlag,
                      [](Receiver&, bool flag, VARIANT* r) {
                        r->vt = VT_BOOL;
                        r->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
                        return S_OK;
                      }),
        Table::Method("Text", kText, [](Receiver&, BSTR text, VARIANT* r) { return Text(r, text); }),
        Table::Method("Object", kObject,
                      [](Receiver&, IDispatch* object, VARIANT* r) { return Number(r, object != nullptr ? 1 : 0); }),
        // Results in and out: one more, the flag turned over, "!" appended.
        Table::Method("Count", kCount,
                      [](Receiver&, LONG* n) {
                        *n += 1;
                        return S_OK;
                      }),
        Table::Method("Mark", kMark,
                      [](Receiver&, VARIANT_BOOL* flag) {
                        *flag = *flag != VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE;
                        return S_OK;
                      }),
        Table::Method("Append", kAppend,
                      [](Receiver&, BSTR* text) {
                        *text = tovek::BstrFromUtf8(tovek::Utf8FromBstr(*text) + "!");  // the holder frees the old one
                        return S_OK;
                      }),
        // By value or by reference: twice the value, or the text in brackets,
        // go back to a reference; the value comes back as the result.
        Table::Method("Twice", kTwice,
                      [](Receiver&, tovek::InOut<LONG> n, VARIANT* r) {
                        if (n.Ref() != nullptr) *n.Ref() = n.Value() * 2;
                        return Number(r, n.Value());
                      }),
        Table::Method("Echo", kEcho,
                      [](Receiver&, tovek::InOut<BSTR> text, VARIANT* r) {
                        if (text.Ref() != nullptr) {
                          BSTR bracketed = tovek::BstrFromUtf8("[" + tovek::Utf8FromBstr(text.Value()) + "]");
                          SysFreeString(*text.Ref());
                          *text.Ref() = bracketed;
                        }
                        return Text(r, text.Value());
                      }),
        Table::Method("Three", kThree, [](Receiver&, LONG a, LONG b, LONG c, VARIANT* r) { return Number(r, a + b + c); }),
    };
    return table;
  }
};

// One argument as a caller makes it.
struct ArgSpec {
  enum Form { I2, I4, R8, Bool, Text, Empty, Null, Missing, Object, PlainObject } form;
  double number = 0;
  const char* text = "";
  enum Way { Value, Ref, Var } way = Value;  // by value, VT_BYREF | its type, VT_BYREF | VT_VARIANT
};
ArgSpec I2(double n) { return {ArgSpec::I2, n}; }
ArgSpec I4(double n) { return {ArgSpec::I4, n}; }
ArgSpec R8(double n) { return {ArgSpec::R8, n}; }
ArgSpec Bool(bool b) { return {ArgSpec::Bool, b ? 1.0 : 0.0}; }
ArgSpec Text(const char* t) { return {ArgSpec::Text, 0, t}; }
ArgSpec Empty() { return {ArgSpec::Empty}; }
ArgSpec Null() { return {ArgSpec::Null}; }
ArgSpec Missing() { return {ArgSpec::Missing}; }  // VT_ERROR DISP_E_PARAMNOTFOUND: left out
ArgSpec Self() { return {ArgSpec::Object}; }      // the receiver itself (its value is 9)
ArgSpec Plain() { return {ArgSpec::PlainObject}; }  // an object without a value property
ArgSpec Ref(ArgSpec a) {
  a.way = ArgSpec::Ref;
  return a;
}
ArgSpec Var(ArgSpec a) {
  a.way = ArgSpec::Var;
  return a;
}

struct Case {
  const char* name;
  DISPID member;
  std::vector<ArgSpec> args;  // first argument first
  HRESULT expected;
  const char* result;  // the Invoke result as text; for a failure the rgvarg index in argError
  const char* after = "";  // the first argument's variable afterwards (by reference), as text
};

std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_I2: return "I2 " + std::to_string(v.iVal);
    case VT_I4: return "I4 " + std::to_string(v.lVal);
    case VT_BOOL: return std::string("BOOL ") + (v.boolVal == VARIANT_TRUE ? "true" : v.boolVal == 0 ? "false" : "?");
    case VT_BSTR: return "BSTR \"" + tovek::Utf8FromBstr(v.bstrVal) + "\"";
    default: return "vt " + std::to_string(v.vt);
  }
}

// The arguments of one call and what their references point at.
class Built {
 public:
  Built(const std::vector<ArgSpec>& specs, IDispatch* self, IDispatch* plain) {
    for (const ArgSpec& spec : specs) {
      tovek::Variant value = Make(spec, self, plain);
      VARIANT arg;
      VariantInit(&arg);
      if (spec.way == ArgSpec::Value) {
        arg = value;  // owned here from now on, cleared when the call is done
        VariantInit(&value);
      } else if (spec.way == ArgSpec::Var) {
        arg.vt = VT_BYREF | VT_VARIANT;
        arg.pvarVal = &Keep(std::move(value));
      } else {
        VARIANT& held = Keep(std::move(value));
        arg.vt = static_cast<VARTYPE>(VT_BYREF | held.vt);
        arg.byref = &held.lVal;  // every member of the union starts at the same place
      }
      args_.push_back(arg);
    }
  }
  std::vector<VARIANT>& Args() { return args_; }
  // The first argument's value, read through its reference.
  std::string First() const { return held_.empty() ? "" : Describe(held_.front()); }

 private:
  tovek::Variant Make(const ArgSpec& spec, IDispatch* self, IDispatch* plain) {
    tovek::Variant v;
    switch (spec.form) {
      case ArgSpec::I2: v.vt = VT_I2; v.iVal = static_cast<decltype(v.iVal)>(spec.number); break;
      case ArgSpec::I4: v.vt = VT_I4; v.lVal = static_cast<LONG>(spec.number); break;
      case ArgSpec::R8: v.vt = VT_R8; v.dblVal = spec.number; break;
      case ArgSpec::Bool: v.vt = VT_BOOL; v.boolVal = spec.number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
      case ArgSpec::Text: v = tovek::Variant::String(spec.text); break;
      case ArgSpec::Empty: break;
      case ArgSpec::Null: v.vt = VT_NULL; break;
      case ArgSpec::Missing: v.vt = VT_ERROR; v.scode = DISP_E_PARAMNOTFOUND; break;
      case ArgSpec::Object: v = tovek::Variant::Dispatch(self); break;
      case ArgSpec::PlainObject: v = tovek::Variant::Dispatch(plain); break;
    }
    return v;
  }
  // By-value arguments are owned here too.
  VARIANT& Keep(tovek::Variant v) { return held_.emplace_back(std::move(v)); }

  std::deque<tovek::Variant> held_;  // what the references point at
  std::vector<VARIANT> args_;

 public:
  ~Built() {
    for (VARIANT& arg : args_) {
      if ((arg.vt & VT_BYREF) == 0) VariantClear(&arg);
    }
  }
  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;
};

class DispatchArgs : public ::testing::TestWithParam<Case> {};

TEST_P(DispatchArgs, ConvertsAsOleAutomationDoes) {
  const Case& c = GetParam();
  Receiver receiver;
  comtest::CountingDispatch plain;
  {
    Built built(c.args, &receiver, &plain);
    tovek::Variant result;
    UINT argError = 77;
    const HRESULT hr = tovek::InvokeById(&receiver, c.member, DISPATCH_METHOD, built.Args(), &result, &argError);
    ASSERT_EQ(hr, c.expected) << tovek::HresultText(hr) << ", not " << tovek::HresultText(c.expected);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(Describe(result), c.result);
    } else {
      EXPECT_EQ(result.vt, VT_EMPTY);
      if (c.result[0] != '\0') {
        EXPECT_EQ(std::to_string(argError), c.result) << "the rgvarg index of the argument";
      }
    }
    EXPECT_EQ(built.First(), c.after);
  }
  EXPECT_EQ(receiver.References(), 1u) << "the call keeps no reference";
  EXPECT_EQ(plain.References(), 1u);
}

const Case kCases[] = {
    // Numbers.
    {"SmallNumber", kNumber, {I2(7)}, S_OK, "I4 7"},
    {"Literal", kNumber, {I4(70000)}, S_OK, "I4 70000"},
    {"RealHalfToEvenDown", kNumber, {R8(2.5)}, S_OK, "I4 2"},
    {"RealHalfToEvenUp", kNumber, {R8(3.5)}, S_OK, "I4 4"},
    {"NegativeRealHalf", kNumber, {R8(-2.5)}, S_OK, "I4 -2"},
    {"RealOutOfRange", kNumber, {R8(3e9)}, DISP_E_OVERFLOW, "0"},
    {"TrueIsMinusOne", kNumber, {Bool(true)}, S_OK, "I4 -1"},
    {"NumericText", kNumber, {Text("12")}, S_OK, "I4 12"},
    {"TextWithSpaces", kNumber, {Text(" 42 ")}, S_OK, "I4 42"},
    {"NegativeText", kNumber, {Text("-3")}, S_OK, "I4 -3"},
    {"HexText", kNumber, {Text("&H1F")}, S_OK, "I4 31"},
    {"ExponentText", kNumber, {Text("1E3")}, S_OK, "I4 1000"},
    {"WordForANumber", kNumber, {Text("abc")}, DISP_E_TYPEMISMATCH, "0"},
    {"EmptyTextForANumber", kNumber, {Text("")}, DISP_E_TYPEMISMATCH, "0"},
    {"EmptyIsZero", kNumber, {Empty()}, S_OK, "I4 0"},
    {"NullIsNoNumber", kNumber, {Null()}, DISP_E_TYPEMISMATCH, "0"},
    {"SmallNumberByReference", kNumber, {Ref(I2(5))}, S_OK, "I4 5", "I2 5"},
    {"VariableHoldingASmallNumber", kNumber, {Var(I2(5))}, S_OK, "I4 5", "I2 5"},
    {"VariableHoldingText", kNumber, {Var(Text("8"))}, S_OK, "I4 8", "BSTR \"8\""},
    {"LeftOut", kNumber, {Missing()}, DISP_E_PARAMNOTOPTIONAL, "0"},
    {"ObjectByItsValue", kNumber, {Self()}, S_OK, "I4 9"},
    {"ObjectWithoutValue", kNumber, {Plain()}, DISP_E_TYPEMISMATCH, "0"},
    // Flags.
    {"ZeroIsFalse", kFlag, {I4(0)}, S_OK, "BOOL false"},
    {"NonZeroIsTrue", kFlag, {I2(5)}, S_OK, "BOOL true"},
    {"RealZeroIsFalse", kFlag, {R8(0)}, S_OK, "BOOL false"},
    {"TrueText", kFlag, {Text("True")}, S_OK, "BOOL true"},
    {"FalseTextAnyCase", kFlag, {Text("false")}, S_OK, "BOOL false"},
    {"NumericTextFlag", kFlag, {Text("1")}, S_OK, "BOOL true"},
    {"WordForAFlag", kFlag, {Text("yes")}, DISP_E_TYPEMISMATCH, "0"},
    {"EmptyIsFalse", kFlag, {Empty()}, S_OK, "BOOL false"},
    {"VariableHoldingTrue", kFlag, {Var(Bool(true))}, S_OK, "BOOL true", "BOOL true"},
    // Texts.
    {"SmallNumberAsText", kText, {I2(5)}, S_OK, "BSTR \"5\""},
    {"NegativeNumberAsText", kText, {I4(-12)}, S_OK, "BSTR \"-12\""},
    {"RealAsText", kText, {R8(2.5)}, S_OK, "BSTR \"2.5\""},
    {"LargeRealAsText", kText, {R8(1e20)}, S_OK, "BSTR \"1E+20\""},
    {"FlagAsText", kText, {Bool(true)}, S_OK, "BSTR \"-1\""},
    {"EmptyIsTheEmptyText", kText, {Empty()}, S_OK, "BSTR \"\""},
    {"NullIsNoText", kText, {Null()}, DISP_E_TYPEMISMATCH, "0"},
    {"VariableHoldingTextForAText", kText, {Var(Text("hi"))}, S_OK, "BSTR \"hi\"", "BSTR \"hi\""},
    // Objects.
    {"AnObject", kObject, {Self()}, S_OK, "I4 1"},
    {"NoObject", kObject, {Empty()}, S_OK, "I4 0"},
    {"VariableHoldingAnObject", kObject, {Var(Self())}, S_OK, "I4 1", "vt 9"},
    {"NumberForAnObject", kObject, {I4(1)}, DISP_E_TYPEMISMATCH, "0"},
    // Number results: the caller's slot, a variable, or the call's own.
    {"NumberSlot", kCount, {Ref(I4(4))}, S_OK, "I4 5", "I4 5"},
    {"EmptyVariableGetsTheNumber", kCount, {Var(Empty())}, S_OK, "I4 1", "I4 1"},
    {"VariableOfAnotherTypeGetsI4", kCount, {Var(I2(4))}, S_OK, "I4 5", "I4 5"},
    {"VariableHoldingAWord", kCount, {Var(Text("x"))}, DISP_E_TYPEMISMATCH, "0", "BSTR \"x\""},
    {"ValueForASlot", kCount, {I4(4)}, DISP_E_TYPEMISMATCH, "0"},
    {"SlotOfAnotherType", kCount, {Ref(I2(4))}, DISP_E_TYPEMISMATCH, "0", "I2 4"},
    {"ResultLeftOut", kCount, {}, S_OK, "I4 1"},
    {"ResultPlaceholder", kCount, {Missing()}, S_OK, "I4 1"},
    // Flag and text results.
    {"FlagVariable", kMark, {Var(Bool(false))}, S_OK, "BOOL true", "BOOL true"},
    {"NumberVariableGetsAFlag", kMark, {Var(I4(0))}, S_OK, "BOOL true", "BOOL true"},
    {"TextSlot", kAppend, {Ref(Text("ab"))}, S_OK, "BSTR \"ab!\"", "BSTR \"ab!\""},
    {"TextVariable", kAppend, {Var(Text("ab"))}, S_OK, "BSTR \"ab!\"", "BSTR \"ab!\""},
    {"EmptyVariableGetsText", kAppend, {Var(Empty())}, S_OK, "BSTR \"!\"", "BSTR \"!\""},
    {"NumberVariableGetsText", kAppend, {Var(I2(7))}, S_OK, "BSTR \"7!\"", "BSTR \"7!\""},
    // In and out: by value, by reference, through a variable.
    {"InOutByValue", kTwice, {I2(3)}, S_OK, "I4 3"},
    {"InOutSlot", kTwice, {Ref(I4(3))}, S_OK, "I4 3", "I4 6"},
    {"InOutVariable", kTwice, {Var(I2(3))}, S_OK, "I4 3", "I4 6"},
    {"InOutTextByValue", kEcho, {Text("x")}, S_OK, "BSTR \"x\""},
    {"InOutTextVariable", kEcho, {Var(Text("x"))}, S_OK, "BSTR \"x\"", "BSTR \"[x]\""},
    // Counts and positions: argError is the rgvarg index (the last argument is 0).
    {"TooFew", kThree, {I4(1), I4(2)}, DISP_E_BADPARAMCOUNT, ""},
    {"TooMany", kThree, {I4(1), I4(2), I4(3), I4(4)}, DISP_E_BADPARAMCOUNT, ""},
    {"AllConverted", kThree, {I2(1), Text("2"), R8(3)}, S_OK, "I4 6"},
    {"FirstOfThreeMismatches", kThree, {Text("x"), I4(2), I4(3)}, DISP_E_TYPEMISMATCH, "2"},
    {"SecondOfThreeMismatches", kThree, {I4(1), Text("x"), I4(3)}, DISP_E_TYPEMISMATCH, "1"},
    {"LastOfThreeMismatches", kThree, {I4(1), I4(2), Text("x")}, DISP_E_TYPEMISMATCH, "0"},
    {"MiddleLeftOut", kThree, {I4(1), Missing(), I4(3)}, DISP_E_PARAMNOTOPTIONAL, "1"},
    {"UnknownMember", 99, {}, DISP_E_MEMBERNOTFOUND, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, DispatchArgs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
