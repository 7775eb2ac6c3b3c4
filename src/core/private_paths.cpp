#include "core/private_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace norv {

PrivatePaths::Id PrivatePaths::addFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return 0;
  Id id = next_++;
  entries_[id] = Entry{path, true, 0, 0};
  return id;
}

PrivatePaths::Id PrivatePaths::addFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return 0;
  Id id = next_++;
  entries_[id] = Entry{path, false, st.st_dev, st.st_ino};
  return id;
}

void PrivatePaths::forget(Id id) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(id);
}

void PrivatePaths::removeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (const auto& [id, entry] : entries_) {
    if (entry.folder) {
      std::error_code ec;
      std::filesystem::remove_all(entry.path, ec);  // failure ignored: nothing more can be done
      continue;
    }
    // Only our own file: another one put there since is not ours to remove.
    struct stat st {};
    if (::lstat(entry.path.c_str(), &st) == 0 && st.st_dev == entry.device && st.st_ino == entry.inode)
      ::unlink(entry.path.c_str());
  }
  entries_.clear();
}

std::size_t PrivatePaths::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace norv
