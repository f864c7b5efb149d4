/*
 * Reduces a path to a device and inode, so that two spellings of one file compare equal even
 * before it is made. identify_file first resolves links through followed_links, then stats the
 * result, or its directory when that fails; same_file compares two such outcomes.
 */
#include "common/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vetra {

std::optional<std::string> followed_links(int dir_fd, std::string path) {
  for (int depth = 0; depth <= 40; ++depth) {
    char target[4096];
    ssize_t n = ::readlinkat(dir_fd, path.c_str(), target, sizeof target - 1);
    // A name that is no link fails here with EINVAL, which is how the walk normally ends.
    if (n < 0) return path;
    if (depth == 40) break;
    std::string link(target, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // A relative target counts from the link's own directory: a/b pointing to c becomes a/c.
    if (link.empty() || link[0] == '/' || slash == std::string::npos)
      path = link;
    else
      path = path.substr(0, slash + 1) + link;
  }
  return std::nullopt;
}

FileIdentity identify_file(int dir_fd, const std::string& path) {
  FileIdentity identity;
  const std::optional<std::string> links = followed_links(dir_fd, path);
  if (!links) return identity;  // a loop: unknown, and no file to be opened
  const std::string& followed = *links;
  struct stat info;
  if (::fstatat(dir_fd, followed.c_str(), &info, 0) == 0) {
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.exists = true;
    identity.regular = S_ISREG(info.st_mode);
    identity.unknown = false;
    return identity;
  }
  const size_t slash = followed.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : followed.substr(0, slash));
  identity.name = slash == std::string::npos ? followed : followed.substr(slash + 1);
  if (::fstatat(dir_fd, directory.c_str(), &info, 0) == 0) {
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.unknown = false;
  }
  return identity;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  // An unknown identity matches nothing, not even itself.
  if (a.unknown || b.unknown || a.exists != b.exists) return false;
  return a.device == b.device && a.inode == b.inode && a.name == b.name;
}

}  // namespace vetra
