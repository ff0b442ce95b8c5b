// The usage and version texts.
#include "setup/usage.h"

#include <string_view>

#ifndef VANTORIX_VERSION
#error "the build names the version in VANTORIX_VERSION"
#endif

namespace vantorix {
namespace {

// Told by the compiler, so that a program built on one machine for another
// names the one it runs on.
constexpr std::string_view kMachine =
#if defined(__x86_64__) && !defined(__ILP32__)
    "amd64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    "armhf";
#elif defined(__arm__)
    "armel";
#elif defined(__i386__)
    "i386";
#else
    "a machine this version has no name for";
#endif

// Lines are kept without their line feed, which usage_text() adds; an empty entry becomes a blank
// line. Each entry needs its comma, as two neighbouring literals without one would silently join
// into a single line. Nothing ties this text to the code that reads the commands, variables and
// files, so a change there has to be repeated here by hand, within 80 columns.
constexpr std::string_view kUsageLines[] = {
    "Usage: vantorix NODE        a visit: the module menu for the player on NODE",
    "       vantorix install     add the menu to the game's 3RDPARTY.DAT",
    "       vantorix remove      take it out again",
    "       vantorix config      record one node's serial settings",
    "       vantorix check       check the configuration and the module list;",
    "                            exit code 1 when something is wrong",
    "         --user NAME        judge the files for the user the BBS runs doors as",
    "         --colour=WHEN      the pages in the player's colours: auto (on a",
    "                            terminal), always or never",
    "       vantorix             the instructions screen",
    "       vantorix --help      this text",
    "       vantorix --version   the version and the machine it was built for",
    "",
    "The game starts a visit through VANTORIX.BAT with the node number. The other",
    "commands are for the sysop, run from the program directory. Words are taken",
    "in any case. Install, remove and config exit with 0 when done and 1 when they",
    "end on a failure or run out of input; a visit always exits with 0.",
    "",
    "Environment:",
    "  VANTORIX_DRIVE_<X>  the directory that DOS drive X: stands for;",
    "                      VANTORIX_DRIVE_C=/srv/bbs/c: C:\\LORD\\ is /srv/bbs/c/LORD",
    "  VANTORIX_COM<N>     the line of the drop file's port N: a serial device",
    "                      (by default /dev/ttyS<N-1>, unless the standard streams",
    "                      are a socket or the controlling terminal); stdio: the",
    "                      door's standard input and output; fd:K: descriptor K,",
    "                      passed on by the BBS",
    "  VANTORIX_TELNET     0: a socket line carries raw bytes, not telnet",
    "  VANTORIX_LOG_SOCKET the socket the log goes to, in place of /dev/log",
    "",
    "Files, in the program directory:",
    "  vantorix.cfg        the program and game directories, written by install",
    "  4thparty.dat        the module list: a command line (* is the node), then",
    "                      the menu text; lines starting with ; are comments",
    "  vantorix.bat        the wrapper batch the game's 3RDPARTY.DAT calls",
    "  vantorix.NNN        serial settings of node NNN (001 for node 1), by config",
    "  !IGM<node>.BAT      the launch batch a visit on that node leaves for the",
    "                      wrapper (!IGM1.BAT for node 1)",
    "In the game directory: 3rdparty.dat and the drop file INFO.<node>.",
    "",
    "Visits are logged through syslog (ident vantorix, facility user).",
    "More in the manual page vantorix(1).",
};

}  // namespace

// Joins the entries in table order, so the order of the table is the order on the screen.
std::string usage_text() {
  std::string text;
  for (std::string_view line : kUsageLines) {
    text += line;
    // Added after every entry, the last included, so a shell prompt starts on a line of its own.
    text += '\n';
  }
  return text;
}

// Starting from a std::string makes each + a string append rather than an addition of two
// literals, which would not compile. kMachine is copied into a string for the same reason: a
// string_view has no such + in C++20. Built for x86-64, the second line reads "built for Linux on
// amd64".
std::string version_text() {
  return std::string("vantorix ") + VANTORIX_VERSION + "\nbuilt for Linux on " +
         std::string(kMachine) + "\n";
}

// The view points at a constant that lasts for the whole run, so callers may keep it. It is not
// always a short name: an x86-64 build with 32-bit pointers (__ILP32__) matches no branch and gets
// the fallback phrase, which is worded to read on after "built for Linux on ".
std::string_view built_for_machine() {
  return kMachine;
}

}  // namespace vantorix
