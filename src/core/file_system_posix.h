// The file services on a POSIX host: DOS-shaped names mapped onto host paths,
// and every created file replaced atomically.
#pragma once

#include <string>
#include <string_view>

#include "core/environment.h"
#include "core/failure.h"
#include "core/file_system.h"

namespace vantorix {

// The failure kind an errno value stands for.
FailureKind failure_kind_from_errno(int error_number);

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(Environment environment = system_environment());

  std::string read_file(std::string_view name) override;
  std::optional<std::string> read_file_if_present(std::string_view name) override;
  void probe(std::string_view name) override;
  std::unique_ptr<FileWriter> create(std::string_view name) override;
  void remove_file(std::string_view name) override;
  std::optional<char> unmapped_drive(std::string_view name) override;
  std::optional<WriteRights> write_rights(std::string_view name) override;
  std::string current_directory() override;
  std::vector<std::vector<std::string>> case_twins(std::string_view directory) override;

  // The name rules of core/dos_names.h over the real tree: the host path of
  // the existing file (or directory) a name stands for, and the host path a
  // new file of that name gets.
  std::string existing_path(std::string_view name) const;
  std::string path_for_creating(std::string_view name) const;

 private:
  Environment environment_;
};

}  // namespace vantorix
