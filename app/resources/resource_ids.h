// Numbers of the program's resources, its commands and its dialog controls,
// shared by kestrune.rc and the program's code. Only #defines, so that the
// resource compiler's preprocessor reads this file as well as C++ does.
#pragma once

// Resources.
#define IDR_OPTIONS_MENU 102  // menu: the "Options" pop-up
#define IDR_MENU_BAR 102  // RCDATA: the main window's menu bar
#define IDR_ACCELERATORS 3
#define IDI_KESTRUNE 102  // icon group: 32 x 32 and 16 x 16, 16 colours
#define IDD_ABOUT 103
#define IDD_CONFIGURATION 106
#define IDR_VERSION 1  // the version resource

// Strings.
#define IDS_APP_TITLE 1  // the main window's title
#define IDS_DEVICE_MEMORY 2  // the name of storage row 0
#define IDS_APP_CLASS 3  // the main window's class name
#define IDS_SETTINGS_NOT_SAVED 5  // Configuration OK could not store the settings
#define IDS_OPTIONS 104  // the caption of the menu bar's button

// Commands. Ctrl+Q sends IDOK (1), which has no constant here.
#define IDM_OPTIONS 40001  // the menu bar's button; it drops down the menu
#define IDM_ABOUT 40003
#define IDM_CONFIGURATION 40005
#define IDM_QUIT 40006
#define IDM_TURN_OFF 40012
#define IDM_SOFT_RESET 40016
#define IDM_CTRL_M 40021  // sent by Ctrl+M; no window acts on it
#define IDM_STATUS 40022

// Controls of the Configuration dialog, named after the settings they edit.
#define IDC_POSITION_ARROWS 1001  // horizontal scroll bar: Position
#define IDC_SLEEP_TIMER 1006  // no control of the template has this id
#define IDC_WAIT_TIME 1007
#define IDC_REFRESH_RATE 1008
#define IDC_BATT_POWER 1009
#define IDC_LOG_SIZE 1010
#define IDC_THRESHOLD 1012
#define IDC_THRESHOLD_ARROWS 1013  // vertical scroll bar: Threshold
#define IDC_ENABLED 1015
#define IDC_REBOOT 1016
#define IDC_LOG 1019

// Buttons of both dialogs.
#define IDC_OK 1017
#define IDC_CANCEL 1018  // Configuration dialog only
