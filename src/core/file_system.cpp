#include "core/file_system.h"

namespace vantorix {

void FileSystem::write_file(std::string_view name, std::string_view content) {
  auto file = create(name);
  file->write(content);
  file->commit();
}

}  // namespace vantorix
