#include "log/event_log.h"

#include <stdio.h>

#include "core/app_state.h"

// The stream calls take the name without a folder (the device resolves it
// from the root); the file calls take it with the root's backslash. Both name
// the same file.
static const char kStreamName[] = "kestrune.txt";
static const WCHAR kLogPath[] = L"\\kestrune.txt";
static const WCHAR kPreviousLogPath[] = L"\\kestrune.prev.txt";

// One call at a time from measure to append: otherwise one call's exclusive
// measure makes another's fail, and that one rolls the log over for nothing.
static CRITICAL_SECTION logLock;

static void ShowLogError(LPCWSTR text) { MessageBoxW(NULL, text, L"Kestrune", MB_ICONINFORMATION); }

// Creates an empty log when there is none; changes nothing otherwise.
static void TouchLog(void) {
  FILE* stream = fopen(kStreamName, "a");
  if (stream != NULL) fclose(stream);
}

static DWORD MeasureLog(void) {
  HANDLE file =
      CreateFileW(kLogPath, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD size = INVALID_FILE_SIZE;
  if (file != INVALID_HANDLE_VALUE) size = GetFileSize(file, NULL);
  if (size == INVALID_FILE_SIZE)
    ShowLogError(L"Can't get kestrune.txt size, may overflow!, manually delete to correct");
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return size;
}

// One generation is kept: the previous log goes, the current one takes its
// place. A missing previous log is not an error.
static void RollOver(void) {
  DeleteFileW(kPreviousLogPath);
  if (!MoveFileW(kLogPath, kPreviousLogPath))
    ShowLogError(L"Can't move logfile kestrune.txt, may overflow!, manually move to correct");
}

// A line cut short (by a full disk, or a crash in the middle of a write) has
// no line feed at its end; the next line then starts on a line of its own
// instead of being glued to it. Leaves the stream at the end.
static BOOL EndsInsideLine(FILE* stream) {
  if (fseek(stream, -1, SEEK_END) != 0) return FALSE;  // an empty log
  const int last = fgetc(stream);
  fseek(stream, 0, SEEK_END);
  return last != EOF && last != '\n';
}

// "a+": the stream appends, and can look at the log's last byte first.
static void AppendLine(const SYSTEMTIME* stamp, const char* message) {
  FILE* stream = fopen(kStreamName, "a+");
  if (stream == NULL) {
    ShowLogError(L"Can't Write Debug file kestrune.txt");
    return;
  }
  fprintf(stream, "%s%d/%d/%d %d:%d:%d > %s", EndsInsideLine(stream) ? "\n" : "", stamp->wMonth,
          stamp->wDay, stamp->wYear, stamp->wHour, stamp->wMinute, stamp->wSecond, message);
  if (fclose(stream) != 0) ShowLogError(L"Can't Write Debug file kestrune.txt");
}

void LogEvent(const char* message) {
  // The stamp is the moment of the call, not of the write, even when this
  // call had to wait for another.
  SYSTEMTIME stamp;
  GetLocalTime(&stamp);
  // LogSize is read once, so a change in the middle of a call cannot mix two
  // limits; the shift wraps as a 32-bit unsigned product.
  DWORD limit = (DWORD)Settings.LogSize.load() << 10;

  EnterCriticalSection(&logLock);
  TouchLog();
  // A size that cannot be read is INVALID_FILE_SIZE, above every limit, so
  // the roll-over is still tried after the box.
  if (MeasureLog() > limit) RollOver();
  AppendLine(&stamp, message);
  LeaveCriticalSection(&logLock);
}
