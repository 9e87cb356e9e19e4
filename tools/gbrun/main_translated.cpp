// gbrun linked with the translated build of one test program (the image given at configure time).
#include "gbrun.h"
#include GBRUN_BUILD_HEADER
#include GBRUN_IMAGE_HEADER

int main(int argc, char **argv) {
    return gbrun_main(argc, argv, GBRUN_DISPATCH, GBRUN_IMAGE_SHA256);
}
