// Facts about the user and the desktop that settings depend on.
#pragma once

// True when the process may edit the machine-wide settings: it runs as root (effective uid 0) or its
// groups include one of the groups that administer a Linux machine, "sudo" (Debian, Ubuntu), "wheel"
// (Fedora, Arch) or "admin" (older Ubuntu).
bool IsUserAdministrator();

// Lines scrolled per mouse-wheel notch.
int GetWheelScrollLines();
