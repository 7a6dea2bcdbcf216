/*
 * Checks the host's file helpers against real files, links, FIFOs and folders made afresh for each
 * test of the fixture. The readers and the folder look report a standing along with bytes or an
 * error number, so most tests lay out one entry of each kind and walk a table of expected answers.
 * The writing tests read their results back through readGuarded and also look at what is left in
 * the folder. The last tests cover descriptors, repeated system calls and random hex digits
 * without the fixture.
 */
#include "console/host/guarded_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Standing = console::GuardedRead::Standing;

class GuardedFileTest : public ::testing::Test {
 protected:

  // The temporary stream closes at the end of its statement, so the bytes are on file before the
  // mode is set. Setting the mode explicitly keeps the umask from changing it.
  fs::path put(const char* name, const std::string& bytes, fs::perms perms = fs::perms(0644)) const {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
    fs::permissions(root_ / name, perms);
    return root_ / name;
  }

  velmora_test::ScratchFolder scratch_{"velmora-guarded"};
  // Initialised from scratch_, so it has to stay declared after it.
  const fs::path root_ = scratch_.path();
};

// Small enough to test both sides of the edge: 16 bytes still pass, 17 are too many.
constexpr std::size_t limit = 16;

// Whatever stands at the name is told apart, and only a regular file within the limits is read.
TEST_F(GuardedFileTest, readsOnlyARegularFileWithinItsLimits) {
  put("plain", "M=/srv/m\n");
  put("full", std::string(limit, 'x'));
  put("over", std::string(limit + 1, 'x'));
  put("shared", "M=/srv/m\n", fs::perms(0664));
  fs::create_symlink(root_ / "plain", root_ / "link");
  fs::create_symlink(root_ / "gone", root_ / "dangling");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0644), 0);
  fs::create_directory(root_ / "folder");

  // "shared" stands here twice, and only ownerOnly decides between read and openToOthers. "plain"
  // has mode 0644 and passes with ownerOnly set, so being readable by others is no obstacle here;
  // the group's write bit in 0664 is.
  const struct {
    const char* name;
    bool ownerOnly;
    Standing standing;
    std::string bytes;
  } cases[] = {
      {"plain", true, Standing::read, "M=/srv/m\n"},
      {"full", true, Standing::read, std::string(limit, 'x')},
      {"link", true, Standing::read, "M=/srv/m\n"},
      {"shared", false, Standing::read, "M=/srv/m\n"},
      {"shared", true, Standing::openToOthers, ""},
      {"over", true, Standing::tooLarge, ""},
      {"missing", true, Standing::missing, ""},
      {"dangling", true, Standing::danglingLink, ""},
      {"fifo", true, Standing::notRegular, ""},
      {"folder", true, Standing::notRegular, ""},
  };
  for (const auto& c : cases) {
    const console::GuardedRead read = console::readGuarded(root_ / c.name, {limit, c.ownerOnly});
    EXPECT_EQ(read.standing, c.standing) << c.name;
    EXPECT_EQ(read.bytes, c.bytes) << c.name;
  }
  // A refusal still carries what was found, so that a caller can say why: the size here, the mode
  // and owner below.
  const auto over = console::readGuarded(root_ / "over", {limit, true});
  EXPECT_EQ(over.size, limit + 1);
  const auto shared = console::readGuarded(root_ / "shared", {limit, true});
  EXPECT_EQ(shared.mode, 0664u);
  EXPECT_EQ(shared.owner, ::geteuid());
}

