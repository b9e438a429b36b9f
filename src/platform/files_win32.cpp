/*
 * Reads, identifies and replaces a file with Win32 calls, throwing with the system's last error
 * and the path when one fails. A replace turns the path into a full one with links resolved, tests
 * whether the file may be written, fills and flushes a temporary file beside it, closes that and
 * swaps it in. The handle wrapper and TempFile clean up on every throw along the way. An identity
 * is read from an open handle, so it belongs to one definite file.
 */
#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/temp_name.h"
#include "platform/win32_helpers.h"

namespace pwmigrate {
namespace {

// Lets other programs go on reading, writing, renaming or deleting the file while it is open here,
// and lets it be opened while they hold it on the same terms.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Read-only is left out because such a target is refused before these are used.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

FileIdentity IdentityOf(HANDLE file, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info))
    ThrowLastError("GetFileInformationByHandle " + path);
  // Windows delivers these values as 32-bit halves. The high half is widened before the shift, or
  // its bits would be lost: high 1 and low 5 give 4294967301. The time stays in FILETIME's units
  // of 100 nanoseconds.
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
          static_cast<std::int64_t>(
              (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
              info.ftLastWriteTime.dwLowDateTime)};
}

// A new file beside the target, removed again unless Commit() is called.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    for (int attempt = 0;; ++attempt) {
      path_ = TempNameBeside(target);
      // CREATE_NEW fails if the name exists, and share mode 0 keeps others from opening the
      // half-written file. A taken name is replaced by a new one, for at most 101 tries.
      handle_ = ::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) return;
      if (::GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
        ThrowLastError("create " + path_);
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    // The handle has to go first: it was opened without delete sharing, so DeleteFileA would fail
    // while it is open.
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    if (!committed_) ::DeleteFileA(path_.c_str());
  }
  HANDLE handle() const { return handle_; }
  const std::string& path() const { return path_; }
  void Close() {
    const HANDLE handle = handle_;
    // Cleared before the close, so that the destructor does not close the same handle again when
    // this throws.
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) ThrowLastError("close " + path_);
  }
  void Commit() { committed_ = true; }

 private:
  std::string path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool committed_ = false;
};

std::string FullPath(const std::string& path) {
  return TextOfSizedCall(
      [&](char* buffer, DWORD size) {
        return ::GetFullPathNameA(path.c_str(), size, buffer, nullptr);
      },
      "GetFullPathNameA " + path);
}

// The full path of the file that a symbolic link at path names, or of path
// itself: the replace and its temporary file need a folder to work in.
std::string ResolveLink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // A path with no readable attributes, such as a file still to be made, is not treated as a link;
  // the caller asks for the attributes again and sorts out the error.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return FullPath(path);
  }
  // Access 0 is enough to ask for the name, and the open follows the link. Backup semantics let a
  // link to a folder open too, so that the caller can refuse it as a folder.
  ScopedHandle file(::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) ThrowLastError("open " + path);
  return TextOfSizedCall(
      [&](char* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleA(file.get(), buffer, size,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      },
      "GetFinalPathNameByHandleA " + path);
}

}  // namespace

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  // Only attributes are asked for, so a file whose content may not be read can still be
  // identified. The backup flag allows a folder here as well.
  ScopedHandle file(::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    if (IsNotFound(::GetLastError())) return std::nullopt;
    ThrowLastError("open " + path);
  }
  return IdentityOf(file.get(), path);
}

std::optional<FileSnapshot> ReadFileSnapshot(const std::string& path) {
  // Without backup semantics a folder cannot be opened: it fails as unreadable.
  ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    if (IsNotFound(::GetLastError())) return std::nullopt;
    ThrowLastError("open " + path);
  }
  // Pipes and character devices can be opened by name too, but they have no fixed size to read up
  // to.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    throw EOSError(ERROR_INVALID_FUNCTION, "read " + path);
  }
  FileSnapshot snapshot{IdentityOf(file.get(), path), {}};
  // One byte more than the size, so that a file that has not grown reaches its end without a
  // resize, and an empty one still has room for the read that returns 0.
  snapshot.bytes.resize(snapshot.identity.size + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == snapshot.bytes.size()) snapshot.bytes.resize(used * 2);
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a request is capped at 1 GiB; a larger file takes several
    // rounds.
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(snapshot.bytes.size() - used, 1 << 30));
    if (!::ReadFile(file.get(), snapshot.bytes.data() + used, want, &got, nullptr)) {
      ThrowLastError("read " + path);
    }
    if (got == 0) break;
    used += got;
  }
  snapshot.bytes.resize(used);
  return snapshot;
}

FileIdentity ReplaceFileDurably(const std::string& path, std::string_view bytes) {
  const std::string target = ResolveLink(path);
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // Only a missing file or folder counts as "not there"; another error must not lead to creating a
  // file over something that could not be examined.
  if (!exists && !IsNotFound(::GetLastError())) ThrowLastError("attributes of " + target);
  if (exists) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      throw EOSError(ERROR_ACCESS_DENIED, "write " + target);
    if (attributes & FILE_ATTRIBUTE_READONLY)
      throw EOSError(ERROR_ACCESS_DENIED, "read-only " + target);
    // The replace needs only the folder's rights: ask the file's own.
    ScopedHandle probe(::CreateFileA(target.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) ThrowLastError("open " + target);
  }

  TempFile temp(target);
  while (!bytes.empty()) {
    // Capped for WriteFile's 32-bit count. The loop moves on by what was really written, not by
    // what was asked.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!::WriteFile(temp.handle(), bytes.data(), chunk, &written, nullptr)) {
      ThrowLastError("write " + temp.path());
    }
    bytes.remove_prefix(written);
  }
  if (!::FlushFileBuffers(temp.handle())) ThrowLastError("flush " + temp.path());
  // The swap opens the file itself, which the unshared handle would prevent. The flush above needs
  // the handle and so comes before.
  temp.Close();
  // ReplaceFileA should carry these over itself; not every implementation does.
  if (exists && (attributes & kKeptAttributes) &&
      !::SetFileAttributesA(temp.path().c_str(), attributes & kKeptAttributes)) {
    ThrowLastError("attributes of " + temp.path());
  }
  // ReplaceFileA keeps the original's attributes and security descriptor.
  const bool replaced = exists ? ::ReplaceFileA(target.c_str(), temp.path().c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                               : ::MoveFileExA(temp.path().c_str(), target.c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) ThrowLastError("replace " + target);
  // Up to here a throw deletes the temporary file. Now its name is no longer in use, and the
  // destructor must leave it alone.
  temp.Commit();
  // Asked anew by path, because the handle that wrote the file is already closed.
  const std::optional<FileIdentity> identity = IdentifyFile(target);
  if (!identity) throw EOSError(ERROR_FILE_NOT_FOUND, "replaced " + target);
  return *identity;
}

}  // namespace pwmigrate
