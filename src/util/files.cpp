#include "util/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace morvane::files {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

constexpr long kStaleAfterSeconds = 60;

// Writes all of `bytes` to an open descriptor, retrying short writes.
std::optional<std::string> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_text(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// Why a file of this kind is not read, or nothing for a regular file.
std::optional<std::string> kind_problem(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (!S_ISREG(mode)) return "not a regular file (a pipe, device or socket)";
  return std::nullopt;
}

// Both byte containers read alike: string for text, bytes for binaries.
template <class Bytes>
std::optional<std::string> read_into(const std::filesystem::path& path, std::uintmax_t limit, Bytes& out) {
  // By name first: a device is not even opened (opening some has effects).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno_text(errno);
  if (auto bad = kind_problem(st.st_mode)) return bad;
  // The name may have been replaced since: O_NONBLOCK keeps a pipe put
  // there from blocking the open, and the opened file is judged again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno_text(errno);
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return errno_text(err);
  }
  if (auto bad = kind_problem(st.st_mode)) {
    ::close(fd);
    return bad;
  }
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > limit) {
    ::close(fd);
    return fmt::format("file is {} bytes, more than the {} bytes allowed", size, limit);
  }
  out.clear();
  out.reserve(static_cast<std::size_t>(size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return errno_text(err);
    }
    if (n == 0) break;
    // The file may grow while it is read; the limit still holds.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return fmt::format("file grew past the {} bytes allowed while it was read", limit);
    }
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_whole(const std::filesystem::path& path, std::uintmax_t limit, std::string& out) {
  return read_into(path, limit, out);
}

std::optional<std::string> read_whole(const std::filesystem::path& path, std::uintmax_t limit,
                                      std::vector<uint8_t>& out) {
  return read_into(path, limit, out);
}

std::optional<std::string> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return fmt::format("cannot create folder {}: {}", parent.string(), ec.message());
  }
  if (auto refused = replaceable(path)) return refused;
  std::filesystem::path temp = path;
  temp += fmt::format(".tmp-{}", ::getpid());
  // A leftover of a crashed run that had the same process id is stale.
  ::unlink(temp.c_str());
  // O_EXCL: a link planted at the temporary name is not followed either.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno_text(errno);
  auto err = write_all(fd, bytes);
  if (::close(fd) != 0 && !err) err = errno_text(errno);
  // rename() replaces the name itself: a link by that name is replaced by
  // the new file and whatever it pointed at is left as it was.
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno_text(errno);
  if (err) ::unlink(temp.c_str());
  return err;
}

std::optional<std::string> replaceable(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;  // absent (or unreadable: the write will say)
  if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return "is a folder";
  return "is a pipe, device or socket, not a file an output can replace";
}

std::vector<std::filesystem::path> stale_temporaries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> stale;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t at = name.rfind(".tmp-");
    if (at == std::string::npos || at == 0) continue;
    const std::string_view digits = std::string_view(name).substr(at + 5);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    const auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
    // Signal 0 tests for a process without touching it; ESRCH: none.
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    if (::time(nullptr) - st.st_mtime < kStaleAfterSeconds) continue;
    stale.push_back(it->path());
  }
  return stale;
}

}  // namespace morvane::files
