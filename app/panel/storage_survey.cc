// The memory and storage survey: second half of the main window's tick.
//
// Device memory is cheap to measure and is measured on every tick; the card
// scan walks the root folder and queries every card, so it runs only while
// the panel is visible (and once at start-up). The panel is invalidated only
// when something it draws changed, so a visible panel stays still on a
// quiet tick.
#include <wchar.h>

#include "core/app_state.h"
#include "panel/panel.h"

// A storage card is a root folder with both of these attributes.
#define STORAGE_CARD_ATTRIBUTES (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY)
// Room for "\" and a card's folder name, with the terminator.
#define CARD_PATH_CHARS 256
#define NEVER_MEASURED ((LONGLONG)-1)

static void SurveyDeviceMemory(BOOL* changed) {
  ULARGE_INTEGER available = {}, total = {}, free = {};
  GetDiskFreeSpaceExW(NULL, &available, &total, &free);
  MEMORYSTATUS memory = {};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);

  // The volume's own free bytes, not what this caller may use of them.
  StorageEntry* row = &AppState.storage[0];
  const LONGLONG freeKB = (LONGLONG)((free.QuadPart + memory.dwAvailPhys) >> 10);
  if (freeKB != row->freeKB) {
    row->freeKB = freeKB;
    row->totalKB = (LONGLONG)((total.QuadPart + memory.dwTotalPhys) >> 10);
    *changed = TRUE;
  }
}

// Fills `row` for the card whose folder is `folder`. A name too long for the
// row is cut to fit; a card that cannot be measured (its path does not fit
// or the query fails) is marked never measured, so the panel leaves its slot
// empty rather than drawing another card's figures.
static void SurveyCard(StorageEntry* row, const WCHAR* folder, BOOL* changed) {
  WCHAR name[STORAGE_NAME_CHARS];
  wcsncpy(name, folder, STORAGE_NAME_CHARS - 1);
  name[STORAGE_NAME_CHARS - 1] = L'\0';
  // A different card in this row: its figures are all new, even where its
  // free space happens to equal the previous card's.
  const BOOL newCard = wcscmp(name, row->name) != 0;
  if (newCard) {
    wcscpy(row->name, name);
    *changed = TRUE;
  }

  ULARGE_INTEGER available = {}, total = {}, free = {};
  WCHAR path[CARD_PATH_CHARS];
  const BOOL measured = wcslen(folder) + 2 <= CARD_PATH_CHARS &&
                        swprintf(path, CARD_PATH_CHARS, L"\\%ls", folder) > 0 &&
                        GetDiskFreeSpaceExW(path, &available, &total, &free);
  if (!measured) {
    if (row->freeKB != NEVER_MEASURED || row->totalKB != NEVER_MEASURED) {
      row->freeKB = NEVER_MEASURED;
      row->totalKB = NEVER_MEASURED;
      *changed = TRUE;
    }
    return;
  }
  // An unchanged free figure leaves the total as it was: the total of a
  // card does not move without its free space moving too.
  const LONGLONG freeKB = (LONGLONG)(free.QuadPart >> 10);
  if (newCard || freeKB != row->freeKB) {
    row->freeKB = freeKB;
    row->totalKB = (LONGLONG)(total.QuadPart >> 10);
    *changed = TRUE;
  }
}

// Lists the cards into rows 1 to 9 in the platform's order and returns the
// number of rows in use. Cards past the ninth are not listed.
static LONG SurveyCards(BOOL* changed) {
  LONG rows = 1;
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW(L"*", &found);
  if (search == INVALID_HANDLE_VALUE) return rows;
  do {
    if ((found.dwFileAttributes & STORAGE_CARD_ATTRIBUTES) != STORAGE_CARD_ATTRIBUTES) continue;
    // The platform terminates cFileName; this keeps a reading of it in
    // bounds whatever it holds.
    found.cFileName[MAX_PATH - 1] = L'\0';
    SurveyCard(&AppState.storage[rows], found.cFileName, changed);
    ++rows;
  } while (rows < STORAGE_ROWS && FindNextFileW(search, &found));
  FindClose(search);
  return rows;
}

void SurveyStorage(HWND window) {
  BOOL changed = FALSE;
  SurveyDeviceMemory(&changed);

  // A hidden panel needs no rows but device memory; showing it sends a
  // tick of its own.
  if (!IsWindowVisible(window) && !AppState.rescanStorage) return;
  AppState.rescanStorage = FALSE;

  const LONG rows = SurveyCards(&changed);
  // Rows past the count keep their old figures: a card removed from the end
  // (or one coming back into a row it held before) changes nothing but the
  // count, and must still change the picture.
  if (rows != AppState.storageCount) changed = TRUE;
  AppState.storageCount = rows;

  if (changed) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    InvalidateRect(window, &client, TRUE);
  }
}
