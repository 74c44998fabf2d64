#pragma once
// Exports of the MARC search library libSorvikLink.so. Texts in and out are
// zero-terminated UTF-16; a null pointer is an empty text. A result belongs to the
// library and stays valid until the same thread calls the library again.
// (The stdcall convention of the Windows library has no counterpart here.)
#include <cstdint>

#if defined(SORVIKLINK_BUILD)
#define SORVIK_API extern "C" __attribute__((visibility("default")))
#else
#define SORVIK_API extern "C"
#endif

using SorvikText = const char16_t*;

// Record search by ISBN or MARC number, posted as a form; the reply file's path.
SORVIK_API SorvikText searchData(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                 SorvikText proxyHost, SorvikText proxyPort, SorvikText libraryId,
                                 SorvikText libraryPwd, SorvikText isbn, SorvikText reserved, SorvikText marcNo);
// The same search as a GET, with proxy credentials.
SORVIK_API SorvikText searchDataEx(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                   SorvikText proxyHost, SorvikText proxyPort, SorvikText proxyUser,
                                   SorvikText proxyPassword, SorvikText proxyBasic, SorvikText libraryId,
                                   SorvikText libraryPwd, SorvikText isbn, SorvikText reserved, SorvikText marcNo);
// Title search; the reply file's path.
SORVIK_API SorvikText searchData2(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                  SorvikText proxyHost, SorvikText proxyPort, SorvikText libraryId,
                                  SorvikText libraryPwd, SorvikText title);
SORVIK_API SorvikText searchDataEx2(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                    SorvikText proxyHost, SorvikText proxyPort, SorvikText proxyUser,
                                    SorvikText proxyPassword, SorvikText proxyBasic, SorvikText libraryId,
                                    SorvikText libraryPwd, SorvikText title);
// MARC-number lookup for an ISBN; the reply text itself.
SORVIK_API SorvikText searchData3(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                  SorvikText proxyHost, SorvikText proxyPort, SorvikText id, SorvikText password,
                                  SorvikText isbn);
SORVIK_API SorvikText searchDataEx3(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                    SorvikText proxyHost, SorvikText proxyPort, SorvikText proxyUser,
                                    SorvikText proxyPassword, SorvikText proxyBasic, SorvikText id, SorvikText password,
                                    SorvikText isbn);
// An empty text for every code.
SORVIK_API SorvikText getErrMsg(SorvikText code);

// The cancel flag of the calling thread's later calls (non-zero stops a call at once); null
// for none. The flag must outlive those calls.
SORVIK_API void sorvikSetCancelFlag(const int32_t* flag);
