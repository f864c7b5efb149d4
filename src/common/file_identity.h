#pragma once
// Which file a name stands for, so that two names can be told to be one:
// the run's own files, and the tables asked for on the command line.

#include <sys/types.h>

#include <optional>
#include <string>

namespace vetra {

// `path` (relative to `dir_fd`) with every symbolic link of its last part
// followed, as a write to it would reach. A name that is no link is given
// back as it is; links that go round in a loop (or on for more than 40
// steps) give nothing, as opening them fails with ELOOP.
std::optional<std::string> followed_links(int dir_fd, std::string path);

struct FileIdentity {
  // The file's device and inode when it exists; else those of the directory
  // it would be made in, with `name` its last part there.
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  bool exists = false;
  bool regular = false;  // exists and is a regular file
  // The directory it would be made in cannot be reached: nothing to compare.
  bool unknown = true;
};

// What `path` (relative to `dir_fd`, links followed) stands for.
FileIdentity identify_file(int dir_fd, const std::string& path);

// Whether two identities are one file (or would be one once made).
bool same_file(const FileIdentity& a, const FileIdentity& b);

}  // namespace vetra
