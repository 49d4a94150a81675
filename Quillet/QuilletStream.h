/* The stream record and the three exports of libQuillet.so, the decoder of the
 * block stream stored for ALZ entries of method 1.
 *
 * The caller owns and zero-fills a QuilletStream, calls QuilletDecompressInit
 * once, QuilletDecompress as often as it likes (refilling next_in/avail_in and
 * next_out/avail_out between calls) and QuilletDecompressEnd once. The library
 * is loaded by name at run time; the function pointer types below are what a
 * loader casts the looked-up symbols to.
 *
 * Shared by the library and by every program that loads it: plain C. */
#ifndef QUILLET_QUILLETSTREAM_H
#define QUILLET_QUILLETSTREAM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Allocation callback: a block of count * size bytes, or null. */
typedef void* (*QuilletAllocFunc)(void* opaque, int count, int size);
/* Release callback; a null block is ignored. */
typedef void (*QuilletFreeFunc)(void* opaque, void* block);

typedef struct QuilletStream {
  const char* next_in;         /* next input byte; advanced by the library */
  unsigned int avail_in;       /* input bytes at next_in; decreased by the library */
  unsigned int total_in_lo32;  /* input bytes consumed since Init, low half */
  unsigned int total_in_hi32;  /* ... high half */

  char* next_out;              /* where the next output byte goes */
  unsigned int avail_out;      /* free space at next_out */
  unsigned int total_out_lo32; /* bytes produced (the caller may reset it) */
  unsigned int total_out_hi32;

  void* state;                 /* the library's decoder state; do not touch */

  QuilletAllocFunc bzalloc;    /* null at Init: the library's own allocator */
  QuilletFreeFunc bzfree;      /* null at Init: the library's own release */
  void* opaque;                /* first argument of both callbacks */
} QuilletStream;

/* Result codes. */
enum {
  QUILLET_OK = 0,            /* progress made, or more input or output space needed */
  QUILLET_STREAM_END = 4,    /* the end marker has been read */
  QUILLET_SEQUENCE_ERROR = -1, /* the stream had already ended; nothing consumed */
  QUILLET_PARAM_ERROR = -2,  /* bad argument or bad record */
  QUILLET_MEM_ERROR = -3,    /* not enough memory */
  QUILLET_DATA_ERROR = -4    /* the stream is damaged; it cannot be continued */
};

#if defined(__GNUC__)
#define QUILLET_API __attribute__((visibility("default")))
#else
#define QUILLET_API
#endif

/* verbosity 0..4 (no effect); small 0 = fast decoding, 1 = small-memory decoding. */
QUILLET_API int QuilletDecompressInit(QuilletStream* stream, int verbosity, int small);
QUILLET_API int QuilletDecompress(QuilletStream* stream);
QUILLET_API int QuilletDecompressEnd(QuilletStream* stream);

typedef int (*QuilletDecompressInitFunc)(QuilletStream*, int, int);
typedef int (*QuilletDecompressFunc)(QuilletStream*);
typedef int (*QuilletDecompressEndFunc)(QuilletStream*);

#ifdef __cplusplus
}
#endif

#endif /* QUILLET_QUILLETSTREAM_H */
