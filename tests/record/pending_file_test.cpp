// Pending files as the person who runs a capture sees them: a new file gets the
// permissions their umask gives any new file, whatever that umask is.
#include "record/pending_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/working_directory.h"

namespace {

TEST(PendingFileTest, ANewFileHasThePermissionsTheUmaskGives) {
  testsupport::OwnWorkingDirectory dir;
  ASSERT_TRUE(dir.enter("pending-file"));
  struct KeptUmask {
    mode_t mask = umask(022);
    ~KeptUmask() { umask(mask); }
  } kept;
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}, mode_t{0222}}) {
    SCOPED_TRACE(mask);
    umask(mask);
    const std::string name = "new-" + std::to_string(mask);
    record::PendingFile file;
    std::string error;
    const int fd = file.create(name, error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
    ASSERT_TRUE(file.commit(error)) << error;
    file.release();
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  }
}

}  // namespace
