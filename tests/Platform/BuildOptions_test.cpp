// Checks on how the suites themselves were built.
#include <gtest/gtest.h>

namespace {

TEST(BuildOptions, SanitizerBuildKeepsAssertions) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#if defined(NDEBUG)
  FAIL() << "the sanitizer build defines NDEBUG: its assertions are off";
#endif
#else
  GTEST_SKIP() << "not a sanitizer build";
#endif
}

}  // namespace
