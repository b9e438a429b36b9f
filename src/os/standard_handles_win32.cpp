#include <windows.h>

#include <algorithm>

#include "os/standard_handles.h"

namespace pwmigrate::os {
namespace {

class StandardHandleChannel final : public Channel {
 public:
  explicit StandardHandleChannel(DWORD which) : which_(which) {}

  int Write(std::string_view bytes) override {
    const HANDLE handle = Handle();
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
      DWORD written = 0;
      if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
        return static_cast<int>(::GetLastError());
      }
      bytes.remove_prefix(written);
    }
    return 0;
  }

  int Read(char* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    const HANDLE handle = Handle();
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    DWORD read = 0;
    if (!::ReadFile(handle, buffer, static_cast<DWORD>(size), &read, nullptr)) {
      const DWORD error = ::GetLastError();
      // A pipe whose writer has gone is the end of input.
      return error == ERROR_BROKEN_PIPE ? 0 : static_cast<int>(error);
    }
    got = read;
    return 0;
  }

  int Usable() override {
    const HANDLE handle = Handle();
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
      return static_cast<int>(::GetLastError());
    }
    if (type == FILE_TYPE_DISK) {
      BY_HANDLE_FILE_INFORMATION info{};
      if (::GetFileInformationByHandle(handle, &info) &&
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return ERROR_DIRECTORY;
      }
      // A folder, or a handle that was closed, refuses even an empty read.
      char none[1];
      DWORD read = 0;
      if (which_ == STD_INPUT_HANDLE && !::ReadFile(handle, none, 0, &read, nullptr)) {
        return static_cast<int>(::GetLastError());
      }
    }
    // A pipe whose reader has gone refuses even an empty write.
    if (type == FILE_TYPE_PIPE && which_ != STD_INPUT_HANDLE) {
      DWORD written = 0;
      if (!::WriteFile(handle, "", 0, &written, nullptr)) return static_cast<int>(::GetLastError());
    }
    return 0;
  }

  bool IsCharacterDevice() override {
    const HANDLE handle = Handle();
    return handle != nullptr && ::GetFileType(handle) == FILE_TYPE_CHAR;
  }

 private:
  // nullptr for a process started without this handle.
  HANDLE Handle() const {
    const HANDLE handle = ::GetStdHandle(which_);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }

  DWORD which_;
};

}  // namespace

struct StandardHandles::Channels {
  StandardHandleChannel input{STD_INPUT_HANDLE};
  StandardHandleChannel output{STD_OUTPUT_HANDLE};
  StandardHandleChannel error{STD_ERROR_HANDLE};
};

// Windows never hands a later file a standard handle's place, and a broken
// pipe is an error on its own: nothing to prepare.
StandardHandles::StandardHandles() : channels_(std::make_unique<Channels>()) {}

StandardHandles::~StandardHandles() = default;

Channel& StandardHandles::input() { return channels_->input; }
Channel& StandardHandles::output() { return channels_->output; }
Channel& StandardHandles::error() { return channels_->error; }

}  // namespace pwmigrate::os
