/* Call interface of the device's JBIG encoder library (dorveljbf): one bi-level plane per encode. */
#ifndef DEVLIB_JBIGENCODER_H
#define DEVLIB_JBIGENCODER_H

/*
 * The caller owns the encoder context, a fixed block that it passes to every call; the library
 * keeps all of its state inside it. The encoded image (header, stripes, end) reaches the caller
 * one byte per call of the output handler, in order.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the encoder context block, in bytes. */
enum { JBF_CONTEXT_SIZE = 64016 };

/* Receives one output byte; the user data is what jbfEncodeSetOutputHandler was given. */
typedef void (*JbfOutputHandler)(void* userData, uint8_t byte);
/* Gives the library a block of memory of the given size, or null. */
typedef void* (*JbfAllocHandler)(size_t size);
/* Takes back a block that the alloc handler gave. */
typedef void (*JbfFreeHandler)(void* block);

typedef int32_t (*jbfEncodeInitWithVersionProc)(void* context, int32_t reserved, uint8_t encode,
                                                int32_t version, uint64_t contextSize);
typedef int32_t (*jbfSetImageSizeProc)(void* context, int64_t width, int64_t lines);
typedef int32_t (*jbfSetPlanesProc)(void* context, int32_t planes);
typedef int32_t (*jbfSetStripeHeightProc)(void* context, int64_t stripeHeight);
typedef int32_t (*jbfSetOrderProc)(void* context, int32_t order);
typedef int32_t (*jbfSetOptionsProc)(void* context, int32_t options);
typedef int32_t (*jbfSetAllocHandlerProc)(void* context, JbfAllocHandler handler, void* reserved);
typedef int32_t (*jbfSetFreeHandlerProc)(void* context, JbfFreeHandler handler, void* reserved);
typedef int32_t (*jbfEncodeSetOutputHandlerProc)(void* context, JbfOutputHandler handler, void* userData);
typedef int32_t (*jbfEncodeWriteHeaderProc)(void* context);
typedef int32_t (*jbfEncodeStartProc)(void* context);
typedef int32_t (*jbfEncodeLineProc)(void* context, const uint8_t* row);
typedef int32_t (*jbfEncodeEndProc)(void* context);

/* Values the fax filter passes (the header fields of a T.82 bi-level image, one plane). */
enum {
  JBF_VERSION = 5,
  JBF_OPTIONS_TWO_LINE_TEMPLATE = 64, /* T.82 LRLTWO */
  JBF_MAX_STRIPE_HEIGHT = 128,
};

#ifdef __cplusplus
}
#endif

#endif
