// vantorix_faults: the program on its POSIX parts, with a file system that
// can be told to throw an exception from outside the program's own failures,
// so that the end-to-end tests can see every such way out restore the
// terminal and the line. A test program only; never installed.
//
// Reading the file whose DOS name ends in VANTORIX_FAULT_READ throws
// (VANTORIX_FAULT_KIND "bad_alloc": std::bad_alloc, else a
// std::system_error).
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/program.h"
#include "core/text_conventions.h"
#include "posix/file_system_posix.h"

extern char** environ;

namespace vantorix {
namespace {

class FaultyFiles final : public FileSystem {
 public:
  FaultyFiles(Environment environment, Log& log)
      : fault_read_(environment("VANTORIX_FAULT_READ").value_or("")),
        fault_kind_(environment("VANTORIX_FAULT_KIND").value_or("")),
        files_(std::move(environment), log) {}
  std::string read_file(std::string_view name) override {
    fault(name);
    return files_.read_file(name);
  }
  void probe(std::string_view name) override {
    fault(name);
    files_.probe(name);
  }
  std::unique_ptr<FileWriter> create(std::string_view name) override { return files_.create(name); }
  void remove_file(std::string_view name) override { files_.remove_file(name); }
  std::unique_ptr<FileLock> lock(std::string_view name) override { return files_.lock(name); }
  void commit_together(FileWriter& first, FileWriter& second) override {
    files_.commit_together(first, second);
  }
  std::optional<char> unmapped_drive(std::string_view name) override {
    return files_.unmapped_drive(name);
  }
  std::string current_directory() override { return files_.current_directory(); }
  void remove_on_signal(std::string_view name) override { files_.remove_on_signal(name); }
  void keep_on_signal() override { files_.keep_on_signal(); }
  std::vector<std::string> stale_temporary_files(std::string_view directory) override {
    return files_.stale_temporary_files(directory);
  }
  std::optional<WriteRights> write_rights(std::string_view name) override {
    return files_.write_rights(name);
  }
  std::vector<std::vector<std::string>> case_twins(std::string_view directory) override {
    return files_.case_twins(directory);
  }
  std::optional<HostEntry> host_entry(std::string_view name) override {
    return files_.host_entry(name);
  }

 private:
  // DOS names: case does not count.
  static bool ends_with_name(std::string_view name, std::string_view tail) {
    return upper_case(name).ends_with(upper_case(tail));
  }
  void fault(std::string_view name) const {
    if (fault_read_.empty() || !ends_with_name(name, fault_read_)) return;
    if (fault_kind_ == "bad_alloc") throw std::bad_alloc();
    throw std::system_error(std::make_error_code(std::errc::io_error), "injected");
  }
  std::string fault_read_;
  std::string fault_kind_;
  PosixFileSystem files_;
};

}  // namespace
}  // namespace vantorix

int main(int argc, char** argv) {
  const vantorix::ProgramParts parts{
      environ, [](vantorix::Environment environment, vantorix::Log& log) {
        return std::unique_ptr<vantorix::FileSystem>(
            std::make_unique<vantorix::FaultyFiles>(std::move(environment), log));
      }};
  return vantorix::run_program(std::vector<std::string>(argv + 1, argv + argc), parts);
}
