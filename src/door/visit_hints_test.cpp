// A visit whose files lie on a drive with no mapping: the fixed message is
// shown as ever, and one line after it says which variable maps the drive.
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "door/visit.h"
#include "testing/visit_bench.h"

namespace vantorix {
namespace {

// Two table-driven tests run a whole visit per row on a new bench and compare what the local
// screen shows. A row's files, and the drive or write that must fail, are set up first, because
// read_visit_files and run_door work through that same file system. The first test compares the
// full transcript, the second only its last screen, as its visits draw the menu before they fail.
// Both share this drop file.
std::string drop_file() {
  std::string text;
  for (int line = 1; line <= kDropLinesRead; ++line) {
    // The std::string is needed: the conditional yields a plain pointer, and adding another
    // literal to that would not compile.
    text += (line == kDropMinutesLine ? "30" : "x") + std::string("\r\n");
  }
  return text;
}

TEST(VisitDriveHint, FollowsTheMessageForANameOnAnUnmappedDrive) {
  struct Case {
    const char* name;
    std::string configuration;
    // The mapped row uses X, a drive its configuration never names, so no hint may appear.
    char unmapped;
    std::string screen;
  };
  const Case cases[] = {
      {"game directory", "C:\\MENU\\\r\nL:\\LORD\\\r\n", 'L',
       "\f{10}L:\\LORD\\INFO.3 not found!\n"
       "Drive L: is not mapped: set VANTORIX_DRIVE_L to its directory\n"},
      {"program directory", "P:\\MENU\\\r\nC:\\LORD\\\r\n", 'P',
       "\f\n\n{15}  Other Options\n{2}-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-"
       "\f{10}Vantorix was never installed!\n"
       "Drive P: is not mapped: set VANTORIX_DRIVE_P to its directory\n"},
      {"mapped drive, file missing", "C:\\MENU\\\r\nC:\\NONE\\\r\n", 'X',
       "\f{10}C:\\NONE\\INFO.3 not found!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VisitBench bench;
    bench.files.put(std::string(kConfigurationFile), c.configuration);
    // Only the second row's game directory is C:\LORD, which lets it get past the drop file and
    // fail on drive P.
    bench.files.put("C:\\LORD\\info.3", drop_file());
    bench.files.unmap_drive(c.unmapped);
    DoorPlatform platform{bench.console, bench.files, bench.clock, bench.line, bench.waiter};
    run_door(read_visit_files("3", platform.files), platform);
    EXPECT_EQ(bench.console.coloured_transcript(), c.screen);
    EXPECT_TRUE(bench.files.committed().empty());
  }
}

}  // namespace
}  // namespace vantorix

namespace vantorix {
namespace {

// A write refused for want of rights: after the message one line says
// which directory must be writable, and for whom, or, where the host refused
// a link on the way, that link, why, and what to do. Other write failures,
// and a host that cannot tell, add nothing. A drop file not written is told
// by its name and reason.
TEST(VisitWriteRightsHint, FollowsTheMessageWhenAWriteIsRefused) {
  constexpr const char* kHint =
      "Make /srv/bbs/c/LORD writable for user bbs: files there are replaced by a new file "
      "renamed over the old\n";
  struct Case {
    const char* name;
    const char* refused_under;
    FailureKind kind;
    // When false, the bench is given no directory and user, and the message must stand alone.
    bool host_tells;
    std::string after_menu;
    std::optional<FileSystem::RefusedLink> link = {};
  };
  // The hint names the directory given to set_write_rights, even in the row where C:\MENU refuses
  // the write. A refused link replaces that hint: with a target of root's the advice offers root
  // alone, with one of bbs's it offers root or bbs.
  const Case cases[] = {
      {"drop file, no rights", "C:\\LORD\\", FailureKind::permission_denied, true,
       std::string("\f{10}C:\\LORD\\info.3 cannot be written: Permission denied\n") + kHint},
      {"launch batch, no rights", "C:\\MENU\\", FailureKind::permission_denied, true,
       std::string("\f{10}Vantorix was never installed!\n") + kHint},
      {"drop file, disk full", "C:\\LORD\\", FailureKind::disk_full, true,
       "\f{10}C:\\LORD\\info.3 cannot be written: Disk full\n"},
      {"host cannot tell", "C:\\LORD\\", FailureKind::permission_denied, false,
       "\f{10}C:\\LORD\\info.3 cannot be written: Permission denied\n"},
      {"drop file, a link to root's directory refused", "C:\\LORD\\",
       FailureKind::permission_denied, true,
       "\f{10}C:\\LORD\\info.3 cannot be written: Permission denied\n"
       "/srv/bbs/c/LORD is a link of user nobody to a directory of user root, and run as root "
       "the door follows a link only when it is root's or its target owner's: give it to root "
       "(chown -h root /srv/bbs/c/LORD) or put the directory itself in its place\n",
       FileSystem::RefusedLink{"/srv/bbs/c/LORD", "nobody", "/root/lord", "root", true}},
      {"drop file, a link to another user's file refused", "C:\\LORD\\",
       FailureKind::permission_denied, true,
       "\f{10}C:\\LORD\\info.3 cannot be written: Permission denied\n"
       "/srv/bbs/c/LORD/INFO.3 is a link of user nobody to a file of user bbs, and run as root "
       "the door follows a link only when it is root's or its target owner's: give it to root "
       "or to user bbs (chown -h bbs /srv/bbs/c/LORD/INFO.3), or put the file itself in its "
       "place\n",
       FileSystem::RefusedLink{"/srv/bbs/c/LORD/INFO.3", "nobody", "/srv/bbs/game/INFO.3", "bbs",
                               false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VisitBench bench;
    bench.files.put(std::string(kConfigurationFile), "C:\\MENU\\\r\nC:\\LORD\\\r\n");
    bench.files.put("C:\\LORD\\info.3", drop_file());
    // With no module list the visit would also end in "never installed", and the launch batch row
    // would prove nothing.
    bench.files.put("C:\\MENU\\4thparty.dat", "C:\\LORD\\GARDEN.EXE *\r\nThe Garden\r\n");
    bench.files.fail_creating_under(c.refused_under, c.kind);
    if (c.host_tells) bench.files.set_write_rights({"/srv/bbs/c/LORD", "bbs"});
    if (c.link) bench.files.set_refused_link(*c.link);
    // Q leaves the menu, so the visit goes on to its writes.
    bench.line.queue_bytes("Q");
    DoorPlatform platform{bench.console, bench.files, bench.clock, bench.line, bench.waiter};
    run_door(read_visit_files("3", platform.files), platform);
    const std::string screen = bench.console.coloured_transcript();
    // The menu clears the screen too, so the last form feed is where the message starts.
    const std::size_t message = screen.rfind('\f');
    // Without a form feed, substr would throw; the assertion prints the screen instead and ends
    // the test.
    ASSERT_NE(message, std::string::npos) << screen;
    EXPECT_EQ(screen.substr(message), c.after_menu);
  }
}

}  // namespace
}  // namespace vantorix
