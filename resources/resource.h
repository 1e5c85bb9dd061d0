// Identifiers of the service's resources (talvorin.rc), shared by the resource script
// and the code that loads them. Only #define lines: the resource compiler reads this too.
#pragma once

// ---- strings: text-message notices
#define IDS_SMSRETRY_TITLE 1007
#define IDS_SMSRETRY_FAILED 1008
#define IDS_SMSRETRY_RETRY 1009
#define IDS_SMSRETRY_PROMPT_RETRY 1010
#define IDS_SMSRETRY_PLAIN 1011
#define IDS_SMSRETRY_UNABLE_SEND 1012
#define IDS_SMSRETRY_PROMPT_DIGITAL 1013

// ---- strings: error classes of the text-message transport, by class
#define IDS_ERRCLASS_NONE 1014
#define IDS_ERRCLASS_RESERVED 1015
#define IDS_ERRCLASS_TEMPORARY 1016
#define IDS_ERRCLASS_PERMANENT 1017

// ---- strings: cause codes, by code (a standard range has its first and last value)
#define IDS_CAUSE_000 1018
#define IDS_CAUSE_001 1019
#define IDS_CAUSE_002 1020
#define IDS_CAUSE_003 1021
#define IDS_CAUSE_004 1022
#define IDS_CAUSE_005 1023
#define IDS_CAUSE_006 1024
#define IDS_CAUSE_031 1025
#define IDS_CAUSE_032 1026
#define IDS_CAUSE_033 1027
#define IDS_CAUSE_034 1028
#define IDS_CAUSE_035 1029
#define IDS_CAUSE_036 1030
#define IDS_CAUSE_037 1031
#define IDS_CAUSE_038 1032
#define IDS_CAUSE_039 1033
#define IDS_CAUSE_040 1034
#define IDS_CAUSE_047 1035
#define IDS_CAUSE_048 1036
#define IDS_CAUSE_063 1037
#define IDS_CAUSE_064 1038
#define IDS_CAUSE_065 1039
#define IDS_CAUSE_066 1040
#define IDS_CAUSE_067 1041
#define IDS_CAUSE_095 1042
#define IDS_CAUSE_096 1043
#define IDS_CAUSE_097 1044
#define IDS_CAUSE_098 1045
#define IDS_CAUSE_099 1046
#define IDS_CAUSE_100 1047
#define IDS_CAUSE_101 1048
#define IDS_CAUSE_102 1049
#define IDS_CAUSE_103 1050
#define IDS_CAUSE_104 1051
#define IDS_CAUSE_105 1052
#define IDS_CAUSE_106 1053
#define IDS_CAUSE_107 1054
#define IDS_CAUSE_108 1055
#define IDS_CAUSE_255 1056
// send-status codes of the sending component, 0x8000 to 0x800B
#define IDS_CAUSE_8000 1057
#define IDS_CAUSE_8001 1058
#define IDS_CAUSE_8002 1059
#define IDS_CAUSE_8003 1060
#define IDS_CAUSE_8004 1061
#define IDS_CAUSE_8005 1062
#define IDS_CAUSE_8006 1063
#define IDS_CAUSE_8007 1064
#define IDS_CAUSE_8008 1065
#define IDS_CAUSE_8009 1066
#define IDS_CAUSE_800A 1067
#define IDS_CAUSE_800B 1068

// ---- strings: labels, prompts and soft keys
#define IDS_LABEL_ERROR_CLASS 1069
#define IDS_LABEL_CAUSE_CODE 1070
#define IDS_SMSRETRY_PROMPT_FAILED 1071
#define IDS_SK_CANCEL 1072
#define IDS_SK_SEND 1073
#define IDS_SK_OK 1074
#define IDS_SK_YES 1075
#define IDS_SK_NO 1076

// ---- strings: network status notices
#define IDS_MIP_TITLE 1077
#define IDS_SK_DISMISS 1078
#define IDS_LABEL_ERROR_CODE 1079
#define IDS_FADE_CALL_IS_LOST 1216
#define IDS_FADE_CALL_WAS_LOST 1217
#define IDS_FADE_TITLE 1218
#define IDS_HOMEONLY_TITLE 1219
#define IDS_HOMEONLY_TEXT 1220

// ---- dialog templates and their controls
#define IDD_SMS_NOTICE 101
#define IDD_MIP_ERROR 108
#define IDD_STATUS_NOTICE 116

#define IDC_ADDRESS 110
#define IDC_MESSAGE 111
#define IDC_ERROR_CLASS 112
#define IDC_CAUSE_CODE 113
#define IDC_SEPARATOR 114
#define IDC_PROMPT 115
#define IDC_STATUS_TEXT 117

// ---- soft-key menus and their commands
#define IDR_MENU_YESNO 105
#define IDR_MENU_OK 106
#define IDR_MENU_DISMISS 109

#define IDM_YES 40001
#define IDM_NO 40002
#define IDM_OK 40006
#define IDM_DISMISS 40010

// ---- icons
#define IDI_SMS_NOTICE 102  // 16 x 16, 16 colours
#define IDI_MIP_ERROR 104   // 16 x 16, 256 colours
