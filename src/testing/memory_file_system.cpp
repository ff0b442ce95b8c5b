#include "testing/memory_file_system.h"

#include <algorithm>

#include "core/text_conventions.h"

namespace vantorix::testing {

class MemoryFileWriter : public FileWriter {
 public:
  MemoryFileWriter(MemoryFileSystem& files, std::string name)
      : files_(files), name_(std::move(name)) {
    ++files_.open_writers_;
  }
  ~MemoryFileWriter() override {
    if (!finished_) --files_.open_writers_;
  }
  void write(std::string_view bytes) override {
    files_.count_operation(name_);
    content_ += bytes;
  }
  void commit() override {
    files_.count_operation(name_);
    finished_ = true;
    --files_.open_writers_;
    files_.commit(name_, std::move(content_));
  }

 private:
  MemoryFileSystem& files_;
  std::string name_;
  std::string content_;
  bool finished_ = false;
};

class MemoryFileLock : public FileLock {
 public:
  MemoryFileLock(MemoryFileSystem& files, std::string key) : files_(files), key_(std::move(key)) {
    files_.held_locks_.insert(key_);
  }
  ~MemoryFileLock() override { files_.held_locks_.erase(files_.held_locks_.find(key_)); }

 private:
  MemoryFileSystem& files_;
  std::string key_;
};

std::unique_ptr<FileLock> MemoryFileSystem::lock(std::string_view name) {
  check_drive(name);
  return std::make_unique<MemoryFileLock>(*this, key_of(name));
}

std::string MemoryFileSystem::key_of(std::string_view name) {
  std::string key = upper_case(name);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  while (!key.empty() && key.back() == ' ') key.pop_back();
  if (!key.empty() && key.back() == '.') key.pop_back();
  return key;
}

std::optional<char> MemoryFileSystem::unmapped_drive(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return std::nullopt;
  const char letter = upper_case(name.substr(0, 1))[0];
  if (unmapped_drives_.find(letter) == std::string::npos) return std::nullopt;
  return letter;
}

std::vector<std::string> MemoryFileSystem::stale_temporary_files(std::string_view directory) {
  auto found = stale_temporaries_.find(key_of(directory));
  if (found == stale_temporaries_.end()) return {};
  return found->second;
}

void MemoryFileSystem::put_stale_temporary(std::string_view directory, std::string host_name) {
  stale_temporaries_[key_of(directory)].push_back(std::move(host_name));
}

void MemoryFileSystem::unmap_drive(char letter) {
  unmapped_drives_ += upper_case(std::string(1, letter));
}

void MemoryFileSystem::check_drive(std::string_view name) {
  if (unmapped_drive(name)) throw Failure(FailureKind::path_not_found, std::string(name));
}

std::string MemoryFileSystem::read_file(std::string_view name) {
  reads_.emplace_back(name);
  if (held_locks_.contains(key_of(name))) locked_reads_.emplace_back(name);
  check_drive(name);
  auto found = files_.find(key_of(name));
  if (found == files_.end()) throw Failure(FailureKind::file_not_found, std::string(name));
  if (found->second.content.size() > kMostFileBytes) {
    throw oversized_file(name, found->second.content.size());
  }
  return found->second.content;
}

void MemoryFileSystem::probe(std::string_view name) {
  reads_.emplace_back(name);
  check_drive(name);
  if (files_.find(key_of(name)) == files_.end()) {
    throw Failure(FailureKind::file_not_found, std::string(name));
  }
}

std::unique_ptr<FileWriter> MemoryFileSystem::create(std::string_view name) {
  check_drive(name);
  const std::string key = key_of(name);
  for (const auto& [prefix, kind] : failing_prefixes_) {
    if (key.compare(0, prefix.size(), prefix) == 0) {
      throw Failure(kind, std::string(name), failing_system_text_);
    }
  }
  count_operation(name);
  return std::make_unique<MemoryFileWriter>(*this, std::string(name));
}

void MemoryFileSystem::remove_file(std::string_view name) {
  count_operation(name);
  removed_.emplace_back(name);
  files_.erase(key_of(name));
}

void MemoryFileSystem::count_operation(std::string_view name) {
  const int index = operations_++;
  if (failing_operation_ &&
      (index == *failing_operation_ || (failing_sticky_ && index > *failing_operation_))) {
    throw Failure(failing_kind_, std::string(name), failing_system_text_);
  }
}

void MemoryFileSystem::commit(const std::string& name, std::string content) {
  committed_.push_back(name);
  if (held_locks_.contains(key_of(name))) locked_commits_.push_back(name);
  auto& entry = files_[key_of(name)];
  if (entry.name.empty()) entry.name = name;
  entry.content = std::move(content);
}

namespace {

std::string last_component(std::string_view name) {
  const std::size_t cut = name.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

}  // namespace

std::vector<std::vector<std::string>> MemoryFileSystem::case_twins(std::string_view directory) {
  std::string prefix = key_of(directory);
  if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
  std::vector<std::vector<std::string>> groups;
  for (const auto& [key, spellings] : twins_) {
    const auto found = files_.find(key);
    if (found == files_.end() || key.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = key.substr(prefix.size());
    if (rest.find_first_of("\\:") != std::string::npos) continue;
    std::vector<std::string> group = {last_component(found->second.name)};
    for (const std::string& spelling : spellings) group.push_back(last_component(spelling));
    std::sort(group.begin(), group.end());
    groups.push_back(std::move(group));
  }
  return groups;
}

void MemoryFileSystem::put(std::string_view name, std::string_view content) {
  auto& entry = files_[key_of(name)];
  if (entry.name.empty()) entry.name = std::string(name);
  entry.content = std::string(content);
}

void MemoryFileSystem::remove(std::string_view name) {
  files_.erase(key_of(name));
}

std::optional<std::string> MemoryFileSystem::content(std::string_view name) const {
  auto found = files_.find(key_of(name));
  if (found == files_.end()) return std::nullopt;
  return found->second.content;
}

std::map<std::string, std::string> MemoryFileSystem::snapshot() const {
  std::map<std::string, std::string> result;
  for (const auto& [key, entry] : files_) result[entry.name] = entry.content;
  return result;
}

void MemoryFileSystem::fail_operation(int index, FailureKind kind, bool sticky) {
  failing_operation_ = index;
  failing_kind_ = kind;
  failing_sticky_ = sticky;
}

void MemoryFileSystem::fail_creating_under(std::string_view prefix, FailureKind kind) {
  failing_prefixes_.emplace_back(key_of(prefix), kind);
}

}  // namespace vantorix::testing
