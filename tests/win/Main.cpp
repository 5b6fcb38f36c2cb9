// The Windows-side tests' entry. Like the program, this binary is its own metafile worker: the
// loader starts the running program to draw a metafile.
#include <gtest/gtest.h>

#include "platform/win32/decoding/formats/MetafileWorker.h"

int main(int argc, char** argv) {
    if (const auto worker = lc::win32::RunAsMetafileWorker()) return *worker;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
