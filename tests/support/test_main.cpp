// The main of every test program but the dialog's: GoogleTest's, with a state folder of the
// program's own (see private_state_folder.h).

#include <gtest/gtest.h>

#include "support/private_state_folder.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const quill::test::PrivateStateFolder state;
  return RUN_ALL_TESTS();
}