// The server's own state: only a regular file of this account's that no one else
// may open is read, a link never followed, and no more than the limit's bytes.
TEST_F(GuardedFileTest, readsAnOwnFileOnlyAndNeverThroughALink) {
  using Own = console::OwnFileRead::Standing;
  // For an own file 0600 is the measure: one read bit for the group (0640) or one write bit for
  // others (0602) is enough for a refusal.
  const auto own = fs::perms(0600);
  put("own", "abc\n", own);
  // At 21 bytes this is over the limit, yet readOwnFile answers read with the first 16, where
  // readGuarded answers tooLarge.
  put("long", std::string(limit + 5, 'x'), own);
  put("group", "abc\n", fs::perms(0640));
  put("others", "abc\n", fs::perms(0602));
  fs::create_symlink(root_ / "own", root_ / "link");
  fs::create_symlink(root_ / "gone", root_ / "dangling");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(root_ / "folder");

  // Both links give symbolicLink, whether or not their target exists, while readGuarded reads
  // through the one and calls the other danglingLink.
  const struct {
    const char* name;
    Own standing;
    std::string bytes;
  } cases[] = {
      {"own", Own::read, "abc\n"},
      {"long", Own::read, std::string(limit, 'x')},
      {"group", Own::openToOthers, ""},
      {"others", Own::openToOthers, ""},
      {"link", Own::symbolicLink, ""},
      {"dangling", Own::symbolicLink, ""},
      {"missing", Own::missing, ""},
      {"fifo", Own::notRegular, ""},
      {"folder", Own::notRegular, ""},
  };
  for (const auto& c : cases) {
    const console::OwnFileRead read = console::readOwnFile(root_ / c.name, limit);
    EXPECT_EQ(read.standing, c.standing) << c.name;
    EXPECT_EQ(read.bytes, c.bytes) << c.name;
  }
  EXPECT_EQ(console::readOwnFile(root_ / "missing", limit).error, ENOENT);
}

// A link to a folder counts as a folder. A path that leads through a regular file is unreachable
// with ENOTDIR, which is kept apart from a plain missing name with ENOENT.
TEST_F(GuardedFileTest, aFolderIsToldFromAFileAndFromWhatCannotBeReached) {
  using FolderStanding = console::FolderLook::Standing;
  put("file", "x");
  fs::create_directory(root_ / "folder");
  fs::create_symlink(root_ / "folder", root_ / "linked");
  const struct {
    const char* name;
    FolderStanding standing;
    int error;
  } cases[] = {
      {"folder", FolderStanding::folder, 0},   {"linked", FolderStanding::folder, 0},
      {"file", FolderStanding::notFolder, 0},  {"missing", FolderStanding::missing, ENOENT},
      {"file/below", FolderStanding::unreachable, ENOTDIR},
  };
  for (const auto& c : cases) {
    const console::FolderLook look = console::lookAtFolder(root_ / c.name);
    EXPECT_EQ(look.standing, c.standing) << c.name;
    EXPECT_EQ(look.error, c.error) << c.name;
  }
  // The answer is 0 or an error number, not a truth value.
  EXPECT_EQ(console::mayWriteIn(root_ / "folder"), 0);
  EXPECT_EQ(console::mayWriteIn(root_ / "missing"), ENOENT);
}

// A link at the name is replaced by the new file, and the file it pointed to keeps its bytes.
TEST_F(GuardedFileTest, aWholeFileReplacesALinkAtItsName) {
  const fs::path target = put("target", "kept");
  fs::create_symlink(target, root_ / "out");
  // This overload takes a function that fills the stream and answers with a message, empty on
  // success; the one that takes the bytes themselves answers with an error number.
  EXPECT_EQ(console::writeWholeFile(root_ / "out", [](std::ostream& out) { out << "new"; }), "");
  EXPECT_FALSE(fs::is_symlink(root_ / "out"));
  // readGuarded follows links, so "new" here would also come from a link whose target was
  // overwritten; the check before and the one after rule that out.
  EXPECT_EQ(console::readGuarded(root_ / "out", {limit, false}).bytes, "new");
  EXPECT_EQ(console::readGuarded(target, {limit, false}).bytes, "kept");
}

// The parent folder "none" does not exist, and the write must not create it on the way.
TEST_F(GuardedFileTest, aWholeFileThatCannotBeMadeLeavesNothingAndSaysWhy) {
  EXPECT_EQ(console::writeWholeFile(root_ / "none" / "out", [](std::ostream& out) { out << "new"; }),
            "No such file or directory");
  EXPECT_FALSE(fs::exists(root_ / "none"));
}

