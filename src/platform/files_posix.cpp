/*
 * Reads, identifies and replaces a file with POSIX calls, turning failures into EOSError with
 * errno and the path. Descriptors and the temporary file are held by small owner classes, so a
 * throw at any step closes and unlinks what is still open or uncommitted. A replace resolves links
 * first, so that the temporary file, the rename and the folder flush all work in the folder of the
 * real file. Reading and identifying build the identity from the same fields, which makes their
 * results comparable.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/temp_name.h"

namespace pwmigrate {
namespace {

// Seconds and nanoseconds become one count of nanoseconds: 2 s and 5 ns give 2,000,000,005.
FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failed close (a late write error) is seen.
  void Close(const std::string& what) {
    const int fd = fd_;
    // Forgotten before the call, so that the destructor cannot close the number a second time if
    // this throws; by then it may belong to another file.
    fd_ = -1;
    // EINTR is let pass: on Linux the descriptor is released even then, and a retry could close a
    // stranger's.
    if (::close(fd) != 0 && errno != EINTR) throw EOSError(errno, "close " + what);
  }

 private:
  int fd_;
};

// A new file beside the target, removed again unless Commit() is called.
class TempFile {
 public:
  TempFile(const std::string& target, mode_t mode) {
    // A name that is already taken leads to a new one, for at most 101 tries (attempt 0 to 100).
    // O_EXCL makes the check and the creation one step, so an existing file is never opened or
    // followed as a link.
    for (int attempt = 0;; ++attempt) {
      path_ = TempNameBeside(target);
      const int fd =
          ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
      if (fd >= 0) {
        fd_ = fd;
        return;
      }
      if (errno != EEXIST || attempt == 100) throw EOSError(errno, "create " + path_);
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void Close() {
    // Ownership moves to a local object, so the descriptor is closed once whether or not the close
    // reports an error.
    FileDescriptor closing(fd_);
    fd_ = -1;
    closing.Close(path_);
  }
  void Commit() { committed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

void WriteAll(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw EOSError(errno, "write " + what);
    }
    // A write may take only part of the bytes: if 4096 of 10000 go out, the next round starts at
    // byte 4096.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The file that a link at path names, or path itself.
std::string ResolveLink(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // Nothing there yet is no error, because the caller may be making the file. A link whose
    // target is missing gets past lstat and fails in realpath instead.
    if (errno == ENOENT) return path;
    throw EOSError(errno, "lstat " + path);
  }
  if (!S_ISLNK(info.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) throw EOSError(errno, "realpath " + path);
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/a.ini" gives "/", "/etc/a.ini" gives "/etc", and a bare "a.ini" gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw EOSError(errno, "open " + folder);
  // Some file systems cannot flush a folder; a rename there is as durable as it gets.
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    throw EOSError(errno, "fsync " + folder);
  }
}

int NotRegularError(const struct stat& info) { return S_ISDIR(info.st_mode) ? EISDIR : EINVAL; }

}  // namespace

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return IdentityOf(info);
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  throw EOSError(errno, "stat " + path);
}

std::optional<FileSnapshot> ReadFileSnapshot(const std::string& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the open.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw EOSError(errno, "open " + path);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw EOSError(errno, "fstat " + path);
  if (!S_ISREG(info.st_mode)) throw EOSError(NotRegularError(info), "read " + path);

  // Taken from the open descriptor before the first read, so it describes the very file being
  // read, even if the path is replaced meanwhile.
  FileSnapshot snapshot{IdentityOf(info), {}};
  // The spare byte lets the end be seen without growing: a 10-byte file fills 10 of 11 bytes, and
  // the next read returns 0. It also keeps the size above zero for an empty file, so that doubling
  // works if the file grows.
  snapshot.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == snapshot.bytes.size()) snapshot.bytes.resize(used * 2);
    const ssize_t got =
        ::read(fd.get(), snapshot.bytes.data() + used, snapshot.bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EOSError(errno, "read " + path);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  snapshot.bytes.resize(used);
  return snapshot;
}

FileIdentity ReplaceFileDurably(const std::string& path, std::string_view bytes) {
  const std::string target = ResolveLink(path);
  struct stat original {};
  const bool exists = ::stat(target.c_str(), &original) == 0;
  if (!exists && errno != ENOENT) throw EOSError(errno, "stat " + target);
  if (exists) {
    if (!S_ISREG(original.st_mode)) throw EOSError(NotRegularError(original), "write " + target);
    // No write bit at all is the read-only attribute, which binds root too.
    if ((original.st_mode & 0222) == 0) throw EOSError(EACCES, "read-only " + target);
    // The rename needs only the folder's permission: ask the file's own.
    FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (probe.get() < 0) throw EOSError(errno, "open " + target);
  }

  // An existing file's replacement starts closed to other users, until its owner and mode are set
  // below. A new file gets 0666 less the process's umask.
  TempFile temp(target, exists ? 0600 : 0666);
  if (exists) {
    struct stat fresh {};
    if (::fstat(temp.fd(), &fresh) != 0) throw EOSError(errno, "fstat " + temp.path());
    // Never hand the credentials file to another owner: refuse instead.
    if ((fresh.st_uid != original.st_uid || fresh.st_gid != original.st_gid) &&
        ::fchown(temp.fd(), original.st_uid, original.st_gid) != 0) {
      throw EOSError(errno, "fchown " + temp.path());
    }
    // Comes after the owner change, because fchown can clear the set-user-ID and set-group-ID
    // bits. The mask drops the file type: 0100640 becomes 0640.
    if (::fchmod(temp.fd(), original.st_mode & 07777) != 0) {
      throw EOSError(errno, "fchmod " + temp.path());
    }
  }
  WriteAll(temp.fd(), bytes, temp.path());
  // Must precede the rename; otherwise a crash could leave the new name pointing at content that
  // never reached the disk.
  if (::fsync(temp.fd()) != 0) throw EOSError(errno, "fsync " + temp.path());
  // The rename keeps inode, size and modification time, so this identity also holds for the file
  // under its final name.
  struct stat written {};
  if (::fstat(temp.fd(), &written) != 0) throw EOSError(errno, "fstat " + temp.path());
  temp.Close();
  if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    throw EOSError(errno, "rename " + temp.path());
  }
  // The temporary name is gone after the rename, so the destructor must no longer unlink it.
  temp.Commit();
  SyncFolder(FolderOf(target));
  return IdentityOf(written);
}

}  // namespace pwmigrate
