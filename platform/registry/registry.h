// The registry calls our programs make. On Windows they are the system's
// (advapi32); on Linux they work on a file in the .reg text format
// ("Windows Registry Editor Version 5.00", string and dword values).
//
// The file is $TOVEK_REGISTRY, else $XDG_CONFIG_HOME/tovek/registry.reg, else
// ~/.config/tovek/registry.reg. Readers see a consistent file; writers take a lock
// and replace the file atomically, so concurrent writers lose nothing and a
// crash mid-write leaves the old file. Key and value names compare without regard
// to ASCII case and keep the case they were created with.
//
// Every call returns ERROR_SUCCESS or a Windows error number, and
// tovek::RegistryError(code) says what failed. A malformed file makes every call
// fail with ERROR_INVALID_DATA ("<file>:<line>: <what>") and is never rewritten.
// A handle names its key by path and sees other processes' changes; once its key
// is deleted, calls through it give ERROR_KEY_DELETED. Writes through a handle
// opened without KEY_SET_VALUE (or, to create a key, KEY_CREATE_SUB_KEY) give
// ERROR_ACCESS_DENIED.
#pragma once

#include <string>

#include "platform/base/error.h"
#include "platform/base/win_types.h"

#if !defined(_WIN32)  // on Windows: the SDK's, served by advapi32

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;

extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_LOCAL_MACHINE;

// Result codes (the Windows error numbers).
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_DATA = 13;  // the registry file is malformed (RegistryError has the line)
constexpr LONG ERROR_WRITE_FAULT = 29;   // the registry file could not be written (the old one stays)
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_LOCK_VIOLATION = 33;  // the registry file could not be locked
constexpr LONG ERROR_KEY_DELETED = 1018;   // the key of an open handle was deleted meanwhile

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// Copies the value's bytes (a REG_SZ value with its terminating zero, a REG_DWORD
// as 4 little-endian bytes). name nullptr or "" is the key's default value.
// data nullptr asks for the size only. A buffer too small: ERROR_MORE_DATA with
// *dataSize set to the size needed.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegCloseKey(HKEY key);
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access,
                     void* securityAttributes, HKEY* result, DWORD* disposition);
// A REG_SZ given without its terminating zero is stored with one.
LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
// Deletes subKey and everything below it (subKey nullptr: everything below key).
LONG RegDeleteTreeA(HKEY key, const char* subKey);
// Deletes one value of key (name nullptr or "": its default value).
LONG RegDeleteValueA(HKEY key, const char* name);

#endif

namespace tovek {

// Where the registry file is.
std::string RegistryFile();
// Makes this process use another registry file (false on Windows, where the
// registry is the system's).
bool UseRegistryFile(const std::string& file);
// Why a registry call of this thread returned `code`: the key, value or file
// concerned and the reason ("registry.reg:12: value line outside a key") when
// it was the thread's last call to fail, else the code itself ("error 5").
// A Windows implementation gives the system's text of the code.
Error RegistryError(LONG code);

// Merges a .reg file into the registry ([-KEY] deletes a key, "name"=- a value).
Status RegistryImport(const std::string& regFile);
// A key and everything below it (empty: the whole registry) as .reg text.
Result<std::string> RegistryExport(const std::string& keyPath);

}  // namespace tovek
