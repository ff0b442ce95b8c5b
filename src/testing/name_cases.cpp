/*
 * Holds one table of DOS names with the answer expected for each, and runs a file system against
 * it. name_case_mismatches() tries every name through three calls, uses failure_of() to turn a
 * thrown Failure into a value it can compare, and collects the differences as text. The table only
 * holds when the board has been laid out from the file and directory lists and the drives stand
 * for what name_case_drives() gives.
 */
#include "testing/name_cases.h"

#include <algorithm>
#include <functional>

namespace vantorix::testing {

using namespace std::string_literals;

// The pairs are deliberate. Both.txt and both.txt need a host that tells case apart, real beside
// real.exe shows that the full name wins, and top.txt lies outside drive C to catch a name that
// climbs out of it.
const std::vector<std::string> kNameCaseFiles = {
    "c/lord/INFO.2",   "c/lord/real.exe", "c/lord/real", "c/lord/Both.txt",
    "c/lord/both.txt", "c/menu/vantorix", "top.txt",
};
const std::vector<std::string> kNameCaseDirectories = {"c/empty"};

std::vector<std::pair<char, std::string>> name_case_drives(const std::string& root) {
  // D lies inside C and ends with a slash, so both forms of a directory are covered. E stands for
  // a directory that is not on the board.
  return {{'C', root + "/c"}, {'D', root + "/c/lord/"}, {'E', root + "/missing"}};
}

std::vector<NameCase> name_cases(const std::string& root) {
  // Gives the root in DOS spelling, /board as \board, for the case that names a file from the root
  // without a drive.
  std::string dos_root = root;
  std::replace(dos_root.begin(), dos_root.end(), '/', '\\');
  // Some answers follow from the board. BOTH.TXT matches neither twin exactly and gets Both.txt,
  // as B (0x42) sorts before b (0x62). VANTORIX.EXE falls back to the file without the extension.
  // C:\..\top.txt stays at the root of C, where there is no top.txt, so the file is missing and
  // not the path.
  return {
      {"C:\\LORD\\INFO.2", "c/lord/INFO.2", {}},
      {"c:/lord/info.2", "c/lord/INFO.2", {}},
      {"d:info.2", "c/lord/INFO.2", {}},
      {"C:\\LORD\\Info.2 ", "c/lord/INFO.2", {}},
      {"C:\\LORD\\INFO.2  ", "c/lord/INFO.2", {}},
      {"C:\\MENU\\VANTORIX .  ", "c/menu/vantorix", {}},
      {"C:\\MENU\\..\\LORD\\.\\INFO.2", "c/lord/INFO.2", {}},
      {"C:\\MENU\\VANTORIX.EXE", "c/menu/vantorix", {}},
      {"C:\\MENU\\vantorix.", "c/menu/vantorix", {}},
      {"C:\\LORD\\REAL.EXE", "c/lord/real.exe", {}},
      {"C:\\LORD\\both.txt", "c/lord/both.txt", {}},
      {"C:\\LORD\\Both.txt", "c/lord/Both.txt", {}},
      {"C:\\LORD\\BOTH.TXT", "c/lord/Both.txt", {}},
      {"top.txt", "top.txt", {}},
      {"TOP.TXT", "top.txt", {}},
      {"C\\LORD\\INFO.2", "c/lord/INFO.2", {}},
      {".\\c\\lord\\info.2", "c/lord/INFO.2", {}},
      {"C\\LORD\\..\\..\\top.txt", "top.txt", {}},
      // The current directory lies on no drive: no name from the root, none
      // that climbs out of it.
      {dos_root + "\\TOP.TXT", {}, FailureKind::path_not_found},
      {root + "/c/LORD/info.2", {}, FailureKind::path_not_found},
      {"..\\top.txt", {}, FailureKind::path_not_found},
      {"C:\\LORD\\NOPE.DAT", {}, FailureKind::file_not_found},
      {"C:\\LORD\\NOPE.EXE", {}, FailureKind::file_not_found},
      {"C:\\NOPE\\INFO.2", {}, FailureKind::path_not_found},
      {"C:\\LORD\\INFO.2\\X", {}, FailureKind::path_not_found},
      {"C:\\LORD\\INFO.2\\..\\INFO.2", {}, FailureKind::path_not_found},
      {"C:\\..\\top.txt", {}, FailureKind::file_not_found},
      {"C:\\..\\..\\LORD\\INFO.2", "c/lord/INFO.2", {}},
      {"E:\\INFO.2", {}, FailureKind::path_not_found},
      {"Q:\\INFO.2", {}, FailureKind::path_not_found},
      {"C:\\LORD\\", {}, FailureKind::path_file_access},
      {"C:\\EMPTY\\.", {}, FailureKind::path_file_access},
      // A name must never reach the host cut short at a NUL.
      {"C:\\LORD\\INFO.2\0.TXT"s, {}, FailureKind::bad_file_name},
      {"C:\\LORD\\" + std::string(300, 'X'), {}, FailureKind::bad_file_name},
  };
}

namespace {

std::string kind_text(const std::optional<FailureKind>& kind) {
  return kind ? std::string(failure_text(*kind)) : std::string("no failure");
}

}  // namespace

std::vector<std::string> name_case_mismatches(FileReader& files, const std::string& root) {
  std::vector<std::string> mismatches;
  const auto expect = [&](const NameCase& test_case, std::string_view call, const auto& got,
                          const auto& wanted, const auto& describe) {
    if (got == wanted) return;
    // Keeps the line short for the case with 300 letters in its name.
    std::string name =
        test_case.name.size() > 60 ? test_case.name.substr(0, 60) + "..." : test_case.name;
    // A NUL could cut the line short where it is printed, so it is shown as a question mark.
    std::replace(name.begin(), name.end(), '\0', '?');
    mismatches.push_back(std::string(call) + " " + name + ": " + describe(got) + ", not " +
                         describe(wanted));
  };
  const auto content_text = [](const std::optional<std::string>& content) {
    return content ? "\"" + *content + "\"" : std::string("nothing");
  };
  for (const NameCase& test_case : name_cases(root)) {
    std::optional<std::string> content;
    const auto failure = failure_of([&] { content = files.read_file(test_case.name); });
    expect(test_case, "read_file", failure, test_case.failure, kind_text);
    // A case that expects a failure has no content to compare; the check above has covered it.
    if (test_case.content) expect(test_case, "read_file", content, test_case.content, content_text);
    expect(test_case, "probe", failure_of([&] { files.probe(test_case.name); }), test_case.failure,
           kind_text);
    std::optional<std::string> present;
    const auto if_present =
        failure_of([&] { present = files.read_file_if_present(test_case.name); });
    // Only a missing file counts as absent. A missing directory on the way, path_not_found, must
    // still come through as a failure.
    const bool missing = test_case.failure == FailureKind::file_not_found;
    expect(test_case, "read_file_if_present", if_present,
           missing ? std::nullopt : test_case.failure, kind_text);
    // Compared for every case, unlike the content of read_file: where a failure or a missing file
    // is expected, the result must be empty too.
    expect(test_case, "read_file_if_present", present, missing ? std::nullopt : test_case.content,
           content_text);
  }
  return mismatches;
}

std::optional<FailureKind> failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.kind();
  }
  return std::nullopt;
}

}  // namespace vantorix::testing
