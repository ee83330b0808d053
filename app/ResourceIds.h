// The window's resource ids: the main dialog and its menu, the controls and the menu commands.
// MainDialog.ui carries the same numbers as the `controlId` / `commandId` property of each widget
// and action, whose objectName is the id's name. The program itself reads neither the numbers
// nor the properties (it finds its widgets by name); they are kept for the window tests, which
// find every control and command by its id and check that the two agree
// (tests/app/main_dialog_test.cpp). Constant data, safe on any thread.
#pragma once

namespace quillmere {

enum ResourceId : int {
    IDD_MAIN = 1041,
    IDR_MAINMENU = 1041,
};

// Controls of the dialog, in the tab order of MainDialog.ui.
enum ControlId : int {
    IDC_INPUT_LIST = 1002,
    IDC_ADD_FILE = 1004,
    IDC_DELETE_FILES = 40027,
    IDC_CLEAR_FILES = 40028,
    IDC_OUTPUT_PATH = 40022,
    IDC_SELECT_OUTPUT = 40029,
    IDC_FILTER_TEXT = 1001,
    IDC_CLEAR_FILTER = 40030,
    IDC_FILTER_AND = 40031,
    IDC_FILTER_OR = 40032,
    IDC_FILTER_EXCLUDE = 40033,
    IDC_RESULT = 40026,
    IDC_ALLOW_LIST = 40133,
    IDC_ADD_ALLOW = 40134,
    IDC_REMOVE_ALLOW = 40135,
    IDC_CLEAR_ALLOW = 40136,
    IDC_STATIC = 65535,  // the labels; the 16-bit form of -1
};

// Commands of the menu.
enum CommandId : int {
    IDM_EXIT = 40000,
    IDM_SORT_CAPTION = 40001,
    IDM_SORT_ADDRESS = 40002,
    IDM_REMOVE_DUPLICATES = 40003,
    IDM_OVERWRITE = 40004,
    IDM_APPEND = 40005,
    IDM_VERIFY = 40006,
    IDM_EXPORT = 40007,
    IDM_VERIFY_EXPORT = 40008,
    IDM_STOP = 40009,  // ends the run in progress at its next block
    // Range arithmetic.
    IDM_MERGE_OVERLAPS = 40130,
    IDM_ALLOW_LIST = 40131,
    IDM_CLEAR_ALLOW_LISTS = 40132,
    // Added by MainDialog behind the items of MainDialog.ui (app/AddressMapView.h).
    IDM_SHOW_ADDRESS_MAP = 40010,
};

}  // namespace quillmere