// lstat looks at the entry itself, not at what a link points to. A failed look gives 0, which
// cannot pass for the 0600 expected below.
unsigned modeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The server's token and password: for this account alone, and a token never over one that came meanwhile,
// be it a file, a link or a link to nothing; nothing of a refused write is left beside it.
TEST_F(GuardedFileTest, aWholeFileForTheOwnerAloneAndOneThatKeepsWhatStandsAtItsName) {
  EXPECT_EQ(console::writeWholeFile(root_ / "password", "line\n", {.ownerOnly = true}), 0);
  EXPECT_EQ(modeOf(root_ / "password"), 0600u);
  EXPECT_EQ(console::readGuarded(root_ / "password", {limit, false}).bytes, "line\n");
  // With nothing at the name yet, keepExisting does not stand in the way of the write.
  EXPECT_EQ(console::writeWholeFile(root_ / "token", "first\n", {.ownerOnly = true, .keepExisting = true}), 0);
  EXPECT_EQ(console::readGuarded(root_ / "token", {limit, false}).bytes, "first\n");
  const fs::path target = put("target", "kept");
  fs::create_symlink(target, root_ / "link");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");
  // The dangling link is the hard case: a look that follows links finds nothing there, but the
  // name is taken and the answer must still be EEXIST.
  for (const char* name : {"token", "link", "dangling"}) {
    EXPECT_EQ(console::writeWholeFile(root_ / name, "second\n", {.keepExisting = true}), EEXIST) << name;
  }
  EXPECT_EQ(console::readGuarded(root_ / "token", {limit, false}).bytes, "first\n");
  EXPECT_EQ(console::readGuarded(target, {limit, false}).bytes, "kept");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++files;
  // The five are password, token, target, link and dangling; the iterator lists a dangling link
  // like any other entry.
  EXPECT_EQ(files, 5u) << "no temporary file left";
}

// A descriptor closes once, and says when its close failed.
TEST(FileDescriptor, closesOnceAndSaysWhyAClosingFailed) {
  // An empty descriptor has nothing to close, and closing it counts as success.
  console::FileDescriptor none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.close(), 0);
  console::FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  // Moving hands the open descriptor over and leaves the source empty, so only one of the two
  // closes it.
  console::FileDescriptor moved = std::move(file);
  EXPECT_FALSE(file);
  EXPECT_EQ(moved.close(), 0);
  EXPECT_FALSE(moved);
  // Closed behind the class's back, the number is no longer open, so the class's own close fails
  // and must pass on EBADF.
  const int gone = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(gone);
  EXPECT_EQ(console::FileDescriptor(gone).close(), EBADF);
}

// A call a signal broke off is made again; any other failure is the caller's.
TEST(RetryingSignals, makesACallAgainOnlyWhileASignalBreaksItOff) {
  int calls = 0;
  // Builds a call that fails the first `times` times with the given error and then returns 7. With
  // EINTR and 2, the calls go -1, -1, 7, which makes three; with EIO the first -1 is already the
  // result.
  const auto failing = [&](int error, int times) {
    return [&calls, error, times] {
      if (++calls > times) return 7;
      errno = error;
      return -1;
    };
  };
  EXPECT_EQ(console::retryingSignals(failing(EINTR, 2)), 7);
  EXPECT_EQ(calls, 3);
  calls = 0;
  EXPECT_EQ(console::retryingSignals(failing(EIO, 2)), -1);
  EXPECT_EQ(calls, 1);
}

// Eight bytes make 16 digits. Two equal draws of 64 random bits are too unlikely to upset the last
// check.
TEST(RandomHex, givesTwoDigitsAByteAndNewOnesEachTime) {
  const std::string first = console::randomHex(8);
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_NE(console::randomHex(8), first);
}

}  // namespace
