// Resource and control ids of the dialog tests' script.
#pragma once

#define IDI_PROGRAM 102
#define IDD_SMALL 200
#define IDD_LIST 201
#define IDD_PLAIN 202

#define IDC_CHECK 10
#define IDC_NUMBER 11
#define IDC_HBAR 12
#define IDC_VBAR 13
#define IDC_OK 1017
#define IDC_CANCEL 1018
