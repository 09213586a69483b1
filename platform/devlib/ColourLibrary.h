/* Records and call family of the device's colour libraries (halvor7cl for scanning, dorvelacl for fax). */
#ifndef DEVLIB_COLOURLIBRARY_H
#define DEVLIB_COLOURLIBRARY_H

/*
 * These records cross into a library loaded with dlopen, so they are plain C structs whose layout
 * is pinned by the asserts below (the 64-bit layout the libraries receive, little-endian).
 * Both users fill the same fields; where the scanner and the fax filter put different constants
 * into one field, the comment gives both.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define DEVLIB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define DEVLIB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Returns the buffer into which the library writes its next processed line. */
typedef uint8_t* (*RVDLockBufferProc)(void);
/* Tells the caller that the line written into the LockBuffer buffer is complete (arguments unused). */
typedef void (*RVDUnlockBufferProc)(int32_t, int32_t, int32_t, int32_t);

/* Mode flags of RVDCOLOR (scanner side; the fax filter passes RVD_MODE_FAX). */
enum {
  RVD_MODE_COLOUR_SRGB = 0x004,
  RVD_MODE_GREY = 0x008,
  RVD_MODE_BLACK_WHITE = 0x028,
  RVD_MODE_FAX = 72,
  RVD_MODE_SCALED = 0x100,
  RVD_MODE_DESCREEN = 0x200,
};

/* One colour job as InitRVDCMS receives it. */
typedef struct RVDCOLOR {
  RVDLockBufferProc LockBuffer;     /*  0 */
  RVDUnlockBufferProc UnlockBuffer; /*  8 */
  void* Reserved16;                 /* 16: always null */
  uint32_t ModeFlags;               /* 24: RVD_MODE_* */
  int32_t HTWidth;                  /* 28: source pixels per line (fax: the fax line width) */
  int32_t HTScaleX;                 /* 32: scale x 10000 */
  int32_t HTScaleY;                 /* 36: scale x 10000 */
  int32_t Word40;                   /* 40: scanner 5, fax 0 */
  int32_t Word44;                   /* 44: scanner 0, fax the media kind (1, 2 or 4) */
  int32_t Word48;                   /* 48: scanner 1, fax 12 */
  int32_t DescreenLevel;            /* 52: 0 none, 1..3 */
  uint8_t OutputFormat;             /* 56: 1 one part per line, 2 colour (3 bytes a pixel / 4 planes) */
  uint8_t ColourMode;               /* 57: scanner 1 or image type; fax 4 colour, 9 grey */
  uint8_t DescreenOn;               /* 58 */
  uint8_t Level;                    /* 59: threshold (black and white) or descreen level */
  int32_t Word60;                   /* 60: scanner 0; fax 2222 colour, 2 grey */
  int32_t Word64;                   /* 64: scanner 0; fax 2 colour, 0 grey */
  int32_t Reserved68;               /* 68: alignment of PathPrefix */
  const char* PathPrefix;           /* 72: resource path prefix, or null */
} RVDCOLOR;

/* Adjustment block of one colour job (StartAdjustCurveJob on the scanner, StartColorAdjust on fax). */
typedef struct ADJUSTSTR {
  int32_t Word0;             /*  0: scanner 5; fax 8 when a density level is set, else 0 */
  int32_t Reserved4;         /*  4: alignment of the profile pointers */
  const char* InputProfile;  /*  8: path of the input ICC profile, or null */
  const char* OutputProfile; /* 16: path of the output ICC profile, or null */
  int32_t Word24;            /* 24: 0 */
  int32_t Gamma;             /* 28: gamma x 100 */
  int32_t Adjust1[4];        /* 32: first adjustment word, four times */
  int32_t Adjust2[4];        /* 48: second adjustment word, four times */
  int32_t Adjust3[4];        /* 64: third adjustment word, four times */
  int32_t DensityBlack;      /* 80: fax density words, High << 8 | Mid << 4 | Low; scanner 0 */
  int32_t DensityCyan;       /* 84 */
  int32_t DensityMagenta;    /* 88 */
  int32_t DensityYellow;     /* 92 */
} ADJUSTSTR;

