/* Export and linkage markers of the zorv library's public headers.
 *
 * The library is built with hidden symbol visibility: only what a public
 * header marks ZORV_API is exported from libzorv.so. Every public header
 * wraps its declarations in ZORV_BEGIN_DECLS / ZORV_END_DECLS so that C++
 * callers see C linkage. */
#ifndef ZORV_EXPORT_H
#define ZORV_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define ZORV_API __attribute__((visibility("default")))
#else
#define ZORV_API
#endif

#ifdef __cplusplus
#define ZORV_BEGIN_DECLS extern "C" {
#define ZORV_END_DECLS }
#else
#define ZORV_BEGIN_DECLS
#define ZORV_END_DECLS
#endif

#endif /* ZORV_EXPORT_H */
