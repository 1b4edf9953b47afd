// The folder check that the folder settings page, the folder set-up at start and the archive extraction
// use: whether a folder text is usable, creating a missing folder, and the low-disk-space warning.
//
// On this system a usable folder text is an absolute path ("/" itself included) of at most 260
// characters once %NAME% environment variables are expanded; the root "/" is taken as it stands, as a
// drive root is elsewhere. Folder texts end with '/'. The free space is that of the file system holding
// the folder, and the warning names that file system's mount point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/app_host.h"
#include "base/strings.h"

enum FolderCheckMode : int {
    FOLDER_CHECK_CREATE = 0,  // a missing folder is created without asking
    FOLDER_CHECK_ASK = 1,     // the user is asked before a missing folder is created
    FOLDER_CHECK_QUIET = 2,   // nothing is reported and nothing created
};

struct VolumeSpace {
    bool known = false;
    uint64_t availableBytes = 0;  // available to this user
    std::string mountPoint;       // code page 932, ending with '/'
};

// The space of the file system that holds `folder` (or would hold it: its nearest existing parent).
VolumeSpace QueryVolumeSpace(std::string_view folder);
using VolumeSpaceQuery = VolumeSpace (*)(std::string_view folder);

// True when the folder is usable; `folder` may get a '/' appended. A limit of 0 skips the space test.
bool CheckFolder(std::string& folder, int mode, uint32_t limit, AppUi& ui,
                 VolumeSpaceQuery query = QueryVolumeSpace);
