// The tests' entry: the crypto library is initialised once, as the
// launcher's entry does, before any test runs.
#include <gtest/gtest.h>

#include "sig.h"

int main(int argc, char** argv) {
  mv::initCrypto();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
