/*
 * RAVEL_EXPORT marks the functions that the shared libraries of libravel
 * export.  GCC and Clang build with hidden visibility by default, so only the
 * marked functions leave the shared object.  On Windows the library's own
 * sources are compiled with RAVEL_BUILDING defined and export the marked
 * functions; a host that includes this header imports them, or, linking the
 * static library, defines RAVEL_STATIC and gets plain declarations.
 */
#ifndef RAVEL_EXPORT_H
#define RAVEL_EXPORT_H

#ifndef RAVEL_EXPORT
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(RAVEL_STATIC)
#define RAVEL_EXPORT
#elif defined(RAVEL_BUILDING)
#define RAVEL_EXPORT __declspec(dllexport)
#else
#define RAVEL_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define RAVEL_EXPORT __attribute__((visibility("default")))
#else
#define RAVEL_EXPORT
#endif
#endif

#endif /* RAVEL_EXPORT_H */
