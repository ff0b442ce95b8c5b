/*
 * Checks the look-up made by environment_of() against hand-built entry lists, so no result depends
 * on the real process environment.
 */
#include "core/environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorix {
namespace {

TEST(EnvironmentOf, FindsTheFirstEntryOfExactlyTheName) {
  // The closing nullptr is required: the look-up has no count and walks until it meets one.
  std::vector<const char*> entries = {"VANTORIX_COM10=/dev/ttyS9",
                                      "VANTORIX_COM1=stdio",
                                      "VANTORIX_COM1=/dev/ttyS0",
                                      "EMPTY=",
                                      "NO_EQUALS",
                                      "PATH=/bin:/usr/bin",
                                      "TWO=a=b",
                                      nullptr};
  // Only the array's pointer is kept, so growing the vector after this could leave the look-up
  // dangling.
  const Environment environment = environment_of(entries.data());
  const struct {
    std::string name;
    // nullopt means no such entry, while "" means an entry with nothing after its "=".
    std::optional<std::string> value;
  } cases[] = {
      {"VANTORIX_COM1", "stdio"},  // the first of two, not a longer name before it
      {"VANTORIX_COM10", "/dev/ttyS9"},
      {"VANTORIX_COM", std::nullopt},  // a name's start is not the name
      {"EMPTY", ""},
      {"NO_EQUALS", std::nullopt},
      {"PATH", "/bin:/usr/bin"},
      {"TWO", "a=b"},
      {"path", std::nullopt},  // names keep their case
      {"", std::nullopt},
      {std::string("EMPTY\0", 6), std::nullopt},  // never read past an entry's end
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(environment(test.name), test.value);
  }
}

TEST(EnvironmentOf, ReadsTheEntriesWhenAsked) {
  std::vector<const char*> entries = {"A=1", nullptr};
  const Environment environment = environment_of(entries.data());
  // Overwrites the slot in place; a look-up that had copied the entries when made would still
  // answer "1".
  entries[0] = "A=2";
  EXPECT_EQ(environment("A"), std::optional<std::string>("2"));
  // With the terminator first, the loop ends before comparing anything.
  const char* none[] = {nullptr};
  EXPECT_EQ(environment_of(none)("A"), std::nullopt);
}

}  // namespace
}  // namespace vantorix
