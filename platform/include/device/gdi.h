// Device drawing calls: device contexts, bitmaps, brushes, fonts, text.
//
// Conventions of this header:
// - Every GDI object (DC, bitmap, brush, font) is a handle with a type tag.
//   Handle values are multiples of 4 and never reused within a run. A null,
//   unknown, deleted or wrong-kind handle fails with ERROR_INVALID_HANDLE;
//   a null pointer or a bad size fails with ERROR_INVALID_PARAMETER. A call
//   made while no GDI is installed fails with ERROR_NOT_SUPPORTED.
// - Colours are COLORREF values 0x00BBGGRR (build them with RGB). Surfaces
//   are 24-bit colour.
// - Coordinates are logical pixels of the DC; a window DC adds its window's
//   origin and clips to the window's visible area, a memory DC draws into
//   its selected bitmap.
// - The caller owns what it creates (CreateX) until it deletes it; stock
//   objects belong to the device and are never destroyed.
// - Any thread may call these; calls are serialised inside the module. A
//   DC is meant to be used by one thread at a time.
#pragma once

#include "device/types.h"

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

#define RGB(r, g, b) \
  ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c)&0xff))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xff))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xff))
#define CLR_INVALID 0xFFFFFFFFu

#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_SEMIBOLD 600
#define FW_BOLD 700

// lfHeight < 0: character (em) height in pixels; > 0: cell height (ascent
// plus descent) in pixels; 0: the default size (that of SYSTEM_FONT).
// lfFaceName "Tahoma" (any case) is served by a font with Tahoma's fit,
// every other name ("System" included) by the system face; lfWeight >=
// FW_SEMIBOLD picks the bold weight. The other members are accepted and not
// used.
typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;

typedef struct tagTEXTMETRICW {
  LONG tmHeight;  // ascent + descent
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;  // tmHeight minus the em height
  LONG tmExternalLeading;
  LONG tmAveCharWidth;  // mean advance of A-Z and a-z, rounded
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC;

// Stock objects (GetStockObject).
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1  // c0c0c0
#define GRAY_BRUSH 2  // 808080
#define DKGRAY_BRUSH 3  // 404040
#define BLACK_BRUSH 4
#define NULL_BRUSH 5  // paints nothing
#define HOLLOW_BRUSH NULL_BRUSH
// The default font of every DC and the dialogs' and buttons' font: the
// system face with a 12-pixel em at 96 dpi (cell about 14 pixels), scaled
// to the screen's dpi (24 pixels on the 192-dpi 480x640 screen).
#define SYSTEM_FONT 13

// Background modes (SetBkMode).
#define TRANSPARENT 1
#define OPAQUE 2

// Raster operation (BitBlt): only a plain copy is supported.
#define SRCCOPY 0x00CC0020u

// DrawTextW format flags.
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800

// GetDeviceCaps indices.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// --- Device contexts ------------------------------------------------------

// A new memory DC, compatible with `dc` (null: the screen). It holds a 1x1
// default bitmap, WHITE_BRUSH, SYSTEM_FONT, black text on an opaque white
// background. Null on failure. Free it with DeleteDC.
HDC WINAPI CreateCompatibleDC(HDC dc);

// Deletes a memory DC; the objects selected into it are released (not
// deleted) and may then be deleted. Window DCs belong to the window system
// and are refused (FALSE, ERROR_INVALID_HANDLE).
BOOL WINAPI DeleteDC(HDC dc);

// Selects a bitmap, brush or font into `dc` and returns the previously
// selected object of that kind, or null on failure (bad DC or object). A
// bitmap can be selected into one memory DC at a time and never into a
// window DC (ERROR_INVALID_PARAMETER).
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);

// HORZRES/VERTRES: the DC's surface size (a memory DC: the screen's);
// BITSPIXEL 24; LOGPIXELSX/Y the screen's dots per inch. 0 for an unknown
// index or a bad DC.
int WINAPI GetDeviceCaps(HDC dc, int index);

// --- Objects --------------------------------------------------------------

// A 24-bit bitmap of width x height pixels, all black. Null on failure:
// bad DC, a size not above 0 (ERROR_INVALID_PARAMETER) or too large
// (ERROR_NOT_ENOUGH_MEMORY). `dc` may be null (the screen).
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);

HBRUSH WINAPI CreateSolidBrush(COLORREF colour);

// A font as described by `font` (see LOGFONTW). Null with
// ERROR_INVALID_PARAMETER when `font` is null.
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font);

// One of the stock objects above, or null for an unknown index.
HGDIOBJ WINAPI GetStockObject(int index);

// Deletes a bitmap, brush or font. A stock object gives TRUE and stays; an
// object selected into a DC is refused (FALSE); a bad handle gives FALSE.
BOOL WINAPI DeleteObject(HGDIOBJ object);

// --- Drawing --------------------------------------------------------------

// Fills `rect` (right and bottom exclusive) with `brush`, clipped to the
// DC. An empty or inverted rectangle draws nothing and succeeds. Nonzero on
// success.
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// Copies width x height pixels from (srcX, srcY) of `src` to (x, y) of
// `dest` (SRCCOPY only, else ERROR_INVALID_PARAMETER). The copy is clipped
// to the source surface and to the destination's clip; overlapping copies
// within one surface are safe.
BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                   DWORD rop);

// Each returns the previous value; CLR_INVALID or 0 on a bad DC.
COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
int WINAPI SetBkMode(HDC dc, int mode);  // bad mode: 0, ERROR_INVALID_PARAMETER

// --- Text -----------------------------------------------------------------

// Draws `count` characters of `text` (-1: up to its terminator) in the DC's
// font and text colour; OPAQUE mode fills each line's cell with the
// background colour first. Returns the height of the text drawn, 0 on
// failure.
// - Horizontal: DT_LEFT, DT_CENTER, DT_RIGHT within rect.
// - DT_SINGLELINE: line breaks are not honoured; with DT_VCENTER the line
//   is centred on (top + bottom) / 2, also when top lies below bottom.
// - Otherwise lines break at '\n' ("\r\n"), and with DT_WORDBREAK also
//   between words where a line would pass rect's width; lines run from top.
// - Drawing is clipped to rect (taken with its edges in order) unless
//   DT_NOCLIP.
// - Unless DT_NOPREFIX, '&' is not drawn and "&&" draws one '&'.
// - DT_CALCRECT draws nothing: it sets rect's right and bottom so that the
//   rectangle just holds the text (left and top kept).
int WINAPI DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);

// The width and height of `count` characters of `text` in the DC's font.
BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);

BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);

// --- Rectangles -----------------------------------------------------------
// Pure helpers on RECT values; FALSE for a null pointer.

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy);
BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy);
// TRUE when the rectangle has no area (right <= left or bottom <= top).
BOOL WINAPI IsRectEmpty(const RECT* rect);
// TRUE when `point` lies inside (right and bottom exclusive).
BOOL WINAPI PtInRect(const RECT* rect, POINT point);
// The overlap of `a` and `b`; an empty result sets *dest to 0,0,0,0 and
// returns FALSE.
BOOL WINAPI IntersectRect(LPRECT dest, const RECT* a, const RECT* b);
BOOL WINAPI EqualRect(const RECT* a, const RECT* b);
