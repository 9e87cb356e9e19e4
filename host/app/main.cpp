#include "startup.h"

int main(int argc, char **argv) {
    return main_with_log_file(argc, argv);
}
