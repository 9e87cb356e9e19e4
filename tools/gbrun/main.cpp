// gbrun: every address runs in the interpreter.
#include "gbrun.h"

int main(int argc, char **argv) {
    return gbrun_main(argc, argv, nullptr, nullptr);
}
