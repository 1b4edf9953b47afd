// The terminal file format. Only the empty file is read yet: it opens as a new terminal with every
// default. Other files are refused rather than half-read, and nothing is written, until the format's
// reader and writer are built.
#include "terminal/kvl_doc.h"

void CKvlDoc::Serialize(platform::ArchiveReader& in) {
    if (in.AtEnd()) return;
    throw platform::ArchiveError("terminal files cannot be read yet", in.Position());
}

void CKvlDoc::Serialize(platform::ArchiveWriter& /*out*/) {
    throw platform::ArchiveError("terminal files cannot be written yet", 0);
}
