// The main of every test program: a private directory and store around the whole run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace porter_test {
void InitProcessDir();
void RemoveProcessDir();
}  // namespace porter_test

int main(int argc, char** argv) {
#if defined(_WIN32)
  std::srand(static_cast<unsigned>(std::time(nullptr)));
#else
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid()));
#endif
  porter_test::InitProcessDir();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  porter_test::RemoveProcessDir();
  return rc;
}
