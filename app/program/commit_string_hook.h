// A hook for the end-to-end test alone: while the environment variable KOVLIN_TEST_COMMIT_FILE names a
// file, UTF-8 text the test puts there reaches the focused window as an input method's commit string,
// the way a user's input method delivers Japanese text. Without the variable nothing is installed.
#pragma once

#include <memory>

class QObject;

// The hook's object while the variable is set, else null; the hook lasts as long as the object.
std::unique_ptr<QObject> InstallCommitStringHook();