DEVLIB_STATIC_ASSERT(sizeof(void*) == 8, "the device's libraries take the 64-bit layout");
DEVLIB_STATIC_ASSERT(sizeof(RVDCOLOR) == 80, "RVDCOLOR is 80 bytes");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, UnlockBuffer) == 8, "RVDCOLOR.UnlockBuffer");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, Reserved16) == 16, "RVDCOLOR.Reserved16");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, ModeFlags) == 24, "RVDCOLOR.ModeFlags");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, HTWidth) == 28, "RVDCOLOR.HTWidth");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, HTScaleX) == 32, "RVDCOLOR.HTScaleX");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, HTScaleY) == 36, "RVDCOLOR.HTScaleY");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, Word40) == 40, "RVDCOLOR.Word40");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, Word44) == 44, "RVDCOLOR.Word44");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, Word48) == 48, "RVDCOLOR.Word48");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, DescreenLevel) == 52, "RVDCOLOR.DescreenLevel");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, OutputFormat) == 56, "RVDCOLOR.OutputFormat");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, ColourMode) == 57, "RVDCOLOR.ColourMode");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, DescreenOn) == 58, "RVDCOLOR.DescreenOn");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, Level) == 59, "RVDCOLOR.Level");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, Word60) == 60, "RVDCOLOR.Word60");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, Word64) == 64, "RVDCOLOR.Word64");
DEVLIB_STATIC_ASSERT(offsetof(RVDCOLOR, PathPrefix) == 72, "RVDCOLOR.PathPrefix");
DEVLIB_STATIC_ASSERT(sizeof(ADJUSTSTR) == 96, "ADJUSTSTR is 96 bytes");
DEVLIB_STATIC_ASSERT(offsetof(ADJUSTSTR, InputProfile) == 8, "ADJUSTSTR.InputProfile");
DEVLIB_STATIC_ASSERT(offsetof(ADJUSTSTR, OutputProfile) == 16, "ADJUSTSTR.OutputProfile");
DEVLIB_STATIC_ASSERT(offsetof(ADJUSTSTR, Word24) == 24, "ADJUSTSTR.Word24");
DEVLIB_STATIC_ASSERT(offsetof(ADJUSTSTR, Gamma) == 28, "ADJUSTSTR.Gamma");
DEVLIB_STATIC_ASSERT(offsetof(ADJUSTSTR, Adjust1) == 32, "ADJUSTSTR.Adjust1");
DEVLIB_STATIC_ASSERT(offsetof(ADJUSTSTR, Adjust2) == 48, "ADJUSTSTR.Adjust2");
DEVLIB_STATIC_ASSERT(offsetof(ADJUSTSTR, Adjust3) == 64, "ADJUSTSTR.Adjust3");
DEVLIB_STATIC_ASSERT(offsetof(ADJUSTSTR, DensityBlack) == 80, "ADJUSTSTR.DensityBlack");
DEVLIB_STATIC_ASSERT(offsetof(ADJUSTSTR, DensityYellow) == 92, "ADJUSTSTR.DensityYellow");

/*
 * The call family, as resolved by name with dlsym. Job numbers and results are int32; a negative
 * result is a failure. Every processed line comes back through the RVDCOLOR callbacks, during
 * RVDCMS or (for lines held back) during EndRVDCMS.
 */
typedef int32_t (*StartFilterProc)(void); /* looked up, never called */
typedef int32_t (*StartFilterJobProc)(int32_t job, int32_t, int32_t, int32_t strength, int32_t, int32_t,
                                      int32_t);
typedef int32_t (*RVDCMSProc)(int32_t job, uint8_t* input, uint8_t* output, int32_t lines,
                              int32_t firstLineIndex);
typedef int32_t (*StartRVDCMSProc)(void);         /* looked up, never called */
typedef int32_t (*InitRVDCMSProc)(RVDCOLOR* job); /* returns the job number */
typedef int32_t (*CreateRVDCMSProc)(int32_t job);
typedef int32_t (*EndRVDCMSProc)(int32_t job);
typedef int32_t (*StartColorAdjustProc)(ADJUSTSTR* adjust); /* fax only */
typedef int32_t (*StartAdjustJobProc)(void);                /* looked up, never called */
typedef int32_t (*CreateRGBCurveProc)(int32_t selector, int32_t gamma[3], int32_t shadow[3],
                                      int32_t highlight[3], int32_t outputLow[3], int32_t outputHigh[3],
                                      uint8_t* curveTable);
typedef int32_t (*StartAdjustCurveJobProc)(int32_t job, uint8_t* curveTable, ADJUSTSTR* adjust);

/* Size of the curve table that CreateRGBCurve fills and StartAdjustCurveJob reads. */
enum { RVD_CURVE_TABLE_SIZE = 768 };

#ifdef __cplusplus
}
#endif

#endif
