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
