#pragma once
// Paths this process made that must not outlive it: temporary folders while they are in use, the
// control socket. Their owners remove them as usual; the exit path removes what is still listed, so
// that a signal or an exit in the middle of a capture leaves nothing behind.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace norv {

class PrivatePaths {
 public:
  using Id = std::uint64_t;
  // Makes the folder (owner-only; an existing one is an error) and lists it in one step, so that an
  // exit meanwhile cannot miss it; it is removed with everything in it. 0 with `error` set when it
  // was not made (ECANCELED once the process is ending).
  Id makeFolder(const std::string& path, int& error);
  // A file (a socket), removed only while the same file (device and inode) is still at the path.
  Id addFile(const std::string& path);
  // The owner removed it itself.
  void forget(Id id);
  // The owner is done with it: removed (a folder with everything in it) and forgotten, under the same
  // lock as removeAll, so that the two never remove one folder at once (each could then stop halfway).
  void remove(Id id);
  // Removes every listed path and refuses new ones; for the exit path, callable more than once.
  void removeAll();
  std::size_t size() const;

 private:
  struct Entry {
    std::string path;
    bool folder = false;
    dev_t device = 0;
    ino_t inode = 0;
  };
  static void removeEntry(const Entry& entry);
  mutable std::mutex mutex_;
  std::map<Id, Entry> entries_;
  Id next_ = 1;
  bool closed_ = false;
};

}  // namespace norv
