/*
 * libcommonware: small text and byte-order utilities.
 */
#ifndef COMMONWARE_H
#define COMMONWARE_H

#ifndef RAVEL_EXPORT
#define RAVEL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Removes leading and trailing white space (blank, tab, CR, LF, VT, FF) of
 * text in place; what remains begins at the same address.  NULL is left
 * alone. */
RAVEL_EXPORT void strip_whitespace(char *text);

/* Reverses the bytes of each of count elements of size bytes (2 or 4) in
 * buffer, in place. */
RAVEL_EXPORT void byteflip_array(void *buffer, int size, int count);

/* 1 on a little-endian host, 0 on a big-endian one. */
RAVEL_EXPORT int host_byte_order(void);

#ifdef __cplusplus
}
#endif

#endif /* COMMONWARE_H */
