#include "os/standard_handles_win32.h"

#include <algorithm>

#include "os/code_page.h"
#include "os/standard_handles.h"
#include "os/win32_helpers.h"
#include "os/write_whole.h"

namespace pwmigrate::os {

HANDLE StandardHandleChannel::Handle() const {
  const HANDLE handle = ::GetStdHandle(which_);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

int StandardHandleChannel::Write(std::string_view bytes) {
  const HANDLE handle = Handle();
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  return WriteWhole(bytes, ERROR_WRITE_FAULT, [&](std::string_view rest, std::size_t& written) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 20));
    DWORD moved = 0;
    if (!calls_.Write(handle, rest.data(), chunk, &moved)) {
      return static_cast<int>(::GetLastError());
    }
    written = moved;
    return 0;
  });
}

int StandardHandleChannel::WriteText(std::string_view utf8) {
  const HANDLE handle = Handle();
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if (!calls_.IsConsole(handle)) return Write(InConsoleCharacterSet(utf8));
  // A console shows every character it is given in UTF-16.
  std::wstring wide;
  try {
    wide = Wide(ValidUtf8(utf8));
  } catch (const SystemError& e) {
    return e.code();
  }
  return WriteWhole(std::wstring_view(wide), ERROR_WRITE_FAULT,
                    [&](std::wstring_view rest, std::size_t& written) {
                      const DWORD chunk =
                          static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
                      DWORD moved = 0;
                      if (!calls_.WriteConsole(handle, rest.data(), chunk, &moved)) {
                        return static_cast<int>(::GetLastError());
                      }
                      written = moved;
                      return 0;
                    });
}

int StandardHandleChannel::Read(char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  const HANDLE handle = Handle();
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  DWORD read = 0;
  if (!calls_.Read(handle, buffer, static_cast<DWORD>(size), &read)) {
    const DWORD error = ::GetLastError();
    // A pipe whose writer has gone is the end of input.
    return error == ERROR_BROKEN_PIPE ? 0 : static_cast<int>(error);
  }
  got = read;
  return 0;
}

int StandardHandleChannel::UnusableError(Direction direction) {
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
    // A file opened the other way round refuses even an empty transfer.
    char none[1];
    DWORD moved = 0;
    const bool ok = direction == Direction::kInput ? calls_.Read(handle, none, 0, &moved)
                                                   : calls_.Write(handle, "", 0, &moved);
    return ok ? 0 : static_cast<int>(::GetLastError());
  }
  if (type == FILE_TYPE_PIPE) {
    ACCESS_MASK access = 0;
    const ACCESS_MASK needed = direction == Direction::kInput ? FILE_READ_DATA : FILE_WRITE_DATA;
    if (calls_.GrantedAccess(handle, &access) && (access & needed) == 0) {
      return ERROR_ACCESS_DENIED;
    }
    if (direction == Direction::kInput) return 0;
    // Asked, not written to: an empty write reaches the reader as a read of
    // nothing, which many readers take for the end.
    ULONG state = 0;
    if (calls_.PipeState(handle, &state)) return state == kPipeClosing ? ERROR_NO_DATA : 0;
    // A pipe that does not tell its state (Wine's pipes of the host) fails
    // an empty write once its reader is gone.
    DWORD moved = 0;
    return calls_.Write(handle, "", 0, &moved) ? 0 : static_cast<int>(::GetLastError());
  }
  return 0;
}

bool StandardHandleChannel::IsCharacterDevice() {
  const HANDLE handle = Handle();
  return handle != nullptr && ::GetFileType(handle) == FILE_TYPE_CHAR;
}

bool StandardHandleChannel::IsConsole() {
  const HANDLE handle = Handle();
  return handle != nullptr && calls_.IsConsole(handle);
}

bool StandardHandleChannel::CanBeAnswered() {
  return !IsConsole() || calls_.WindowStationIsVisible();
}

struct StandardHandles::Channels {
  Win32Calls calls;
  StandardHandleChannel input{STD_INPUT_HANDLE, calls};
  StandardHandleChannel output{STD_OUTPUT_HANDLE, calls};
  StandardHandleChannel error{STD_ERROR_HANDLE, calls};
};

// Windows never hands a later file a standard handle's place, and a broken
// pipe is an error on its own: nothing to prepare.
StandardHandles::StandardHandles() : channels_(std::make_unique<Channels>()) {}

StandardHandles::~StandardHandles() = default;

Channel& StandardHandles::input() { return channels_->input; }
Channel& StandardHandles::output() { return channels_->output; }
Channel& StandardHandles::error() { return channels_->error; }

bool StandardHandles::InputCanBeAnswered() { return channels_->input.CanBeAnswered(); }

}  // namespace pwmigrate::os
