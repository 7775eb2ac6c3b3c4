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

void PrivatePaths::removeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (const auto& [id, entry] : entries_) {
    if (entry.folder) {
      // Once more when a file appeared in it while it was being emptied (a capture thread of ours
      // that had not yet seen the end); other failures are ignored: nothing more can be done.
      std::error_code ec;
      for (int pass = 0; pass < 3; ++pass) {
        std::filesystem::remove_all(entry.path, ec);
        if (!ec || ec != std::errc::directory_not_empty) break;
      }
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
