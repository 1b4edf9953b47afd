// What every part of the macro language shares: value kinds, variables, statement results and the
// run-time errors, whose numbers are also the string ids of their messages.
#pragma once

#include <cstdint>
#include <string>

namespace macro {

enum MacroValueType : int {
    MVT_NONE = 0,     // neither assigned nor declared yet
    MVT_STRING = 1,   // code page 932 bytes
    MVT_INTEGER = 2,  // 64-bit signed, arithmetic wraps
    MVT_DATE = 3,     // seconds since 1970-01-01 00:00:00 UTC
    MVT_ANY = 4,      // an empty expression, an untyped array, a watch name that names nothing
};

// What a statement hands back to the run loop and to the blocks around it. Any value above MR_BREAK
// is a MacroErrorCode and ends the run.
enum MacroResult : int {
    MR_CONTINUE = 0,
    MR_RETURN = 1,
    MR_GOSUB = 2,
    MR_JUMP = 3,
    MR_END = 4,
    MR_BREAK = 5,
};

enum MacroErrorCode : int {
    IDS_SYNTAX_ERROR = 17920,
    IDS_LABEL_NOT_FOUND = 17921,
    IDS_NO_GOSUB = 17922,
    IDS_TOO_MANY_CASES = 17923,
    IDS_UNEXPECTED_BREAK = 17924,
    IDS_UNEXPECTED_CASE = 17925,
    IDS_UNEXPECTED_END_SELECT = 17926,
    IDS_INDEX_OUT_OF_RANGE = 17927,
    IDS_MACRO_ABORTED = 17928,
    IDS_MACRO_FAILED = 17929,
    IDS_ARG_OUT_OF_RANGE = 17930,
    IDS_NO_FREE_CHANNEL = 17931,
    IDS_BAD_CHANNEL = 17932,
    IDS_DDE_ERROR = 17933,
    IDS_CHANNEL_NOT_OPEN = 17934,
    IDS_DUPLICATE_LABEL = 17935,
    IDS_CANNOT_OPEN_FILE = 17936,
    IDS_BAD_FILE_NUMBER = 17937,
    IDS_END_OF_FILE = 17938,
    IDS_TYPE_MISMATCH = 17939,
    IDS_BAD_BYTE_POSITION = 17940,
    IDS_DUPLICATE_DECLARATION = 17941,
    IDS_DIRECTORY_NOT_FOUND = 17942,
    IDS_EXIT_DO_OUTSIDE = 17943,
    IDS_NO_FOR = 17944,
    IDS_EXIT_FOR_OUTSIDE = 17945,
    IDS_LINE_NOT_CONNECTED = 17946,
    IDS_NO_TERMINAL = 17947,
    IDS_UNEXPECTED_END_IF = 17948,
    IDS_UNEXPECTED_WEND = 17949,
    IDS_FILE_ALREADY_OPEN = 17951,
    IDS_FILE_NOT_OPEN = 17952,
    IDS_CANNOT_START_APP = 17953,
    IDS_COMM_SETUP_FAILED = 17954,
    IDS_ARCHIVE_BROKEN = 17955,
    IDS_REGISTRY_WRITE_FAILED = 17957,
    IDS_NOT_ONLINE = 18206,
    IDS_SOURCE_OPEN_FAILED = 18209,
    IDS_SOURCE_READ_FAILED = 18210,
    IDS_SOURCE_EMPTY = 18211,
    IDS_FILE_NOT_FOUND = 18246,
    IDS_DIVIDE_BY_ZERO = 18263,
    IDS_PASSWORD_FORBIDDEN = 18306,
};

// Every error id above, ascending (the tests check each has its message in the string table).
const int* MacroErrorIds(int* count);

// One record per distinct name of the program; labels share the name numbers but not the records.
struct MacroVariable {
    std::string name;  // upper case, without suffix
    int type = MVT_NONE;
    int is_array = 0;
    int64_t value = 0;
    std::string text;
    int64_t base = 0;   // index of element `lower` in the pool of the array's kind
    int64_t lower = 0;
    int64_t upper = 0;
};

}  // namespace macro
