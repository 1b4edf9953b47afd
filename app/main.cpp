// kovlin, the communications program.
#include "app/program/kovlin_main.h"

int main(int argc, char** argv) {
    return KovlinMain(argc, argv);
}
