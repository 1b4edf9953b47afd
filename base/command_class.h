// Classes of the cursor-movement commands, which decide how a move treats the selection and the
// remembered column.
#pragma once

// True for the Shift+cursor commands (ids 32960-32969), which extend the selection.
bool IsExtendSelectCommand(unsigned commandId);
// False for the horizontal moves (Left, Right, Home, End, their Shift forms, Ctrl+Left and Ctrl+Right);
// true for every other id, so the remembered column survives only vertical moves.
bool IsVerticalMoveCommand(unsigned commandId);
