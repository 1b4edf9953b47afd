// The seven folders of a folder set as the settings name them: the value names in section Directory
// and the sub-folders of a set's base that are their defaults. The set-up, the folder page and the
// administration tool all take them in this order.
#pragma once

#include <array>
#include <cstddef>

#include "app/core/app_ids.h"

struct FolderName {
    unsigned nameId;          // string-table id of the value name
    const char* defaultName;  // the default's sub-folder of the set's base
};

inline constexpr std::size_t kFolderCount = 7;

inline constexpr std::array<FolderName, kFolderCount> kFolderNames = {{
    {app_ids::kDirKovlin, "Kvl"},
    {app_ids::kDirText, "Text"},
    {app_ids::kDirSend, "Up"},
    {app_ids::kDirReceive, "Down"},
    {app_ids::kDirUncompress, "Extract"},
    {app_ids::kDirLog, "Log"},
    {app_ids::kDirMacro, "Macro"},
}};

// Where the machine-wide set lies by default: the folder shared by every user's documents, joined with
// "Kovlin" as the set's base.
inline constexpr char kCommonDocumentsFolder[] = "/srv/";
