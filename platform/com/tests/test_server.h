// What the test modules register, shared by the modules and the tests.
#pragma once

#include "platform/com/com.h"

namespace comtest {

// The calculator class of libtovek_com_test_server.so.
constexpr CLSID kCalculatorClsid = {0xF774314C, 0xE533, 0x4D41, {0xBE, 0x92, 0xAC, 0x10, 0xED, 0xC7, 0x96, 0xD1}};
constexpr const char* kCalculatorProgId = "TovekTest.Calculator";
// The class that libtovek_com_test_noexport.so registers without serving it.
constexpr CLSID kNoExportClsid = {0xE1B4834E, 0x03B2, 0x4AA3, {0x9C, 0x70, 0x15, 0x33, 0x1D, 0x0E, 0x39, 0xA2}};

// Dispatch ids of the calculator.
constexpr DISPID kAdd = 1;        // Add(a, b) -> a + b
constexpr DISPID kDivide = 2;     // Divide(a, b, [out] quotient, [out] remainder) -> b != 0
constexpr DISPID kGreet = 3;      // Greet(name, [in, out] text): text := "Hello, " + name + text
constexpr DISPID kNotify = 4;     // Notify(sink, code): calls sink's "SOStatusUpdate"(code)
constexpr DISPID kValue = 5;      // property Value, get and put
constexpr DISPID kFlag = 6;       // IsSet(flag) -> flag as VT_BOOL
constexpr DISPID kNegate = 7;     // Negate(a, [out] negated); negated also comes back as the result
constexpr DISPID kExhaust = 8;    // Exhaust(n): throws std::bad_alloc
constexpr DISPID kBreak = 9;      // Break(): throws std::runtime_error

}  // namespace comtest
