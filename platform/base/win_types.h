// The plain integer types of the Windows interfaces the toolkit is written
// against: on Windows the SDK's own, on Linux ours of the same sizes.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#else

#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = unsigned int;
using BOOL = int32_t;
using REGSAM = uint32_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#endif
