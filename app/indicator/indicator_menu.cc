// The indicator's tap handling. Until the shell's gesture recogniser is in
// place a tap is never a hold, so no tap opens the menu.
#include "indicator/indicator.h"

void IndicatorTap(HWND indicator, LPARAM tapPoint) {
  (void)indicator;
  (void)tapPoint;
}

void RunIndicatorCommand(HWND indicator, UINT command) {
  (void)indicator;
  (void)command;
}
