#include "core/private_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace norv {

PrivatePaths::Id PrivatePaths::makeFolder(const std::string& path, int& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) {
    error = ECANCELED;
    return 0;
  }
  if (::mkdir(path.c_str(), 0700) != 0) {
    error = errno;
    return 0;
  }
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

void PrivatePaths::remove(Id id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  removeEntry(it->second);
  entries_.erase(it);
}

void PrivatePaths::removeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (const auto& [id, entry] : entries_) removeEntry(entry);
  entries_.clear();
}

void PrivatePaths::removeEntry(const Entry& entry) {
  if (entry.folder) {
    // Again while it is still there: a capture thread of ours that has not yet seen the end may put
    // a file in it while it is being emptied. Other failures are ignored: nothing more can be done.
    for (int pass = 0; pass < 3; ++pass) {
      std::error_code ec;
      std::filesystem::remove_all(entry.path, ec);
      if (!ec || !std::filesystem::exists(std::filesystem::symlink_status(entry.path, ec))) break;
    }
    return;
  }
  // Only our own file: another one put there since is not ours to remove.
  struct stat st {};
  if (::lstat(entry.path.c_str(), &st) == 0 && st.st_dev == entry.device && st.st_ino == entry.inode)
    ::unlink(entry.path.c_str());
}

std::size_t PrivatePaths::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace norv
