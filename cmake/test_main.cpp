// The main of every test program: a fixed zone and locale and the build's program folder, so
// no test depends on the machine it runs on, whether started by CTest or by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  setenv("LC_ALL", "C", 1);
  setenv("QV_PROGRAM_DIR", QV_TEST_PROGRAM_DIR, 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
