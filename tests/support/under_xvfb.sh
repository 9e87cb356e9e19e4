#!/bin/sh
# Runs a test program inside a virtual display of its own (xvfb-run picks a free display number).
# Listing the program's tests opens no window, so it runs as it is.
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
