/*
 * Wraps each writer of a MemoryFileSystem so that a successful commit adds a snapshot of the whole
 * tree to a list, which starts with the tree at construction. The free functions compare the tree
 * a failed run left with two neighbouring snapshots, matching names without regard to case.
 * Writers refer back to the recorder, so it must outlive them.
 */
#include "testing/commit_recorder.h"

#include "core/text_conventions.h"

namespace vantorix::testing {

class CommitRecorder::Writer : public FileWriter {
 public:
  Writer(CommitRecorder& owner, std::unique_ptr<FileWriter> inner)
      : owner_(owner), inner_(std::move(inner)) {}
  void write(std::string_view bytes) override { inner_->write(bytes); }
  void commit() override {
    inner_->commit();
    // A commit that throws never gets here, so the list grows by successful commits only.
    owner_.after_commits_.push_back(owner_.files_.snapshot());
  }

 private:
  CommitRecorder& owner_;
  std::unique_ptr<FileWriter> inner_;
};

CommitRecorder::CommitRecorder(MemoryFileSystem& files) : files_(files) {
  after_commits_.push_back(files_.snapshot());
}

std::unique_ptr<FileWriter> CommitRecorder::create(std::string_view name) {
  return std::make_unique<Writer>(*this, files_.create(name));
}

bool same_file(const std::string& a, const std::string& b) {
  return upper_case(a) == upper_case(b);
}

Snapshot without(Snapshot files, const std::string& name) {
  std::erase_if(files, [&](const auto& file) { return same_file(file.first, name); });
  return files;
}

std::optional<std::string> content_in(const Snapshot& files, const std::string& name) {
  for (const auto& [file, content] : files) {
    if (same_file(file, name)) return content;
  }
  return std::nullopt;
}

std::string damage_after_failure(const std::vector<Snapshot>& after_commits,
                                 const std::vector<std::string>& order, std::size_t finished,
                                 const Snapshot& now) {
  // With finished 1, order[1] is checked against snapshots 1 and 2; at() throws where the good run
  // has no such entry.
  const std::string& being_written = order.at(finished);
  if (without(now, being_written) != without(after_commits.at(finished), being_written)) {
    return "other files changed while writing " + being_written;
  }
  const std::optional<std::string> left = content_in(now, being_written);
  if (left == content_in(after_commits.at(finished), being_written) ||
      left == content_in(after_commits.at(finished + 1), being_written)) {
    return "";
  }
  return being_written + " is torn: " + left.value_or("<none>");
}

}  // namespace vantorix::testing
