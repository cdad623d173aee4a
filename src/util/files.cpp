#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace morvane::files {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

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

std::optional<std::string> write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno_text(errno);
  auto err = write_all(fd, bytes);
  if (::close(fd) != 0 && !err) err = errno_text(errno);
  return err;
}

}  // namespace

std::optional<std::string> read_whole(const std::filesystem::path& path, std::uintmax_t limit, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno_text(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return errno_text(err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return "is a folder, not a file";
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return "not a regular file";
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
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

std::optional<std::string> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return fmt::format("cannot create folder {}: {}", parent.string(), ec.message());
  }
  std::filesystem::path target = path;
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status)) {
    if (std::filesystem::is_directory(status)) return "is a folder";
    if (!std::filesystem::is_regular_file(status)) return write_in_place(path, bytes);
    // Through a symbolic link to the file it names.
    auto real = std::filesystem::canonical(path, ec);
    if (!ec) target = real;
  }
  std::filesystem::path temp = target;
  temp += fmt::format(".tmp-{}", ::getpid());
  // A leftover of a crashed run that had the same process id is stale.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno_text(errno);
  auto err = write_all(fd, bytes);
  if (::close(fd) != 0 && !err) err = errno_text(errno);
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno_text(errno);
  if (err) ::unlink(temp.c_str());
  return err;
}

}  // namespace morvane::files
