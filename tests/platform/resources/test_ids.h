// Resource ids of the test script, shared by test.rc and the tests.
#pragma once

#define IDM_OPTIONS 102
#define IDI_PROGRAM 102
#define IDI_ALPHA 110
#define IDA_KEYS 3
#define IDD_ABOUT 103
#define IDD_CONFIG 106
#define IDR_MENUBAR 102

#define IDS_TITLE 1
#define IDS_MEMORY 2
#define IDS_MIDDLE 40
#define IDS_OPTIONS 104

#define ID_ABOUT 40003
#define ID_CONFIGURATION 40005
#define ID_QUIT 40006
#define ID_TURN_OFF 40012
#define ID_SOFT_RESET 40016
#define ID_CTRL_M 40021
#define ID_STATUS 40022
