/*
 * Locates directories and files by path and accepts them only when ownership and mode bits leave
 * changes to root and one given user. beside_program() joins a relative path to the running
 * executable's directory and passes it to trusted_directory(), which resolves links first and then
 * checks the real path level by level. A failure comes back as text naming the path and the
 * reason.
 */
#include "shell/support/program_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace vemlo::shell::program_files {
namespace {

std::string system_error(int error) { return std::strerror(error); }

Result<std::string> resolved(const std::string& path) {
  // With a null buffer realpath() allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return fail(path + ": " + system_error(errno));
  return std::string(real.get());
}

// Who besides root and `uid` could change what `st` describes, if anyone.
const char* changeable_by_others(const struct stat& st, uid_t uid, bool sticky_ok) {
  if (st.st_uid != 0 && st.st_uid != uid) return "is owned by another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return nullptr;
  if (sticky_ok && (st.st_mode & S_ISVTX) != 0) return nullptr;
  return (st.st_mode & S_IWOTH) != 0 ? "is writable by every user" : "is writable by its group";
}

}  // namespace

Result<std::string> program_dir() {
  auto exe = resolved("/proc/self/exe");
  if (!exe) return std::unexpected(exe.error());
  return exe->substr(0, exe->rfind('/'));
}

Result<std::string> trusted_directory(const std::string& path, uid_t uid) {
  auto real = resolved(path);
  if (!real) return std::unexpected(real.error());
  // From the root down, so the first directory that spoils it is named.
  const std::string& dir = *real;
  // For "/usr/share", end takes the values 1, 4 and 10, which gives "/", "/usr" and "/usr/share".
  for (std::size_t end = 1;;) {
    std::string part = dir.substr(0, end);
    struct stat st{};
    if (lstat(part.c_str(), &st) != 0) return fail(part + ": " + system_error(errno));
    if (!S_ISDIR(st.st_mode)) return fail(part + " is not a directory");
    const bool last = end >= dir.size();
    if (const char* why = changeable_by_others(st, uid, !last)) return fail(part + " " + why);
    if (last) break;
    end = std::min(dir.find('/', end + 1), dir.size());
  }
  return real;
}

Result<std::string> beside_program(std::string_view relative) {
  auto dir = program_dir();
  if (!dir) return std::unexpected(dir.error());
  // Named without "..", also when it is missing.
  auto path = (std::filesystem::path(*dir) / relative).lexically_normal().string();
  // Normalising "/usr/bin/.." leaves "/usr/"; the slash goes, but a bare "/" stays.
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return trusted_directory(path, geteuid());
}

Result<void> trusted_file(const std::string& path, uid_t uid) {
  struct stat st{};
  // lstat doesn't follow a final symbolic link, so a link fails the regular-file test below.
  if (lstat(path.c_str(), &st) != 0) return fail(path + ": " + system_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file");
  if (const char* why = changeable_by_others(st, uid, false)) return fail(path + " " + why);
  return {};
}

}  // namespace vemlo::shell::program_files
