// The program's start: the application object of Qt, the user-interface thread's loop and the main
// window, until the loop ends. Returns the process's exit code.
#pragma once

int KovlinMain(int& argc, char** argv);
